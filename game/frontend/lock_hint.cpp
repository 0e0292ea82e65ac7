/*
 * A tap fills in and shows the message and sets a deadline; update hides it once game time reaches
 * that deadline.
 */
#include "game/frontend/lock_hint.h"

#include "engine/engine.h"

std::string LockHint::messageFor(int level) {
    if (level < 2 || level > 15)
        return {};
    return "Complete level " + std::to_string(level - 1) + " to unlock level " +
           std::to_string(level);
}

void LockHint::tapped(int level) {
    std::string m = messageFor(level);
    rh::GameObject* shown = message.get();
    if (m.empty() || !shown)
        return;
    if (rh::Text* t = text.get())
        t->text = m;
    shown->setActive(true);
    // A new tap replaces the deadline: with 2.5 seconds, taps at 10 and 11 hide the message at
    // 13.5.
    hideAt_ = engine().gameTime() + double(seconds);
}

void LockHint::update() {
    if (hideAt_ < 0.0 || engine().gameTime() < hideAt_)
        return;
    // Marks the timer idle, so the object is switched off once per showing.
    hideAt_ = -1.0;
    if (rh::GameObject* shown = message.get())
        shown->setActive(false);
}

// Expands to one operation per level, padding single digits: 2 gives "Locked02", 12 gives
// "Locked12".
template <int... N> void LockHint::bindLocks(rh::TypeBuilder<LockHint>& b) {
    (b.op((N < 10 ? "Locked0" + std::to_string(N) : "Locked" + std::to_string(N)).c_str(),
          &LockHint::Locked<N>),
     ...);
}

void LockHint::bind(rh::TypeBuilder<LockHint>& b) {
    b.field("message", &LockHint::message)
        .field("text", &LockHint::text)
        .field("seconds", &LockHint::seconds);
    bindLocks<2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>(b);
}
