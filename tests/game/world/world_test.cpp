/*
 * Checks the world behaviours one at a time: trigger objects, the gate and its barrier, the
 * walking soldier and three moving cameras. Each test loads a small JSON scene written in the
 * code, feeds it contacts through hit() or touches through the engine's input, and reads the
 * result from static flags, the log or the components. Contacts go straight to the engine, so the
 * scenes need no colliders. The static flags and the time scale live outside the scene, so tests
 * set or reset them by hand around a load.
 */
#include "tests/support/game_test.h"

#include "engine/builtins.h"
#include "game/world/cameras.h"
#include "game/world/gate.h"

#include <cmath>
#include <functional>

namespace {

class WorldTest : public rhtest::GameTest {
  protected:
    WorldTest() : GameTest("world.json") {}

    // An event from a body tagged `tag`, as the physics step delivers it.
    void hit(const std::string& self, rh::ContactKind kind, const std::string& tag,
             const std::string& name = "Body") {
        // A body of that name already in the scene is used again, so two hits with one name come
        // from one object, as when a sensor enters twice.
        rh::GameObject* body = engine.findPath(name);
        if (!body)
            body = engine.createObject(name);
        body->setTag(tag);
        engine.deliverContact({kind, at(self).ref(), body->ref()});
    }
};

// Rock starts inactive and the barrier's clip is not playing, so a change in either is a reaction.
// The text has to begin with exactly {"objects": [ because the gate test skips those 13 characters
// to put a truck in front.
const char* kTriggers = R"({"objects": [
  {"name": "Park", "components": [{"type": "ParkPoint"}]},
  {"name": "Water", "components": [{"type": "FallWaterFail"}]},
  {"name": "Fall", "components": [{"type": "Object_Fall_Fail"}]},
  {"name": "Trip", "components": [{"type": "Rock_Fall", "Rock": "Rock"}]},
  {"name": "Rock", "active": false},
  {"name": "Hits", "components": [{"type": "Health"}]},
  {"name": "Gate", "components": [{"type": "BarrierUpDown", "BarrierObj": "Gate/Barrier"}],
   "children": [{"name": "Barrier", "components": [{"type": "Animation",
     "clips": {"DoorOpen": {"length": 1, "keys": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [0, 0, 80]}]}}}]}]}
]})";

// What each object reacts to: exact tags only, the rest ignored.
TEST_F(WorldTest, TriggersReactToTheirTagOnly) {
    using K = rh::ContactKind;
    // The reaction is a plain yes or no; which of the objects reacted is not told apart.
    struct Case {
        const char* self;
        K kind;
        const char* tag;
        bool reacts;
    } cases[] = {
        {"Park", K::TriggerEnter, "Parkk", true},     {"Park", K::TriggerEnter, "parkk", false},
        {"Park", K::TriggerEnter, "Player", false},   {"Water", K::TriggerEnter, "Parkk", true},
        {"Water", K::TriggerEnter, "PARKK", false},   {"Water", K::CollisionBegin, "Parkk", false},
        {"Fall", K::CollisionBegin, "Failed", true},  {"Fall", K::TriggerEnter, "Failed", true},
        {"Fall", K::CollisionBegin, "failed", false}, {"Fall", K::TriggerEnter, "Parkk", false},
        {"Trip", K::TriggerEnter, "Parkk", true},     {"Trip", K::TriggerEnter, "Rocc", false},
        {"Hits", K::CollisionBegin, "Rocc", true},    {"Hits", K::CollisionBegin, "rocc", false},
        {"Hits", K::TriggerEnter, "Rocc", false},     {"Gate", K::TriggerEnter, "Parkk", true},
        {"Gate", K::TriggerEnter, "Player", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.self) + " / " + c.tag);
        // A fresh scene for each case: a rock already active or a barrier already moving would
        // make the next case look like a reaction.
        load(kTriggers);
        rh::log().clear();
        hit(c.self, c.kind, c.tag, "Crate7");
        frames(1); // the gate opens one frame later
        // Gathers each sign a trigger can leave: the parking flag, the failure flag, the hit flag,
        // the rock switched on and the barrier in motion.
        bool reacted = ParkPointStatics::isCollided || GamePlay1Statics::isFailed ||
                       HealthStatics::hitttt || at("Rock").activeSelf() ||
                       at("Gate/Barrier").getComponent<rh::Animation>()->isPlaying();
        EXPECT_EQ(reacted, c.reacts);
        // The flags are static and would carry a reaction over into the next case.
        resetSharedStatics();
    }
}

TEST_F(WorldTest, LogLinesOfParkingAndFailures) {
    load(kTriggers);
    hit("Park", rh::ContactKind::TriggerEnter, "Parkk", "ParkSensor");
    hit("Water", rh::ContactKind::TriggerEnter, "Parkk", "ParkSensor");
    hit("Water", rh::ContactKind::TriggerEnter, "Parkk", "ParkSensor");
    hit("Fall", rh::ContactKind::CollisionBegin, "Failed", "Log2");
    // The list is compared whole and in order, so an extra line fails the test just as a missing
    // one does.
    EXPECT_EQ(rh::log().takeNew(),
              (std::vector<std::string>{"Parked", "ParkSensor", "ParkSensor", "Log2"}));
}

TEST_F(WorldTest, ParkingTargetFollowsTheSensorInAndOut) {
    ParkPointStatics::isCollided = true; // left over from the previous level
    // Together with the stale flag above, this imitates a level left while paused and parked; the
    // load has to clear the flag even so.
    engine.setTimeScale(0.01);
    load(kTriggers);
    EXPECT_FALSE(ParkPointStatics::isCollided);
    hit("Park", rh::ContactKind::TriggerEnter, "Parkk");
    EXPECT_TRUE(ParkPointStatics::isCollided);
    // Only the sensor's own exit may clear the flag; another body leaving the target keeps the
    // truck parked.
    hit("Park", rh::ContactKind::TriggerExit, "Player");
    EXPECT_TRUE(ParkPointStatics::isCollided);
    hit("Park", rh::ContactKind::TriggerExit, "Parkk");
    EXPECT_FALSE(ParkPointStatics::isCollided);
}

// Components that start with a level set the clock a paused level left slowed.
TEST_F(WorldTest, StartingWithTheLevelRestoresNormalSpeed) {
    for (const char* type :
         {"ParkPoint", "FallWaterFail", "Rock_Fall", "BarrierUpDown", "SoldierMove"}) {
        SCOPED_TRACE(type);
        // Slowed again on each pass, since the load before it has just set the scale back to 1.
        engine.setTimeScale(0.01);
        // The component stands alone with its references unset, so the clock has to be restored
        // even where a reference such as Soldier1 is missing.
        load(std::string(R"({"objects": [{"name": "O", "components": [{"type": ")") + type +
             R"("}]}]})");
        EXPECT_DOUBLE_EQ(engine.timeScale(), 1.0);
    }
}

TEST_F(WorldTest, GateOpensTheFrameAfterEachEntry) {
    // Adding 13 skips the opening {"objects": [ of kTriggers, so its objects follow the truck in
    // one list.
    load(R"({"objects": [{"name": "Truck", "tag": "Player"}, )" + std::string(kTriggers + 13));
    auto* anim = at("Gate/Barrier").getComponent<rh::Animation>();
    auto* gate = at("Gate").getComponent<BarrierUpDown>();
    // The scene gives the gate no Player, so it has to find the truck itself.
    EXPECT_EQ(gate->Player.get(), &at("Truck"));
    hit("Gate", rh::ContactKind::TriggerEnter, "Parkk");
    EXPECT_FALSE(anim->isPlaying());
    frames(1);
    EXPECT_EQ(anim->current(), "DoorOpen");
    // The clip lasts 1 s, so after 2 s it has run out, and the second entry below must start it
    // anew.
    engine.advance(2.0);
    EXPECT_FALSE(anim->isPlaying());
    hit("Gate", rh::ContactKind::TriggerEnter, "Parkk");
    frames(1);
    EXPECT_TRUE(anim->isPlaying());
}

TEST_F(WorldTest, MissingReferencesAreLoggedAndNothingHappens) {
    load(R"({"objects": [
      {"name": "Trip", "components": [{"type": "Rock_Fall"}]},
      {"name": "Gate", "components": [{"type": "BarrierUpDown", "BarrierObj": "Plain"}]},
      {"name": "Plain"},
      {"name": "Soldier", "components": [{"type": "SoldierMove"}]}]})");
    hit("Trip", rh::ContactKind::TriggerEnter, "Parkk");
    hit("Gate", rh::ContactKind::TriggerEnter, "Parkk");
    // The gate acts a frame after its contact, so its message is not there before this.
    frames(1);
    EXPECT_TRUE(rh::log().contains("Trip (Rock_Fall): Rock is not set"));
    EXPECT_TRUE(rh::log().contains("Soldier (SoldierMove): Soldier1 is not set"));
    // BarrierObj itself is set here, but Plain has no Animation, so the message names the clip and
    // not the object.
    EXPECT_TRUE(
        rh::log().contains("Gate (BarrierUpDown): BarrierObj clip \"DoorOpen\" is not set"));
    EXPECT_EQ(at("Gate").getComponent<BarrierUpDown>()->Player.get(), nullptr);
}

TEST_F(WorldTest, SoldierWalksFromTheStart) {
    load(R"({"objects": [{"name": "S", "components": [{"type": "SoldierMove", "Soldier1": "S"},
      {"type": "Animation", "clips": {"Walk": {"length": 2, "loop": true,
        "keys": [{"t": 0, "position": [0, 0, 0]}, {"t": 2, "position": [0, 0, 4]}]}}}]}]})");
    // No frame has run yet: the walk begins during the load.
    EXPECT_EQ(at("S").getComponent<rh::Animation>()->current(), "Walk");
}

// The camera starts 10 behind the truck and 3 above it. Its field of view of 70 lies outside the
// 50 to 60 of a drag, which shows whether the clamp is applied.
const char* kOrbit = R"({"objects": [
  {"name": "Truck", "tag": "Player", "position": [10, 0, 0]},
  {"name": "Cam", "position": [10, 3, -10], "components": [{"type": "Camera", "fieldOfView": 70}, {"type": "CamRoate"}]}
]})";

class OrbitTest : public WorldTest {
  protected:
    CamRoate& orbit() { return *at("Cam").getComponent<CamRoate>(); }
    // Reads the turn rate, in degrees per frame, through the registry as text and parses it back,
    // so it is as precise as the printed number.
    float turn() { return std::stof(registry.type("CamRoate")->field("x")->format(&orbit())); }
    float fov() { return at("Cam").getComponent<rh::Camera>()->fieldOfView; }
    // Angle of the camera about the truck, seen from above, clockwise from -Z.
    float bearing() {
        // A camera at -Z gives atan2(0, 10) = 0, one at -X gives atan2(10, 0) = 90. The result
        // jumps at 180 degrees, so differences go through std::remainder.
        glm::vec3 d = at("Cam").position() - at("Truck").position();
        return glm::degrees(std::atan2(-d.x, -d.z));
    }
};

TEST_F(OrbitTest, IdleTurnEasesTowardAQuarterDegreePerFrame) {
    load(kOrbit);
    frames(1);
    float dt = 1.0f / 60;
    // Each frame covers 3 * dt = 1/20 of the way to the target: from 0 toward 0.25 that is 0.0125
    // after one frame.
    EXPECT_NEAR(turn(), 0.25f * 3 * dt, 1e-5);
    EXPECT_NEAR(fov(), 70 + (60 - 70) * dt, 1e-4); // no clamp without a drag
    // What is left of the gap shrinks by 0.95 a frame, so after 600 frames nothing measurable
    // remains.
    frames(600);
    EXPECT_NEAR(turn(), 0.25f, 1e-3);
    float before = bearing();
    frames(1);
    EXPECT_NEAR(std::remainder(bearing() - before, 360.0f), 0.25f, 1e-3);
    // Measured from the point over the truck at the camera's height: the orbit must not drift
    // inward or outward.
    EXPECT_NEAR(glm::length(at("Cam").position() - glm::vec3(10, 3, 0)), 10.0f, 1e-3);
}

// One finger: a drag sets the rate (clamped to 2 px) and zooms within 50..60;
// a resting finger changes nothing; two fingers count as none.
TEST_F(OrbitTest, OneFingerDragSetsTheTurn) {
    load(kOrbit);
    float dt = 1.0f / 60;
    rh::Input& in = engine.input();
    in.touchBegin(0, {100, 100});
    frames(1);
    // The frame in which the finger lands has no movement to read yet, and the idle turn and zoom
    // are already suspended.
    EXPECT_FLOAT_EQ(turn(), 0.0f);
    EXPECT_FLOAT_EQ(fov(), 70.0f);

    in.touchMove(0, {150, 100}); // 50 px right counts as 2
    frames(1);
    // The clamped 2 px ask for 10 degrees per frame, and a twentieth of the way there from 0 is
    // 0.5.
    EXPECT_NEAR(turn(), 10.0f * 3 * dt, 1e-5);
    EXPECT_NEAR(fov(), 60 + (50 - 60) * dt, 1e-4); // clamped into 50..60, then eased
    float rate = turn(), zoom = fov();

    frames(3); // resting
    EXPECT_FLOAT_EQ(turn(), rate);
    EXPECT_FLOAT_EQ(fov(), zoom);

    in.touchMove(0, {100, 100}); // dragged left
    frames(1);
    // The 50 px left count as -2 and ask for -10: from 0.5 the rate goes to 0.5 - 10.5 / 20 =
    // -0.025.
    EXPECT_NEAR(turn(), rate + (-10.0f - rate) * 3 * dt, 1e-5);

    in.touchBegin(1, {600, 300});
    in.touchMove(0, {150, 100});
    float r2 = turn();
    frames(1);
    // With a second finger down the first one's drag is ignored, and the rate eases toward the
    // idle 0.25 again.
    EXPECT_NEAR(turn(), r2 + (0.25f - r2) * 3 * dt, 1e-5);
}

TEST_F(OrbitTest, DragRightTurnsClockwise) {
    load(kOrbit);
    rh::Input& in = engine.input();
    in.touchBegin(0, {100, 100});
    frames(1);
    float x = 100;
    // The finger has to move in each frame, since a resting one only holds the rate. After 120
    // frames the rate is about 9.98 of the 10 it approaches.
    for (int i = 0; i < 120; ++i) {
        in.touchMove(0, {x += 20, 100});
        frames(1);
    }
    EXPECT_GT(turn(), 9.0f);
    float before = bearing();
    in.touchMove(0, {x += 20, 100});
    frames(1);
    float moved = std::remainder(bearing() - before, 360.0f);
    EXPECT_GT(moved, 9.0f); // clockwise seen from above
    EXPECT_LE(moved, 10.0f);
    EXPECT_GE(fov(), 50.0f);
}

TEST_F(OrbitTest, WithoutAPlayerItStaysButStillZooms) {
    load(R"({"objects": [{"name": "Cam", "position": [0, 3, -10],
      "components": [{"type": "Camera", "fieldOfView": 40}, {"type": "CamRoate"}]}]})");
    frames(10);
    EXPECT_EQ(at("Cam").position(), glm::vec3(0, 3, -10));
    // Without a drag there is no clamp to 50, so the view widens gradually from 40 toward 60, to
    // about 43 after ten frames.
    EXPECT_GT(fov(), 40.0f);
    EXPECT_TRUE(rh::log().contains("Cam (CamRoate): vehicleRoot is not set"));
}

TEST_F(WorldTest, ShowroomCameraGlidesToTheShownTruck) {
    const std::string scene = R"({"objects": [
      {"name": "V1", "position": [10, 0, 0]}, {"name": "V2", "position": [0, 0, 10]},
      {"name": "Cam", "components": [{"type": "CameraMove", "target": ["V1", "V2"], "Speed": 0.5}]}]})";
    struct Case {
        int counter;
        // At Speed 0.5 four steps cover 2 units. The counter counts trucks from 1, so 0 and the
        // values past the two targets leave the camera where it is.
        glm::vec3 after; // after four physics steps
    } cases[] = {{0, {0, 0, 0}}, {1, {2, 0, 0}}, {2, {0, 0, 2}}, {3, {0, 0, 0}}, {4, {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        load(scene);
        StoreStatics::counter = c.counter;
        frames(4);
        glm::vec3 p = at("Cam").position();
        EXPECT_NEAR(glm::length(p - c.after), 0.0f, 1e-4);
    }
    load(scene);
    StoreStatics::counter = 1;
    // The 10 units take 20 steps; the other 80 show that it neither overshoots nor trembles about
    // the target.
    frames(100);
    EXPECT_EQ(at("Cam").position(), glm::vec3(10, 0, 0)); // stops exactly on it
}

TEST_F(WorldTest, TurntableTurnsFortyDegreesASecondAtAnyFrameRate) {
    const char* scene = R"({"objects": [
      {"name": "Centre", "position": [5, 0, 5]},
      {"name": "Cam", "position": [5, 2, -5], "components": [{"type": "CameraaaRotatee", "target": "Centre"}]}]})";
    // One second in 60 steps and in 20 steps must give the same angle, which a turn counted per
    // frame would not.
    for (double step : {1.0 / 60, 1.0 / 20}) {
        SCOPED_TRACE(step);
        load(scene);
        engine.advance(1.0, step);
        glm::vec3 d = at("Cam").position() - glm::vec3(5, 2, 5);
        float bearing = glm::degrees(std::atan2(-d.x, -d.z));
        EXPECT_NEAR(bearing, 40.0f, 0.05f);
        // It keeps facing the centre as it circles.
        glm::vec3 f = at("Cam").forward();
        // Both directions are flattened to the ground plane, so the camera's pitch does not
        // matter; a dot product of 1 means it looks straight at the centre.
        EXPECT_NEAR(glm::dot(glm::normalize(glm::vec3(-d.x, 0, -d.z)),
                             glm::normalize(glm::vec3(f.x, 0, f.z))),
                    1.0f, 1e-3);
    }
}

} // namespace
