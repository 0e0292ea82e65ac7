// Cost of the physics step in a level-sized scene: a rolling heightfield,
// the truck with a full load, 50 loose bodies (rocks, crates, barrels, a
// stack by the road), a few trigger volumes and a kinematic gate.
//
// Figures: microseconds per fixed step while the truck drives (target: under
// 150 us with a full load), and simulated seconds per wall second over a
// 120 s headless drive.
#include "physics/physics_world.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace rh::physics {
namespace {

// A settled level, ready to drive: the constructor builds the ground, truck, cargo and obstacles,
// drive() advances it one step, and itemsOff() checks afterwards that the load stayed on.
struct Scene {
    PhysicsWorld world;
    VehicleHandle truck;
    std::vector<BodyHandle> load;
    int step = 0;

    explicit Scene(CargoKind cargo) {
        // 128 by 256 cells of 2 m: x runs from -128 to 128 and z from -100 to 412, so the whole
        // circle (x -106 to 60, z 17 to 183) lies on the ground.
        HeightfieldDesc ground{
            .columns = 129, .rows = 257, .cellSize = 2.0f, .origin = {-128.0f, 0.0f, -100.0f}};
        // Heights go in row by row, columns innermost. Here x and z are measured from the grid's
        // corner, not the world origin, and no height exceeds 0.8 m either way.
        for (int r = 0; r < ground.rows; ++r)
            for (int c = 0; c < ground.columns; ++c) {
                const float x = float(c) * 2.0f, z = float(r) * 2.0f;
                ground.heights.push_back(0.6f * std::sin(0.05f * x) * std::cos(0.04f * z) +
                                         0.2f * std::sin(0.3f * z));
            }
        world.createHeightfield(ground);
        // The start is the circle's point at angle 0: -23 + 83 = 60, z 100.
        truck = world.createVehicle(
            {.params = TruckParams{}, .position = {60, 1.0f, 100}, .chassisId = 1});
        load = world.loadCargo(truck, {.kind = cargo, .firstUserId = 100});

        // Loose bodies count up from 1000, apart from the chassis (1) and the cargo's ids from
        // 100.
        uint64_t id = 1000;
        // Loose bodies lie on and beside the truck's circle (centre x -23, z 100, radius 83).
        auto onCircle = [](float angle, float offset, float y) {
            // A positive offset lies outside the circle, a negative one inside.
            const float r = 83.0f + offset;
            return glm::vec3(-23.0f + r * std::cos(angle), y, 100.0f + r * std::sin(angle));
        };
        // Even rocks land 6 m inside the circle, odd ones 6 m outside; the last angle, 5.7, stays
        // short of a full turn.
        for (int i = 0; i < 20; ++i)
            world.createBody({.shape = Shape::convexHull({{-0.5f, -0.3f, -0.4f},
                                                          {0.5f, -0.3f, -0.4f},
                                                          {0, -0.3f, 0.6f},
                                                          {0, 0.5f, 0},
                                                          {0.3f, 0.2f, 0.3f},
                                                          {-0.3f, 0.1f, 0.2f}}),
                              .position = onCircle(0.3f * float(i), i % 2 ? 6.0f : -6.0f, 3.0f),
                              .mass = 300,
                              .userId = id++});
        // Every third crate sits on the circle itself, the others 4 m outside.
        for (int i = 0; i < 15; ++i)
            world.createBody(
                {.shape = Shape::box({0.45f, 0.45f, 0.45f}),
                 .position = onCircle(0.4f * float(i) + 0.1f, i % 3 == 0 ? 0.0f : 4.0f, 2.0f),
                 .mass = 60,
                 .userId = id++});
        // Integer i / 2 gives two barrels the same angle, and i % 2 lifts the second by 0.95: five
        // stacks of two.
        for (int i = 0; i < 10; ++i)
            world.createBody({.shape = Shape::cylinder(0.3f, 0.45f),
                              .position = onCircle(0.6f * float(i / 2) + 0.2f, -5.0f,
                                                   1.5f + 0.95f * float(i % 2)),
                              .mass = 80,
                              .userId = id++});
        for (int i = 0; i < 5; ++i)
            world.createBody({.shape = Shape::box({1.0f, 0.3f, 0.5f}),
                              .position = onCircle(2.0f, 8.0f, 1.5f + 0.62f * float(i)),
                              .mass = 120,
                              .userId = id++});
        // All four triggers lie across the circle, but only the last has drag.
        for (int i = 0; i < 4; ++i)
            world.createBody({.type = BodyType::Static,
                              .role = BodyRole::Trigger,
                              .shape = Shape::box({3, 1, 3}),
                              .position = onCircle(1.5f * float(i) + 0.7f, 0.0f, 0.5f),
                              .linearDrag = i == 3 ? 0.3f : 0.0f,
                              .userId = id++});
        world.createBody({.type = BodyType::Kinematic,
                          .shape = Shape::box({3, 0.15f, 0.15f}),
                          .position = onCircle(4.0f, 8.0f, 1.6f),
                          .userId = id++});
        // One simulated second at 60 steps per second, run before either benchmark starts its
        // clock.
        for (int i = 0; i < 60; ++i)
            world.step(); // the load and the loose bodies settle
    }

    // An easy autopilot: cruise at 30 km/h round a circle of some 80 m radius
    // (laps of about 500 m), through the loose bodies and the triggers.
    void drive() {
        const VehicleState s = world.vehicleState(truck);
        VehicleInput in;
        // Full 0.6 up to 22.5 km/h, then falling: 27 km/h gives 0.24, and 30 or more gives 0. The
        // steering is constant, so nothing corrects the path back to the circle.
        in.throttle = std::clamp((30.0f - s.speedKmh) * 0.08f, 0.0f, 0.6f);
        in.steer = 0.15f;
        world.setVehicleInput(truck, in);
        world.step();
        // The events are dropped, but taking them is part of the measured step.
        world.takeEvents();
        ++step;
    }

    int itemsOff() const {
        const BedFrame bed = world.vehicleBed(truck);
        int off = 0;
        for (BodyHandle h : load) {
            // Into the bed's own frame, so the limits hold however the truck is turned or tilted.
            const glm::vec3 p = glm::inverse(bed.rotation) * (world.position(h) - bed.position);
            // The bed's halfSize.y is its half extent along z. Only an item's centre is tested,
            // and height above the bed does not count as off.
            off += std::fabs(p.x) > bed.halfSize.x + 0.2f ||
                   std::fabs(p.z) > bed.halfSize.y + 0.3f || p.y < -0.2f;
        }
        return off;
    }
};

void BM_StepWithLoadedTruck(benchmark::State& state) {
    // Built outside the loop, so set-up is untimed and all iterations continue one drive.
    Scene scene(CargoKind(state.range(0)));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        scene.drive();
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    state.counters["us_per_step"] = us / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["load_items"] = double(scene.load.size());
    state.counters["items_off"] = double(scene.itemsOff());
}
BENCHMARK(BM_StepWithLoadedTruck)
    ->Arg(int(CargoKind::Logs))
    ->Arg(int(CargoKind::Crates))
    ->Arg(int(CargoKind::Drums))
    ->Unit(benchmark::kMicrosecond);

void BM_Drive120Seconds(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>(CargoKind::Crates);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // 7200 steps; at 30 km/h that is about 1000 m, or nearly two laps.
        for (int i = 0; i < 120 * 60; ++i)
            scene->drive();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["sim_s_per_wall_s"] = 120.0 / wall;
        // A wall time of 0.72 s would give 100 us per step and about 167 simulated seconds per
        // wall second.
        state.counters["us_per_step"] = wall * 1e6 / (120.0 * 60.0);
        state.counters["items_off"] = double(scene->itemsOff());
        state.PauseTiming();
        // Destroyed explicitly while the timer is paused; left to the end of the loop body, the
        // teardown would be timed.
        scene.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Drive120Seconds)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace rh::physics
