/*
 * Checks how cargo is laid out on a truck bed and how it rides there. The first test reads the
 * start poses from cargoLayout as plain data; the later ones simulate a loaded truck. Each of
 * those steps the world first so that the load can settle, then waits, drives or tips the truck,
 * and counts the items off the bed. The count is taken in the bed's own frame, so it holds
 * wherever the truck has gone.
 */
#include "physics/physics_world.h"

#include "physics_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rh::physics {
namespace {

using test::run;

// Kept by hand: a kind left out here is skipped by the tests that loop over this array.
constexpr CargoKind kAllKinds[] = {CargoKind::Logs,   CargoKind::Drums,  CargoKind::Rocks,
                                   CargoKind::Bales,  CargoKind::Crates, CargoKind::Barrels,
                                   CargoKind::CutWood};

const char* name(CargoKind k) {
    switch (k) {
    case CargoKind::Logs:
        return "logs";
    case CargoKind::Drums:
        return "drums";
    case CargoKind::Rocks:
        return "rocks";
    case CargoKind::Bales:
        return "bales";
    case CargoKind::Crates:
        return "crates";
    case CargoKind::Barrels:
        return "barrels";
    case CargoKind::CutWood:
        return "cut wood";
    }
    return "?";
}

TEST(CargoLayout, ItemsFitTheBedAndCountTakesTheBottomFirst) {
    const glm::vec2 bed{1.15f, 2.45f};
    for (CargoKind kind : kAllKinds) {
        const auto items = cargoLayout({.kind = kind, .firstUserId = 500}, bed);
        ASSERT_GE(items.size(), 6u) << name(kind);
        float lowest = 1e9f;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].userId, 500u + i) << name(kind);
            EXPECT_EQ(items[i].type, BodyType::Dynamic) << name(kind);
            EXPECT_GT(items[i].mass, 0.0f) << name(kind);
            // bed holds half sizes, and only centres are checked, so an item may still stick out
            // past the edge.
            EXPECT_LT(std::fabs(items[i].position.x), bed.x) << name(kind);
            EXPECT_LT(std::fabs(items[i].position.z), bed.y) << name(kind);
            EXPECT_GT(items[i].position.y, 0.0f) << name(kind);
            lowest = std::min(lowest, items[i].position.y);
        }
        // A short load must come from the bottom layer: its three centres have to lie within 5 cm
        // of the full load's lowest centre.
        const auto three = cargoLayout({.kind = kind, .count = 3}, bed);
        ASSERT_EQ(three.size(), 3u) << name(kind);
        for (const BodyDesc& d : three)
            EXPECT_NEAR(d.position.y, lowest, 0.05f) << name(kind);
    }
}

struct LoadedTruck {
    PhysicsWorld world;
    VehicleHandle truck;
    std::vector<BodyHandle> items;

    // groundAtStart has to match the relief at the origin, where the truck is put. Cargo goes in
    // last because it needs the truck's handle.
    LoadedTruck(CargoKind kind, const std::function<float(float, float)>& relief = {},
                const TruckParams& params = {}, float groundAtStart = 0.0f) {
        test::makeGround(world, 0.0f, relief);
        truck = world.createVehicle(
            {.params = params, .position = {0, groundAtStart, 0}, .chassisId = 1});
        items = world.loadCargo(truck, {.kind = kind, .firstUserId = 100});
    }
    VehicleState state() const { return world.vehicleState(truck); }
    int off() const { return test::itemsOffBed(world, truck, items); }
};

TEST(Cargo, EveryLoadSettlesOnTheBedAndStaysPut) {
    for (CargoKind kind : kAllKinds) {
        LoadedTruck t(kind);
        run(t.world, 120);
        std::vector<glm::vec3> settled;
        for (BodyHandle h : t.items)
            settled.push_back(t.world.position(h));
        // Item drift is measured in world space, so the truck's own creep counts towards the 5 cm
        // allowed.
        const glm::vec3 truckAt = t.state().position;
        run(t.world, 300);
        EXPECT_EQ(t.off(), 0) << name(kind);
        EXPECT_LT(glm::length(t.state().position - truckAt), 0.03f) << name(kind);
        float drift = 0.0f;
        for (size_t i = 0; i < t.items.size(); ++i)
            drift = std::max(drift, glm::length(t.world.position(t.items[i]) - settled[i]));
        EXPECT_LT(drift, 0.05f) << name(kind);
    }
}

TEST(Cargo, CarefulDrivingOverABumpKeepsEveryLoad) {
    // A smooth hump 0.3 m high and 8 m long across the road at z = 30.
    const auto hump = [](float, float z) {
        // d runs from -1 at z = 26 to 1 at z = 34. makeGround samples every 2 m, so the hump
        // becomes 0.15, 0.3 and 0.15 m at z = 28, 30 and 32.
        const float d = (z - 30.0f) / 4.0f;
        return std::fabs(d) < 1.0f ? 0.15f * (1.0f + std::cos(3.14159265f * d)) : 0.0f;
    };
    for (CargoKind kind : kAllKinds) {
        LoadedTruck t(kind, hump);
        run(t.world, 60);
        for (int i = 0; i < 900 && t.state().position.z < 50.0f; ++i) {
            t.world.setVehicleInput(t.truck, test::cruise(t.state(), 20.0f));
            t.world.step();
        }
        EXPECT_GT(t.state().position.z, 50.0f) << name(kind);
        // At 20 km/h cruise works out a brake of 1.0 and clamps it to 0.3; below 6 km/h the pedal
        // eases off.
        for (int i = 0; i < 240; ++i) {
            t.world.setVehicleInput(t.truck, test::cruise(t.state(), 0.0f));
            t.world.step();
        }
        EXPECT_EQ(t.off(), 0) << name(kind);
    }
}

TEST(Cargo, ABadLandingThrowsPartOfTheLoad) {
    // A 3 m drop across the road at z = 40, taken at speed.
    const auto ledge = [](float, float z) { return z < 40.0f ? 3.0f : 0.0f; };
    for (CargoKind kind : {CargoKind::Logs, CargoKind::Crates}) {
        LoadedTruck t(kind, ledge, {}, 3.0f);
        run(t.world, 60);
        // Ends 6 m before the edge, so the checks below show a full load and enough speed before
        // the drop.
        for (int i = 0; i < 600 && t.state().position.z < 34.0f; ++i) {
            t.world.setVehicleInput(t.truck, {.throttle = 1});
            t.world.step();
        }
        EXPECT_GT(t.state().speedKmh, 30.0f) << name(kind);
        EXPECT_EQ(t.off(), 0) << name(kind);
        t.world.setVehicleInput(t.truck, {});
        run(t.world, 240);
        EXPECT_GE(t.off(), 1) << name(kind);
    }
}

TEST(Cargo, ATruckOnItsSideLosesItsLoad) {
    LoadedTruck t(CargoKind::Crates);
    run(t.world, 60);
    // 1.75 rad is about 100 degrees about the truck's length, so the bed floor leans slightly past
    // vertical.
    t.world.setVehicleTransform(t.truck, {0, 2.0f, 0}, glm::angleAxis(1.75f, glm::vec3(0, 0, 1)));
    run(t.world, 180);
    EXPECT_GT(t.off(), int(t.items.size()) / 2);
}

} // namespace
} // namespace rh::physics
