// The level-selection screen: locks, choosing a level, control schemes and
// the screen's ads.
#include "frontend_fixture.h"

#include "game/frontend/level_selection.h"

#include <map>

namespace {

// Drives the LevelSelection scene through taps at object paths or direct calls on the screen
// component, then reads back which objects are shown, the saved keys and the static fields. Keys
// written while the scene is up need a frame() before the covers follow them, and the messages,
// loading and ads need advance() to let time pass. LevelNo and musicCheck are static, so they live
// outside the scene and pass values between tests and screen.
class LevelSelectionTest : public FrontendTest {
  protected:
    // Looked up afresh on each call, because loading the scene again replaces the object. A
    // reference kept across load() would point into the old scene. The scene must already be
    // loaded, as the result is dereferenced unchecked.
    levelselections& screen() { return *object("LevelSelection")->getComponent<levelselections>(); }
    // Covers (by level) still shown.
    std::vector<int> lockedLevels() {
        std::vector<int> out;
        for (int n = 2; n <= 15; ++n)
            if (shown("LevelsPanel/" + std::to_string(n)))
                out.push_back(n);
        return out;
    }
};

// Both ends are included: range(2, 15) gives the fourteen levels 2 to 15. It is empty when from is
// greater than to.
std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int n = from; n <= to; ++n)
        v.push_back(n);
    return v;
}

TEST_F(LevelSelectionTest, EachCoverFollowsOnlyItsPredecessorsKey) {
    struct Case {
        const char* label;
        std::map<int, int> keys; // level -> value of its "lvl" key
        std::vector<int> locked;
    } cases[] = {
        {"first run", {}, range(2, 15)},
        {"lvl3 alone opens level 4 only",
         {{3, 1}},
         [] {
             auto v = range(2, 15);
             // The list starts at 2, so index 2 holds level 4. What remains locked is 2, 3 and 5
             // to 15.
             v.erase(v.begin() + 2);
             return v;
         }()},
        {"only the value 1 counts", {{5, 2}, {6, -1}}, range(2, 15)},
        {"lvl15 changes nothing", {{15, 1}}, range(2, 15)},
        {"all fourteen done",
         [] {
             std::map<int, int> m;
             // Keys lvl1 to lvl14 open levels 2 to 15, hence the empty list of locked levels
             // expected below.
             for (int n = 1; n <= 14; ++n)
                 m[n] = 1;
             return m;
         }(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own engine, so keys must not carry over: the third case expects level
        // 4 locked again although the second set lvl3 to 1.
        rh::Engine e(registry, desc());
        for (auto [level, value] : c.keys)
            e.store().setInt("lvl" + std::to_string(level), value);
        std::string error;
        ASSERT_TRUE(e.loadSceneNow("LevelSelection", &error)) << error;
        // The covers are read after one frame on the keys written before the load.
        e.frame(1.0 / 60);
        std::vector<int> locked;
        for (int n = 2; n <= 15; ++n)
            if (e.findPath("LevelsPanel/" + std::to_string(n))->activeInHierarchy())
                locked.push_back(n);
        EXPECT_EQ(locked, c.locked);
    }
}

TEST_F(LevelSelectionTest, CoversAreFoundByNameAtStart) {
    // No frame() call stands between the load and the checks, so the references must be set once
    // load() returns. Only the first and last covers are compared.
    load("LevelSelection");
    EXPECT_EQ(screen().l2.get(), object("LevelsPanel/2"));
    EXPECT_EQ(screen().l15.get(), object("LevelsPanel/15"));
}

TEST_F(LevelSelectionTest, ALockedLevelCannotBeChosenByTouch) {
    load("LevelSelection");
    frame();
    tap("LevelsPanel/Level2");
    EXPECT_EQ(levelselectionsStatics::LevelNo, 0) << "the cover takes the touch";
    EXPECT_TRUE(shown("LevelsPanel"));

    // The key changes while the scene is up. One frame must be enough to lift the cover, without a
    // reload, and then the same tap reaches the button.
    engine.store().setInt("lvl1", 1);
    frame();
    EXPECT_FALSE(shown("LevelsPanel/2"));
    tap("LevelsPanel/Level2");
    EXPECT_EQ(levelselectionsStatics::LevelNo, 2);
}

// A tap on a locked level says which level unlocks it, for a while, and
// chooses nothing.
TEST_F(LevelSelectionTest, ATapOnALockedLevelSaysWhichLevelUnlocksIt) {
    load("LevelSelection");
    frame();
    EXPECT_FALSE(shown("LockMessage"));
    auto message = [&] { return object("LockMessage/Text")->getComponent<rh::Text>()->text; };
    tap("LevelsPanel/Level2");
    EXPECT_TRUE(shown("LockMessage"));
    EXPECT_EQ(message(), "Complete level 1 to unlock level 2");
    // The second tap comes 1.5 s after the first. At 3.5 s the message is still up, 2.0 s after
    // the second tap; 0.6 s later, at 2.6 s, it is gone. A time counted from the first tap would
    // have ended before the 3.5 s check.
    engine.advance(1.5);
    tap("LevelsPanel/Level15");
    EXPECT_EQ(message(), "Complete level 14 to unlock level 15");
    engine.advance(2.0);
    EXPECT_TRUE(shown("LockMessage")) << "the last tap's time counts";
    engine.advance(0.6);
    EXPECT_FALSE(shown("LockMessage"));
    EXPECT_EQ(levelselectionsStatics::LevelNo, 0);
    EXPECT_FALSE(shown("LoadingPanel"));
}

TEST_F(LevelSelectionTest, ChoosingALevelShowsLoadingAndLoadsTheLevelAfterOneAndAHalfSeconds) {
    load("LevelSelection");
    // Brings the ad overlay up first, so that the check that choosing a level hides it has
    // something to prove.
    screen().Tilt();
    ASSERT_TRUE(shown("LoadingAd"));
    screen().Level07();
    EXPECT_EQ(levelselectionsStatics::LevelNo, 7);
    EXPECT_FALSE(shown("LevelsPanel"));
    EXPECT_TRUE(shown("LoadingPanel"));
    EXPECT_FALSE(shown("LoadingAd"));
    // Called directly because the panel with the level buttons is already hidden. No time passes
    // between the two choices, so the test does not tell which of them the delay runs from.
    screen().Level03();
    EXPECT_EQ(levelselectionsStatics::LevelNo, 3) << "the last choice wins";
    // 1.45 s is just short of the delay, and the further 0.1 s makes 1.55 s, just past it.
    engine.advance(1.45);
    EXPECT_EQ(engine.sceneName(), "LevelSelection");
    engine.advance(0.1);
    EXPECT_EQ(engine.sceneName(), "GamePlay");
    EXPECT_EQ(levelselectionsStatics::LevelNo, 3);
}

TEST_F(LevelSelectionTest, ControlSchemesAreSavedAndBringUpTheAdOverlay) {
    struct Case {
        void (levelselections::*op)();
        const char* saved;
    } cases[] = {{&levelselections::Button, "Button"},
                 {&levelselections::Tilt, "Tilt"},
                 {&levelselections::Steer, "Steering"}};
    load("LevelSelection");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        // The overlay stays up from the previous scheme, which would satisfy the last check
        // without the call having done anything.
        object("LoadingAd")->setActive(false);
        (screen().*c.op)();
        EXPECT_EQ(engine.store().getString("Control"), c.saved);
        // The two keys differ only in the case of the first letter, and the lower-case one must
        // stay unwritten.
        EXPECT_EQ(engine.store().getInt("control"), 0) << "a different key";
        EXPECT_TRUE(shown("LoadingAd"));
    }
}

TEST_F(LevelSelectionTest, MusicStateMirrorsTheSwitchEveryFrame) {
    load("LevelSelection");
    // Off, on and off again covers the change in both directions within one loaded scene.
    for (bool music : {false, true, false}) {
        SCOPED_TRACE(music);
        MainMenuStatics::musicCheck = music;
        frame();
        EXPECT_EQ(shown("Music"), music);
        // The Off object goes with music playing and the On object with silence, so exactly one of
        // the two is up in each state.
        EXPECT_EQ(shown("MusicState/Off"), music);
        EXPECT_EQ(shown("MusicState/On"), !music);
    }
}

TEST_F(LevelSelectionTest, InstanceIsTheScreenOfTheCurrentScene) {
    load("LevelSelection");
    rh::ObjRef first = levelselectionsStatics::instance;
    EXPECT_EQ(first.get(), object("LevelSelection"));
    // The same scene again gives an object of the same name. The old reference must go dead rather
    // than follow the name to the new object.
    load("LevelSelection");
    EXPECT_FALSE(first.live());
    EXPECT_EQ(levelselectionsStatics::instance.get(), object("LevelSelection"));
}

TEST_F(LevelSelectionTest, BackReturnsToTheMainMenu) {
    load("LevelSelection");
    tap("Back");
    EXPECT_EQ(engine.sceneName(), "MainMenu");
}

TEST_F(LevelSelectionTest, ScreenBannersAndTheLevelChosenAds) {
    boot();
    tap("MainPanel/Play");
    ASSERT_EQ(engine.sceneName(), "LevelSelection");
    EXPECT_EQ(banners(), (Strings{"TopLeft(320x50)", "TopRight(320x50)"}));

    tap("CtrlSteer"); // the overlay carries the ad trigger
    EXPECT_TRUE(interstitialUp());
    EXPECT_EQ(banners(), (Strings{"TopLeft(320x50)", "TopRight(320x50)", "BottomLeft(300x250)"}));
    // The first interstitial is closed and a second given time to load, so that choosing a level
    // has one ready to show.
    installedPrimaryKit()->dismiss();
    engine.advance(1.0); // the fresh interstitial loads

    // Counted after that reload, so the one extra request belongs to the level choice alone.
    int requested = interstitialRequests();
    screen().Level01();
    EXPECT_TRUE(interstitialUp());
    EXPECT_EQ(interstitialRequests(), requested + 1) << "a fresh one at once";
    EXPECT_EQ(banners(), (Strings{"TopLeft(320x50)", "TopRight(320x50)", "BottomLeft(300x250)",
                                  "BottomRight(300x250)"}));
}

TEST_F(LevelSelectionTest, RemoveAdsKeepsEveryScreenFreeOfAds) {
    // Set before boot(), so it already holds for the main menu's banners.
    engine.store().setInt("RemoveAds", 1);
    boot();
    EXPECT_TRUE(banners().empty());
    tap("MainPanel/Exit");
    EXPECT_TRUE(banners().empty());
    tap("ExitPanel/No");
    tap("MainPanel/Play");
    EXPECT_TRUE(banners().empty());
    // Taken before both the control scheme and the level choice, the two steps that bring up an
    // interstitial when ads are on.
    int requested = interstitialRequests();
    tap("CtrlTilt");
    screen().Level01();
    EXPECT_FALSE(interstitialUp());
    EXPECT_EQ(interstitialRequests(), requested) << "neither shown nor requested";
    EXPECT_TRUE(banners().empty());
}

} // namespace
