// A reference of the level-play component that the scene leaves unset is
// logged once, and the operation that needs it (level start, one frame's
// rules, a timed sequence, a command) stops there: the steps before it
// have run, the steps after it have not.
#include "level_fixture.h"

#include "game/core/saved_keys.h"

#include <algorithm>
#include <functional>

namespace {

using leveltest::LevelFixture;
using leveltest::miniLevelScene;

// Works on the small scene of miniLevelScene, whose initial on and off states are the baseline: a
// check that something is still off or still on shows that its step was not reached.
class MissingReference : public LevelFixture {
  protected:
    // How many times the level-play component logged `field` as unset.
    static size_t loggedUnset(const std::string& field) {
        // The text names the object and the component as well as the field, so it depends on the
        // small scene calling its manager object GameManager.
        return logged("GameManager (GamePlay1): " + field + " is not set");
    }
    // The nine cargo groups are on when the scene loads, so false means level start got as far as
    // switching them off.
    bool anyCargoOn() {
        for (const char* tag : leveltest::kCargoTags)
            if (on("Cargo/" + std::string(tag)))
                return true;
        return false;
    }
};

// Each row leaves one reference out of the scene and checks where level
// start stopped: the step before it done, the step after it not.
TEST_F(MissingReference, LevelStartStopsAtTheStepThatNeedsIt) {
    // The level and counter are put into the statics before the scene loads; expect runs straight
    // after the load, before the loop steps further frames.
    struct Case {
        const char* field;
        int level;
        int counter;
        std::function<void()> expect;
    };
    const Case cases[] = {
        {"truck", 2, 0,
         [&] {
             // The loop sets the time scale to 0.01 beforehand, so 1.0 proves that level start
             // reset the clock before it needed the truck.
             EXPECT_DOUBLE_EQ(engine.timeScale(), 1.0);
             EXPECT_FALSE(gp().checkcf);
         }},
        {"ParkImage", 2, 0,
         [&] {
             EXPECT_TRUE(gp().checkcf);
             // Still the value the loop planted: clearing the failure flag comes after the parking
             // hint.
             EXPECT_TRUE(GamePlay1::isFailed);
         }},
        {"Leveltext", 2, 0,
         [&] {
             EXPECT_FALSE(GamePlay1::isFailed);
             // The scene's material has no texture to begin with, so null means none was chosen
             // yet.
             EXPECT_EQ(gp().busmaterial->mainTexture, nullptr);
         }},
        {"busmaterial", 2, 0,
         [&] {
             EXPECT_EQ(text("UI/LevelText"), "Level No:  2");
             // The store holds 1000 by now, so 0 shows that the balance had not been read when the
             // material was needed.
             EXPECT_EQ(gp().coinBalance, 0);
         }},
        {"music", 2, 1,
         [&] {
             EXPECT_EQ(gp().coinBalance, 1000);
             EXPECT_FALSE(on("Truck/Body1"));
         }},
        {"Truck2", 2, 3,
         [&] {
             EXPECT_FALSE(on("Truck/Body1"));
             EXPECT_FALSE(on("Truck/Body3"));
             // The cargo groups start on, so Woods still being on shows that the cargo step was
             // not reached.
             EXPECT_TRUE(on("Cargo/Woods"));
         }},
        {"star2", 2, 0,
         [&] {
             EXPECT_FALSE(anyCargoOn());
             EXPECT_FALSE(on("UI/Star1"));
             // The stars start on and are switched off in order: Star1 is done, star2 is missing,
             // so Star3 keeps its scene state.
             EXPECT_TRUE(on("UI/Star3"));
             EXPECT_FALSE(on("Levels/L2"));
         }},
        {"playerTag", 13, 0,
         [&] {
             EXPECT_FALSE(on("UI/Star3"));
             EXPECT_FALSE(on("Levels/L13"));
         }},
        {"lv4", 4, 0,
         [&] {
             EXPECT_FALSE(on("UI/Star1"));
             EXPECT_EQ(gp().targetTime, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        resetSharedStatics();
        rh::log().clear();
        // This and the next lines plant values that differ from what level start writes, so a step
        // that ran can be told from one that did not. They must be set before startLevel.
        engine.setTimeScale(0.01);
        GamePlay1::isFailed = true;
        StoreStatics::counter = c.counter;
        store().setInt(keys::TotalScore, 1000);
        auto scene = miniLevelScene();
        // Relies on the order in miniLevelScene: the first object is the manager and its first
        // component is the GamePlay1 entry.
        scene["objects"][0]["components"][0].erase(c.field);
        startLevel(c.level, scene);
        c.expect();
        // No countdown, cargo sequence or start of driving was started.
        frames(3);
        EXPECT_EQ(text("UI/Time"), "");
        EXPECT_FALSE(on("Cam0"));
        EXPECT_EQ(loggedUnset(c.field), 1u);
    }
}

// Once a level runs, a reference that goes missing stops the frame's rules,
// a sequence or a command where it is needed, and is logged only once
// however often that happens.
TEST_F(MissingReference, RulesSequencesAndCommandsStopWhereTheyNeedIt) {
    struct Case {
        const char* what;
        const char* field;
        std::function<void(GamePlay1&)> unset;
        std::function<void(GamePlay1&)> act;
        std::function<void(GamePlay1&)> expect;
    };
    // Shared by the rows that finish the level: raises the parking flag, then lets two seconds
    // pass so the completion sequence can run up to the missing reference.
    auto park = [&](GamePlay1&) {
        ParkPointStatics::isCollided = true;
        engine.advance(2.0);
    };
    const Case cases[] = {
        {"parking hint: the frame's rules stop at rule 1", "ParkImage",
         [](GamePlay1& g) { g.ParkImage = {}; },
         [&](GamePlay1&) {
             GamePlay1::isFailed = true;
             frames(30);
         },
         [&](GamePlay1& g) {
             // The failure flag was up for 30 frames, yet checkcf is untouched, because the
             // parking hint rule comes before the failure rule.
             EXPECT_TRUE(g.checkcf);
             EXPECT_FALSE(on("UI/LoadingAd"));
         }},
        {"health bar: no hit counted, no completion", "Hitt", [](GamePlay1& g) { g.Hitt = {}; },
         [&](GamePlay1& g) {
             HealthStatics::hitttt = true;
             park(g);
         },
         [&](GamePlay1& g) {
             // The hit flag is still raised, so the hit was not consumed, and parking in the same
             // frames paid nothing because the health rule comes first.
             EXPECT_TRUE(HealthStatics::hitttt);
             EXPECT_TRUE(g.dropBool);
             EXPECT_TRUE(g.checkcf);
             EXPECT_EQ(store().getInt(keys::TotalScore), 0);
         }},
        {"reward text: nothing paid, no key", "coins", [](GamePlay1& g) { g.coins = {}; }, park,
         [&](GamePlay1& g) {
             // Completion did begin and worked out 200 coins; the stop falls between that sum and
             // saving it.
             EXPECT_FALSE(g.checkcf);
             EXPECT_EQ(GamePlay1::currentCoins, 200);
             EXPECT_EQ(store().getInt(keys::TotalScore), 0);
             EXPECT_EQ(store().getInt(keys::level(1)), 0);
             EXPECT_TRUE(on("Music"));
             EXPECT_FALSE(on("UI/Star1"));
         }},
        {"second star: no third star, clock not slowed", "star2",
         [](GamePlay1& g) { g.star2 = {}; }, park,
         [&](GamePlay1&) {
             EXPECT_TRUE(on("UI/Star1"));
             EXPECT_FALSE(on("UI/Star3"));
             EXPECT_TRUE(on("UI/CompletePanel"));
             EXPECT_DOUBLE_EQ(engine.timeScale(), 1.0);
         }},
        {"completion panel: the overlay stays", "completePanel",
         [](GamePlay1& g) { g.completePanel = {}; }, park,
         [&](GamePlay1&) { EXPECT_TRUE(on("UI/LoadingAd")); }},
        {"overlay: the failure sequence stops at once", "loadingad",
         [](GamePlay1& g) { g.loadingad = {}; },
         [&](GamePlay1&) {
             GamePlay1::isFailed = true;
             engine.advance(2.0);
         },
         [&](GamePlay1& g) {
             EXPECT_FALSE(g.checkcf);
             EXPECT_TRUE(GamePlay1::isFailed);
             EXPECT_TRUE(on("UI/DriveButtons"));
             EXPECT_FALSE(on("UI/FailPanel"));
         }},
        {"countdown display: the clock never runs out", "TimeDisplay",
         [](GamePlay1& g) { g.TimeDisplay = {}; }, [&](GamePlay1&) { engine.advance(103.0); },
         [&](GamePlay1& g) {
             EXPECT_FALSE(g.TimeOver);
             EXPECT_TRUE(g.checkcf);
             // The display was written before the reference was removed. It reads 1 minute 40, or
             // 100 seconds, so the 103 seconds advanced would have been enough to run the clock
             // out.
             EXPECT_EQ(text("UI/Time"), "01:40");
         }},
        {"pause panel: no panel, clock not slowed", "pausePanel",
         [](GamePlay1& g) { g.pausePanel = {}; },
         [&](GamePlay1& g) {
             // Pause and Resume both need the panel, so this row meets the missing reference twice
             // and must still find one message.
             g.Pause();
             engine.advance(1.4);
             g.Resume();
         },
         [&](GamePlay1&) {
             EXPECT_DOUBLE_EQ(engine.timeScale(), 1.0);
             EXPECT_TRUE(on("UI/LoadingAd"));
             EXPECT_FALSE(on("UI/DriveButtons")); // Resume stopped before them
         }},
        {"music: Replay loads nothing", "music", [](GamePlay1& g) { g.music = {}; },
         [&](GamePlay1& g) {
             // Slowed first, so that 1.0 afterwards shows Replay restored the clock before it
             // stopped at the music.
             engine.setTimeScale(0.01);
             g.Replay();
         },
         [&](GamePlay1& g) {
             EXPECT_DOUBLE_EQ(engine.timeScale(), 1.0);
             EXPECT_NE(engine.sceneName(), "GamePlay");
             EXPECT_EQ(&gp(), &g); // the same scene, not a new one
         }},
        {"a camera entry: cycling stops", "cameras", [](GamePlay1& g) { g.cameras[1] = {}; },
         [&](GamePlay1& g) {
             frames(1); // Cam0, the chase camera, is on
             g.Camera();
         },
         [&](GamePlay1& g) {
             EXPECT_FALSE(on("Cam0"));
             EXPECT_FALSE(on("Cam2"));
             // From index 0, Cam0 is switched off, entry 1 is found empty, and the index stays at
             // 0 without moving on to Cam2.
             EXPECT_EQ(g.ind, 0);
         }},
        {"a smoke effect: the ones after it stay", "SmokeEffect2",
         [](GamePlay1& g) { g.SmokeEffect2 = {}; }, [](GamePlay1& g) { g.SmokeTrue(); },
         [&](GamePlay1&) {
             EXPECT_TRUE(on("Truck/Smoke1"));
             EXPECT_FALSE(on("Truck/Smoke3"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows leave flags such as isFailed and isCollided raised, which would otherwise carry
        // over into the next level.
        resetSharedStatics();
        rh::log().clear();
        // Set before the start: Music is off in the scene, and the reward row expects to find it
        // on.
        MainMenuStatics::musicCheck = true;
        startLevel(1);
        // Removed after startLevel, so level start itself runs with its references complete.
        c.unset(gp());
        c.act(gp());
        c.expect(gp());
        // Extra frames give a rule that keeps stopping further chances to log before the messages
        // are counted.
        frames(5);
        EXPECT_EQ(loggedUnset(c.field), 1u);
    }
}

} // namespace
