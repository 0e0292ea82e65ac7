// Shared set-up of the driving tests: scenes written as JSON in the test
// (ground, a truck with its three bodies and park sensor, cargo groups,
// triggers), a headless engine with the physics bridge and the UI input, and
// small components that record what the physics delivered.
#pragma once

#include "bridge/physics/physics_bridge.h"
#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "engine/vehicle_input.h"
#include "truck/cargo_items.h"
#include "truck/register_vehicle.h"
#include "truck/truck_controller.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vt {

using nlohmann::json;

// Every contact its object hears, as "<self> enter|exit|hit <other>".
class ContactRecorder : public rh::Component {
  public:
    // Shared by every recorder and cleared in SetUp but not in load(), so a test that loads
    // several scenes collects the events of all of them.
    static inline std::vector<std::string> events;
    void onTriggerEnter(rh::GameObject& o) override { add("enter", o); }
    void onTriggerExit(rh::GameObject& o) override { add("exit", o); }
    void onCollisionEnter(rh::GameObject& o) override { add("hit", o); }
    static void bind(rh::TypeBuilder<ContactRecorder>&) {}
    // Counts whole-string matches, so the text must name both objects and the verb, as in "Truck
    // hit Wall".
    static int count(const std::string& e) {
        return int(std::count(events.begin(), events.end(), e));
    }

  private:
    void add(const char* what, rh::GameObject& o) {
        events.push_back(gameObject().name() + " " + what + " " + o.name());
    }
};

// Like the level's fall detector: a "Failed" body touching it or entering it
// writes its name to the log.
class FallDetector : public rh::Component {
  public:
    static inline int caught = 0;
    void onTriggerEnter(rh::GameObject& o) override { check(o); }
    void onCollisionEnter(rh::GameObject& o) override { check(o); }
    static void bind(rh::TypeBuilder<FallDetector>&) {}

  private:
    // Both kinds of contact end here, so an item that touches several times is counted and logged
    // each time.
    void check(rh::GameObject& o) {
        if (o.tag() != "Failed")
            return;
        ++caught;
        rh::logLine(o.name());
    }
};

// Like a rock trip: the park sensor entering switches `target` on.
class SwitchOnEnter : public rh::Component {
  public:
    rh::ObjRef target;
    // Nothing happens when the target is unset, and leaving the trigger does not switch it off
    // again.
    void onTriggerEnter(rh::GameObject& o) override {
        if (o.tag() == "Parkk" && target.get())
            target->setActive(true);
    }
    static void bind(rh::TypeBuilder<SwitchOnEnter>& b) {
        b.field("target", &SwitchOnEnter::target);
    }
};

// The level's pedal effects, recorded in call order.
class Effects : public rh::Component {
  public:
    static inline std::vector<std::string> calls;
    void SmokeTrue() { calls.push_back("SmokeTrue"); }
    void SmokeFalse() { calls.push_back("SmokeFalse"); }
    void Button() { calls.push_back("Button"); }
    void Button1() { calls.push_back("Button1"); }
    static void bind(rh::TypeBuilder<Effects>& b) {
        b.op("SmokeTrue", &Effects::SmokeTrue)
            .op("SmokeFalse", &Effects::SmokeFalse)
            .op("Button", &Effects::Button)
            .op("Button1", &Effects::Button1);
    }
};

inline json vec(float x, float y, float z) {
    return json::array({x, y, z});
}

// The box is 1 m thick and centred at y = -0.5, so its top lies at y = 0. It spans x from -100 to
// 100 and z from -100 to 300, which leaves most of its length ahead of a truck driving along +Z.
inline json flatGround() {
    return {{"name", "Ground"},
            {"position", vec(0, -0.5f, 100)},
            {"components", {{{"type", "Collider"}, {"shape", "box"}, {"size", vec(200, 1, 400)}}}}};
}

// The truck object with its bodies, park sensor and any extra children.
inline json truck(json extraChildren = json::array(), int body = 1, glm::vec3 at = {0, 0, 0}) {
    json children = json::array();
    // Only the body with the given number starts active; a number outside 1 to 3 would leave all
    // of them off.
    for (int i = 1; i <= 3; ++i)
        children.push_back({{"name", "Truck" + std::to_string(i)}, {"active", i == body}});
    // The order of the children matters to tests that index them: bodies at 0 to 2, the sensor at
    // 3, extra children from 4 on.
    children.push_back({{"name", "ParkSensor"}, {"tag", "Parkk"}});
    for (auto& c : extraChildren)
        children.push_back(c);
    // The controller must stay the first component, since a test replaces it by index. Its body
    // paths start at the scene root, so the truck has to be a top-level object.
    return {{"name", "Truck"},
            {"tag", "Player"},
            {"position", vec(at.x, at.y, at.z)},
            {"components",
             {{{"type", "TruckController"},
               {"Truck1", "Truck/Truck1"},
               {"Truck2", "Truck/Truck2"},
               {"Truck3", "Truck/Truck3"}},
              {{"type", "ContactRecorder"}}}},
            {"children", children}};
}

// A cargo group on the bed, its items tagged "Failed".
inline json cargoGroup(rh::physics::CargoKind kind, bool active = true, int count = 0) {
    // The position is in the truck's own frame, so the group belongs among the extra children of
    // truck(), not at the top level of a scene.
    const glm::vec3 c = rh::kBedFloorCentre;
    return {{"name", "Load"},
            {"active", active},
            {"position", vec(c.x, c.y, c.z)},
            {"children", rh::cargoItemsJson({.kind = kind, .count = count, .tag = "Failed"})}};
}

inline json box(const std::string& name, glm::vec3 at, glm::vec3 size, bool trigger,
                json extra = json::array()) {
    // The outer braces make an array holding one object, so further components can be appended to
    // it.
    json comps = {{{"type", "Collider"},
                   {"shape", "box"},
                   {"size", vec(size.x, size.y, size.z)},
                   {"isTrigger", trigger}}};
    for (auto& c : extra)
        comps.push_back(c);
    return {{"name", name}, {"position", vec(at.x, at.y, at.z)}, {"components", comps}};
}

inline json scene(json objects) {
    return {{"objects", objects}};
}

// A temporary assets folder for heightfields.
inline std::string assetsDir() {
    // Runs once per process, on the first call. The process id in the name keeps test programs
    // running at the same time out of each other's files.
    static const std::string dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("rh_vehicle_tests_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d.string();
    }();
    return dir;
}

// Writes `name` under the assets folder: a res x res grid over `size` metres
// from the origin, heights h(x, z) in 0..scale metres.
inline void writeHeightfield(const std::string& name, int res, float size, float scale,
                             const std::function<float(float, float)>& h) {
    std::ofstream out(assetsDir() + "/" + name, std::ios::binary);
    // There is one cell fewer than there are samples: 257 samples over 512 m lie 2 m apart, and
    // the last one falls exactly on the far edge.
    const float cell = size / float(res - 1);
    for (int i = 0; i < res; ++i)
        for (int j = 0; j < res; ++j) {
            // Rows run along z and columns along x. Heights outside 0 to scale are clamped, since
            // they would not fit in the 16 bits below.
            const float v = std::clamp(h(float(j) * cell, float(i) * cell) / scale, 0.0f, 1.0f);
            const auto u = uint16_t(std::lround(v * 65535.0f));
            // Low byte first, whatever the machine's own order. A height of 5 at scale 10 gives
            // 0.5, rounds to 32768 and is written as 00 80.
            out.put(char(u & 0xff)).put(char(u >> 8));
        }
}

inline json terrain(const std::string& file, int res, float size, float scale, glm::vec3 origin,
                    json extra = json::array()) {
    // The resolution, size and height scale must be those given to writeHeightfield, because the
    // file holds bare samples without a header.
    json comps = {{{"type", "Terrain"},
                   {"heightfield", file},
                   {"resolution", res},
                   {"size", size},
                   {"heightScale", scale}}};
    for (auto& c : extra)
        comps.push_back(c);
    return {
        {"name", "Ground"}, {"position", vec(origin.x, origin.y, origin.z)}, {"components", comps}};
}

// Base of the driving tests. SetUp fills the registry and clears shared state, load() then builds
// an engine around a scene, and the helpers below work on that engine, so none of them may be
// called before load().
class Fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        rh::registerPlatformTypes(registry);
        rh::registerVehicleTypes(registry);
        // These match the tags that truck() gives to the truck and its park sensor.
        registry.roles().truckTag = "Player";
        registry.roles().parkSensorTag = "Parkk";
        registry.add<ContactRecorder>("ContactRecorder");
        registry.add<FallDetector>("FallDetector");
        registry.add<SwitchOnEnter>("SwitchOnEnter");
        registry.add<Effects>("Effects");
        // Drive commands, the input mode, the log and the recorders' static members outlive a
        // test, so each one starts by resetting them.
        rh::clearDriveCommands();
        rh::setMobileInputMode(0);
        rh::log().clear();
        ContactRecorder::events.clear();
        FallDetector::caught = 0;
        Effects::calls.clear();
    }
    void TearDown() override {
        engine.reset();
        rh::clearDriveCommands();
        rh::setMobileInputMode(0);
    }

    // A fresh engine with physics and UI input, running `s`.
    void load(const json& s) {
        // The old engine goes before the new one is made; assigning alone would have both alive
        // for a moment. References to objects of the earlier scene are invalid from here on.
        engine.reset();
        engine = std::make_unique<rh::Engine>(registry,
                                              rh::EngineDesc{.assetsDir = assetsDir(), .seed = 1});
        // Physics and input are installed before the scene is loaded, and the pointer is refreshed
        // because the previous bridge belonged to the old engine.
        physics = &rh::installPhysics(*engine);
        rh::installUiInput(*engine);
        std::string error;
        // A failed assertion returns from load() only; the calling test goes on.
        ASSERT_TRUE(engine->loadSceneJson(s.dump(), "test.json", &error)) << error;
    }

    rh::GameObject& object(const std::string& path) {
        rh::GameObject* o = engine->findPath(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
    rh::GameObject& truckObject() { return object("Truck"); }
    // Returns a copy, so a state kept in a variable does not change as the truck drives on.
    rh::physics::VehicleState state() {
        return truckObject().getComponent<rh::TruckController>()->state();
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine->frame(1.0 / 60);
    }
    // The command stays in force after the call returns, until another replaces it.
    void drive(float throttle, float brake, float steer, double seconds, bool handbrake = false) {
        rh::setDriveCommand(rh::DriveSource::Program, {throttle, brake, steer, handbrake});
        engine->advance(seconds);
    }
    // Holds about `kmh` with gentle pedals for `seconds`, calling `each` every frame.
    void cruise(float kmh, float steer, double seconds, const std::function<void()>& each = {}) {
        const int frames = int(std::lround(seconds * 60.0));
        for (int i = 0; i < frames; ++i) {
            // At most one pedal is pressed. With a target of 20, a speed of 15 gives throttle 0.4
            // and no brake, and a speed of 24 gives brake 0.2 and no throttle.
            const float error = kmh - state().speedKmh;
            rh::setDriveCommand(rh::DriveSource::Program,
                                {std::clamp(error * 0.08f, 0.0f, 0.6f),
                                 std::clamp(-error * 0.05f, 0.0f, 0.3f), steer});
            engine->frame(1.0 / 60.0);
            // The default is an empty function, which tests false and must not be called.
            if (each)
                each();
        }
    }
    static float heading(const rh::GameObject& o) {
        const glm::vec3 f = o.forward();
        // Zero along +Z and growing towards +X, so a right turn is positive: facing +X gives about
        // 1.57. It jumps from pi to -pi when facing -Z.
        return std::atan2(f.x, f.z);
    }

    // Declared before the engine, so it is destroyed after the engine that was built on it.
    rh::Registry registry;
    std::unique_ptr<rh::Engine> engine;
    rh::PhysicsBridge* physics = nullptr;
};

} // namespace vt
