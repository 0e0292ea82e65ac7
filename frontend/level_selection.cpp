/*
 * Runs the level selection screen: it shows which levels are open, stores the chosen control
 * scheme, and leads into the game scene. Each frame update hides the covers of unlocked levels and
 * matches the sound objects to the shared music flag and the store. The level operations all go
 * through choose, which starts the Scene1 sequence and records the level in LevelNo; the sequence
 * loads the game scene after a short wait. bind ties the string names used for fields, operations
 * and the sequence to the members.
 */
#include "frontend/level_selection.h"

#include "ads/ads_script.h"
#include "core/saved_keys.h"
#include "core/scene_names.h"
#include "frontend/show.h"
#include "platform/engine.h"

#include <string>

namespace {
// Field names parallel to the array in cover(): entry 0 is "l2" in both. Change the two together,
// or setShown is given a name that belongs to another cover.
const char* const kCoverFields[] = {"l2", "l3",  "l4",  "l5",  "l6",  "l7",  "l8",
                                    "l9", "l10", "l11", "l12", "l13", "l14", "l15"};
}

// `n` is the level number on the cover and must be 2 to 15, because level 1 has no cover. cover(5)
// takes index 3, which is l5.
rh::ObjRef& levelselections::cover(int n) {
    rh::ObjRef* covers[] = {&l2, &l3,  &l4,  &l5,  &l6,  &l7,  &l8,
                            &l9, &l10, &l11, &l12, &l13, &l14, &l15};
    return *covers[n - 2];
}

void levelselections::start() {
    // Scene1 waits in scaled game time, so with a time scale of 0 left over from elsewhere its
    // wait would not end.
    engine().setTimeScale(1.0);
    // A live instance is kept; the reference is taken over only when the earlier one is gone.
    if (!instance.live())
        instance = gameObject().ref();
    // The covers are looked up by object name, "2" to "15", and the result replaces whatever the
    // fields held before.
    for (int n = 2; n <= 15; ++n)
        cover(n) = rh::ObjRef(engine().find(std::to_string(n)));
    // A false result ends the method here, before the banners are requested.
    if (!setShown(*this, music, "music", MainMenuStatics::musicCheck))
        return;
    if (auto* ads = AdsScript::instance.get()) {
        ads->ShowTopLeftBanner();
        ads->ShowTopRighttBanner();
    }
}

void levelselections::update() {
    // `music` and `off` follow the flag while `on` takes its opposite, so exactly one of `on` and
    // `off` is asked to be shown. The chain stops at the first false result, and then the covers
    // are not updated in this frame either.
    if (!setShown(*this, music, "music", MainMenuStatics::musicCheck) ||
        !setShown(*this, off, "off", MainMenuStatics::musicCheck) ||
        !setShown(*this, on, "on", !MainMenuStatics::musicCheck))
        return;
    if (!setShown(*this, BtnSound, "BtnSound", engine().store().getInt(keys::Sound) == 0))
        return;
    // A stored 1 for level n opens level n + 1: with n = 3 it hides cover(4), named by
    // kCoverFields[2], "l4". The loop stops at 14 because no cover follows level 15. Covers are
    // only ever hidden here, and results are ignored so that one cover cannot hold up the rest.
    for (int n = 1; n <= 14; ++n)
        if (engine().store().getInt(keys::level(n)) == 1)
            setShown(*this, cover(n + 1), kCoverFields[n - 1], false);
}

// Everything before the wait runs as the first step, inside the call that starts the sequence, so
// the loading object and the ads are requested at once.
rh::Sequence levelselections::Scene1() {
    setShown(*this, loadingad, "loadingad", false);
    setShown(*this, loading, "loading", true);
    if (auto* ads = AdsScript::instance.get()) {
        ads->ShowInterstitial();
        ads->ShowBottomLeftLargeBanner();
        ads->ShowBottomRightLargeBanner();
    }
    // The sequence belongs to this component; if the component is destroyed during the wait, the
    // scene load below does not happen.
    co_await rh::wait(1.5);
    engine().loadScene(scenes::GamePlay);
}

// Hides the panel first and goes no further if that returns false, so neither the sequence nor
// LevelNo is touched.
void levelselections::choose(int level) {
    if (!setShown(*this, levelsPanel, "levelsPanel", false))
        return;
    // The string must match the name given to b.sequence in bind.
    startSequence("Scene1");
    // Set after the first step of Scene1 but still in time: the wait always suspends, so loadScene
    // can run only in a later frame.
    LevelNo = level;
}

// This and the next fourteen operations take no argument; each supplies its own level number to
// choose, and bind registers it under its name.
void levelselections::Level01() {
    choose(1);
}
void levelselections::Level02() {
    choose(2);
}
void levelselections::Level03() {
    choose(3);
}
void levelselections::Level04() {
    choose(4);
}
void levelselections::Level05() {
    choose(5);
}
void levelselections::Level06() {
    choose(6);
}
void levelselections::Level07() {
    choose(7);
}
void levelselections::Level08() {
    choose(8);
}
void levelselections::Level09() {
    choose(9);
}
void levelselections::Level10() {
    choose(10);
}
void levelselections::Level11() {
    choose(11);
}
void levelselections::Level12() {
    choose(12);
}
void levelselections::Level13() {
    choose(13);
}
void levelselections::Level14() {
    choose(14);
}
void levelselections::Level15() {
    choose(15);
}

// The scheme is saved as text, so these strings are a stored format: changing one leaves values
// saved earlier under the old spelling. The `loadingad` object shown here is hidden again by
// Scene1.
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
// The saved word is "Steering", unlike the operation's name "Steer".
void levelselections::Steer() {
    chooseControl("Steering");
}
void levelselections::Back() {
    engine().loadScene(scenes::MainMenu);
}

// The names are plain strings that the compiler does not check against the members. Renaming a
// member leaves its string as it was, and a new cover needs an entry here as well as in cover()
// and kCoverFields.
void levelselections::bind(rh::TypeBuilder<levelselections>& b) {
    b.field("levelsPanel", &levelselections::levelsPanel)
        .field("loading", &levelselections::loading)
        .field("loadingad", &levelselections::loadingad)
        .field("music", &levelselections::music)
        .field("on", &levelselections::on)
        .field("off", &levelselections::off)
        .field("BtnSound", &levelselections::BtnSound)
        .field("l2", &levelselections::l2)
        .field("l3", &levelselections::l3)
        .field("l4", &levelselections::l4)
        .field("l5", &levelselections::l5)
        .field("l6", &levelselections::l6)
        .field("l7", &levelselections::l7)
        .field("l8", &levelselections::l8)
        .field("l9", &levelselections::l9)
        .field("l10", &levelselections::l10)
        .field("l11", &levelselections::l11)
        .field("l12", &levelselections::l12)
        .field("l13", &levelselections::l13)
        .field("l14", &levelselections::l14)
        .field("l15", &levelselections::l15);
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
