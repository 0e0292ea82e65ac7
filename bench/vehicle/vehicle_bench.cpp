// The physics as the game runs it: a level-sized scene built from scene
// data (a rolling heightfield, the truck with a full load of logs, 50 loose
// bodies, trigger pads, water and a kinematic gate), loaded into a headless
// engine with the physics bridge, the truck driven through the drive hub.
//
// Figures:
// - microseconds per physics step through the bridge (sync with the scene,
//   the world's step, transforms written back, events queued), target under
//   150 us with a full load;
// - microseconds per whole headless engine frame (one fixed step, every
//   component, the bridge);
// - the headless real-time factor of a two-minute drive through the engine:
//   game seconds per wall second on one core, target 100 or more.
#include "bridge/physics/physics_bridge.h"
#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "engine/vehicle_input.h"
#include "truck/cargo_items.h"
#include "truck/register_vehicle.h"
#include "truck/truck_controller.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using nlohmann::json;

// 257 samples a side make 256 cells of 2 m over the 512 m square. The scene hands the same
// constants to the Terrain, so file and component agree.
constexpr int kRes = 257;
constexpr float kSize = 512.0f;
constexpr float kScale = 10.0f;

// Stays between 3.2 and 4.8, well inside the 0 to 10 that kScale can store. With the Ground object
// at y = -4 the surface runs from -0.8 to 0.8.
float ground(float x, float z) {
    return 4.0f + 0.6f * std::sin(0.05f * x) * std::cos(0.04f * z) + 0.2f * std::sin(0.3f * z);
}

// The first call creates the directory and writes the heightfield; later calls return the stored
// path without writing again. The process id in the name keeps runs at the same time apart.
std::string assetsDir() {
    static const std::string dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("rh_vehicle_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        // The stream closes when the lambda returns, so the file is complete before a caller can
        // load it.
        std::ofstream out(d / "ground.r16", std::ios::binary);
        const float cell = kSize / float(kRes - 1);
        for (int i = 0; i < kRes; ++i)
            for (int j = 0; j < kRes; ++j) {
                // Rows follow z and columns follow x. Each height becomes a 16-bit fraction of
                // kScale, low byte first: 4.8 gives 0.48, then 31457, written as the bytes 225 and
                // 122. The clamp keeps a changed ground() from wrapping round.
                const auto u = uint16_t(std::lround(
                    std::clamp(ground(j * cell, i * cell) / kScale, 0.0f, 1.0f) * 65535.0f));
                out.put(char(u & 0xff)).put(char(u >> 8));
            }
        return d.string();
    }();
    return dir;
}

json v3(float x, float y, float z) {
    return json::array({x, y, z});
}

// A loose body: the collider passed in plus a Rigidbody of the given mass, at a world position.
json body(const std::string& name, glm::vec3 at, json collider, float mass) {
    return {{"name", name},
            {"tag", "Prop"},
            {"position", v3(at.x, at.y, at.z)},
            {"components", {collider, {{"type", "Rigidbody"}, {"mass", mass}}}}};
}

// World coordinates: the heightfield's corner at (-256, -4, -256), so the
// ground lies near y = 0. The truck circles the point (-23, 0) at 83 m.
json levelScene() {
    // In this JSON library a brace list whose elements are all pairs starting with a string
    // becomes an object, and other lists become arrays. The extra braces round a single component
    // or child keep that list an array.
    json objects = json::array();
    objects.push_back({{"name", "Ground"},
                       {"position", v3(-256, -4, -256)},
                       {"components",
                        {{{"type", "Terrain"},
                          {"heightfield", "ground.r16"},
                          {"resolution", kRes},
                          {"size", kSize},
                          {"heightScale", kScale}}}}});
    // The logs start inactive and are a child of the truck, so their position is relative to it.
    // Level switches them on once the truck exists.
    json load = {
        {"name", "Woods"},
        {"tag", "Woods"},
        {"active", false},
        {"position", v3(rh::kBedFloorCentre.x, rh::kBedFloorCentre.y, rh::kBedFloorCentre.z)},
        {"children", rh::cargoItemsJson({.kind = rh::physics::CargoKind::Logs})}};
    objects.push_back({{"name", "Truck"},
                       {"tag", "Player"},
                       {"position", v3(60, 1, 0)},
                       {"components", {{{"type", "TruckController"}, {"preset", 2}}}},
                       {"children", {{{"name", "ParkSensor"}, {"tag", "Parkk"}}, load}}});
    // A point on the truck's route, with offset moving it outwards, or inwards when negative.
    // Angle 0 and offset 0 give x = -23 + 83 = 60, z = 0, which is where the truck starts.
    auto onCircle = [](float angle, float offset, float y) {
        const float r = 83.0f + offset;
        return glm::vec3(-23.0f + r * std::cos(angle), y, r * std::sin(angle));
    };
    const json hull = {{"type", "Collider"},
                       {"shape", "hull"},
                       {"points",
                        {v3(-0.5f, -0.3f, -0.4f), v3(0.5f, -0.3f, -0.4f), v3(0, -0.3f, 0.6f),
                         v3(0, 0.5f, 0), v3(0.3f, 0.2f, 0.3f), v3(-0.3f, 0.1f, 0.2f)}}};
    const json crate = {{"type", "Collider"}, {"shape", "box"}, {"size", v3(0.9f, 0.9f, 0.9f)}};
    const json barrel = {{"type", "Collider"}, {"shape", "cylinder"}, {"size", v3(0.3f, 0.9f, 0)}};
    const json plank = {{"type", "Collider"}, {"shape", "box"}, {"size", v3(2, 0.6f, 1)}};
    // Twenty steps of 0.3 rad go nearly once round. The boulders alternate 6 m inside and outside
    // the route, leaving the line itself free.
    for (int i = 0; i < 20; ++i)
        objects.push_back(body("Boulder" + std::to_string(i),
                               onCircle(0.3f * i, i % 2 ? 6.0f : -6.0f, 3.0f), hull, 300));
    // Every third crate, five in all, lies on the route itself, so the truck meets loose bodies as
    // it drives; the rest are 4 m outside.
    for (int i = 0; i < 15; ++i)
        objects.push_back(body("Crate" + std::to_string(i),
                               onCircle(0.4f * i + 0.1f, i % 3 == 0 ? 0.0f : 4.0f, 2.0f), crate,
                               60));
    // Barrels come in pairs, one above the other: i / 2 picks the place and i % 2 the layer. For i
    // = 5 that is angle 1.4 and y = 2.45.
    for (int i = 0; i < 10; ++i)
        objects.push_back(body(
            "Barrel" + std::to_string(i),
            onCircle(0.6f * float(i / 2) + 0.2f, -5.0f, 1.5f + 0.95f * float(i % 2)), barrel, 80));
    // One stack of five. The 0.62 spacing for planks 0.6 thick leaves a small gap, so they start
    // without overlapping.
    for (int i = 0; i < 5; ++i)
        objects.push_back(body("Plank" + std::to_string(i),
                               onCircle(2.0f, 8.0f, 1.5f + 0.62f * float(i)), plank, 120));
    // Trigger pads centred on the route at 0.7, 2.2 and 3.7 rad.
    for (int i = 0; i < 3; ++i) {
        const glm::vec3 p = onCircle(1.5f * i + 0.7f, 0.0f, 0.5f);
        objects.push_back(
            {{"name", "Pad" + std::to_string(i)},
             {"position", v3(p.x, p.y, p.z)},
             {"components", {{{"type", "Collider"}, {"size", v3(6, 2, 6)}, {"isTrigger", true}}}}});
    }
    const glm::vec3 w = onCircle(5.2f, 0.0f, 0.3f);
    objects.push_back({{"name", "Water"},
                       {"position", v3(w.x, w.y, w.z)},
                       {"components", {{{"type", "Water"}, {"size", {8, 8}}}}}});
    // The gate is kinematic and driven by its clip: 4 m up in two seconds and back in two. The
    // last key equals the first, so the loop has no jump. The keys hold full positions, which is
    // why g is repeated in them.
    const glm::vec3 g = onCircle(4.0f, 8.0f, 1.6f);
    objects.push_back({{"name", "Gate"},
                       {"position", v3(g.x, g.y, g.z)},
                       {"components",
                        {{{"type", "Collider"}, {"size", v3(8, 0.4f, 0.4f)}},
                         {{"type", "Rigidbody"}, {"kinematic", true}},
                         {{"type", "Animation"},
                          {"playOnStart", "Up"},
                          {"clips",
                           {{"Up",
                             {{"length", 4.0},
                              {"loop", true},
                              {"keys",
                               {{{"t", 0}, {"position", v3(g.x, g.y, g.z)}},
                                {{"t", 2}, {"position", v3(g.x, g.y + 4, g.z)}},
                                {{"t", 4}, {"position", v3(g.x, g.y, g.z)}}}}}}}}}}}});
    return {{"objects", objects}};
}

// A headless engine running the level, the load switched on and settled.
struct Level {
    // Members are destroyed in reverse order, so the engine goes before the registry it was built
    // with. The two raw pointers own nothing.
    rh::Registry registry;
    std::unique_ptr<rh::Engine> engine;
    rh::PhysicsBridge* physics = nullptr;
    rh::GameObject* truck = nullptr;

    // Types are registered before the engine is built, and the physics bridge is installed before
    // the scene loads. A scene that fails to load ends the process, as there would be nothing to
    // measure.
    Level() {
        rh::log().setEcho(false);
        rh::registerPlatformTypes(registry);
        rh::registerVehicleTypes(registry);
        engine = std::make_unique<rh::Engine>(registry,
                                              rh::EngineDesc{.assetsDir = assetsDir(), .seed = 1});
        physics = &rh::installPhysics(*engine);
        std::string error;
        if (!engine->loadSceneJson(levelScene().dump(), "bench.json", &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        truck = engine->findPath("Truck");
        // Drive commands are set through free functions rather than through the engine, so the
        // last one from an earlier Level is cleared before this truck moves.
        rh::clearDriveCommands();
        engine->advance(0.01);
        // The logs are switched on after a first short advance, then get two seconds to settle on
        // the bed, so callers begin with a loaded truck.
        engine->findPath("Truck/Woods")->setActive(true);
        engine->advance(2.0);
    }
    // Holds 30 km/h round the circle.
    void steer() {
        const float kmh = truck->getComponent<rh::TruckController>()->state().speedKmh;
        const float error = 30.0f - kmh;
        // Throttle and brake are proportional to the speed error, and at most one is above zero.
        // At 20 km/h the error is 10 and throttle reaches its 0.8 cap; at 40 km/h throttle is 0
        // and the 0.5 brake is cut to 0.4. Steering is a constant, with no correction towards the
        // circle.
        rh::setDriveCommand(rh::DriveSource::Program,
                            {std::clamp(error * 0.08f, 0.0f, 0.8f),
                             std::clamp(-error * 0.05f, 0.0f, 0.4f), -0.12f});
    }
};

// The level is built and settled before the loop, so that cost is not timed. The loop steps the
// bridge directly instead of running a frame, which is why the controller has to be called by
// hand; that call and steer() are within the measured time.
void BM_BridgeStep(benchmark::State& state) {
    Level level;
    const double dt = level.engine->fixedDeltaTime();
    auto* controller = level.truck->getComponent<rh::TruckController>();
    for (auto _ : state) {
        level.steer();
        controller->fixedUpdate(); // hands the command to the physics truck, as a frame does
        level.physics->fixedStep(dt);
    }
    // A rate is iterations per second, and inverting it gives seconds per iteration: 10000 steps
    // in 1.2 s give 0.00012, that is 120 us.
    state.counters["us_per_step"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bodies"] = double(level.physics->bodyCount());
    // Read after the last step, this shows how much of the load was still aboard and so whether
    // the run was really a loaded one.
    state.counters["load_on_bed"] = level.physics->itemsOnBed(*level.truck);
}
BENCHMARK(BM_BridgeStep)->Unit(benchmark::kMicrosecond);

// Runs whole frames of 1/60 s, so the engine itself calls the controller and the physics.
void BM_EngineFrame(benchmark::State& state) {
    Level level;
    for (auto _ : state) {
        level.steer();
        level.engine->frame(1.0 / 60.0);
    }
    state.counters["us_per_frame"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

// Loops on game time rather than a frame count, and subtracts the start so that the settling in
// Level is left out. 120 game seconds in 0.8 wall seconds would print as 150x.
void realTimeFactor() {
    Level level;
    const double start = level.engine->gameTime();
    const auto t0 = std::chrono::steady_clock::now();
    while (level.engine->gameTime() - start < 120.0) {
        level.steer();
        level.engine->frame(1.0 / 60.0);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double game = level.engine->gameTime() - start;
    std::printf(
        "headless two-minute drive: %.1f game s in %.3f wall s = %.0fx real time (target 100x); "
        "load on the bed at the end: %d of %zu (the route runs through loose crates); physics "
        "steps: %llu\n",
        game, wall, game / wall, level.physics->itemsOnBed(*level.truck),
        level.engine->findPath("Truck/Woods")->children().size(),
        static_cast<unsigned long long>(level.physics->steps()));
}

} // namespace

int main(int argc, char** argv) {
    // Initialize takes out the flags it knows, so anything left over is a mistake and ends the run
    // before any level is built.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after the registered benchmarks and outside their control, so a benchmark filter does
    // not skip it.
    realTimeFactor();
    // Comes last because each Level loads its heightfield from this directory.
    std::filesystem::remove_all(assetsDir());
    return 0;
}
