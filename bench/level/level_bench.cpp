// A whole level of the shipped "GamePlay" scene as the headless game runs
// it: the game's set-up, the level loaded and driven to its outcome by the
// autopilot, one fixed step of 1/60 s per frame. Run it on the cores you want
// measured (`taskset -c 3 ...` for one core).
//
// Figures per level:
// - game seconds per wall second, the wall time counted from the scene load
//   to the outcome (target 100 or more on one core);
// - game seconds per second of the process's processor time, which a busy
//   machine sharing the core with other work moves less than the wall time;
// - the load alone, in milliseconds;
// - microseconds per physics step through the bridge (sync with the scene,
//   the world's step, transforms written back, events queued): mean, p99
//   and the largest; target under 150 us;
// - the physics records of the scene (bodies, terrain, water, truck parts);
// - with --fingerprint, a hash of the truck's and every rigid body's local
//   transform after every step, which two builds agree on exactly when their
//   physics gives bit-identical results.
//
//     rh_level_bench [--level N | --all] [--profile careful|reckless] [--fingerprint]
//
// The default level is 8, the heaviest load of the fifteen (cut wood: fourteen
// short logs in two piles). With more than one level a last line sums them
// up: the slowest level's game seconds per wall second and the largest mean
// step.
#include "app/autopilot.h"
#include "app/game.h"
#include "bench/bench_stats.h"
#include "bridge/physics/physics_bridge.h"
#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "truck/truck_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Starts the step clock: the first system in the engine's list.
struct StepStart : rh::EngineSystem {
    Clock::time_point at, first;
    bool stepped = false;
    void fixedStep(double) override {
        at = Clock::now();
        if (!stepped)
            first = at;
        stepped = true;
    }
};

// Stops it, after the physics bridge; hashes the moving objects' transforms.
struct StepEnd : rh::EngineSystem {
    explicit StepEnd(rh::Engine& e, const StepStart& s) : engine(e), start(s) {}
    rh::Engine& engine;
    const StepStart& start;
    bool fingerprint = false;
    std::vector<double> micros;
    std::vector<rh::ObjRef> moving;
    uint64_t hash = 1469598103934665603ull;

    void sceneLoaded() override {
        moving.clear();
        for (rh::GameObject* o : engine.objects())
            if (o->getComponent<rh::Rigidbody>() || o->getComponent<rh::TruckController>())
                moving.push_back(o->ref());
    }
    void fixedStep(double) override {
        micros.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start.at).count());
        if (!fingerprint)
            return;
        for (const rh::ObjRef& ref : moving) {
            const rh::GameObject* o = ref.get();
            if (!o)
                continue;
            const rh::Transform& t = o->local();
            mix(&t.position, sizeof t.position);
            mix(&t.rotation, sizeof t.rotation);
        }
    }
    void mix(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i)
            hash = (hash ^ p[i]) * 1099511628211ull;
    }
};

} // namespace

int main(int argc, char** argv) {
    std::vector<int> levels;
    std::string profile = "careful";
    bool fingerprint = false;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--level") && k + 1 < argc)
            levels.push_back(std::atoi(argv[++k]));
        else if (!std::strcmp(argv[k], "--all"))
            for (int n = 1; n <= 15; ++n)
                levels.push_back(n);
        else if (!std::strcmp(argv[k], "--profile") && k + 1 < argc)
            profile = argv[++k];
        else if (!std::strcmp(argv[k], "--fingerprint"))
            fingerprint = true;
        else {
            std::fprintf(stderr, "usage: rh_level_bench [--level N | --all] "
                                 "[--profile careful|reckless] [--fingerprint]\n");
            return 2;
        }
    }
    if (levels.empty())
        levels.push_back(8);

    rh::log().setEcho(false);
    rh::Registry registry;
    registerAllTypes(registry);
    rh::EngineDesc desc;
    desc.assetsDir = RH_ASSETS_DIR;
    desc.headless = true;
    rh::Engine engine(registry, desc);
    StepStart start;
    StepEnd end(engine, start);
    end.fingerprint = fingerprint;
    engine.addSystem(&start);
    Options o;
    o.profile = profile;
    setupGame(engine, o, nullptr);
    engine.addSystem(&end);

    std::printf("level bench: the GamePlay scene driven by the autopilot (%s), one step per "
                "frame\n",
                profile.c_str());
    std::printf(
        "level  game s   wall s   game s/wall s   game s/cpu s   load ms   step us: mean    "
        "p99    max   records\n");
    int failures = 0;
    int slowest = 0, heaviest = 0;
    double slowestFactor = 0.0, heaviestMean = 0.0, slowestCpu = 0.0;
    for (int level : levels) {
        end.micros.clear();
        start.stepped = false;
        end.hash = 1469598103934665603ull;
        o.level = level;
        const double game0 = engine.gameTime();
        const std::clock_t cpu0 = std::clock();
        const auto t0 = Clock::now();
        // The JSON line of the level goes to stdout with the figures.
        failures += runAutoplay(engine, o) != 0;
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
        const double game = engine.gameTime() - game0;
        // The load is the wall time before the first step.
        const double loadMs =
            start.stepped ? std::chrono::duration<double, std::milli>(start.first - t0).count()
                          : 0.0;
        double stepsWall = 0.0;
        for (double us : end.micros)
            stepsWall += us;
        const double mean = end.micros.empty() ? 0.0 : stepsWall / double(end.micros.size());
        const rh::PhysicsBridge* bridge = rh::PhysicsBridge::of(engine);
        std::printf("%5d  %6.2f  %7.3f   %13.1f   %12.1f   %7.1f   %13.1f  %6.1f %6.1f   %zu\n",
                    level, game, wall, game / wall, cpu > 0.0 ? game / cpu : 0.0, loadMs, mean,
                    rh::bench::percentile(end.micros, 0.99), rh::bench::percentile(end.micros, 1.0),
                    bridge ? bridge->bodyCount() : size_t(0));
        if (fingerprint)
            std::printf("fingerprint level %d %s: %016llx over %zu steps\n", level, profile.c_str(),
                        (unsigned long long)end.hash, end.micros.size());
        std::fflush(stdout);
        if (slowest == 0 || game / wall < slowestFactor) {
            slowest = level;
            slowestFactor = game / wall;
        }
        if (cpu > 0.0 && (slowestCpu == 0.0 || game / cpu < slowestCpu))
            slowestCpu = game / cpu;
        if (heaviest == 0 || mean > heaviestMean) {
            heaviest = level;
            heaviestMean = mean;
        }
    }
    if (levels.size() > 1)
        std::printf("slowest: level %d at %.1f game s per wall s; largest mean step: level %d at "
                    "%.1f us; slowest by processor time: %.1f game s per cpu s\n",
                    slowest, slowestFactor, heaviest, heaviestMean, slowestCpu);
    return failures ? 1 : 0;
}
