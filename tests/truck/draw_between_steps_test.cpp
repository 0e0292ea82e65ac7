// Drawing between physics steps: moving bodies and what hangs from them are
// drawn between their last two step poses, objects placed since the step draw
// where they are, and game code keeps seeing the latest step.
#include "vehicle_fixture.h"

#include "truck/chase_camera.h"

namespace vt {
namespace {

constexpr double kStep = 1.0 / 60.0;
const glm::vec3 kCrateSpeed{6.0f, 0.0f, -3.0f};
const glm::vec3 kLabelOffset{0.0f, 1.0f, 0.5f}; // in the crate's frame

json body(const std::string& name, glm::vec3 at, const std::string& shape, bool active = true,
          json children = json::array()) {
    return {{"name", name},
            {"active", active},
            {"position", vec(at.x, at.y, at.z)},
            {"components",
             {{{"type", "Rigidbody"}, {"linearDamping", 0}, {"angularDamping", 0}},
              {{"type", "Collider"}, {"shape", shape}, {"size", vec(1, 1, 1)}}}},
            {"children", children}};
}

class DrawBetweenSteps : public Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        build();
    }
    // A crate in the air with a label on it, a rock, and things no physics moves.
    void build() {
        json label = {{"name", "Label"},
                      {"position", vec(kLabelOffset.x, kLabelOffset.y, kLabelOffset.z)},
                      {"euler", vec(0, 30, 0)}};
        json plate = {{"name", "Plate"},
                      {"position", vec(0, 1, 0)},
                      {"euler", vec(10, 0, 5)},
                      {"scale", vec(2, 0.5f, 1)}};
        json sign = {{"name", "Sign"},
                     {"position", vec(-6, 2, 8)},
                     {"euler", vec(0, 40, 0)},
                     {"scale", vec(1.5f, 1.5f, 1.5f)},
                     {"children", {plate}}};
        json lift = box("Lift", {8, 1, 30}, {2, 0.2f, 2}, false,
                        {{{"type", "Rigidbody"}, {"kinematic", true}}});
        load(scene({flatGround(), body("Crate", {20, 30, 0}, "box", true, {label}),
                    body("Rock", {-20, 30, 0}, "sphere"), sign,
                    box("Wall", {10, 1, 20}, {1, 2, 4}, false), lift}));
    }
    rh::GameObject& crate() { return object("Crate"); }
    // Sets the crate going at kCrateSpeed, turning, with no gravity: a steady motion.
    void launch() {
        physics->world().setGravity({0, 0, 0});
        const auto b = physics->bodyOf(crate());
        physics->world().setLinearVelocity(b, kCrateSpeed);
        physics->world().setAngularVelocity(b, {0, 2, 0});
        frames(2);
    }
    static void expectSame(const rh::DrawPose& d, const rh::GameObject& o) {
        EXPECT_TRUE(d.matrix == o.worldMatrix()) << o.name();
        EXPECT_EQ(d.position, o.position()) << o.name();
        EXPECT_EQ(d.rotation, o.rotation()) << o.name();
    }
};

TEST_F(DrawBetweenSteps, AMovingBodyAndItsChildDrawBetweenTheLastTwoSteps) {
    for (const double alpha : {0.0, 0.25, 0.5, 0.9}) {
        SCOPED_TRACE(alpha);
        build();
        launch();
        const glm::vec3 p0 = crate().position();
        const glm::quat q0 = crate().rotation();
        engine->frame((1.0 + alpha) * kStep); // one step, and `alpha` of the next
        ASSERT_NEAR(engine->fixedAlpha(), alpha, 1e-6);
        const glm::vec3 p1 = crate().position();
        const glm::quat q1 = crate().rotation();
        ASSERT_LT(glm::length(p1 - p0 - kCrateSpeed * float(kStep)), 1e-3f);

        // Game code sees the latest step, exactly where the body is.
        EXPECT_EQ(p1, physics->world().position(physics->bodyOf(crate())));
        const rh::GameObject& label = object("Crate/Label");
        EXPECT_LT(glm::length(label.position() - (p1 + q1 * kLabelOffset)), 1e-4f);

        const rh::DrawPose d = rh::drawnPose(crate());
        EXPECT_LT(glm::length(d.position - glm::mix(p0, p1, float(alpha))), 1e-4f);
        EXPECT_GT(std::fabs(glm::dot(d.rotation, glm::slerp(q0, q1, float(alpha)))), 0.99999f);
        EXPECT_LT(glm::length(glm::vec3(d.matrix[3]) - d.position), 1e-4f);

        // The label rides on the crate as drawn.
        const rh::DrawPose l = rh::drawnPose(label);
        EXPECT_LT(glm::length(l.position - (d.position + d.rotation * kLabelOffset)), 1e-4f);
        EXPECT_GT(std::fabs(glm::dot(l.rotation, d.rotation * label.local().rotation)), 0.99999f);
    }
}

TEST_F(DrawBetweenSteps, BodiesPlacedSinceTheStepDrawWhereTheyAreAtOnce) {
    frames(6); // crate and rock falling
    rh::GameObject& rock = object("Rock");
    rock.setActive(false);
    engine->frame(1.5 * kStep); // a step with the rock out of the world

    // Moved from code, switched back on: both between steps.
    const glm::vec3 away(-40, 10, 5);
    crate().setPosition(away);
    rock.setActive(true);
    expectSame(rh::drawnPose(crate()), crate());
    expectSame(rh::drawnPose(object("Crate/Label")), object("Crate/Label"));
    expectSame(rh::drawnPose(rock), rock);

    // The next steps start from there: no sweep across the old path.
    const glm::vec3 rockAt = rock.position();
    engine->frame(kStep);
    EXPECT_LT(glm::length(rh::drawnPose(crate()).position - away), 0.05f);
    EXPECT_LT(glm::length(rh::drawnPose(rock).position - rockAt), 0.05f);
}

TEST_F(DrawBetweenSteps, WhatPhysicsDoesNotMoveDrawsAsItStands) {
    launch();
    object("Lift").setPosition({8, 1.5f, 30}); // kinematic bodies follow their transform
    engine->frame(1.5 * kStep);
    for (const char* path : {"Sign", "Sign/Plate", "Wall", "Lift", "Ground"}) {
        rh::GameObject& o = object(path);
        expectSame(rh::drawnPose(o), o);
        expectSame(physics->poseForDrawing(o, 0.5), o);
    }
}

// Bodies under turned, scaled and offset groups, the groups interleaved in
// the write order: each object's local pose is what setPosition/setRotation
// make of its body's pose under its own parent, also after a group moved.
TEST_F(DrawBetweenSteps, BodiesUnderGroupsAreWrittenBackUnderTheirOwnParent) {
    const auto group = [](const std::string& name, glm::vec3 at, glm::vec3 euler, glm::vec3 scale,
                          json children) {
        return json{{"name", name},
                    {"position", vec(at.x, at.y, at.z)},
                    {"euler", vec(euler.x, euler.y, euler.z)},
                    {"scale", vec(scale.x, scale.y, scale.z)},
                    {"children", children}};
    };
    load(scene({flatGround(),
                group("Left", {-5, 4, 3}, {5, 35, -10}, {1.5f, 0.8f, 1.2f},
                      {body("A", {0, 2, 0}, "box"), body("C", {3, 1, 1}, "sphere")}),
                group("Right", {6, 2, -4}, {0, -70, 15}, {0.7f, 1.0f, 2.0f},
                      {body("B", {1, 3, -1}, "box")})}));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        frames(3);
        for (const char* path : {"Left/A", "Left/C", "Right/B"}) {
            const rh::GameObject& o = object(path);
            const rh::GameObject& parent = *o.parent();
            const auto b = physics->bodyOf(o);
            const glm::vec3 p = physics->world().position(b);
            const glm::quat q = physics->world().rotation(b);
            EXPECT_EQ(o.local().position,
                      glm::vec3(glm::inverse(parent.worldMatrix()) * glm::vec4(p, 1.0f)))
                << path;
            EXPECT_EQ(o.local().rotation, glm::inverse(parent.rotation()) * q) << path;
            EXPECT_LT(glm::length(o.position() - p), 1e-4f) << path;
        }
        object("Right").setPosition({6, 5, -2}); // the group moves, its body goes with it
    }
}

class DrawnTruck : public Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        build();
    }
    void build() {
        json camera = {{"name", "DriveCamera"},
                       {"components", {{{"type", "Camera"}}, {{"type", "ChaseCamera"}}}}};
        load(scene({flatGround(), truck(), camera}));
        engine->advance(1.0);
    }
    // Holds about `kmh` for `seconds` in frames of `frame` seconds.
    void hold(float kmh, double seconds, double frame, const std::function<void()>& each = {}) {
        for (double t = 0; t < seconds; t += frame) {
            const float error = kmh - state().speedKmh;
            rh::setDriveCommand(
                rh::DriveSource::Program,
                {std::clamp(error * 0.08f, 0.0f, 0.6f), std::clamp(-error * 0.05f, 0.0f, 0.3f), 0});
            engine->frame(frame);
            if (each)
                each();
        }
    }
};

// On a 144 Hz screen two frames in three have no physics step, on a 40 Hz one
// a frame has one step or two: drawn, the truck still moves by its speed
// every frame, and the chase camera glides at an even pace looking right at it.
TEST_F(DrawnTruck, GlidesAtAnyDisplayRateWithTheCameraOnIt) {
    for (const double rate : {144.0, 40.0}) {
        SCOPED_TRACE(rate);
        build();
        hold(30.0f, 6.0, kStep);
        const rh::GameObject& cam = object("DriveCamera");
        glm::vec3 last = rh::drawnPose(truckObject()).position, lastCam = cam.position();
        glm::vec2 camStep(NAN);
        float worstRatio = 1.0f, worstCam = 0.0f, worstAim = 1.0f;
        hold(30.0f, 1.0, 1.0 / rate, [&] {
            const glm::vec3 at = rh::drawnPose(truckObject()).position;
            const glm::vec2 moved(at.x - last.x, at.z - last.z);
            last = at;
            const float expected = std::fabs(state().speedKmh) / 3.6f / float(rate);
            const float ratio = glm::length(moved) / expected;
            if (std::fabs(ratio - 1.0f) > std::fabs(worstRatio - 1.0f))
                worstRatio = ratio;
            const glm::vec2 camMoved(cam.position().x - lastCam.x, cam.position().z - lastCam.z);
            lastCam = cam.position();
            if (!std::isnan(camStep.x))
                worstCam = std::max(worstCam, glm::length(camMoved - camStep) / expected);
            camStep = camMoved;
            const glm::vec3 toTruck = glm::normalize(at + glm::vec3(0, 1.8f, 0) - cam.position());
            worstAim = std::min(worstAim, glm::dot(cam.forward(), toTruck));
        });
        EXPECT_NEAR(worstRatio, 1.0f, 0.05f);
        // Following the truck's latest step instead, the camera's pace jumps by
        // about 4 % of it when a step comes and its aim is off by about 2 mrad.
        EXPECT_LT(worstCam, 0.01f);
        EXPECT_GT(worstAim, 0.999999f);
        EXPECT_GT(state().speedKmh, 25.0f);
    }
}

TEST_F(DrawnTruck, PlacedAtItsStartItDrawsThereWithEverythingOnIt) {
    hold(30.0f, 4.0, kStep);
    engine->frame(1.5 * kStep);
    rh::GameObject& t = truckObject();
    const glm::vec3 start(5, 0, -20);
    t.setPosition(start);
    t.setEulerDegrees({0, 90, 0});
    for (const char* path : {"Truck", "Truck/Truck1", "Truck/ParkSensor"}) {
        rh::GameObject& o = object(path);
        const rh::DrawPose d = rh::drawnPose(o);
        EXPECT_TRUE(d.matrix == o.worldMatrix()) << path;
        EXPECT_EQ(d.position, o.position()) << path;
    }
    engine->frame(kStep);
    EXPECT_LT(glm::length(rh::drawnPose(t).position - start), 0.1f);
}

} // namespace
} // namespace vt
