// What the physics tells the scene's components, and what the scene's data
// makes physical: trigger pads, falling rocks, an animated gate, water,
// terrain; and the same run twice giving the same numbers.
#include "vehicle_fixture.h"

#include <cstring>

namespace vt {
namespace {

// Each test builds a small scene out of JSON objects, loads it, steps the engine for some seconds
// and then checks positions, physics bodies, log lines or contact events. The events are plain
// strings, "who verb other", that the ContactRecorder components gather in one shared list, so the
// tests match on text and on object names. Bodies exist only after load, and an object's place is
// read back from the scene after the steps have moved it.
class PhysicsEvents : public Fixture {};

// Takes the object by value, so the caller's JSON stays as it was and the recorder goes on a copy.
json recorded(json object) {
    object["components"].push_back({{"type", "ContactRecorder"}});
    return object;
}

// The pad is 4 cm thick and covers z 23.5 to 26.5. Going past z 35 proves the truck has driven
// right over it, so the exit must have come by then.
TEST_F(PhysicsEvents, ParkSensorEntersThenLeavesAThinPadOnTheRoad) {
    load(scene({flatGround(), truck(), recorded(box("Pad", {0, 0.02f, 25}, {4, 0.04f, 3}, true))}));
    engine->advance(0.5);
    cruise(15.0f, 0.0f, 12.0);
    ASSERT_GT(truckObject().position().z, 35.0f);
    std::vector<std::string> pad;
    // rfind at position 0 is a starts-with test, and the space after Pad keeps out names that
    // merely begin with those letters. The whole list is compared, so a second enter, or an event
    // from another part of the truck, fails the test too.
    for (const std::string& e : ContactRecorder::events)
        if (e.rfind("Pad ", 0) == 0)
            pad.push_back(e);
    EXPECT_EQ(pad, (std::vector<std::string>{"Pad enter ParkSensor", "Pad exit ParkSensor"}));
    EXPECT_EQ(object("Truck/ParkSensor").tag(), "Parkk");
}

// The truck is never driven here: the trip pad lies where it stands, so the first steps switch the
// rock on.
TEST_F(PhysicsEvents, ARockSwitchedOnByATripFallsAndHitsTheTruckOnce) {
    const json rockHull = json::array({vec(0.6f, 0, 0), vec(-0.6f, 0, 0), vec(0, 0.5f, 0),
                                       vec(0, -0.5f, 0), vec(0, 0, 0.6f), vec(0, 0, -0.6f),
                                       vec(0.4f, 0.3f, 0.4f), vec(-0.4f, -0.3f, -0.4f)});
    json rock = {{"name", "Rock"},
                 {"tag", "Rocc"},
                 {"active", false},
                 {"position", vec(0, 9, 2.5f)},
                 {"components",
                  {{{"type", "Collider"}, {"shape", "hull"}, {"points", rockHull}},
                   {{"type", "Rigidbody"}, {"mass", 400}},
                   {{"type", "ContactRecorder"}}}}};
    json trip = box("Trip", {0, 0.5f, 0}, {6, 1, 3}, true,
                    {{{"type", "SwitchOnEnter"}, {"target", "Rock"}}});
    load(scene({flatGround(), truck(), rock, trip}));
    // Must be checked before the engine advances, as the trip switches the rock on soon after. An
    // inactive object already has a body, but a disabled one.
    EXPECT_FALSE(physics->world().isEnabled(physics->bodyOf(object("Rock"))));
    engine->advance(3.0);
    EXPECT_LT(object("Rock").position().y, 6.0f); // fell, and came to rest on or beside the truck
    // Both sides are told of the hit, and once each, although the rock may go on touching the
    // truck for many steps.
    EXPECT_EQ(ContactRecorder::count("Truck hit Rock"), 1);
    EXPECT_EQ(ContactRecorder::count("Rock hit Truck"), 1);
}

TEST_F(PhysicsEvents, TheGateBlocksUntilItsDoorOpenClipHasLiftedIt) {
    // The clip lifts the barrier's centre from 1.7 to 7 in 1.5 s. The bar is 0.8 high, so its
    // underside goes from 1.3 to 6.6, clear of the cab.
    json clips = {{"DoorOpen",
                   {{"length", 1.5},
                    {"keys",
                     {{{"t", 0}, {"position", vec(0, 1.7f, 20)}},
                      {{"t", 1.5}, {"position", vec(0, 7, 20)}}}}}}};
    json barrier = box(
        "Barrier", {0, 1.7f, 20}, {8, 0.8f, 0.3f}, false,
        {{{"type", "Rigidbody"}, {"kinematic", true}}, {{"type", "Animation"}, {"clips", clips}}});
    load(scene({flatGround(), truck(), barrier}));
    engine->advance(0.5);
    cruise(12.0f, 0.0f, 8.0);
    const float blockedAt = truckObject().position().z;
    EXPECT_LT(blockedAt, 20.0f - 2.0f); // the cab's front is ahead of the truck's origin
    // The lower bound shows that the truck drove up to the gate and did not just stand still.
    EXPECT_GT(blockedAt, 10.0f);
    // At least one, since a truck that keeps driving at the gate may bounce off and hit it again.
    EXPECT_GE(ContactRecorder::count("Truck hit Barrier"), 1);

    ASSERT_TRUE(object("Barrier").getComponent<rh::Animation>()->Play("DoorOpen"));
    cruise(12.0f, 0.0f, 8.0);
    EXPECT_GT(truckObject().position().z, 30.0f);
}

TEST_F(PhysicsEvents, WaterTellsItsVolumeOfTheParkSensorAndDragsTheTruck) {
    json water = {
        {"name", "Water"},
        {"position", vec(0, 0.3f, 45)},
        {"components", {{{"type", "Water"}, {"size", {30, 20}}}, {{"type", "ContactRecorder"}}}}};
    load(scene({flatGround(), truck(), water}));
    engine->advance(0.5);
    // Minus one means not in the water yet: it keeps the loop going, for at most 1200 frames or 20
    // s, and fails the assertion below if the truck never gets there.
    float entry = -1.0f;
    // Zero seconds sets the pedal without running on, so the loop can step single frames and catch
    // the speed in the frame of entry.
    drive(0.6f, 0, 0, 0.0);
    for (int i = 0; i < 20 * 60 && entry < 0.0f; ++i) {
        engine->frame(1.0 / 60);
        if (ContactRecorder::count("Water enter ParkSensor"))
            entry = state().speedKmh;
    }
    ASSERT_GT(entry, 15.0f);
    drive(0.6f, 0, 0, 1.3); // the level's failure panel comes up this much later
    // The throttle is still at 0.6, so the loss of speed is the water's doing. A truck that
    // entered at 30 km/h must be below 15 after 1.3 s.
    EXPECT_LT(state().speedKmh, 0.5f * entry);
    EXPECT_EQ(ContactRecorder::count("Water enter ParkSensor"), 1);
}

TEST_F(PhysicsEvents, TerrainFromAHeightfieldCarriesTheTruckAtItsHeight) {
    writeHeightfield("slope.r16", 65, 128.0f, 20.0f,
                     [](float x, float z) { return 5.0f + 0.05f * x + 0.02f * z; });
    load(scene({terrain("slope.r16", 65, 128.0f, 20.0f, {-64, -3, -20}),
                truck(json::array(), 1, {0, 5, 10})}));
    engine->advance(2.0);
    const auto* t = object("Ground").getComponent<rh::Terrain>();
    const glm::vec3 p = truckObject().position();
    // The ground slopes and the truck may creep, so the height is looked up under the place where
    // it now stands.
    EXPECT_NEAR(p.y, t->heightAt(p.x, p.z), 0.1f);
    EXPECT_EQ(state().wheelsOnGround, 4);
}

TEST_F(PhysicsEvents, ObjectsSwitchedOffLeaveTheWorldAndComeBackWhereTheyNowAre) {
    json crate = {
        {"name", "Crate"},
        {"position", vec(10, 0.5f, 10)},
        {"components",
         {{{"type", "Collider"}, {"size", vec(1, 1, 1)}}, {{"type", "Rigidbody"}, {"mass", 50}}}}};
    load(scene({flatGround(), crate}));
    rh::GameObject& c = object("Crate");
    engine->advance(0.5);
    c.setActive(false);
    engine->advance(0.1);
    EXPECT_FALSE(physics->world().isEnabled(physics->bodyOf(c)));
    // Moved while out of the world. Had the body kept its old place, x would read 10 again;
    // instead the crate falls from 3 and rests at half its size, 0.5.
    c.setPosition({-10, 3, 10});
    c.setActive(true);
    engine->advance(2.0);
    EXPECT_NEAR(c.position().x, -10.0f, 0.01f);
    EXPECT_NEAR(c.position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsEvents, CollidersBelowARigidbodyMakeOneCompoundBody) {
    // A dumbbell: two spheres on children of a body with no collider of its own.
    json ball = {
        {"components", {{{"type", "Collider"}, {"shape", "sphere"}, {"size", vec(0.5f, 0, 0)}}}}};
    json left = ball, right = ball;
    left["name"] = "Left";
    left["position"] = vec(-1.5f, 0, 0);
    right["name"] = "Right";
    right["position"] = vec(1.5f, 0, 0);
    json bar = {{"name", "Bar"},
                {"position", vec(0, 3, 0)},
                {"components", {{{"type", "Rigidbody"}, {"mass", 20}}}},
                {"children", {left, right}}};
    load(scene({flatGround(), bar}));
    engine->advance(3.0);
    // Asking for a child's body gives the one its Rigidbody ancestor owns.
    EXPECT_EQ(physics->bodyOf(object("Bar/Left")), physics->bodyOf(object("Bar")));
    EXPECT_NEAR(object("Bar").position().y, 0.5f, 0.05f); // resting on both balls
    EXPECT_NEAR(object("Bar/Right").position().y, 0.5f, 0.05f);
    EXPECT_NEAR(object("Bar/Right").position().x, 1.5f, 0.05f); // children keep their place on it
}

TEST_F(PhysicsEvents, BadColliderDataIsReportedAndStaysOutOrFallsBack) {
    json loose = {{"name", "Loose"}, {"components", {{{"type", "Rigidbody"}}}}};
    json odd = box("Odd", {0, 5, 0}, {1, 1, 1}, false);
    // Relies on box() putting the Collider first among the components.
    odd["components"][0]["shape"] = "blob";
    json thin = box("Thin", {3, 5, 0}, {1, 1, 1}, false);
    thin["components"][0]["shape"] = "hull";
    load(scene({flatGround(), loose, odd, thin}));
    EXPECT_TRUE(rh::log().contains(
        "Loose (Rigidbody): no Collider on it or below it; it stays out of the physics"));
    EXPECT_TRUE(rh::log().contains("Odd (Collider): unknown shape 'blob'; using a box"));
    EXPECT_TRUE(rh::log().contains(
        "Thin (Collider): a hull needs at least 4 points [x, y, z]; using a box"));
    // No shape at all means no body, whereas an unknown shape still gets one from the fallback
    // box.
    EXPECT_FALSE(physics->bodyOf(object("Loose")).isSet());
    EXPECT_TRUE(physics->bodyOf(object("Odd")).isSet());
}

class Determinism : public Fixture {};

TEST_F(Determinism, TheSameLevelDrivenTheSameWayTwiceEndsBitIdentical) {
    writeHeightfield("hills.r16", 65, 256.0f, 12.0f, [](float x, float z) {
        return 6.0f + 1.5f * std::sin(x * 0.05f) * std::cos(z * 0.04f);
    });
    json rock = {{"name", "Rock"},
                 {"tag", "Rocc"},
                 {"active", false},
                 {"position", vec(0, 14, 35)},
                 {"components",
                  {{{"type", "Collider"}, {"shape", "sphere"}, {"size", vec(0.7f, 0, 0)}},
                   {{"type", "Rigidbody"}, {"mass", 300}}}}};
    json trip =
        box("Trip", {0, 6, 30}, {8, 6, 3}, true, {{{"type", "SwitchOnEnter"}, {"target", "Rock"}}});
    const json s = scene({terrain("hills.r16", 65, 256.0f, 12.0f, {-128, 0, -60}),
                          truck({cargoGroup(rh::physics::CargoKind::Crates, false)}, 2, {0, 7, 0}),
                          rock, trip});

    auto run = [&] {
        // Clears the pedals so that the second run cannot start with the 0.7 throttle and -0.8
        // steering that end the script.
        rh::clearDriveCommands();
        load(s);
        std::vector<float> out;
        engine->advance(0.5);
        object("Truck/Load").setActive(true);
        // Throttle, brake, steering and seconds, 12 s in all.
        const float script[][4] = {
            {0.8f, 0, 0, 4}, {0.5f, 0, 0.6f, 3}, {0, 1, -0.3f, 2}, {0.7f, 0, -0.8f, 3}};
        for (const auto& step : script)
            drive(step[0], step[1], step[2], step[3]);
        // Seven floats an object, in the engine's own order, so a changed order counts as a
        // difference as well.
        for (rh::GameObject* o : engine->objects()) {
            const glm::vec3 p = o->position();
            const glm::quat q = o->rotation();
            out.insert(out.end(), {p.x, p.y, p.z, q.w, q.x, q.y, q.z});
        }
        return out;
    };
    const std::vector<float> a = run();
    const std::vector<float> b = run();
    // The sizes must match first, because memcmp reads as many bytes from b as a holds.
    ASSERT_EQ(a.size(), b.size());
    // Compares bits, not values: even 0.0 against -0.0 would fail, with no tolerance for rounding.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    // Two runs that never moved would agree as well, so the truck must have got somewhere.
    EXPECT_GT(truckObject().position().z, 20.0f);
}

} // namespace
} // namespace vt
