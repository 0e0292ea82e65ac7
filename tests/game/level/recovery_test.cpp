// The level's watch over the truck, through the real physics in the shipped
// "GamePlay" scene: a truck that leaves the world fails the level at once
// with that cause, and one on its side or stuck is offered a recovery that
// puts it back on its wheels, load and countdown carrying on. Before it
// leaves, the HUD warns while it nears the edge heading out, until the level is
// lost.
#include "level_fixture.h"

#include "bridge/physics/physics_bridge.h"
#include "engine/vehicle_input.h"
#include "game/level/level_hud.h"
#include "truck/truck_controller.h"

#include <cmath>

namespace leveltest {
namespace {

class Recovery : public DrivenLevelFixture {
  protected:
    void SetUp() override {
        startDrivenLevel(1);
        ASSERT_TRUE(bridge);
    }
    void TearDown() override { rh::setDriveCommand(rh::DriveSource::Program, {}); }

    rh::physics::VehicleState state() {
        return bridge->world().vehicleState(bridge->vehicleOf(*truck));
    }
    float upY() { return (truck->rotation() * glm::vec3(0, 1, 0)).y; }
    bool recoverShown() { return at("Canvas/HUD/RecoverButton").activeSelf(); }
};

TEST_F(Recovery, LeavingTheWorldFailsTheLevelAtOnceWithItsCause) {
    struct Case {
        const char* what;
        glm::vec3 offset; // from where the truck stands
        int withinFrames;
    };
    const Case cases[] = {
        {"outside the world", {-1400.0f, 0.0f, 0.0f}, 2},
        {"under the ground", {0.0f, -12.0f, 0.0f}, 2},
        {"in the air", {0.0f, 300.0f, 0.0f}, 3 * 60 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startGameLevel(1);
        frames(30);
        gp().Wood->setActive(false); // its fall would fail the level first
        truck = &at("Truck");
        truck->setPosition(truck->position() + c.offset);
        frames(c.withinFrames);
        EXPECT_EQ(GamePlay1::failure(), fail::OutOfWorld);
        EXPECT_FALSE(gp().checkcf) << "the outcome is decided";
        EXPECT_EQ(logged(std::string("Out of the world: the truck is ") + c.what), 1u);
    }
    // A jump, a short flight, is not leaving the world.
    startGameLevel(1);
    frames(30);
    gp().Wood->setActive(false);
    truck = &at("Truck");
    truck->setPosition(truck->position() + glm::vec3(0, 6, 0));
    frames(120);
    EXPECT_EQ(GamePlay1::failure(), fail::None);
    EXPECT_TRUE(gp().checkcf);
}

TEST(EdgeWarning, ShowsOnlyWithinTheMarginOfASideHeadingOutThroughIt) {
    const glm::vec2 lo(-320.0f), hi(320.0f);
    const float in = 320.0f - LevelHud::kEdgeWarnMetres + 5.0f;  // inside the margin
    const float out = 320.0f - LevelHud::kEdgeWarnMetres - 5.0f; // short of it
    struct Case {
        const char* what;
        glm::vec2 position, heading;
        bool shown;
    };
    const Case cases[] = {
        {"east, heading east", {in, 0}, {1, 0}, true},
        {"west, heading west", {-in, 0}, {-1, 0}, true},
        {"north, heading out at 45 degrees", {0, 320.0f - 50.0f}, {1, 1}, true},
        {"north, 45 degrees from further in: the side is beyond the margin",
         {0, in},
         {1, 1},
         false},
        {"west, a road beside the edge slanting out at 20 degrees",
         {-320.0f + 40.0f, 0},
         {-0.342f, 0.94f},
         false},
        {"south, heading south", {0, -in}, {0, -2}, true},
        {"east, heading west", {in, 0}, {-1, 0}, false},
        {"east, running along the side", {in, 0}, {0, 1}, false},
        {"east, but short of the margin", {out, 0}, {1, 0}, false},
        {"the middle, heading east", {0, 0}, {1, 0}, false},
        {"east, not moving nor facing", {in, 0}, {0, 0}, false},
        {"south-east corner, heading south only", {in, -in}, {0, -1}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LevelHud::nearEdge(c.position, c.heading, lo, hi), c.shown) << c.what;
}

// In the shipped scene, on the world's own terrain: the warning follows where
// the truck stands and which way it faces.
TEST_F(Recovery, TheEdgeWarningShowsNearTheEdgeHeadingOutOnly) {
    gp().Wood->setActive(false);
    rh::GameObject* groundObject = nullptr;
    rh::Terrain* ground = nullptr;
    for (rh::GameObject* o : engine.objects())
        if (auto* t = o->getComponent<rh::Terrain>(); t && o->activeInHierarchy()) {
            groundObject = o;
            ground = t;
        }
    ASSERT_TRUE(ground && ground->load());
    const glm::vec3 o = groundObject->position();
    auto place = [&](float x, float z, float yawDegrees) {
        truck->setPosition({x, ground->heightAt(x, z) + 1.0f, z});
        truck->setRotation(glm::angleAxis(glm::radians(yawDegrees), glm::vec3(0, 1, 0)));
        frames(3);
    };
    const float mid = o.z + ground->size / 2;
    const float east = o.x + ground->size - 30.0f;
    EXPECT_FALSE(on("Canvas/HUD/EdgeWarning")) << "at the start";
    place(east, mid, 90.0f); // +Z turned to +X: facing east
    EXPECT_TRUE(on("Canvas/HUD/EdgeWarning")) << "30 m from the east edge, facing it";
    place(east, mid, -90.0f);
    EXPECT_FALSE(on("Canvas/HUD/EdgeWarning")) << "30 m from the east edge, facing away";
    place(o.x + ground->size / 2, mid, 90.0f);
    EXPECT_FALSE(on("Canvas/HUD/EdgeWarning")) << "in the middle of the world, facing east";
    EXPECT_EQ(GamePlay1::failure(), fail::None);
    place(east, mid, 90.0f);
    ASSERT_TRUE(on("Canvas/HUD/EdgeWarning"));
    GamePlay1::failWith(fail::TimeUp);
    frames(1);
    EXPECT_FALSE(on("Canvas/HUD/EdgeWarning")) << "behind the failure panel";
}

TEST_F(Recovery, ATruckOnItsRoofIsPutBackOnItsWheelsAndTheClockRunsOn) {
    // Without its load, which would fail the level as it fell.
    gp().Wood->setActive(false);
    const glm::vec3 start = truck->position();
    truck->setPosition(start + glm::vec3(0, 2.5f, 0));
    truck->setRotation(truck->rotation() * glm::angleAxis(3.14159f, glm::vec3(0, 0, 1)));
    frames(60);
    ASSERT_LT(upY(), 0.0f) << "lies on its roof";
    EXPECT_FALSE(gp().canRecover()) << "not before two seconds";
    EXPECT_FALSE(recoverShown());
    frames(90);
    ASSERT_TRUE(gp().canRecover());
    EXPECT_TRUE(recoverShown());
    const std::string clock = text("Canvas/HUD/TimeDisplay");

    gp().Recover();
    frames(60);
    EXPECT_GT(upY(), 0.97f);
    EXPECT_EQ(state().wheelsOnGround, 4);
    EXPECT_LT(std::fabs(state().speedKmh), 1.0f) << "at rest";
    EXPECT_LT(glm::distance(truck->position(), start), 3.0f) << "where it last stood";
    EXPECT_FALSE(recoverShown());
    EXPECT_EQ(gp().recoveries, 1);
    EXPECT_EQ(logged("Recovered the truck (1)"), 1u);
    EXPECT_TRUE(gp().checkcf);
    EXPECT_NE(text("Canvas/HUD/TimeDisplay"), clock) << "the countdown runs on";

    gp().Recover(); // no longer offered
    EXPECT_EQ(gp().recoveries, 1);
}

TEST_F(Recovery, AStuckTruckGoesBackAlongItsWayWithItsLoad) {
    const int load = bridge->itemsOnBed(*truck);
    ASSERT_GT(load, 0);
    rh::setDriveCommand(rh::DriveSource::Program, {.throttle = 0.6f});
    frames(8 * 60);
    rh::setDriveCommand(rh::DriveSource::Program, {.brake = 0.3f});
    frames(5 * 60);
    const glm::vec3 driven = truck->position();
    // Throttle held against the handbrake: it goes nowhere.
    rh::setDriveCommand(rh::DriveSource::Program, {.throttle = 1.0f, .handbrake = true});
    frames(4 * 60);
    EXPECT_FALSE(gp().canRecover()) << "not before five seconds";
    frames(2 * 60);
    ASSERT_LT(glm::distance(truck->position(), driven), 1.0f);
    ASSERT_TRUE(gp().canRecover());
    EXPECT_TRUE(recoverShown());

    rh::setDriveCommand(rh::DriveSource::Program, {});
    gp().Recover();
    frames(60);
    const float back = glm::distance(truck->position(), driven);
    EXPECT_GE(back, 5.5f);
    EXPECT_LT(back, 12.0f);
    EXPECT_GT(upY(), 0.97f);
    EXPECT_LT(std::fabs(state().speedKmh), 1.0f);
    EXPECT_EQ(bridge->itemsOnBed(*truck), load) << "the load came along on the bed";
    EXPECT_EQ(gp().recoveries, 1);
    EXPECT_TRUE(gp().checkcf);
}

} // namespace
} // namespace leveltest
