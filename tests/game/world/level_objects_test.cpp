// The game's own level objects (parking target, rock trip and rock, hit
// detector, gate, water, fall detector) on a road, met by the real truck
// driven through the physics: what the level's flags and log then say.
#include "tests/truck/vehicle_fixture.h"

#include "app/game.h"
#include "game/core/shared_statics.h"

namespace vt {
namespace {

class LevelObjects : public Fixture {
  protected:
    void SetUp() override {
        registerAllTypes(registry);
        Fixture::SetUp();
        resetSharedStatics();
    }
    void TearDown() override {
        Fixture::TearDown();
        resetSharedStatics();
    }
};

TEST_F(LevelObjects, ARoadOfLevelObjectsRaisesTheLevelsFlagsAsTheTruckDrivesIt) {
    json ground = flatGround();
    ground["components"].push_back({{"type", "Object_Fall_Fail"}});
    json t = truck();
    t["components"].push_back({{"type", "Health"}});
    const json rock = {{"name", "Rock"},
                       {"tag", "Rocc"},
                       {"active", false},
                       {"position", vec(0, 10, 10)},
                       {"components",
                        {{{"type", "Collider"}, {"shape", "sphere"}, {"size", vec(0.6f, 0, 0)}},
                         {{"type", "Rigidbody"}, {"mass", 250}}}}};
    const json clips = {{"DoorOpen",
                         {{"length", 1.5},
                          {"keys",
                           {{{"t", 0}, {"position", vec(0, 1.7f, 4)}},
                            {{"t", 1.5}, {"position", vec(0, 7, 4)}}}}}}};
    const json gate = {{"name", "Gate"},
                       {"position", vec(0, 0, 42)},
                       {"components",
                        {{{"type", "Collider"}, {"size", vec(10, 4, 8)}, {"isTrigger", true}},
                         {{"type", "BarrierUpDown"}, {"BarrierObj", "Gate/Barrier"}}}},
                       {"children",
                        {box("Barrier", {0, 1.7f, 4}, {8, 0.8f, 0.3f}, false,
                             {{{"type", "Rigidbody"}, {"kinematic", true}},
                              {{"type", "Animation"}, {"clips", clips}}})}}};
    load(scene(
        {ground, t, rock,
         box("RockTrip", {0, 1, 6}, {8, 2, 2}, true, {{{"type", "Rock_Fall"}, {"Rock", "Rock"}}}),
         box("Park", {0, 0.05f, 28}, {6, 0.1f, 4}, true, {{{"type", "ParkPoint"}}}), gate,
         box("Pond", {0, 0, 70}, {20, 2, 10}, true,
             {{{"type", "FallWaterFail"}}, {{"type", "Water"}, {"size", {20, 10}}}})}));
    engine->advance(0.5);

    bool parked = false, hit = false;
    float throughGate = -1.0f;
    cruise(10.0f, 0.0f, 28.0, [&] {
        parked = parked || ParkPointStatics::isCollided;
        hit = hit || HealthStatics::hitttt;
        if (throughGate < 0.0f && truckObject().position().z > 50.0f)
            throughGate = float(engine->gameTime());
    });
    EXPECT_TRUE(hit);                           // the rock the trip let go struck the truck
    EXPECT_TRUE(parked);                        // the park sensor entered the target ...
    EXPECT_FALSE(ParkPointStatics::isCollided); // ... and left it
    EXPECT_TRUE(rh::log().contains("Parked"));
    EXPECT_GT(throughGate, 0.0f);            // the gate opened in front of it
    EXPECT_TRUE(GamePlay1Statics::isFailed); // the pond
    EXPECT_TRUE(rh::log().contains("ParkSensor"));
    // The fall detector under everything caught no load item.
    for (const std::string& line : rh::log().all())
        EXPECT_NE(line.rfind("Item", 0), 0u) << line;
}

// A gate soldier walks up to the side of a truck standing braked in his way.
// Nothing pushes back on his walk, so without the look ahead he shoves the
// truck aside; with it he stops short, and walks on once the truck has gone.
TEST_F(LevelObjects, ASoldierStopsShortOfATruckInHisWayInsteadOfShovingIt) {
    const json walk = {{"Walk",
                        {{"length", 4.5},
                         {"loop", false},
                         {"keys",
                          {{{"t", 0}, {"position", vec(8, 0, 0)}, {"euler", vec(0, -90, 0)}},
                           {{"t", 1}, {"position", vec(8, 0, 0)}},
                           {{"t", 4.5}, {"position", vec(1, 0, 0)}}}}}}};
    const json wayAhead = {{"name", "WayAhead"},
                           {"components",
                            {{{"type", "Collider"},
                              {"shape", "box"},
                              {"size", vec(0.8f, 1.85f, 0.9f)},
                              {"center", vec(0, 0.925f, 0.5f)},
                              {"isTrigger", true}},
                             {{"type", "Rigidbody"}, {"kinematic", true}},
                             {{"type", "WayAhead"}}}}};
    for (bool looks : {false, true}) {
        SCOPED_TRACE(looks ? "looking ahead" : "not looking");
        json soldier = {{"name", "Soldier"},
                        {"position", vec(8, 0, 0)},
                        {"euler", vec(0, -90, 0)},
                        {"components",
                         {{{"type", "Collider"},
                           {"shape", "capsule"},
                           {"size", vec(0.3f, 1.85f, 0)},
                           {"center", vec(0, 0.925f, 0)}},
                          {{"type", "Rigidbody"}, {"kinematic", true}},
                          {{"type", "Animation"}, {"clips", walk}},
                          {{"type", "SoldierMove"}, {"Soldier1", "Soldier"}}}},
                        {"children", looks ? json::array({wayAhead}) : json::array()}};
        load(scene({flatGround(), truck(), soldier}));
        rh::setDriveCommand(rh::DriveSource::Program, {0.0f, 1.0f, 0.0f, true});
        engine->advance(0.8);
        const glm::vec3 parked = truckObject().position();
        engine->advance(5.0);
        const float shoved = glm::length(truckObject().position() - parked);
        if (!looks) {
            EXPECT_GT(shoved, 0.2f);
            continue;
        }
        EXPECT_LT(shoved, 0.02f);
        EXPECT_GT(object("Soldier").position().x, 1.8f); // stopped short of the truck's side
        EXPECT_TRUE(object("Soldier").getComponent<rh::Animation>()->isPlaying());
        cruise(12.0f, 0.0f, 5.0);
        ASSERT_GT(truckObject().position().z, 7.0f); // its tail well past the soldier
        engine->advance(3.0);
        EXPECT_NEAR(object("Soldier").position().x, 1.0f, 1e-3f);
        EXPECT_FALSE(object("Soldier").getComponent<rh::Animation>()->isPlaying());
    }
}

} // namespace
} // namespace vt
