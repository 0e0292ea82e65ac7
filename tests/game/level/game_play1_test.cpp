/*
 * Drives the level rules of GamePlay1 from start to outcome by stepping the engine's clock by
 * hand. A test raises a static flag, delivers a contact or calls a command, steps some frames or
 * seconds, then reads back texts, active objects, the clock's scale and saved values. The rules
 * look at the flags once a frame, so the exact number of frames stepped is part of what is
 * checked. Static flags and the store outlive a scene, so what is set before startLevel carries
 * into the new level. The four suite names are aliases of one fixture and differ just in how they
 * group the tests.
 */
#include "level_fixture.h"

#include "game/core/saved_keys.h"
#include "game/core/vehicle_controller.h"

#include <cmath>
#include <functional>
#include <set>

namespace {

using leveltest::LevelFixture;
using leveltest::miniLevelScene;
using nlohmann::json;

using LevelStart = LevelFixture;
using Outcome = LevelFixture;
using Countdown = LevelFixture;
using Commands = LevelFixture;

// The level table as the game describes it, row by row, checked through
// the game's own scene: time limit and first display, the cargo group that
// comes on 0.01 s after start, the reward paid into "TotalScore" together
// with the level key, and when driving starts.
struct LevelCase {
    int level;
    // One more than the seconds first shown: 101 goes with "01:40", which is 100 s. "00:00" shows
    // at 100 s and time is over at 101 s.
    int targetTime;
    const char* firstDisplay;
    const char* cargo; // the tag of the one group switched on
    int reward;
};
// Tags recur between levels, as "Woods" at 1 and 11, so a row is known by its level and not by its
// cargo.
const LevelCase kLevels[] = {
    {1, 101, "01:40", "Woods", 200},    {2, 101, "01:40", "Barrels", 200},
    {3, 121, "02:00", "Woods1", 200},   {4, 121, "02:00", "Drums", 400},
    {5, 141, "02:20", "Rocks", 400},    {6, 141, "02:20", "Bales", 500},
    {7, 141, "02:20", "Crates1", 500},  {8, 151, "02:30", "CuttenWoods", 500},
    {9, 151, "02:30", "Crates", 500},   {10, 151, "02:30", "Woods1", 500},
    {11, 151, "02:30", "Woods", 600},   {12, 151, "02:30", "Barrels", 600},
    {13, 151, "02:30", "Crates1", 600}, {14, 151, "02:30", "Drums", 600},
    {15, 151, "02:30", "Rocks", 600},
};

TEST_F(LevelStart, EveryLevelOfTheGameScene) {
    for (const LevelCase& c : kLevels) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        // All levels run in one test, so statics, log, balance and level key are put back before
        // each start. Otherwise the pay of one level would show up in the next.
        resetSharedStatics();
        rh::log().clear();
        store().setInt(keys::TotalScore, 1000);
        store().setInt(keys::level(c.level), 0);
        startGameLevel(c.level);
        GamePlay1& g = gp();
        EXPECT_EQ(g.targetTime, c.targetTime);
        EXPECT_EQ(g.TimeDisplay->text, c.firstDisplay);
        EXPECT_EQ(g.Leveltext->text, "Level No:  " + std::to_string(c.level));
        for (int n = 1; n <= 15; ++n)
            EXPECT_EQ(on("Level/lv" + std::to_string(n)), n == c.level) << "lv" << n;
        // Level 2 alone logs this text; the log was cleared above, so the line can't be left from
        // an earlier pass.
        EXPECT_EQ(rh::log().contains("Lvl2"), c.level == 2);

        // Start leaves the cargo groups and the driving camera off until the first frame has run.
        for (const char* tag : leveltest::kCargoTags)
            EXPECT_FALSE(on("Truck/Cargo/" + std::string(tag))) << tag;
        EXPECT_FALSE(on("driveCamera"));
        frames(1); // 1/60 s: past the cargo's 0.01 s, and the one-frame start of driving
        for (const char* tag : leveltest::kCargoTags)
            EXPECT_EQ(on("Truck/Cargo/" + std::string(tag)), std::string(tag) == c.cargo) << tag;
        // Level 1 is the exception: it waits four seconds before driving starts, which the next
        // test times.
        EXPECT_EQ(on("driveCamera"), c.level != 1);
        EXPECT_EQ(on("Canvas/controllerbuttons"), c.level != 1);

        // Parked between frames: the rules see it in the next frame and pay
        // two frames later, balance and level key together.
        ParkPointStatics::isCollided = true;
        // Two frames must still leave the balance at 1000; the third pays, so level 4 ends at
        // 1400.
        frames(2);
        EXPECT_EQ(store().getInt(keys::TotalScore), 1000);
        EXPECT_EQ(store().getInt(keys::level(c.level)), 0);
        frames(1);
        EXPECT_EQ(store().getInt(keys::TotalScore), 1000 + c.reward);
        EXPECT_EQ(store().getInt(keys::level(c.level)), 1);
        // The coins of this run are the reward alone, not the balance it was added to.
        EXPECT_EQ(GamePlay1::currentCoins, c.reward);
        EXPECT_EQ(g.coins->text, std::to_string(c.reward));
    }
}

TEST_F(LevelStart, LevelOneStartsDrivingAfterFourSeconds) {
    startLevel(1);
    // Stops one frame short of 4 s, so the single frames that follow pin down the exact frame in
    // which driving starts.
    engine.advance(4.0 - 1.0 / 60);
    EXPECT_FALSE(on("Cam0"));
    EXPECT_FALSE(on("UI/ControllerButtons"));
    frames(1); // the 2 s + 2 s waits are over in this frame; the 0 s wait needs one more
    EXPECT_FALSE(on("Cam0"));
    frames(1);
    EXPECT_TRUE(on("Cam0"));
    EXPECT_TRUE(on("UI/ControllerButtons"));
}

TEST_F(LevelStart, PlacesTheTruckAndLevelThirteensPlayerTag) {
    startLevel(5);
    // The expected x is ten times the level number, 50 for level 5 and 130 for level 13, so it
    // tells which start point was used.
    EXPECT_NEAR(at("Truck").position().x, 50.0f, 1e-4);
    EXPECT_NEAR(rh::eulerDegreesFromQuat(at("Truck").rotation()).y, 50.0f, 1e-3);
    // Levels other than 13 are to leave the tagged object where the scene has it; level 5 stands
    // for them here.
    EXPECT_NEAR(at("Tagged").position().x, 0.0f, 1e-4);

    startLevel(13);
    glm::vec3 p = at("Tagged").position();
    EXPECT_NEAR(p.x, 171.24f, 1e-3);
    EXPECT_NEAR(p.y, 45.96f, 1e-3);
    EXPECT_NEAR(p.z, 297.81f, 1e-3);
    glm::vec3 e = rh::eulerDegreesFromQuat(at("Tagged").rotation());
    EXPECT_NEAR(e.x, 0.0f, 1e-3);
    // Compared modulo a full turn, since the same heading may come back as -90 or 270: 270 + 90 =
    // 360 leaves a remainder of 0.
    EXPECT_NEAR(std::remainder(e.y + 90.0f, 360.0f), 0.0f, 1e-3);
    EXPECT_NEAR(e.z, 0.0f, 1e-3);
    EXPECT_NEAR(at("Truck").position().x, 130.0f, 1e-4); // startpos[12] still places the truck
}

TEST_F(LevelStart, SetsTheStartStateWhateverTheSceneHolds) {
    rh::Engine& e = engine;
    // State an earlier level could leave behind is set before the start: a slowed clock, a raised
    // failure and an uncounted hit. The start must undo the first two and keep the third.
    e.setTimeScale(0.01);
    MainMenuStatics::musicCheck = false;
    GamePlay1::isFailed = true;
    HealthStatics::hitttt = true;
    startLevel(4);
    GamePlay1& g = gp();
    EXPECT_EQ(e.timeScale(), 1.0);
    EXPECT_TRUE(g.checkcf);
    EXPECT_FALSE(g.TimeOver);
    EXPECT_FALSE(GamePlay1::isFailed);
    EXPECT_TRUE(HealthStatics::hitttt); // not cleared at start: the first frame counts it
    EXPECT_FALSE(on("UI/ParkImage"));
    EXPECT_FALSE(on("Music"));
    EXPECT_FALSE(on("UI/Star1") || on("UI/Star2") || on("UI/Star3"));
    for (const char* tag : leveltest::kCargoTags)
        EXPECT_FALSE(on("Cargo/" + std::string(tag)));
    ASSERT_NE(g.busmaterial->mainTexture, nullptr);

    // The same level again with the music setting on, to show that the setting decides and not the
    // scene.
    MainMenuStatics::musicCheck = true;
    startLevel(4);
    EXPECT_TRUE(on("Music"));
}

// counter picks the body; 0 (the store never opened) keeps the scene's own.
TEST_F(LevelStart, TruckBodyByStoreCounter) {
    // Both ends are covered: 4 has no body of its own and gives Body2, just as 0 does.
    struct Case {
        int counter;
        bool body1, body2, body3;
    } cases[] = {{0, false, true, false},
                 {1, true, false, false},
                 {2, false, true, false},
                 {3, false, false, true},
                 {4, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("counter " + std::to_string(c.counter));
        StoreStatics::counter = c.counter;
        startLevel(1);
        EXPECT_EQ(on("Truck/Body1"), c.body1);
        EXPECT_EQ(on("Truck/Body2"), c.body2);
        EXPECT_EQ(on("Truck/Body3"), c.body3);
    }
}

// A cargo group inside a body that the truck choice switched off is not found.
TEST_F(LevelStart, CargoLookUpFollowsTheTruckChoice) {
    auto scene = miniLevelScene();
    // The group is erased by position, so this relies on CuttenWoods being the seventh child of
    // Cargo in miniLevelScene. If the order there changes, another group goes missing instead.
    for (auto& o : scene["objects"])
        if (o["name"] == "Cargo")
            o["children"].erase(o["children"].begin() + 6); // CuttenWoods
    for (auto& o : scene["objects"])
        if (o["name"] == "Truck") {
            // The group is put back with the same tag, so a search by tag could find it if Body2
            // were on.
            auto group = leveltest::node("CuttenWoods");
            group["tag"] = "CuttenWoods";
            o["children"][1]["children"] = {group}; // inside Body2
        }
    // Must be set before the start, which reads it: 1 picks Body1 and switches Body2 off together
    // with the group inside it. Level 8 is the level whose cargo is CuttenWoods.
    StoreStatics::counter = 1;
    startLevel(8, scene);
    EXPECT_FALSE(gp().CuttenWood.isSet());
    // One frame, 1/60 s, is past the cargo's 0.01 s wait, the moment the unset reference is
    // needed.
    frames(1);
    EXPECT_TRUE(rh::log().contains("GameManager (GamePlay1): CuttenWood is not set"));
}

TEST_F(LevelStart, PaintIsDrawnFromTheListAtEveryStart) {
    std::set<std::string> seen;
    // If the three paints are equally likely, 30 starts miss one of them about once in 60,000
    // runs. The set comparison also fails on a name outside the list.
    for (int i = 0; i < 30; ++i) {
        startLevel(1);
        const rh::Texture* t = gp().busmaterial->mainTexture;
        ASSERT_NE(t, nullptr);
        seen.insert(t->name);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"red", "yellow", "green"}));
}

// Started straight into "GamePlay" with no level chosen, or a bad one.
TEST_F(LevelStart, LevelNumberOutsideTheRangePlaysLevelOne) {
    // The values just outside each end of 1..15, and a negative one. LevelNo itself must be
    // corrected to 1, not just treated as 1, since other commands read it later.
    for (int bad : {0, 16, -3}) {
        SCOPED_TRACE(bad);
        rh::log().clear();
        startLevel(bad);
        EXPECT_EQ(levelselectionsStatics::LevelNo, 1);
        EXPECT_TRUE(on("Levels/L1"));
        EXPECT_EQ(gp().targetTime, 101);
        EXPECT_NEAR(at("Truck").position().x, 10.0f, 1e-4);
        EXPECT_TRUE(rh::log().contains("GameManager (GamePlay1): LevelNo " + std::to_string(bad) +
                                       " is not a level (1..15); playing level 1"));
    }
}

TEST_F(LevelStart, MissingReferencesAreLoggedAndTheRestRuns) {
    auto scene = miniLevelScene();
    // Relies on GameManager being the first object and GamePlay1 its first component. With one
    // start point left, level 3 finds no entry for itself, and the truck stays at x = 0.
    auto& g = scene["objects"][0]["components"][0];
    g["startpos"] = {"Start/S1"};
    g["TextureBus"] = nlohmann::json::array();
    startLevel(3, scene);
    EXPECT_TRUE(on("Levels/L3"));
    EXPECT_NEAR(at("Truck").position().x, 0.0f, 1e-4);
    for (const char* field : {"startpos", "TextureBus"})
        EXPECT_TRUE(
            rh::log().contains(std::string("GameManager (GamePlay1): ") + field + " is not set"))
            << field;
    // Level 3 has a limit of 121 s; the extra half second leaves the rules time to see it.
    engine.advance(121.5);
    EXPECT_TRUE(on("UI/LoadingAd")); // the countdown still ran out
}

TEST_F(Countdown, ShowsMinutesAndSecondsThenTimeOverOneSecondAfterZero) {
    startLevel(1);
    GamePlay1& g = gp();
    // Times are seconds since the start and the loop advances by the differences. The pairs 40/41
    // and 90/91 check the step from a full minute to seconds and the leading zero.
    struct Step {
        double at;
        const char* shown;
    } steps[] = {{0, "01:40"},  {1, "01:39"},  {40, "01:00"}, {41, "00:59"},
                 {90, "00:10"}, {91, "00:09"}, {99, "00:01"}, {100, "00:00"}};
    double now = 0;
    for (const Step& s : steps) {
        engine.advance(s.at - now);
        now = s.at;
        EXPECT_EQ(g.TimeDisplay->text, s.shown) << "at " << s.at;
    }
    // Goes from 100 s to one frame before 101 s: "00:00" is on show, yet the level is still
    // running.
    engine.advance(1.0 - 1.0 / 60);
    EXPECT_TRUE(g.checkcf);
    EXPECT_FALSE(on("UI/LoadingAd"));
    frames(1); // TimeOver at 101 s, seen by the rules a frame later
    EXPECT_TRUE(g.TimeOver);
    frames(1);
    EXPECT_FALSE(g.checkcf);
    EXPECT_FALSE(g.TimeOver); // cleared by the failure sequence
    EXPECT_TRUE(on("UI/LoadingAd"));
    EXPECT_EQ(g.TimeDisplay->text, "00:00");
}

TEST_F(Countdown, LimitOfZeroOrLessIsOverAtOnce) {
    for (int limit : {0, -5}) {
        startLevel(2);
        GamePlay1& g = gp();
        // The limit is changed after startLevel, which takes it from the level table, and the
        // sequence is then started again by hand. No frame is stepped, so the text and TimeOver
        // must be set within that call.
        g.targetTime = limit;
        g.startSequence("LevelTimeDisplay");
        EXPECT_EQ(g.TimeDisplay->text, "00:00");
        EXPECT_TRUE(g.TimeOver);
    }
}

TEST_F(Countdown, SlowedByPauseAndGoesOnAfterResume) {
    startLevel(2);
    GamePlay1& g = gp();
    engine.advance(5.0);
    g.Pause();
    engine.advance(1.3);
    // 6.3 s have gone by, so 100 - 6 = 94 s are shown.
    EXPECT_EQ(g.TimeDisplay->text, "01:34");
    // At full speed these frames would bring the text down to "01:24". At a scale of 0.01 the game
    // time only gets to about 6.4 s.
    for (int i = 0; i < 600; ++i)
        engine.frame(1.0 / 60); // ten real seconds: a tenth of a game second
    EXPECT_EQ(g.TimeDisplay->text, "01:34");
    g.Resume();
    // 6.4 + 0.71 = 7.11 s, just past the seventh second, so one more second is taken off.
    engine.advance(0.71);
    EXPECT_EQ(g.TimeDisplay->text, "01:33");
}

// The countdown stops once the outcome is decided and keeps its last text.
TEST_F(Countdown, StopsAtTheOutcome) {
    startLevel(1);
    GamePlay1& g = gp();
    // At 99.5 s the text is "00:01", and it must stay there once the level is completed.
    engine.advance(99.5);
    ParkPointStatics::isCollided = true;
    frames(3);
    ASSERT_FALSE(g.checkcf);
    ASSERT_EQ(store().getInt(keys::TotalScore), 200);
    engine.advance(1.6); // past the completion's slowing of the clock
    EXPECT_TRUE(on("UI/CompletePanel"));
    // Completion leaves the clock at 0.01. At full speed, five more seconds would run a live
    // countdown past its 101 s limit.
    engine.setTimeScale(1.0);
    engine.advance(5.0);
    EXPECT_EQ(g.TimeDisplay->text, "00:01");
    EXPECT_FALSE(g.TimeOver);
    EXPECT_FALSE(on("UI/FailPanel"));

    // Failed by a trigger: after Resume brings the driving buttons back, the
    // end of the clock does not run the failure a second time.
    startLevel(2);
    GamePlay1& h = gp();
    // 90 s leave "00:10" on show. The later 1.3 s and 15 s carry the game time past 101 s, so a
    // countdown still alive would end here.
    engine.advance(90.0);
    GamePlay1::isFailed = true;
    frames(1);
    engine.advance(1.3);
    ASSERT_TRUE(on("UI/FailPanel"));
    h.Resume();
    engine.advance(15.0);
    // A failure switches these buttons off, so finding them on shows that it did not run again.
    EXPECT_TRUE(on("UI/DriveButtons"));
    EXPECT_EQ(h.TimeDisplay->text, "00:10");
}

TEST_F(Outcome, CompletionTimeline) {
    // A balance that isn't zero shows that the reward is added: 50 + 500 for level 6 makes 550.
    store().setInt(keys::TotalScore, 50);
    MainMenuStatics::musicCheck = true;
    startLevel(6);
    frames(1);
    ParkPointStatics::isCollided = true;
    frames(3);
    GamePlay1& g = gp();
    EXPECT_FALSE(g.checkcf);
    EXPECT_EQ(store().getInt(keys::TotalScore), 550);
    EXPECT_FALSE(ParkPointStatics::isCollided);
    EXPECT_FALSE(on("Music"));
    EXPECT_FALSE(on("UI/DriveButtons"));
    EXPECT_TRUE(on("UI/LoadingAd"));
    // Times count from the paying frame. The first two rows bracket the first star at about half a
    // second. The panel replaces the loading overlay before the third star comes, and the clock is
    // at full speed until the last row.
    struct Mark {
        double at;
        bool star1, star2, star3, panel, overlay;
        double scale;
    } marks[] = {
        {0.45, false, false, false, false, true, 1.0}, {0.55, true, false, false, false, true, 1.0},
        {1.05, true, true, false, false, true, 1.0},   {1.35, true, true, false, true, false, 1.0},
        {1.55, true, true, true, true, false, 0.01},
    };
    double now = 0;
    for (const Mark& m : marks) {
        engine.advance(m.at - now);
        now = m.at;
        SCOPED_TRACE(m.at);
        EXPECT_EQ(on("UI/Star1"), m.star1);
        EXPECT_EQ(on("UI/Star2"), m.star2);
        EXPECT_EQ(on("UI/Star3"), m.star3);
        EXPECT_EQ(on("UI/CompletePanel"), m.panel);
        EXPECT_EQ(on("UI/LoadingAd"), m.overlay);
        EXPECT_DOUBLE_EQ(engine.timeScale(), m.scale);
    }
}

TEST_F(Outcome, FailureTimeline) {
    MainMenuStatics::musicCheck = true;
    startLevel(3);
    frames(1);
    GamePlay1::isFailed = true;
    // One frame is enough for a failure, where a completion needs three.
    frames(1);
    GamePlay1& g = gp();
    EXPECT_FALSE(g.checkcf);
    EXPECT_FALSE(GamePlay1::isFailed);
    EXPECT_TRUE(on("UI/LoadingAd"));
    EXPECT_FALSE(on("UI/DriveButtons"));
    EXPECT_TRUE(on("Music"));
    // 1.25 s and then 1.35 s bracket the moment the panel comes. The music goes off by then and
    // not at the failure itself, and unlike after a completion the overlay stays on.
    engine.advance(1.25);
    EXPECT_FALSE(on("UI/FailPanel"));
    engine.advance(0.1);
    EXPECT_TRUE(on("UI/FailPanel"));
    EXPECT_TRUE(on("UI/LoadingAd"));
    EXPECT_FALSE(on("Music"));
    EXPECT_DOUBLE_EQ(engine.timeScale(), 0.01);

    ParkPointStatics::isCollided = true; // parking after a failure pays nothing
    // One frame more than a payment takes, so a late one would be caught.
    frames(4);
    EXPECT_EQ(store().getInt(keys::TotalScore), 0);
    EXPECT_EQ(store().getInt(keys::level(3)), 0);
}

// The entry and the exit both between two frames: the rules never see it.
TEST_F(Outcome, ParkingUnseenByTheRulesPaysNothing) {
    startLevel(1);
    ParkPointStatics::isCollided = true;
    ParkPointStatics::isCollided = false;
    frames(5);
    EXPECT_TRUE(gp().checkcf);
    EXPECT_EQ(store().getInt(keys::TotalScore), 0);

    // Seen once is enough, even if the sensor leaves at once.
    ParkPointStatics::isCollided = true;
    // This frame latches the parking in dropBool; the next two pay although the flag is already
    // down again.
    frames(1);
    ParkPointStatics::isCollided = false;
    frames(2);
    EXPECT_EQ(store().getInt(keys::TotalScore), 200);
}

TEST_F(Outcome, FailureAndCompletionDueInTheSameFrameFail) {
    startLevel(1);
    ParkPointStatics::isCollided = true;
    frames(2);
    ASSERT_TRUE(gp().dropBool); // the completion would be paid in the next frame
    // Raised after the parking is latched and before the paying frame. The rules must let the
    // failure win there, or a failed level would be paid and marked as done.
    GamePlay1::isFailed = true;
    frames(1);
    EXPECT_EQ(store().getInt(keys::TotalScore), 0);
    EXPECT_EQ(store().getInt(keys::level(1)), 0);
    engine.advance(1.4);
    EXPECT_TRUE(on("UI/FailPanel"));
    EXPECT_FALSE(on("UI/CompletePanel"));
}

TEST_F(Outcome, ThirdHitFails) {
    struct Case {
        int hits;
        float fill;
        bool failed;
    } cases[] = {{1, 0.66f, false}, {2, 0.32f, false}, {3, 0.0f, true}};
    // The bar is expected to fall by 0.34 a hit, from 1 to 0.66 and 0.32. A third such step would
    // give -0.02, and the bar must read 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hits);
        startLevel(2);
        for (int i = 0; i < c.hits; ++i) {
            // Two collisions before the rules look still count once.
            HealthStatics::hitttt = true;
            HealthStatics::hitttt = true;
            frames(1);
        }
        EXPECT_NEAR(gp().Hitt->fill(), c.fill, 1e-5);
        // The last hit is counted in the frame above and the failure follows in this one, so
        // checking earlier would find the level still running.
        frames(1);
        EXPECT_EQ(gp().checkcf, !c.failed);
        EXPECT_EQ(on("UI/LoadingAd"), c.failed);
    }
}

TEST_F(Outcome, TriggersDuringTheCompletionChangeNothing) {
    startLevel(1);
    ParkPointStatics::isCollided = true;
    frames(3);
    // The completion has already been paid here, so the outcome is settled. The 1.4 s that follow
    // are enough for either panel to appear.
    GamePlay1::isFailed = true;
    engine.advance(1.4);
    EXPECT_TRUE(on("UI/CompletePanel"));
    EXPECT_FALSE(on("UI/FailPanel"));
}

TEST_F(Outcome, CompletingAgainPaysAgain) {
    store().setInt(keys::TotalScore, 1000);
    // The store is kept from one start to the next: the balance goes to 1600 and then 2200, while
    // the level key stays 1.
    for (int run = 1; run <= 2; ++run) {
        startLevel(11);
        ParkPointStatics::isCollided = true;
        frames(3);
        EXPECT_EQ(store().getInt(keys::TotalScore), 1000 + 600 * run);
        EXPECT_EQ(store().getInt(keys::level(11)), 1);
    }
}

TEST_F(Commands, PauseAndResume) {
    MainMenuStatics::musicCheck = false;
    startLevel(2);
    GamePlay1& g = gp();
    g.Pause();
    EXPECT_TRUE(on("UI/LoadingAd"));
    EXPECT_FALSE(on("UI/DriveButtons"));
    // The clock keeps its full speed while the overlay is up and slows down when the panel comes,
    // between 1.25 s and 1.35 s.
    EXPECT_DOUBLE_EQ(engine.timeScale(), 1.0);
    engine.advance(1.25);
    EXPECT_FALSE(on("UI/PausePanel"));
    engine.advance(0.1);
    EXPECT_TRUE(on("UI/PausePanel"));
    EXPECT_FALSE(on("UI/LoadingAd"));
    EXPECT_DOUBLE_EQ(engine.timeScale(), 0.01);

    // Resume works within the call; no frame is stepped before the checks.
    g.Resume();
    EXPECT_DOUBLE_EQ(engine.timeScale(), 1.0);
    EXPECT_FALSE(on("UI/PausePanel"));
    EXPECT_TRUE(on("Music")); // whatever musicCheck says
    EXPECT_TRUE(on("UI/DriveButtons"));

    // Resumed too soon: the pause panel still comes and slows the clock.
    g.Pause();
    // 0.5 + 0.85 = 1.35 s since Pause. Resume does not cancel the waiting pause sequence.
    engine.advance(0.5);
    g.Resume();
    engine.advance(0.85);
    EXPECT_TRUE(on("UI/PausePanel"));
    EXPECT_DOUBLE_EQ(engine.timeScale(), 0.01);
}

TEST_F(Commands, CameraCyclesFromTheSecondEntry) {
    startLevel(2);
    GamePlay1& g = gp();
    frames(1); // driving started: Cam0, the chase camera, is on
    const char* cams[] = {"Cam0", "Cam1", "Cam2"};
    // Entry 0 is already on when driving starts, so the first press goes to 1. After entry 2 the
    // index wraps to 0.
    for (int expected : {1, 2, 0, 1}) {
        g.Camera();
        EXPECT_EQ(g.ind, expected);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(on(cams[i]), i == expected) << cams[i];
    }

    // With a single entry, the camera left and the camera entered are the same one. It must end up
    // on, although it was off before this press.
    g.cameras = {g.cameras[2]};
    g.ind = 0;
    g.Camera();
    EXPECT_EQ(g.ind, 0);
    EXPECT_TRUE(on("Cam2"));
}

TEST_F(Commands, ControlChangeStepsTheSchemeAndLeavesOthers) {
    startLevel(1);
    // Steps run Button, Tilt, Steering and back. Matching is case-sensitive, so "button" is an
    // unknown value and is kept, as is the empty one.
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {{"", ""},
                 {"Button", "Tilt"},
                 {"Tilt", "Steering"},
                 {"Steering", "Button"},
                 {"button", "button"}};
    for (const Case& c : cases) {
        store().setString(keys::Control, c.before);
        gp().ControlChange();
        EXPECT_EQ(store().getString(keys::Control), c.after) << "from '" << c.before << "'";
    }
    // keys::control is a separate number from the text under keys::Control, and this command
    // leaves it alone.
    EXPECT_EQ(store().getInt(keys::control), 0);
}

TEST_F(Commands, ChangeControlTogglesWheelAndButtons) {
    startLevel(1);
    // Set to check at the end that this command changes the number and the input mode but not the
    // text.
    store().setString(keys::Control, "Tilt");
    gp().ChangeControl();
    EXPECT_EQ(store().getInt(keys::control), 1);
    EXPECT_EQ(VehicleController::MobileInputMode(), VehicleController::SteeringWheel);
    gp().ChangeControl();
    EXPECT_EQ(store().getInt(keys::control), 0);
    EXPECT_EQ(VehicleController::MobileInputMode(), VehicleController::Buttons);
    // A value that is neither 0 nor 1 goes to 0, the buttons, so a bad saved number is repaired by
    // one press.
    store().setInt(keys::control, 7);
    gp().ChangeControl();
    EXPECT_EQ(store().getInt(keys::control), 0);
    EXPECT_EQ(VehicleController::MobileInputMode(), VehicleController::Buttons);
    EXPECT_EQ(store().getString(keys::Control), "Tilt");
}

TEST_F(Commands, SmokeAndBrakeLight) {
    startLevel(1);
    GamePlay1& g = gp();
    g.SmokeTrue();
    EXPECT_TRUE(on("Truck/Smoke1") && on("Truck/Smoke2") && on("Truck/Smoke3"));
    g.SmokeFalse();
    EXPECT_FALSE(on("Truck/Smoke1") || on("Truck/Smoke2") || on("Truck/Smoke3"));
    // Button1 switches the brake light on and Button switches it off, which the names don't tell.
    g.Button1();
    EXPECT_TRUE(on("Truck/Brake"));
    g.Button();
    EXPECT_FALSE(on("Truck/Brake"));
}

// Next reads only LevelNo; from 15 it goes back to level selection.
TEST_F(Commands, NextAndReplayLoadScenes) {
    struct Case {
        int from;
        int levelAfter;
        const char* scene;
    } cases[] = {{1, 2, "GamePlay"}, {14, 15, "GamePlay"}, {15, 15, "LevelSelection"}};
    // 14 is the last level with a successor. From 15 the number must stay as it is, so that it
    // remains a valid level.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        startLevel(c.from);
        gp().Next();
        EXPECT_EQ(levelselectionsStatics::LevelNo, c.levelAfter);
        EXPECT_EQ(engine.sceneName(), c.scene);
    }

    startLevel(7);
    // The clock as a pause or outcome panel leaves it. The reloaded level must start at full
    // speed, or it would crawl at a hundredth of it.
    engine.setTimeScale(0.01);
    gp().Replay();
    EXPECT_EQ(engine.sceneName(), "GamePlay");
    EXPECT_EQ(levelselectionsStatics::LevelNo, 7);
    EXPECT_EQ(gp().targetTime, 141);
    EXPECT_DOUBLE_EQ(engine.timeScale(), 1.0);

    gp().Home();
    EXPECT_EQ(engine.sceneName(), "MainMenu");
}

// The failure panel names what failed the level, through the objects that
// raise each cause; the first cause of a level is the one named.
TEST_F(Outcome, TheFailurePanelNamesTheCause) {
    using K = rh::ContactKind;
    // The small scene gets two texts, and GamePlay1 is pointed at them by path. They start as
    // "old", so a panel that leaves either text unwritten is caught.
    json scene = miniLevelScene();
    for (json& o : scene["objects"])
        if (o["name"] == "UI") {
            o["children"].push_back(leveltest::uiText("Reason", "old"));
            o["children"].push_back(leveltest::uiText("Advice", "old"));
        } else if (o["name"] == "GameManager") {
            o["components"][0]["failReason"] = "UI/Reason";
            o["components"][0]["failAdvice"] = "UI/Advice";
        }
    // Objects with the two failing components, and below them the tagged objects that touch them.
    // The cases find them by name and the rules go by tag.
    scene["objects"].push_back(leveltest::node("Water", true, {{{"type", "FallWaterFail"}}}));
    scene["objects"].push_back(leveltest::node("Fall", true, {{{"type", "Object_Fall_Fail"}}}));
    json sensor = leveltest::node("Sensor");
    sensor["tag"] = "Parkk";
    json item = leveltest::node("Item");
    item["tag"] = "Failed";
    scene["objects"].push_back(sensor);
    scene["objects"].push_back(item);

    // Hands the contact straight to the engine, so a case needs neither bodies nor a moving truck.
    auto contact = [&](const char* self, K kind, const char* other) {
        engine.deliverContact({kind, at(self).ref(), at(other).ref()});
    };
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* reason;
    };
    // Lost load is tried as a collision and as a trigger. In the last case two causes arrive
    // before the rules look, and the earlier one must be named.
    const Case cases[] = {
        {"clock", [&] { engine.advance(101.5); }, "Time is up"},
        {"water", [&] { contact("Water", K::TriggerEnter, "Sensor"); },
         "The truck went into the water"},
        {"load", [&] { contact("Fall", K::CollisionBegin, "Item"); }, "Load lost"},
        {"rocks",
         [&] {
             for (int i = 0; i < 3; ++i) {
                 HealthStatics::hitttt = true;
                 frames(1);
             }
         },
         "Three rock hits"},
        {"out of the world", [] { GamePlay1::failWith(fail::OutOfWorld); }, "Out of the world"},
        {"load, then water in the same frame",
         [&] {
             contact("Fall", K::TriggerEnter, "Item");
             contact("Water", K::TriggerEnter, "Sensor");
         },
         "Load lost"},
    };
    std::set<std::string> advice;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first cause is the one kept, so if the start did not clear this one, the other cases
        // would name the water.
        GamePlay1::failWith(fail::Water); // left over from an earlier level
        startLevel(1, scene);
        frames(1);
        c.fail();
        frames(1);
        // The panel comes about 1.3 s after the failure, so 1.4 s is enough.
        engine.advance(1.4);
        ASSERT_TRUE(on("UI/FailPanel"));
        EXPECT_EQ(text("UI/Reason"), c.reason);
        EXPECT_NE(text("UI/Advice"), "old");
        advice.insert(text("UI/Advice"));
    }
    // Six cases but five causes, as the lost load comes twice; a repeated line of advice would
    // make the set smaller.
    EXPECT_EQ(advice.size(), 5u) << "one line of advice per cause";
}

// The completion panel shows the time left and the level's best time, kept
// under a key of its own; a slower run keeps the best.
TEST_F(Outcome, TheCompletionPanelShowsTimeLeftAndTheBestTime) {
    json scene = miniLevelScene();
    for (json& o : scene["objects"])
        if (o["name"] == "UI") {
            o["children"].push_back(leveltest::uiText("Left", ""));
            o["children"].push_back(leveltest::uiText("Best", ""));
        } else if (o["name"] == "GameManager") {
            o["components"][0]["timeLeft"] = "UI/Left";
            o["components"][0]["bestTime"] = "UI/Best";
        }
    // Three more frames pass until the payment, so 30.45 s becomes 30.5 s. That leaves 100 - 30 =
    // 70 s, shown as "01:10", and is saved in tenths as 305. The time counts from the level's
    // start, with level 1's wait before driving included.
    struct Run {
        double drive;
        const char* left;
        const char* best;
        int saved;
    } runs[] = {
        {30.45, "TIME LEFT  01:10", "NEW BEST  00:30.5", 305},
        {40.45, "TIME LEFT  01:00", "BEST  00:30.5", 305},
        {20.45, "TIME LEFT  01:20", "NEW BEST  00:20.5", 205},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.drive);
        // The store is kept between the runs, so their order matters: the first sets a best time,
        // the slower second must leave it and the faster third must replace it.
        startLevel(1, scene);
        engine.advance(r.drive);
        ParkPointStatics::isCollided = true;
        frames(3);
        EXPECT_EQ(text("UI/Left"), r.left);
        EXPECT_EQ(text("UI/Best"), r.best);
        EXPECT_EQ(store().getInt(keys::bestTime(1)), r.saved);
        EXPECT_EQ(store().getInt(keys::level(1)), 1);
    }
    EXPECT_EQ(store().getInt(keys::bestTime(2)), 0) << "other levels keep theirs";
}

} // namespace
