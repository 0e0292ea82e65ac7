// The game's three trucks as the physics layer builds them from the truck
// kit's presets: each stands on all its wheels with its bed where the load
// is laid, and the dearer ones pull harder and hold the road better.
#include "truck/truck_presets.h"

#include "physics/physics_world.h"
#include "tests/physics/physics_test_util.h"

#include <gtest/gtest.h>

namespace rh::physics {
namespace {

using test::run;

TEST(PresetTrucks, EachStandsOnAllItsWheelsWithTheBedFloorWhereTheLoadIsLaid) {
    const int wheels[] = {4, 4, 6};
    for (int n = 1; n <= kTruckPresets; ++n) {
        SCOPED_TRACE(n);
        const TruckParams params = truckPreset(n);
        PhysicsWorld world;
        test::makeGround(world);
        const VehicleHandle truck = world.createVehicle({.params = params, .chassisId = 1});
        run(world, 120);
        const VehicleState s = world.vehicleState(truck);
        EXPECT_EQ(s.wheelsOnGround, wheels[n - 1]);
        EXPECT_NEAR(s.position.y, 0.0f, 0.06f); // the frame's origin on the ground, as drawn
        const BedFrame bed = world.vehicleBed(truck);
        EXPECT_NEAR(bed.position.y, 1.45f, 0.06f);
        EXPECT_NEAR(bed.position.z, -1.05f, 0.02f);
        // The loads are laid out for a bed 2.3 m by 4.9 m; every bed takes that.
        EXPECT_GE(bed.halfSize.x, 1.15f);
        EXPECT_GE(bed.halfSize.y, 2.45f);
        for (int w = 0; w < wheels[n - 1]; ++w) // each wheel touching the ground under it
            EXPECT_NEAR(world.vehicleWheel(truck, w).position.y, params.wheelRadius, 0.08f) << w;

        // A load put on the bed settles on its floor, inside its walls.
        const std::vector<BodyHandle> items =
            world.loadCargo(truck, {.kind = CargoKind::Crates, .firstUserId = 100});
        run(world, 120);
        EXPECT_EQ(test::itemsOffBed(world, truck, items), 0);
        float lowest = 1e9f;
        for (BodyHandle h : items)
            lowest = std::min(lowest, world.position(h).y);
        EXPECT_NEAR(lowest, 1.45f + 0.55f, 0.08f); // crates 1.1 m high on the floor
    }
}

TEST(PresetTrucks, DearerTrucksPullHarder) {
    float distance[3];
    for (int n = 1; n <= kTruckPresets; ++n) {
        PhysicsWorld world;
        test::makeGround(world);
        const VehicleHandle truck = world.createVehicle({.params = truckPreset(n)});
        world.setVehicleInput(truck, {.throttle = 1});
        run(world, 480);
        distance[n - 1] = world.vehicleState(truck).position.z;
    }
    EXPECT_LT(distance[0], distance[1]);
    EXPECT_LT(distance[1], distance[2]);
}

TEST(PresetTrucks, DearerTrucksHoldTheRoadInATightTurn) {
    // Same speed, full lock: the better truck keeps more of its speed and
    // turns tighter.
    float heading[3];
    for (int n = 1; n <= kTruckPresets; ++n) {
        PhysicsWorld world;
        test::makeGround(world);
        const VehicleHandle truck = world.createVehicle({.params = truckPreset(n)});
        for (int i = 0; i < 900 && world.vehicleState(truck).speedKmh < 45.0f; ++i) {
            world.setVehicleInput(truck, {.throttle = 1});
            world.step();
        }
        world.setVehicleInput(truck, {.throttle = 0.4f, .steer = 1});
        run(world, 120);
        heading[n - 1] = -test::heading(world.vehicleState(truck).rotation);
        EXPECT_GT(world.vehicleState(truck).wheelsOnGround, 2) << n; // stayed on its wheels
    }
    EXPECT_LT(heading[0], heading[2]);
}

// The top of a log pile rides above the flatbed's cab roof: a hard stop
// from speed sends it over the cab. The cabs of the other two stand above
// the pile, and it stops against them.
TEST(PresetTrucks, HardBrakingFromSpeedThrowsTheTopOfALogPileOverALowerCab) {
    for (int n = 1; n <= kTruckPresets; ++n) {
        SCOPED_TRACE(n);
        PhysicsWorld world;
        test::makeGround(world);
        const VehicleHandle truck = world.createVehicle({.params = truckPreset(n), .chassisId = 1});
        const std::vector<BodyHandle> items =
            world.loadCargo(truck, {.kind = CargoKind::Logs, .firstUserId = 100});
        run(world, 60);
        float top = 0.0f;
        for (BodyHandle h : items)
            top = std::max(top, world.position(h).y + 0.375f);
        float roof = 0.0f; // the chassis' highest point: its cab roof
        for (const ShapeChild& part : truckPreset(n).chassisShapes)
            roof = std::max(roof, part.position.y + part.shape.halfExtents.y);
        const bool overTheCab = top > world.vehicleState(truck).position.y + roof;
        EXPECT_EQ(overTheCab, n == 1);
        for (int i = 0; i < 1200 && world.vehicleState(truck).speedKmh < 55.0f; ++i) {
            world.setVehicleInput(truck, {.throttle = 1});
            world.step();
        }
        EXPECT_GE(world.vehicleState(truck).speedKmh, 54.0f);
        EXPECT_EQ(test::itemsOffBed(world, truck, items), 0);
        world.setVehicleInput(truck, {.brake = 1});
        run(world, 180);
        int grounded = 0;
        for (BodyHandle h : items)
            grounded += world.position(h).y < 1.0f;
        if (overTheCab) {
            EXPECT_GE(test::itemsOffBed(world, truck, items), 1);
            EXPECT_GE(grounded, 1); // reached the ground
        } else {
            EXPECT_EQ(test::itemsOffBed(world, truck, items), 0);
            EXPECT_EQ(grounded, 0);
        }
    }
}

} // namespace
} // namespace rh::physics
