// What a tap on a locked level says: the lock covers of levels 2..15 are
// buttons whose clicks call Locked02 ... Locked15, and each shows, for a few
// seconds, which level unlocks that one ("Complete level 4 to unlock level
// 5"). It does not unlock anything or look at the saved keys: a cover is on
// show only while its level is locked (levelselections hides it).
#pragma once

#include "engine/builtins.h"
#include "engine/component.h"
#include "engine/reflect.h"

#include <string>

class LockHint : public rh::Component {
  public:
    // The message's object (switched on while it shows) and its text.
    rh::ObjRef message;
    rh::CompRef<rh::Text> text;
    float seconds = 2.5f;

    void update() override;

    // Shows the message for a cover of `level`; levels outside 2..15 show nothing.
    void tapped(int level);
    static std::string messageFor(int level);

    static void bind(rh::TypeBuilder<LockHint>& b);

  private:
    template <int N> void Locked() { tapped(N); }
    template <int... N> static void bindLocks(rh::TypeBuilder<LockHint>& b);

    double hideAt_ = -1.0; // game time the message goes; below 0 while none shows
};
