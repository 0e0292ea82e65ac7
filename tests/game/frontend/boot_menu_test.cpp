// The boot chain and the main menu.
#include "frontend_fixture.h"

#include "game/core/saved_keys.h"

#include "engine/url.h"
#include "game/core/vehicle_controller.h"
#include "game/frontend/links.h"
#include "game/frontend/main_menu.h"

namespace {

TEST_F(FrontendTest, BootChainTakesTwoThenSixSecondsWhateverIsTouched) {
    struct Step {
        double seconds;
        // Added up, the checks fall at 1.9, 2.05, 7.85 and 8.1 seconds, so each change of scene is
        // caught between a check just before it and one just after.
        const char* scene;
    } steps[] = {{1.9, "Splash"}, {0.15, "Loading"}, {5.8, "Loading"}, {0.25, "MainMenu"}};
    engine.setTimeScale(0.01); // a level left paused; the splash sets normal speed
    load("Splash");
    EXPECT_EQ(engine.timeScale(), 1.0);
    double total = 0;
    for (const Step& s : steps) {
        // Each step spends half its time with a finger down and half with it lifted, so neither a
        // press nor a release may shorten or stretch a wait.
        engine.input().touchBegin(0, {640, 360});
        engine.advance(s.seconds / 2);
        engine.input().touchEnd(0, {640, 360});
        engine.advance(s.seconds / 2);
        total += s.seconds;
        EXPECT_EQ(engine.sceneName(), s.scene) << "at " << total << " s";
    }
    // The fixture clears the instance before each test, so one found here was set during the boot
    // chain and outlived the scene changes.
    EXPECT_NE(AdsScript::instance.get(), nullptr) << "the boot scene's ad manager lives on";
}

// A level left paused or failed leaves the clock at 0.01; every front-end
// screen puts it back to normal speed when it starts, so its waits last
// what they say.
TEST_F(FrontendTest, EveryScreenStartsAtNormalSpeed) {
    for (const char* scene : {"Splash", "Loading", "MainMenu", "LevelSelection", "Store"}) {
        SCOPED_TRACE(scene);
        // Slowed again on each pass, because the screen before has already put the clock back to
        // 1.
        engine.setTimeScale(0.01);
        load(scene);
        EXPECT_EQ(engine.timeScale(), 1.0);
    }
}

TEST_F(FrontendTest, LoadingScreenAlwaysLeadsToTheMainMenu) {
    // A level already chosen must not change where the loading screen leads.
    levelselectionsStatics::LevelNo = 5;
    load("Loading");
    engine.advance(6.05);
    EXPECT_EQ(engine.sceneName(), "MainMenu");
}

TEST_F(FrontendTest, MainMenuStartsInItsMainStateWithMusicOn) {
    // The switch and the clock start at the opposite of what is expected, so the checks pass only
    // if loading the menu sets them.
    MainMenuStatics::musicCheck = false;
    engine.setTimeScale(0.01);
    load("MainMenu");
    EXPECT_EQ(engine.timeScale(), 1.0);
    EXPECT_TRUE(MainMenuStatics::musicCheck);
    EXPECT_EQ(MainMenu::Instance().get(), object("MainMenu"));
    EXPECT_TRUE(shown("MainPanel"));
    EXPECT_FALSE(shown("ExitPanel"));
    // activeSelf reads the button's own flag, while shown() also needs every parent active. With
    // music on, MusicOff is the button on offer, since pressing it turns the music off.
    EXPECT_TRUE(object("SettingsPanel/MusicOff")->activeSelf());
    EXPECT_FALSE(object("SettingsPanel/MusicOn")->activeSelf());
}

TEST_F(FrontendTest, MusicSwitchFlipsAndIsSetAgainWhenTheMenuComesBack) {
    load("MainMenu");
    auto* menu = object("MainMenu")->getComponent<MainMenu>();
    menu->Sounds();
    menu->Sounds();
    EXPECT_TRUE(MainMenuStatics::musicCheck) << "twice: unchanged";
    // The third flip leaves the music off in a static that outlives the scene, so level selection
    // can be seen to obey it and the menu to turn it on again.
    menu->Sounds();
    EXPECT_FALSE(MainMenuStatics::musicCheck);
    tap("MainPanel/Play");
    ASSERT_EQ(engine.sceneName(), "LevelSelection");
    EXPECT_FALSE(shown("Music")) << "level selection follows the switch";
    tap("Back");
    ASSERT_EQ(engine.sceneName(), "MainMenu");
    EXPECT_TRUE(MainMenuStatics::musicCheck);
}

TEST_F(FrontendTest, SoundButtonFollowsTheSoundKeyEveryFrame) {
    struct Case {
        bool stored;
        int value;
        // Only 0 shows the button; a missing key counts as 0, and both 3 and -1 hide it.
        bool shown;
    } cases[] = {{false, 0, true}, {true, 3, false}, {true, 0, true}, {true, -1, false}};
    // Loaded once for all cases, so each new value has to be picked up by a single frame and not
    // by the menu's start.
    load("MainMenu");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The case without a stored key has to come first, because nothing here removes the key
        // once it is written.
        if (c.stored)
            engine.store().setInt("Sound", c.value);
        frame();
        EXPECT_EQ(shown("MainPanel/BtnSound"), c.shown);
    }
}

TEST_F(FrontendTest, ExitAsksForConfirmationWithTheLargeBannerAndNoTakesItAway) {
    // Goes through the boot scene because the banners need the ad manager created there; loading
    // the menu directly would leave none.
    boot();
    EXPECT_EQ(banners(), (Strings{"TopLeft(320x50)", "TopRight(320x50)"}));
    tap("MainPanel/Exit");
    EXPECT_FALSE(shown("MainPanel"));
    EXPECT_TRUE(shown("ExitPanel"));
    EXPECT_EQ(banners(), (Strings{"TopLeft(320x50)", "TopRight(320x50)", "BottomLeft(300x250)"}));
    tap("ExitPanel/No");
    EXPECT_TRUE(shown("MainPanel"));
    EXPECT_FALSE(shown("ExitPanel"));
    EXPECT_EQ(banners(), (Strings{"TopLeft(320x50)", "TopRight(320x50)"}));
    // Checked before the second Exit, so that the quit request can be pinned on Yes alone.
    EXPECT_FALSE(engine.quitRequested());
    tap("MainPanel/Exit");
    tap("ExitPanel/Yes");
    EXPECT_TRUE(engine.quitRequested());
}

TEST_F(FrontendTest, ExitAndNoWithoutAnAdManagerOnlySwapThePanels) {
    // Loaded without the boot scene, so AdsScript::instance is still empty when Exit and No run,
    // and the panels must swap all the same.
    load("MainMenu");
    auto* menu = object("MainMenu")->getComponent<MainMenu>();
    menu->Exit();
    EXPECT_TRUE(shown("ExitPanel"));
    menu->No();
    EXPECT_TRUE(shown("MainPanel"));
    EXPECT_FALSE(shown("ExitPanel"));
}

// The test engine is headless, so the links are logged and no browser starts.
TEST_F(FrontendTest, OutsideLinksOpenTheConfiguredUrls) {
    OutsideLinks links = readOutsideLinks(RH_ASSETS_DIR);
    struct Case {
        const char* button;
        std::string url;
    } cases[] = {{"MainPanel/Rate", links.rate},
                 {"MainPanel/More", links.more},
                 {"MainPanel/Privacy", links.privacy}};
    Strings opened;
    // Records any attempt to start a browser; the list must still be empty after all the taps.
    rh::setUrlLauncher([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    load("MainMenu");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        EXPECT_EQ(rh::urlRefusal(c.url), "") << c.url;
        // Empties the log first, so the comparison after the tap sees that tap's lines alone and
        // demands exactly one.
        rh::log().takeNew();
        tap(c.button);
        EXPECT_EQ(rh::log().takeNew(), Strings{"would open URL " + c.url});
    }
    EXPECT_EQ(opened, Strings{});
    // The lambda refers to the local list, so it must be taken out before the test ends.
    rh::setUrlLauncher({});
    EXPECT_EQ(links.rate.rfind("market://", 0), 0u) << "the store page";
}

TEST_F(FrontendTest, SettingsPanelWorksWhileTheMainPanelIsHidden) {
    load("MainMenu");
    tap("MainPanel/Settings");
    EXPECT_FALSE(shown("MainPanel"));
    EXPECT_FALSE(shown("ExitPanel"));
    ASSERT_TRUE(shown("SettingsPanel"));

    // Both schemes are pressed in turn, so neither check can pass on a value that was there from
    // the start.
    tap("SettingsPanel/Steering");
    EXPECT_EQ(VehicleController::MobileInputMode(), VehicleController::SteeringWheel);
    tap("SettingsPanel/Buttons");
    EXPECT_EQ(VehicleController::MobileInputMode(), VehicleController::Buttons)
        << "the last press wins";

    // The two music buttons trade places: once MusicOff is pressed, MusicOn takes over, and the
    // Music object follows the switch.
    tap("SettingsPanel/MusicOff");
    EXPECT_FALSE(MainMenuStatics::musicCheck);
    EXPECT_TRUE(shown("SettingsPanel/MusicOn"));
    EXPECT_FALSE(shown("Music"));
    tap("SettingsPanel/MusicOn");
    EXPECT_TRUE(MainMenuStatics::musicCheck);
    EXPECT_TRUE(shown("Music"));

    tap("SettingsPanel/Back");
    EXPECT_TRUE(shown("MainPanel"));
    EXPECT_FALSE(shown("SettingsPanel"));
}

// The sensitivity is kept under a key of its own, shown on the panel, and
// leaves every other key as it was.
TEST_F(FrontendTest, SteeringSensitivityIsSavedUnderItsOwnKeyAndShown) {
    load("MainMenu");
    tap("MainPanel/Settings");
    auto colour = [&](const char* name) {
        return object(std::string("SettingsPanel/Steer") + name)->getComponent<rh::Image>()->color;
    };
    // With nothing saved, Normal is the marked choice, so its colour serves as the reference for
    // "chosen" in every later comparison.
    const glm::vec4 chosen = colour("Normal");
    EXPECT_NE(chosen, colour("Low")) << "absent, the choice is normal";
    EXPECT_EQ(colour("Low"), colour("High"));
    // Two separate keys, one holding a string and one a number, filled so that a sensitivity saved
    // over either would show at the end.
    engine.store().setString(keys::Control, "Tilt");
    engine.store().setInt(keys::control, 1);

    struct Case {
        const char* button;
        const char* saved;
    };
    // Normal comes last because it is marked already; starting with High makes every tap a real
    // change.
    for (const Case& c : {Case{"High", "high"}, Case{"Low", "low"}, Case{"Normal", "normal"}}) {
        tap(std::string("SettingsPanel/Steer") + c.button);
        EXPECT_EQ(engine.store().getString(keys::SteerSensitivity), c.saved);
        EXPECT_EQ(colour(c.button), chosen) << c.button;
        for (const char* other : {"Low", "Normal", "High"})
            if (std::string(other) != c.button)
                EXPECT_NE(colour(other), chosen) << c.button << " " << other;
    }
    EXPECT_EQ(engine.store().getString(keys::Control), "Tilt");
    EXPECT_EQ(engine.store().getInt(keys::control), 1);

    // Shown again as saved when the menu comes back.
    tap("SettingsPanel/SteerLow");
    // Low is not the default, so its mark after the reload has to come from the remembered choice.
    load("MainMenu");
    tap("MainPanel/Settings");
    EXPECT_EQ(colour("Low"), chosen);
}

TEST_F(FrontendTest, PlayGoesToLevelSelectionWritingNothing) {
    levelselectionsStatics::LevelNo = 4;
    load("MainMenu");
    tap("MainPanel/Play");
    EXPECT_EQ(engine.sceneName(), "LevelSelection");
    // Stricter than checking single keys: loading the menu and pressing Play may not store even a
    // default value.
    EXPECT_TRUE(engine.store().entries().empty());
    EXPECT_EQ(levelselectionsStatics::LevelNo, 4);
    EXPECT_TRUE(MainMenuStatics::musicCheck);
}

TEST_F(FrontendTest, GarageOpensTheStore) {
    load("MainMenu");
    tap("MainPanel/Garage");
    EXPECT_EQ(engine.sceneName(), "Store");
}

} // namespace
