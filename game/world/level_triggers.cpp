/*
 * Sorts physics events by the other object's tag and turns the matching ones into a parked flag, a
 * hit flag, a level failure with its cause, or a rock switched on. Objects with other tags are
 * ignored. The parked flag follows the sensor in and out, while the hit flag is only ever raised
 * here.
 */
#include "game/world/level_triggers.h"
#include "game/core/tags.h"

#include "bridge/sound/sound_hooks.h"

#include "engine/engine.h"
#include "engine/log.h"

namespace {

// The name of what failed the level goes to the log.
void failLevel(const rh::GameObject& by, fail::Cause cause) {
    rh::logLine(by.name());
    GamePlay1Statics::failWith(cause);
}

} // namespace

void ParkPoint::start() {
    engine().setTimeScale(1.0);
    isCollided = false;
}

void ParkPoint::onTriggerEnter(rh::GameObject& other) {
    if (other.tag() != tags::Parkk)
        return;
    isCollided = true;
    rh::logLine("Parked");
}

void ParkPoint::onTriggerExit(rh::GameObject& other) {
    if (other.tag() == tags::Parkk)
        isCollided = false;
}

void FallWaterFail::start() {
    engine().setTimeScale(1.0);
}

void FallWaterFail::onTriggerEnter(rh::GameObject& other) {
    if (other.tag() == tags::Parkk)
        failLevel(other, fail::Water);
}

void Object_Fall_Fail::onCollisionEnter(rh::GameObject& other) {
    caught(other);
}
void Object_Fall_Fail::onTriggerEnter(rh::GameObject& other) {
    caught(other);
}

// Both kinds of contact end here, so an item that gives several events reports the failure each
// time.
void Object_Fall_Fail::caught(rh::GameObject& other) {
    if (other.tag() == tags::Failed)
        failLevel(other, fail::LoadLost);
}

void Rock_Fall::start() {
    engine().setTimeScale(1.0);
}

void Rock_Fall::onTriggerEnter(rh::GameObject& other) {
    if (other.tag() != tags::Parkk)
        return;
    if (auto* rock = need(Rock, "Rock"))
        rock->setActive(true);
}

void Health::onCollisionEnter(rh::GameObject& other) {
    // The sound plays for each rock collision, even when the flag is already up.
    if (other.tag() == tags::Rocc) {
        hitttt = true;
        rh::GameSounds::hit();
    }
}
