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

} // namespace
} // namespace vt
