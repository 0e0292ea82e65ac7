/*
 * Starts named clips on scenery and holds a soldier's walk while his way is blocked. The barrier
 * and the soldiers go through playClip from sequences. WayAhead keeps a list of the objects in its
 * volume: enter and exit events change it, each physics step prunes it, and the parent's walk is
 * held exactly while the list has entries.
 */
#include "game/world/gate.h"
#include "game/core/tags.h"

#include "engine/builtins.h"
#include "engine/engine.h"

#include <algorithm>

namespace {

// Plays `clip` on the Animation of `object`; a missing Animation or clip is
// logged once per component and nothing plays.
bool playClip(rh::Component& owner, rh::GameObject* object, const char* field, const char* clip) {
    // A null object returns before the report below, which is for a missing Animation or clip
    // only.
    if (!object)
        return false;
    auto* animation = object->getComponent<rh::Animation>();
    if (animation && animation->Play(clip))
        return true;
    std::string what = std::string(field) + " clip \"" + clip + "\"";
    owner.reportMissing(what.c_str());
    return false;
}

} // namespace

void BarrierUpDown::start() {
    engine().setTimeScale(1.0);
    if (rh::GameObject* p = engine().findWithTag(tags::Player))
        Player = p->ref();
}

void BarrierUpDown::onTriggerEnter(rh::GameObject& other) {
    if (other.tag() == tags::Parkk)
        startSequence(GateOpen());
}

rh::Sequence BarrierUpDown::GateOpen() {
    co_await rh::wait(0.0);
    playClip(*this, need(BarrierObj, "BarrierObj"), "BarrierObj", "DoorOpen");
}

void SoldierMove::start() {
    engine().setTimeScale(1.0);
    startSequence(ChaljaYr());
}

rh::Sequence SoldierMove::ChaljaYr() {
    if (!playClip(*this, need(Soldier1, "Soldier1"), "Soldier1", "Walk"))
        co_return;
    co_await rh::wait(1.0);
}

void WayAhead::onTriggerEnter(rh::GameObject& other) {
    // An object is listed once even if it enters again before leaving.
    for (const rh::ObjRef& r : inWay_)
        if (r.get() == &other)
            return;
    inWay_.push_back(other.ref());
    holdWalk(true);
}

void WayAhead::onTriggerExit(rh::GameObject& other) {
    inWay_.erase(std::remove_if(inWay_.begin(), inWay_.end(),
                                [&](const rh::ObjRef& r) { return r.get() == &other; }),
                 inWay_.end());
    holdWalk(!inWay_.empty());
}

void WayAhead::fixedUpdate() {
    // Nothing to release here: whatever emptied the list has already let the walk go on.
    if (inWay_.empty())
        return;
    inWay_.erase(std::remove_if(inWay_.begin(), inWay_.end(),
                                [](const rh::ObjRef& r) {
                                    const rh::GameObject* o = r.get();
                                    return !o || !o->activeInHierarchy();
                                }),
                 inWay_.end());
    // With two trucks in the way and one switched off, the list still has an entry and the walk
    // stays held.
    holdWalk(!inWay_.empty());
}

// Clearing the list alone would leave the soldier held, since fixedUpdate returns early on an
// empty list.
void WayAhead::onDisable() {
    inWay_.clear();
    holdWalk(false);
}

// Does nothing when there is no parent or the parent has no Animation.
void WayAhead::holdWalk(bool on) {
    rh::GameObject* soldier = gameObject().parent();
    if (auto* walk = soldier ? soldier->getComponent<rh::Animation>() : nullptr)
        walk->hold(on);
}
