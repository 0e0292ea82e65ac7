// The autopilot's pursuit and speed control on its own, without an engine:
// which way it steers, when it drives and when it brakes.
#include "app/autopilot.h"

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
