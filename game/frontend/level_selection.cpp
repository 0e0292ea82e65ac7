/*
 * Drives the level screen from two shared sources: the music switch and the saved keys, both
 * reread every frame. One table ties each lock cover's field name to its member, and start, update
 * and bind all go through it. A level button leads through choose to Scene1, which ends by loading
 * the gameplay scene, while the control buttons save a scheme and bring up the panel that Scene1
 * later hides.
 */
#include "game/frontend/level_selection.h"

#include "engine/engine.h"
#include "game/ads/ads_script.h"
#include "game/core/saved_keys.h"
#include "game/core/scene_names.h"
#include "game/frontend/show.h"

#include <string>

namespace {

// The lock covers: level N's field is kCovers[N - 2].
struct Cover {
    const char* field;
    // A pointer to member, so one table serves any instance through `this->*`.
    rh::ObjRef levelselections::*ref;
};
// Must stay in level order without gaps, because the position is computed from the level: level 2
// is entry 0, level 15 entry 13.
constexpr Cover kCovers[] = {
    {"l2", &levelselections::l2},   {"l3", &levelselections::l3},   {"l4", &levelselections::l4},
    {"l5", &levelselections::l5},   {"l6", &levelselections::l6},   {"l7", &levelselections::l7},
    {"l8", &levelselections::l8},   {"l9", &levelselections::l9},   {"l10", &levelselections::l10},
    {"l11", &levelselections::l11}, {"l12", &levelselections::l12}, {"l13", &levelselections::l13},
    {"l14", &levelselections::l14}, {"l15", &levelselections::l15},
};
// Takes levels 2..15 only; level 1 has no cover and no entry.
const Cover& coverOf(int level) {
    return kCovers[level - 2];
}

} // namespace

// Sets the time scale back to 1, since it may still hold what an earlier scene left. An `instance`
// that is still live is kept rather than replaced.
void levelselections::start() {
    engine().setTimeScale(1.0);
    if (!instance.live())
        instance = gameObject().ref();
    // Scene objects are named by the bare number, "2", while the fields are "l2"; the lookup
    // overwrites whatever the field held before.
    for (int n = 2; n <= 15; ++n)
        this->*coverOf(n).ref = rh::ObjRef(engine().find(std::to_string(n)));
    if (!setShown(*this, music, "music", MainMenuStatics::musicCheck))
        return;
    if (auto* ads = AdsScript::instance.get()) {
        ads->ShowTopLeftBanner();
        ads->ShowTopRighttBanner();
    }
}

void levelselections::update() {
    // The checks run in order and the first one to return false ends the frame's work, so the
    // sound button and the covers then stay as they were. `off` is the face for music switched on,
    // hence its condition.
    if (!setShown(*this, music, "music", MainMenuStatics::musicCheck) ||
        !setShown(*this, off, "off", MainMenuStatics::musicCheck) ||
        !setShown(*this, on, "on", !MainMenuStatics::musicCheck))
        return;
    if (!setShown(*this, BtnSound, "BtnSound", engine().store().getInt(keys::Sound) == 0))
        return;
    // Level n opens level n + 1: "lvl4" reading 1 hides the cover of level 5. The loop stops at 14
    // because level 15 unlocks nothing.
    for (int n = 1; n <= 14; ++n)
        if (engine().store().getInt(keys::level(n)) == 1)
            setShown(*this, this->*coverOf(n + 1).ref, coverOf(n + 1).field, false);
}

// Swaps the control panel for the loading panel, then waits before the scene change so that the
// ads asked for have time on screen.
rh::Sequence levelselections::Scene1() {
    setShown(*this, loadingad, "loadingad", false);
    setShown(*this, loading, "loading", true);
    if (auto* ads = AdsScript::instance.get()) {
        ads->ShowInterstitial();
        ads->ShowBottomLeftLargeBanner();
        ads->ShowBottomRightLargeBanner();
    }
    co_await rh::wait(1.5);
    engine().loadScene(scenes::GamePlay);
}

// If the levels panel can't be hidden, neither the sequence nor `LevelNo` changes. The level is
// stored after the sequence starts, yet well before the scene loads, as that comes only after the
// wait.
void levelselections::choose(int level) {
    if (!setShown(*this, levelsPanel, "levelsPanel", false))
        return;
    startSequence("Scene1");
    LevelNo = level;
}

// Writes the string key "Control", not the int key "control", and leaves the controller's input
// mode alone.
void levelselections::chooseControl(const char* scheme) {
    engine().store().setString(keys::Control, scheme);
    setShown(*this, loadingad, "loadingad", true);
}

void levelselections::Button() {
    chooseControl("Button");
}
void levelselections::Tilt() {
    chooseControl("Tilt");
}
void levelselections::Steer() {
    chooseControl("Steering");
}
void levelselections::Back() {
    engine().loadScene(scenes::MainMenu);
}

void levelselections::bind(rh::TypeBuilder<levelselections>& b) {
    b.field("levelsPanel", &levelselections::levelsPanel)
        .field("loading", &levelselections::loading)
        .field("loadingad", &levelselections::loadingad)
        .field("music", &levelselections::music)
        .field("on", &levelselections::on)
        .field("off", &levelselections::off)
        .field("BtnSound", &levelselections::BtnSound);
    // Registers "l2" to "l15" from the table, so the names match those update passes to setShown.
    for (const Cover& c : kCovers)
        b.field(c.field, c.ref);
    b.op("Level01", &levelselections::Level01)
        .op("Level02", &levelselections::Level02)
        .op("Level03", &levelselections::Level03)
        .op("Level04", &levelselections::Level04)
        .op("Level05", &levelselections::Level05)
        .op("Level06", &levelselections::Level06)
        .op("Level07", &levelselections::Level07)
        .op("Level08", &levelselections::Level08)
        .op("Level09", &levelselections::Level09)
        .op("Level10", &levelselections::Level10)
        .op("Level11", &levelselections::Level11)
        .op("Level12", &levelselections::Level12)
        .op("Level13", &levelselections::Level13)
        .op("Level14", &levelselections::Level14)
        .op("Level15", &levelselections::Level15)
        .op("Button", &levelselections::Button)
        .op("Tilt", &levelselections::Tilt)
        .op("Steer", &levelselections::Steer)
        .op("Back", &levelselections::Back);
    b.sequence("Scene1", &levelselections::Scene1);
}
