// The truck driven through the real engine, controller and bridge: by the
// drive hub, by the console, as the level places it and picks its body.
#include "vehicle_fixture.h"

#include "engine/console.h"
#include "truck/vehicle_console.h"

#include <sstream>

namespace vt {
namespace {

class TruckDriving : public Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        load(scene({flatGround(), truck()}));
        engine->advance(1.0); // settle on the suspension
    }
};

// Runs on the state left by a full-throttle drive: six seconds from rest, then full brake with the
// steering still straight.
TEST_F(TruckDriving, AcceleratesForwardThenBrakesToAStandstill) {
    drive(1, 0, 0, 6.0);
    const rh::physics::VehicleState fast = state();
    EXPECT_GT(fast.speedKmh, 25.0f);
    EXPECT_GT(fast.gear, 1);
    EXPECT_GT(truckObject().position().z, 15.0f); // forward is the object's +Z
    EXPECT_NEAR(truckObject().position().x, 0.0f, 0.5f);

    int frames = 0;
    rh::setDriveCommand(rh::DriveSource::Program, {0, 1, 0});
    // The 600-frame cap (10 s) ends the loop even if the truck never stops; the check below then
    // wants the stop within 240 frames, or 4 s.
    while (state().speedKmh > 0.5f && frames < 600) {
        engine->frame(1.0 / 60);
        ++frames;
    }
    EXPECT_LT(frames, 4 * 60);
    // The full-brake command is still in force here, so the state must report braking even though
    // the truck has almost stopped.
    EXPECT_TRUE(state().braking);
}

TEST_F(TruckDriving, RestsFiveSecondsWithoutCreeping) {
    const glm::vec3 start = truckObject().position();
    const float yaw = heading(truckObject());
    engine->advance(5.0);
    EXPECT_LT(glm::length(truckObject().position() - start), 0.03f);
    EXPECT_NEAR(heading(truckObject()), yaw, 0.002f);

    // And after a drive, once it has stopped and rocked back on its springs
    // (holding the brake longer would select reverse).
    drive(1, 0, 0, 3.0);
    rh::setDriveCommand(rh::DriveSource::Program, {0, 1, 0});
    // The brake comes off as soon as the speed is at or below 0.3 km/h, and the two seconds
    // without pedals that follow let the body stop rocking before the position is taken.
    while (state().speedKmh > 0.3f)
        engine->frame(1.0 / 60);
    drive(0, 0, 0, 2.0);
    const glm::vec3 stopped = truckObject().position();
    engine->advance(5.0);
    EXPECT_LT(glm::length(truckObject().position() - stopped), 0.03f);
}

TEST_F(TruckDriving, SteersBothWaysPositiveIsRight) {
    struct Case {
        float steer;
        float side; // sign of the turn (clockwise from above) and of the x drift
    };
    for (Case c : {Case{1.0f, 1.0f}, Case{-1.0f, -1.0f}}) {
        SCOPED_TRACE(c.steer);
        // The second case would otherwise start where the first one ended, already turned. The
        // rotation is given as w, x, y, z, so this is the identity and faces the truck along +Z,
        // where heading() is 0.
        truckObject().setPosition({0, 0, 0});
        truckObject().setRotation({1, 0, 0, 0});
        engine->advance(0.5);
        // A straight run first, so that the turn starts with the truck already rolling and x and
        // heading still near zero.
        cruise(20.0f, 0.0f, 1.5);
        cruise(20.0f, c.steer, 3.0);
        // Multiplying by the expected sign lets one bound serve both turns: a left turn to heading
        // -0.8 gives -1 * -0.8 = 0.8, which passes.
        EXPECT_GT(c.side * heading(truckObject()), 0.5f);
        EXPECT_GT(c.side * truckObject().position().x, 3.0f);
    }
}

TEST_F(TruckDriving, SettingTheTruckObjectMovesTheTruckThereAtRest) {
    drive(1, 0, 0.3f, 3.0);
    // Zero seconds, because only the command matters: it replaces the throttle and steering, which
    // would otherwise stay in force and drive the truck off its new place.
    drive(0, 0, 0, 0.0);
    const glm::quat facing = rh::quatFromEulerDegrees({0, 90, 0});
    truckObject().setPosition({30, 0, 40});
    truckObject().setRotation(facing);
    engine->advance(2.0);
    EXPECT_LT(glm::length(truckObject().position() - glm::vec3(30, 0, 40)), 0.08f);
    // A 90 degree yaw turns forward from +Z to +X. A dot product above 0.999 allows an error of
    // about 2.5 degrees.
    EXPECT_GT(glm::dot(truckObject().forward(), glm::vec3(1, 0, 0)), 0.999f);
    EXPECT_LT(std::fabs(state().speedKmh), 0.5f);
}

TEST_F(TruckDriving, ConsoleDrivesThroughTheHubAndReportsTheTruck) {
    rh::Console console(*engine);
    rh::addVehicleConsoleCommands(console, *engine);
    EXPECT_EQ(console.execute("drive 1 0 0"), "ok");
    EXPECT_EQ(rh::driveCommand(rh::DriveSource::Program).throttle, 1.0f);
    EXPECT_EQ(console.execute("advance 4"), "ok");

    std::istringstream line(console.execute("truck"));
    float x = 0, y = 0, z = 0, kmh = 0;
    int gear = 0, items = -1;
    // The reply is read as six numbers separated by spaces: position, speed, gear and item count.
    // A missing or malformed one sets the stream's fail state, which is checked before the values
    // are used.
    line >> x >> y >> z >> kmh >> gear >> items;
    ASSERT_FALSE(line.fail());
    EXPECT_NEAR(x, truckObject().position().x, 0.01f);
    EXPECT_GT(z, 10.0f);
    EXPECT_NEAR(kmh, state().speedKmh, 0.1f);
    EXPECT_GE(gear, 1);
    EXPECT_EQ(items, 0);

    EXPECT_EQ(console.execute("drive 0 1 -0.5 1"), "ok");
    const rh::DriveCommand held = rh::driveCommand(rh::DriveSource::Program);
    EXPECT_EQ(held.brake, 1.0f);
    EXPECT_EQ(held.steer, -0.5f);
    EXPECT_TRUE(held.handbrake);

    // Each line breaks one rule: too few arguments, a value out of range, a word where a number or
    // flag belongs, or one argument too many. Searching with rfind from position 0 can match only
    // at the start, so this tests the prefix.
    for (const char* bad : {"drive", "drive 1 0", "drive 1.5 0 0", "drive 0 -1 0", "drive 0 0 2",
                            "drive x 0 0", "drive 0 0 0 maybe", "drive 0 0 0 1 1", "truck now"})
        EXPECT_EQ(console.execute(bad).rfind("error: ", 0), 0u) << bad;
    // A refused command leaves the last good one in force.
    EXPECT_EQ(rh::driveCommand(rh::DriveSource::Program).brake, 1.0f);
}

class TruckPresets : public Fixture {};

TEST_F(TruckPresets, TheActiveBodyPicksThePresetAndDearerTrucksPullHarder) {
    float distance[3] = {};
    for (int body = 1; body <= 3; ++body) {
        SCOPED_TRACE(body);
        // Each load builds a new engine and puts the truck back at the origin, so the final z is
        // the distance driven and no run affects the next.
        load(scene({flatGround(), truck(json::array(), body)}));
        engine->advance(1.0);
        EXPECT_EQ(physics->truckPreset(truckObject()), body);
        drive(1, 0, 0, 8.0);
        distance[body - 1] = truckObject().position().z;
    }
    EXPECT_LT(distance[0], distance[1]);
    EXPECT_LT(distance[1], distance[2]);
}

TEST_F(TruckPresets, SwitchingBodiesAtLevelStartRebuildsTheTruckWhereItStands) {
    // The truck's exhaust outlet, and where the third body has its pipe.
    json t = truck(json::array({{{"name", "Outlet"}, {"position", vec(-1, 3, 1)}}}));
    // Index 2 is Truck3, because truck() puts the three bodies first in the children.
    t["children"][2]["children"] = {{{"name", "Outlet"}, {"position", vec(-1.1f, 4, 2)}}};
    load(scene({flatGround(), t}));
    // What level start does: place the truck, then switch the bodies by the store's choice.
    truckObject().setPosition({5, 0, 10});
    // Both switches come before time advances, so the next step already finds Truck3 as the single
    // active body.
    object("Truck/Truck1").setActive(false);
    object("Truck/Truck3").setActive(true);
    engine->advance(1.0);
    EXPECT_EQ(physics->truckPreset(truckObject()), 3);
    EXPECT_EQ(physics->world().vehicleWheelCount(physics->vehicleOf(truckObject())), 6);
    EXPECT_LT(glm::length(truckObject().position() - glm::vec3(5, 0, 10)), 0.08f);
    EXPECT_EQ(state().wheelsOnGround, 6);
    // The truck's own outlet has moved from (-1, 3, 1) to the place of the one under Truck3.
    EXPECT_EQ(object("Truck/Outlet").local().position, glm::vec3(-1.1f, 4, 2));
}

TEST_F(TruckPresets, UnsetBodiesAreTheChildrenOfTheirNames) {
    json t = truck(json::array(), 3);
    // Component 0 is the controller with its three body paths. A bare one replaces it, so the
    // bodies can be found only by name.
    t["components"][0] = {{"type", "TruckController"}};
    load(scene({flatGround(), t}));
    EXPECT_EQ(physics->truckPreset(truckObject()), 3);
}

TEST_F(TruckPresets, AnEngineWithoutPhysicsSaysSoAndTheTruckStays) {
    // Built by hand because load() would install physics. The fixture's physics pointer stays null
    // in this test and must not be used.
    engine =
        std::make_unique<rh::Engine>(registry, rh::EngineDesc{.assetsDir = assetsDir(), .seed = 1});
    std::string error;
    ASSERT_TRUE(engine->loadSceneJson(scene({flatGround(), truck()}).dump(), "test.json", &error))
        << error;
    EXPECT_TRUE(rh::log().contains(
        "Truck (TruckController): no physics in this engine; the truck will not move"));
    drive(1, 0, 0, 1.0);
    // An exact comparison is right here: with no physics nothing should write the position, not
    // even by a rounding error.
    EXPECT_EQ(truckObject().position(), glm::vec3(0.0f));
}

} // namespace
} // namespace vt
