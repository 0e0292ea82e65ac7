// The chase camera behind a truck driving over hills.
#include "vehicle_fixture.h"

#include "truck/chase_camera.h"

#include <cmath>
#include <limits>

namespace vt {
namespace {

class Chase : public Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        // A ridge across the road 25 m behind the start, higher than the camera rides.
        writeHeightfield("ridge.r16", 129, 256.0f, 16.0f, [](float x, float z) {
            const float d = (z - 103.0f) / 6.0f;
            return 2.0f + 6.0f * std::exp(-d * d) + 0.5f * std::sin(x * 0.1f);
        });
        json camera = {{"name", "DriveCamera"},
                       {"active", false},
                       {"components", {{{"type", "Camera"}}, {{"type", "ChaseCamera"}}}}};
        load(scene({terrain("ridge.r16", 129, 256.0f, 16.0f, {-128, -2, -128}), truck(), camera}));
        engine->advance(0.5);
    }
    rh::GameObject& camera() { return object("DriveCamera"); }
    float ground(glm::vec3 p) {
        return camera().getComponent<rh::ChaseCamera>()->groundAt(p.x, p.z);
    }
};

TEST_F(Chase, StartsBehindAndAboveTheTruckLookingAtIt) {
    camera().setActive(true); // the level's start sequence
    frames(1);
    const glm::vec3 t = truckObject().position();
    const glm::vec3 c = camera().position();
    EXPECT_LT(c.z, t.z - 8.0f);
    EXPECT_GT(c.y, t.y + 3.0f);
    EXPECT_NEAR(c.x, t.x, 0.5f);
    const glm::vec3 toTruck = glm::normalize(t + glm::vec3(0, 1.8f, 0) - c);
    EXPECT_GT(glm::dot(camera().forward(), toTruck), 0.999f);
}

TEST_F(Chase, FollowsSmoothlyAndNeverSinksIntoTheGround) {
    camera().setActive(true);
    frames(1);
    const auto* cam = camera().getComponent<rh::ChaseCamera>();
    float worstClearance = 1e9f, biggestJump = 0.0f;
    glm::vec3 last = camera().position();
    auto watch = [&] {
        const glm::vec3 c = camera().position();
        worstClearance = std::min(worstClearance, c.y - ground(c));
        biggestJump = std::max(biggestJump, glm::length(c - last));
        last = c;
    };
    // Reverse toward the ridge, so the camera has to climb over it, then turn and drive away.
    drive(0, 1, 0, 0.0);
    for (int i = 0; i < 8 * 60; ++i) {
        engine->frame(1.0 / 60);
        watch();
    }
    ASSERT_LT(truckObject().position().z, -8.0f);
    cruise(20.0f, 0.6f, 8.0, watch);
    EXPECT_GE(worstClearance, cam->clearance - 0.01f);
    EXPECT_LT(biggestJump, 1.0f); // about 0.1 m a frame at these speeds; no cuts
    const float gap = glm::length(camera().position() - truckObject().position());
    EXPECT_GT(gap, 5.0f);
    EXPECT_LT(gap, 20.0f);
}

// Rates and points from outside (scene values, the console) never make the
// camera's pose, or the ground it asks for, anything but finite.
TEST_F(Chase, HostileRatesAndPointsKeepThePoseFinite) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(std::isfinite(ground({nan, 0, 0})));
    EXPECT_TRUE(std::isfinite(ground({0, 0, inf})));
    auto* cam = camera().getComponent<rh::ChaseCamera>();
    camera().setActive(true);
    frames(1);
    struct Case {
        float follow, turn, timeScale;
    } cases[] = {{3e38f, 3e38f, 1.0f},
                 {inf, inf, 0.0f},
                 {-3e38f, -1e30f, 1.0f},
                 {nan, nan, 1.0f},
                 {1e30f, 5.0f, 0.01f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.follow << " " << c.turn << " " << c.timeScale);
        cam->followRate = c.follow;
        cam->turnRate = c.turn;
        engine->setTimeScale(c.timeScale);
        frames(3);
        const glm::vec3 p = camera().position();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_LT(glm::length(p - truckObject().position()), 30.0f);
    }
}

// The camera keeps the tagged object it found, and finds the other one once
// the first is switched off or loses its tag.
class ChaseTarget : public Fixture {};

TEST_F(ChaseTarget, TurnsToTheNextPlayerWhenTheFirstGoes) {
    const std::vector<std::pair<const char*, std::function<void(rh::GameObject&)>>> cases = {
        {"switched off", [](rh::GameObject& t) { t.setActive(false); }},
        {"tag taken off", [](rh::GameObject& t) { t.setTag("Untagged"); }},
    };
    for (const auto& [what, leave] : cases) {
        SCOPED_TRACE(what);
        json spare = {{"name", "Spare"}, {"tag", "Player"}, {"position", vec(60, 0, 60)}};
        json camera = {{"name", "Cam"}, {"components", {{{"type", "ChaseCamera"}}}}};
        load(scene({flatGround(), truck(), spare, camera}));
        frames(30);
        EXPECT_LT(glm::length(object("Cam").position() - truckObject().position()), 15.0f);
        leave(truckObject());
        engine->advance(4.0);
        const glm::vec3 c = object("Cam").position();
        EXPECT_LT(glm::length(c - object("Spare").position()), 15.0f);
    }
}

} // namespace
} // namespace vt
