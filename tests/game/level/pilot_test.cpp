// The autopilot's pursuit and speed control on its own, without an engine:
// which way it steers, when it drives and when it brakes.
#include "app/autopilot.h"
#include "app/human_pilot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A straight line north (+Z) from the origin, 100 m, at `kmh` all along.
Pilot straight(float kmh, DrivingProfile p = DrivingProfile::Careful) {
    std::vector<glm::vec3> pts;
    for (int i = 0; i <= 10; ++i)
        pts.push_back({0.0f, 0.0f, 10.0f * float(i)});
    return Pilot(pts, std::vector<float>(pts.size(), kmh), p);
}

TruckPose at(glm::vec3 p, float yawDegrees, float kmh) {
    TruckPose t;
    t.position = p;
    const float y = yawDegrees * 3.14159265f / 180.0f;
    t.forward = {std::sin(y), 0.0f, std::cos(y)};
    t.speedKmh = kmh;
    return t;
}

TEST(Pilot, SteersBackOntoTheLineAndStraightAlongIt) {
    struct Case {
        const char* what;
        glm::vec3 position;
        float yaw;
        int sign; // of the steer: +1 right (toward +X), -1 left, 0 none
    };
    const Case cases[] = {
        {"on the line, along it", {0, 0, 20}, 0, 0},
        {"left of the line (-X)", {-3, 0, 20}, 0, +1},
        {"right of the line (+X)", {3, 0, 20}, 0, -1},
        {"on the line, turned right", {0, 0, 20}, 20, -1},
        {"on the line, turned left", {0, 0, 20}, -20, +1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pilot p = straight(30.0f);
        rh::DriveCommand cmd = p.step(at(c.position, c.yaw, 20.0f), 1.0f / 60);
        if (c.sign == 0)
            EXPECT_NEAR(cmd.steer, 0.0f, 0.02f);
        else
            EXPECT_GT(cmd.steer * float(c.sign), 0.05f) << cmd.steer;
        EXPECT_LE(std::fabs(cmd.steer), 1.0f);
    }
}

TEST(Pilot, HoldsTheTargetSpeedByThrottleAndBrake) {
    Pilot slow = straight(20.0f);
    rh::DriveCommand under = slow.step(at({0, 0, 10}, 0, 5.0f), 1.0f / 60);
    EXPECT_GT(under.throttle, 0.5f);
    EXPECT_EQ(under.brake, 0.0f);

    rh::DriveCommand over = straight(20.0f).step(at({0, 0, 10}, 0, 35.0f), 1.0f / 60);
    EXPECT_EQ(over.throttle, 0.0f);
    EXPECT_GT(over.brake, 0.0f);
    EXPECT_LE(over.brake, 0.5f) << "careful brakes gently";

    // A brake held at a standstill would select reverse: nearly stopped it only lets off.
    rh::DriveCommand creeping = straight(0.5f).step(at({0, 0, 10}, 0, 2.5f), 1.0f / 60);
    EXPECT_EQ(creeping.brake, 0.0f);
    EXPECT_EQ(creeping.throttle, 0.0f);
}

TEST(Pilot, SlowsBeforeASlowStretchNotInIt) {
    // 30 km/h for the first 60 m, then 10 km/h.
    std::vector<glm::vec3> pts;
    std::vector<float> kmh;
    for (int i = 0; i <= 10; ++i) {
        pts.push_back({0.0f, 0.0f, 10.0f * float(i)});
        kmh.push_back(i < 6 ? 30.0f : 10.0f);
    }
    Pilot far(pts, kmh, DrivingProfile::Careful);
    far.step(at({0, 0, 0}, 0, 30.0f), 1.0f / 60);
    EXPECT_NEAR(far.targetKmh(), 30.0f, 0.5f) << "60 m short it still holds its speed";
    Pilot near(pts, kmh, DrivingProfile::Careful);
    near.step(at({0, 0, 50}, 0, 30.0f), 1.0f / 60);
    EXPECT_LT(near.targetKmh(), 25.0f) << "10 m short it is slowing down";
    EXPECT_GT(near.targetKmh(), 10.0f);
}

TEST(Pilot, RecklessDrivesFlatOutAndBrakesOnlyWhenFarTooFast) {
    rh::DriveCommand go =
        straight(20.0f, DrivingProfile::Reckless).step(at({0, 0, 10}, 0, 30.0f), 1.0f / 60);
    EXPECT_EQ(go.throttle, 1.0f) << "half again the target is not too fast for it";
    rh::DriveCommand stop =
        straight(20.0f, DrivingProfile::Reckless).step(at({0, 0, 10}, 0, 70.0f), 1.0f / 60);
    EXPECT_EQ(stop.brake, 1.0f);
    EXPECT_EQ(stop.throttle, 0.0f);
}

TEST(Pilot, FollowsTheLineAlongAndStopsDrivingAtItsEnd) {
    Pilot p = straight(20.0f);
    rh::DriveCommand cmd;
    for (int z = 0; z <= 104; ++z)
        cmd = p.step(at({0, 0, float(z)}, 0, 10.0f), 1.0f / 60);
    EXPECT_NEAR(p.progress(), p.length(), 0.5f);
    EXPECT_EQ(cmd.throttle, 0.0f) << "past the end there is nothing to drive for";
}

} // namespace

// The keyboard driver's reading of the road and its timing, without an engine.
namespace {

// A road north from the origin 60 m long, forking there to the north-east
// and the north-west, 7 m wide; strips of 12 m as the level lays them.
RoadMap fork() {
    RoadMap road;
    auto strip = [&](glm::vec2 a, glm::vec2 b) {
        const glm::vec2 m = 0.5f * (a + b), d = b - a;
        road.addStrip({m.x, 0.0f, m.y}, {d.x, 0.0f, d.y}, 7.0f);
    };
    for (int i = 0; i < 5; ++i)
        strip({0.0f, 12.0f * float(i)}, {0.0f, 12.0f * float(i + 1)});
    for (float side : {-1.0f, 1.0f})
        for (int i = 0; i < 5; ++i)
            strip({side * 8.0f * float(i), 60.0f + 8.0f * float(i)},
                  {side * 8.0f * float(i + 1), 60.0f + 8.0f * float(i + 1)});
    road.finish();
    return road;
}

TEST(HumanPilot, TakesTheBranchTowardTheTargetAndNeverTurnsRound) {
    const RoadMap road = fork();
    struct Case {
        const char* what;
        glm::vec2 from, target;
        float endX; // sign of where the way ends up across
    };
    const Case cases[] = {
        {"target north-west: the left branch", {0, 10}, {-60, 140}, -1},
        {"target north-east: the right branch", {0, 10}, {60, 140}, 1},
        {"target just off the left branch's end", {0, 30}, {-45, 100}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<glm::vec2> way = road.plan(c.from, {0, 1}, c.target, 350.0f);
        ASSERT_GE(way.size(), 3u);
        EXPECT_EQ(way.front(), c.from);
        EXPECT_GT(way.back().x * c.endX, 20.0f) << way.back().x;
        EXPECT_GT(way.back().y, 80.0f);
    }
    // The target behind: it keeps to the road ahead rather than back the way it came.
    std::vector<glm::vec2> cameBy;
    for (float z = 0.0f; z < 40.0f; z += 2.0f)
        cameBy.push_back({0.0f, z});
    const std::vector<glm::vec2> on = road.plan({0, 40}, {0, 1}, {0, -100}, 350.0f, cameBy);
    ASSERT_GE(on.size(), 2u);
    for (const glm::vec2& p : on)
        EXPECT_GT(p.y, 35.0f);
    EXPECT_GT(on.back().y, 50.0f) << "it drives on";
    EXPECT_TRUE(road.plan({300, 300}, {0, 1}, {0, 0}, 350.0f).empty()) << "no road in reach";
    EXPECT_NEAR(road.halfWidthAt({0, 30}), 3.5f, 1e-4f);
}

// A look every tenth of a second, its keys pressed a quarter second later,
// and nothing but keys.
TEST(HumanPilot, PressesWhatItSawAQuarterSecondLaterAtTheLooksPace) {
    HumanPilot pilot(fork(), {}, {}, rh::rampTuning(rh::SteerSensitivity::Normal), -2.2f);
    std::vector<double> changes;
    rh::DigitalDrive last;
    bool throttleAtStart = false;
    for (int f = 0; f < 240; ++f) {
        const double t = f / 60.0;
        // Standing still at the fork's foot, then rolling, off the centre line
        // so that it steers.
        HumanView view{.time = t,
                       .position = {1.5f, 0.0f, 5.0f + 2.0f * float(t)},
                       .forward = {0.0f, 0.0f, 1.0f},
                       .speedKmh = f < 60 ? 0.0f : 7.2f,
                       .target = {-60.0f, 0.0f, 140.0f}};
        const rh::DigitalDrive k = pilot.frame(view, 1.0f / 60.0f);
        if (t < 0.24)
            throttleAtStart = throttleAtStart || k.throttle;
        if (k.steer != last.steer || k.throttle != last.throttle || k.brake != last.brake)
            changes.push_back(t);
        last = k;
    }
    EXPECT_FALSE(throttleAtStart) << "nothing pressed before it could react";
    ASSERT_FALSE(changes.empty());
    EXPECT_NEAR(changes.front(), 0.25, 1.0 / 60.0);
    for (double t : changes) {
        const double looks = (t - HumanPilot::kReaction) / HumanPilot::kLookEvery;
        EXPECT_NEAR(looks, std::round(looks), 0.1) << t;
    }
}

} // namespace
