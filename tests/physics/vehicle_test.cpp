/*
 * Drives a truck through the public PhysicsWorld interface and checks how it stands, speeds up,
 * brakes, steers, reverses and meets triggers, a falling rock and a gate. The fixture tests share
 * one pattern: set an input, step the world, then read the vehicle state or the events back. An
 * input stays in force over later steps until another is set, so several tests set it once and
 * then only step. Step counts stand for time at 60 steps a second. Results are held to tolerances,
 * except in the last test, which compares two runs bit for bit.
 */
#include "physics/physics_world.h"

#include "physics_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace rh::physics {
namespace {

using test::run;

// The chassis and the park sensor carry different ids, so an event tells which of the two touched
// something.
constexpr uint64_t kTruckId = 1;
constexpr uint64_t kSensorId = 2;

// The member order matters: the ground and the truck are both made in the world, so it has to be
// constructed first. Each test gets a fresh fixture, and nothing carries over between them.
struct TruckFixture : ::testing::Test {
    PhysicsWorld world;
    BodyHandle ground = test::makeGround(world);
    VehicleHandle truck =
        world.createVehicle({.position = {0, 0, 0}, .chassisId = kTruckId, .sensorId = kSensorId});

    VehicleState state() const { return world.vehicleState(truck); }
    void drive(const VehicleInput& in, int steps) {
        world.setVehicleInput(truck, in);
        run(world, steps);
    }
    // Cruise control up to speed, then a few steps to settle.
    void reach(float kmh, int maxSteps = 900) {
        // Stops 1 km/h short of the goal, so reach(50) ends at 49 or a little more. Running out of
        // steps is not reported here, which is why callers that depend on the speed assert it
        // themselves. Full throttle is still set on return.
        for (int i = 0; i < maxSteps && state().speedKmh < kmh - 1.0f; ++i) {
            world.setVehicleInput(truck, {.throttle = 1});
            world.step();
        }
    }
};

TEST_F(TruckFixture, StandsOnItsWheelsWithTheFrameOriginOnTheGround) {
    run(world, 120);
    const VehicleState s = state();
    EXPECT_EQ(s.wheelsOnGround, 4);
    EXPECT_NEAR(s.position.y, 0.0f, 0.06f);
    EXPECT_EQ(s.gear, 1);
    EXPECT_NEAR(s.engineRpm, TruckParams{}.idleRpm, 1.0f);
    EXPECT_FALSE(s.braking);
    // The chassis underside rides about 0.85 m up.
    const auto under = world.rayCast({0, 0.3f, -1}, {0, 3, -1});
    // The ray runs straight up from 0.3 m, so the first thing it can meet is the underside. A miss
    // has to end the test here, as the next lines dereference the result.
    ASSERT_TRUE(under);
    EXPECT_NEAR(under->point.y, 0.85f, 0.08f);
    EXPECT_EQ(under->userId, kTruckId);
}

TEST_F(TruckFixture, AcceleratesForwardThroughTheGears) {
    drive({.throttle = 1}, 360);
    const VehicleState s = state();
    EXPECT_GT(s.speedKmh, 30.0f);
    EXPECT_GT(s.gear, 2);
    EXPECT_GT(s.position.z, 20.0f); // forward is +Z
    EXPECT_NEAR(s.position.x, 0.0f, 0.3f);
    EXPECT_GT(s.engineRpm, 1000.0f);
    EXPECT_LE(s.engineRpm, TruckParams{}.redlineRpm + 60.0f);
}

TEST_F(TruckFixture, BrakesToAStopAndTheBrakesHoldIt) {
    reach(50.0f);
    ASSERT_GT(state().speedKmh, 45.0f);
    world.setVehicleInput(truck, {.brake = 1});
    world.step();
    EXPECT_TRUE(state().braking);
    int steps = 0;
    // The cap keeps the loop from hanging if the truck does not stop; the check against 180 then
    // fails. The brake is let go soon after the stop because holding it at a standstill selects
    // reverse.
    while (state().speedKmh > 0.5f && steps < 300) {
        world.step();
        ++steps;
    }
    EXPECT_LT(steps, 180); // under 3 s from 50 km/h
    drive({}, 5);
    EXPECT_FALSE(state().braking);
    const glm::vec3 stopped = state().position;
    // No pedal is pressed during these two seconds, so whatever keeps the truck in place does so
    // without input.
    run(world, 120);
    EXPECT_LT(glm::length(state().position - stopped), 0.05f);
    EXPECT_EQ(state().gear, 1);
}

TEST_F(TruckFixture, StaysPutAtRestForFiveSeconds) {
    run(world, 60); // settles on its springs
    const glm::vec3 start = state().position;
    run(world, 300);
    EXPECT_LT(glm::length(state().position - start), 0.03f);
    EXPECT_TRUE(world.isSleeping(world.vehicleChassis(truck)));
}

TEST(TruckHold, StandsStillOnASlopeFacingUpOrDown) {
    for (float yaw : {0.0f, 3.14159265f}) {
        PhysicsWorld world;
        // The ground rises 0.12 m per metre toward +Z, about 7 degrees. A yaw of 0 therefore faces
        // the truck uphill, and half a turn faces it downhill.
        test::makeGround(world, 0.0f, [](float, float z) { return 0.12f * z; });
        const VehicleHandle truck = world.createVehicle(
            {.position = {0, 0.2f, 0}, .rotation = glm::angleAxis(yaw, glm::vec3(0, 1, 0))});
        run(world, 90);
        const glm::vec3 start = world.vehicleState(truck).position;
        run(world, 300);
        EXPECT_LT(glm::length(world.vehicleState(truck).position - start), 0.03f) << yaw;
    }
}

TEST_F(TruckFixture, SteersBothWaysPositiveIsRight) {
    struct Case {
        float steer;
        float sign; // of the heading change about +Y, and of the x drift
    };
    // With +Z forward and +Y up, right is -X, so steering right lowers both the heading and x.
    // Multiplying by the sign lets one pair of checks serve both cases: a heading of -0.6 with
    // sign -1 gives 0.6, which passes.
    for (Case c : {Case{1.0f, -1.0f}, Case{-1.0f, 1.0f}}) {
        world.setVehicleTransform(truck, {0, 0, 0}, {1, 0, 0, 0});
        for (int i = 0; i < 300; ++i) {
            // Steps 0 to 60 go straight to gain speed; the remaining 239 steer.
            world.setVehicleInput(truck, test::cruise(state(), 20.0f, i > 60 ? c.steer : 0.0f));
            world.step();
        }
        const VehicleState s = state();
        EXPECT_GT(c.sign * test::heading(s.rotation), 0.5f) << c.steer;
        EXPECT_GT(c.sign * s.position.x, 3.0f) << c.steer;
    }
}

TEST_F(TruckFixture, SteeringNarrowsWithSpeed) {
    // Measures the steering angle from the axle's direction in the chassis frame. Rolling turns
    // the wheel about its axle and leaves that direction alone, so only steering counts: straight
    // ahead gives 0, and a turn of 0.5 rad either way gives 0.5.
    auto wheelAngle = [&] {
        const WheelState w = world.vehicleWheel(truck, 0);
        const glm::quat local = glm::inverse(state().rotation) * w.rotation;
        const glm::vec3 axle = local * glm::vec3(1, 0, 0);
        return std::fabs(std::atan2(axle.z, axle.x));
    };
    drive({.steer = 1}, 60);
    const float slow = wheelAngle();
    world.setVehicleTransform(truck, {0, 0, 0}, {1, 0, 0, 0});
    reach(70.0f, 1500);
    drive({.throttle = 0.3f, .steer = 1}, 30);
    const float fast = wheelAngle();
    EXPECT_GT(slow, 0.4f);
    EXPECT_LT(fast, 0.5f * slow);
}

TEST_F(TruckFixture, HoldingBrakeAtAStandstillReverses) {
    drive({.brake = 1}, 180);
    const VehicleState s = state();
    EXPECT_EQ(s.gear, -1);
    EXPECT_LT(s.speedKmh, -3.0f);
    EXPECT_LT(s.position.z, -0.5f);
    EXPECT_FALSE(s.braking); // brake is the drive pedal in reverse
    // In reverse the pedals trade places, so throttle brakes while the truck still rolls backward.
    drive({.throttle = 1}, 20);
    EXPECT_TRUE(state().braking);
}

TEST_F(TruckFixture, HandbrakeLocksTheRearWheels) {
    reach(40.0f);
    drive({.handbrake = true}, 240);
    // Speed is signed, so without the absolute value a truck rolling backward would pass.
    EXPECT_LT(std::fabs(state().speedKmh), 1.0f);
    EXPECT_TRUE(state().handbrake);
}

TEST_F(TruckFixture, ParkSensorMeetsAThinPadOnTheRoadAndTheChassisDoesNot) {
    world.createBody({.type = BodyType::Static,
                      .role = BodyRole::Trigger,
                      .shape = Shape::box({2, 0.05f, 2}),
                      .position = {0, 0.05f, 30},
                      .userId = 50});
    bool entered = false;
    bool exited = false;
    for (int i = 0; i < 600 && !exited; ++i) {
        world.setVehicleInput(truck, test::cruise(state(), 20.0f));
        world.step();
        for (const PhysicsEvent& e : world.takeEvents()) {
            // Keeps only the events told from the pad's side.
            if (e.self != 50)
                continue;
            // If the chassis touched the pad, its own id would turn up here and fail the test.
            EXPECT_EQ(e.other, kSensorId);
            if (e.kind == PhysicsEventKind::TriggerEnter) {
                // A second enter before the exit fails here.
                EXPECT_FALSE(entered);
                entered = true;
            }
            if (e.kind == PhysicsEventKind::TriggerExit) {
                EXPECT_TRUE(entered);
                exited = true;
            }
        }
    }
    EXPECT_TRUE(entered);
    EXPECT_TRUE(exited);
}

TEST_F(TruckFixture, WheelRaysPassThroughTriggers) {
    // A deep trigger volume (water) the truck stands in: the wheels still
    // find the ground under it.
    world.createBody({.type = BodyType::Static,
                      .role = BodyRole::Trigger,
                      .shape = Shape::box({10, 0.6f, 10}),
                      .position = {0, 0.6f, 0}});
    run(world, 120);
    // Had the wheel rays stopped at the volume, the truck would ride on top of it and y would be
    // well above 0.
    EXPECT_NEAR(state().position.y, 0.0f, 0.06f);
    EXPECT_EQ(state().wheelsOnGround, 4);
}

TEST_F(TruckFixture, WaterSlowsTheTruck) {
    world.createBody({.type = BodyType::Static,
                      .role = BodyRole::Trigger,
                      .shape = Shape::box({10, 0.8f, 20}),
                      .position = {0, 0.4f, 70},
                      .linearDrag = 0.6f,
                      .angularDrag = 0.6f,
                      .userId = 60});
    reach(40.0f);
    // The speed before the water is read at z = 45, short of the volume around z = 70. A run-up
    // that went past that point would spoil the comparison.
    ASSERT_LT(state().position.z, 45.0f);
    world.setVehicleInput(truck, {.throttle = 0.6f});
    while (state().position.z < 45.0f)
        world.step();
    const float before = state().speedKmh;
    // The throttle stays at 0.6 here, so the loss of speed is not mere coasting. From 45 km/h the
    // truck has to be below 27 after a second and a half.
    run(world, 90);
    EXPECT_LT(state().speedKmh, 0.6f * before);
}

TEST_F(TruckFixture, FallingRockRaisesOneCollisionBeginForThePair) {
    run(world, 60);
    const BodyHandle rock = world.createBody({.shape = Shape::convexHull({{-0.4f, -0.3f, -0.4f},
                                                                          {0.4f, -0.3f, -0.4f},
                                                                          {-0.4f, -0.3f, 0.4f},
                                                                          {0.4f, -0.3f, 0.4f},
                                                                          {0, 0.4f, 0},
                                                                          {0.3f, 0.2f, -0.2f}}),
                                              .position = {0, 6, 2.7f},
                                              .mass = 300,
                                              .userId = 70});
    // Drops the events gathered so far, so the counts below start clean.
    world.takeEvents();
    int truckSide = 0;
    int rockSide = 0;
    for (int i = 0; i < 240; ++i) {
        world.step();
        for (const PhysicsEvent& e : world.takeEvents()) {
            if (e.kind != PhysicsEventKind::CollisionBegin)
                continue;
            // The comparison adds 1 when it holds. The contact is told once from each side, so
            // each counter must end at exactly 1; a bounce that raised a second begin would make
            // it 2.
            truckSide += e.self == kTruckId && e.other == 70;
            rockSide += e.self == 70 && e.other == kTruckId;
        }
    }
    EXPECT_EQ(truckSide, 1);
    EXPECT_EQ(rockSide, 1);
    EXPECT_GT(world.position(rock).y, 2.5f); // came to rest on the cab roof
}

TEST_F(TruckFixture, KinematicGateBlocksUntilLifted) {
    const BodyHandle gate = world.createBody({.type = BodyType::Kinematic,
                                              .shape = Shape::box({3, 0.15f, 0.15f}),
                                              .position = {0, 1.6f, 20},
                                              .userId = 80});
    world.setVehicleInput(truck, {.throttle = 0.5f});
    run(world, 600);
    const float frontAtGate = state().position.z;
    // The position is the frame origin, and the nose reaches ahead of it, so the truck halts more
    // than 3 m short of the bar. The lower bound shows that it did drive up to the gate.
    EXPECT_LT(frontAtGate, 20.0f - 3.0f);
    EXPECT_GT(frontAtGate, 10.0f);
    // The barrier swings up over a second; the truck drives on through.
    for (int i = 1; i <= 60; ++i) {
        // Goes from 0 to a quarter turn: step 30 gives 45 degrees, step 60 gives 90. The throttle
        // of 0.5 set earlier is still on, so the truck moves off once the way is free.
        const float a = 1.5707963f * float(i) / 60.0f;
        world.setKinematicTarget(gate, {3.0f, 1.6f + 3.0f * std::sin(a), 20},
                                 glm::angleAxis(a, glm::vec3(0, 0, 1)));
        world.step();
    }
    run(world, 300);
    EXPECT_GT(state().position.z, 30.0f);
}

TEST(TruckDeterminism, SameDriveTwiceIsBitIdentical) {
    // Builds a whole new world on each call, so the second run can inherit nothing from the first.
    // Uneven ground, steering and loose crates bring many contacts into the result, where a
    // difference in solving order would show.
    auto drive = [] {
        PhysicsWorld world;
        test::makeGround(world, 0.0f, [](float x, float z) {
            return 0.3f * std::sin(0.2f * x) * std::cos(0.15f * z);
        });
        const VehicleHandle truck = world.createVehicle({.position = {0, 0.5f, 0}});
        const auto cargo = world.loadCargo(truck, {.kind = CargoKind::Crates});
        for (int i = 0; i < 400; ++i) {
            world.setVehicleInput(truck, {.throttle = 0.7f, .steer = i > 200 ? 0.5f : 0.0f});
            world.step();
        }
        std::vector<float> out;
        const VehicleState s = world.vehicleState(truck);
        out.insert(out.end(), {s.position.x, s.position.y, s.position.z, s.rotation.x, s.rotation.y,
                               s.rotation.z, s.rotation.w, s.engineRpm});
        for (BodyHandle h : cargo) {
            const glm::vec3 p = world.position(h);
            out.insert(out.end(), {p.x, p.y, p.z});
        }
        return out;
    };
    const std::vector<float> a = drive();
    const std::vector<float> b = drive();
    // The sizes must agree before memcmp, which reads a.size() floats from both buffers.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

} // namespace
} // namespace rh::physics
