// Held controls through the truck's ramp: how far the wheels, the throttle
// and the brake have gone after a timeline of keys held and let go.
#include "truck/drive_ramp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using rh::DigitalDrive;
using rh::DriveRamp;
using rh::SteerSensitivity;

struct Hold {
    DigitalDrive keys;
    float seconds;
};

constexpr DigitalDrive kNone{};
constexpr DigitalDrive kRight{.steer = 1};
constexpr DigitalDrive kLeft{.steer = -1};
constexpr DigitalDrive kGas{.throttle = true};
constexpr DigitalDrive kBrake{.brake = true};

rh::DriveCommand play(DriveRamp& ramp, const std::vector<Hold>& timeline, float kmh) {
    rh::DriveCommand out;
    for (const Hold& h : timeline)
        for (int i = 0, n = int(std::lround(h.seconds * 60.0f)); i < n; ++i)
            out = ramp.step(h.keys, kmh, 1.0f / 60.0f);
    return out;
}

TEST(DriveRamp, HeldKeyTimelines) {
    const float lock35 = rh::keyLockAt({}, 2.0f, 35.0f);
    struct Case {
        const char* what;
        SteerSensitivity sensitivity;
        float kmh;
        std::vector<Hold> timeline;
        float steer, throttle, brake;
    };
    const Case cases[] = {
        {"right for a tenth of a second: a quarter",
         SteerSensitivity::Normal,
         0,
         {{kRight, 0.1f}},
         0.25f,
         0,
         0},
        {"right held 0.4 s: full lock", SteerSensitivity::Normal, 0, {{kRight, 0.4f}}, 1, 0, 0},
        {"held on: stays at full lock", SteerSensitivity::Normal, 0, {{kRight, 2.0f}}, 1, 0, 0},
        {"let go 0.1 s: halfway back",
         SteerSensitivity::Normal,
         0,
         {{kRight, 0.4f}, {kNone, 0.1f}},
         0.5f,
         0,
         0},
        {"let go 0.2 s: centred",
         SteerSensitivity::Normal,
         0,
         {{kRight, 0.4f}, {kNone, 0.2f}},
         0,
         0,
         0},
        {"the other key: back fast, out slowly",
         SteerSensitivity::Normal,
         0,
         {{kRight, 0.4f}, {kLeft, 0.3f}},
         -0.25f,
         0,
         0},
        {"left mirrors right", SteerSensitivity::Normal, 0, {{kLeft, 0.2f}}, -0.5f, 0, 0},
        {"taps a tenth on, a tenth off: little steering",
         SteerSensitivity::Normal,
         0,
         {{kRight, 0.1f}, {kNone, 0.1f}, {kRight, 0.1f}, {kNone, 0.1f}, {kRight, 0.1f}},
         0.25f,
         0,
         0},
        {"at 35 km/h held on: the lock the speed allows",
         SteerSensitivity::Normal,
         35,
         {{kRight, 1.0f}},
         lock35,
         0,
         0},
        {"low: half a second to full lock", SteerSensitivity::Low, 0, {{kRight, 0.4f}}, 0.8f, 0, 0},
        {"high: three tenths", SteerSensitivity::High, 0, {{kRight, 0.3f}}, 1, 0, 0},
        {"throttle comes in", SteerSensitivity::Normal, 0, {{kGas, 0.15f}}, 0, 0.5f, 0},
        {"throttle full", SteerSensitivity::Normal, 0, {{kGas, 0.5f}}, 0, 1, 0},
        {"throttle let go: off at once",
         SteerSensitivity::Normal,
         0,
         {{kGas, 0.5f}, {kNone, 1.0f / 60}},
         0,
         0,
         0},
        {"brake comes in", SteerSensitivity::Normal, 0, {{kBrake, 0.15f}}, 0, 0, 0.175f},
        {"brake held: no harder than a load allows",
         SteerSensitivity::Normal,
         0,
         {{kBrake, 2.0f}},
         0,
         0,
         0.35f},
        {"brake let go: off at once",
         SteerSensitivity::Normal,
         0,
         {{kBrake, 1.0f}, {kNone, 1.0f / 60}},
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriveRamp ramp(rh::rampTuning(c.sensitivity));
        const rh::DriveCommand out = play(ramp, c.timeline, c.kmh);
        EXPECT_NEAR(out.steer, c.steer, 0.02f);
        EXPECT_NEAR(out.throttle, c.throttle, 0.02f);
        EXPECT_NEAR(out.brake, c.brake, 0.01f);
    }
}

// Full lock from a key narrows with speed so that it corners at the ramp's
// side acceleration: all the lock at walking pace, a third of it at 35 km/h.
TEST(DriveRamp, KeyLockNarrowsWithSpeed) {
    const rh::SteerGeometry g{};
    EXPECT_EQ(rh::keyLockAt(g, 2.0f, 0.0f), 1.0f);
    EXPECT_EQ(rh::keyLockAt(g, 2.0f, 10.0f), 1.0f);
    float last = 1.0f;
    for (float kmh : {20.0f, 35.0f, 50.0f, 80.0f}) {
        const float lock = rh::keyLockAt(g, 2.0f, kmh);
        EXPECT_LT(lock, last) << kmh;
        last = lock;
        // The wheel angle at that share of the lock turns on a circle of v^2 / 2.
        const float fade = std::min(kmh / g.steerFadeKmh, 1.0f);
        const float degrees =
            g.maxSteerDegrees + (g.highSpeedSteerDegrees - g.maxSteerDegrees) * fade;
        const float v = kmh / 3.6f;
        const float radius = g.wheelbase / std::tan(lock * degrees * 3.14159265f / 180.0f);
        EXPECT_NEAR(v * v / radius, 2.0f, 0.05f) << kmh;
    }
    EXPECT_LT(rh::keyLockAt(g, 2.0f, 35.0f), 0.4f);
    EXPECT_EQ(rh::keyLockAt(g, 2.0f, -35.0f), rh::keyLockAt(g, 2.0f, 35.0f)) << "in reverse too";
}

// A held brake key on a truck whose speed follows it: the slope pulls it on
// at `downhill` m/s^2 and each unit of pedal slows it by 8 m/s^2 (a loaded
// truck: the key's pedal alone slows it by 2.8 on the flat).
TEST(DriveRamp, HeldBrakeKeepsSlowingTheTruckDownhill) {
    struct Case {
        const char* what;
        float downhill, kmh;
        float pedalAfter3s; // the brake after three seconds held, within 0.06
        bool slowed;        // slower after those three seconds than at the start
    };
    const Case cases[] = {
        {"flat: the key's pedal, nothing more", 0.0f, 60.0f, 0.35f, true},
        {"gentle hill it holds back: nothing more", 0.2f, 60.0f, 0.35f, true},
        {"steep hill: the pedal rises until the truck slows", 3.0f, 80.0f, 0.74f, true},
        {"backwards the brake is the reverse pedal: untouched", 0.0f, -10.0f, 0.35f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriveRamp ramp;
        float kmh = c.kmh;
        rh::DriveCommand out;
        for (int i = 0; i < 180; ++i) {
            out = ramp.step(kBrake, kmh, 1.0f / 60.0f);
            if (kmh > 0.0f)
                kmh = std::max(0.0f, kmh + (c.downhill - 8.0f * out.brake) * 3.6f / 60.0f);
        }
        EXPECT_NEAR(out.brake, c.pedalAfter3s, 0.06f);
        EXPECT_EQ(kmh < c.kmh, c.slowed) << kmh;
        EXPECT_LT(out.brake, 1.0f) << "no harder than the slope needs";
    }
    // Let go and held again: the key's own pedal, rising from nothing.
    DriveRamp ramp;
    for (int i = 0; i < 180; ++i)
        ramp.step(kBrake, 80.0f, 1.0f / 60.0f);
    EXPECT_GT(ramp.current().brake, 0.9f) << "not slowing at all: toward the full pedal";
    EXPECT_EQ(ramp.step(kNone, 80.0f, 1.0f / 60.0f).brake, 0.0f);
    EXPECT_NEAR(ramp.step(kBrake, 80.0f, 1.0f / 60.0f).brake, 0.35f / 18.0f, 1e-3f);
}

TEST(AnalogShape, DeadZoneThenACurveSofterNearTheCentre) {
    struct Case {
        float in, deadZone, exponent, out;
    };
    const Case cases[] = {
        {0.05f, 0.1f, 1.6f, 0.0f},    {0.1f, 0.1f, 1.6f, 0.0f},  {1.0f, 0.1f, 1.6f, 1.0f},
        {-1.0f, 0.1f, 1.6f, -1.0f},   {0.55f, 0.1f, 1.0f, 0.5f}, {0.55f, 0.1f, 2.0f, 0.25f},
        {-0.55f, 0.1f, 2.0f, -0.25f}, {3.0f, 0.1f, 1.6f, 1.0f},  {NAN, 0.1f, 1.6f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(rh::shapeAnalog(c.in, c.deadZone, c.exponent), c.out, 1e-5f)
            << c.in << " " << c.deadZone << " " << c.exponent;
    for (const char* name : {"low", "normal", "high"})
        EXPECT_STREQ(rh::steerSensitivityName(rh::steerSensitivityNamed(name)), name);
    EXPECT_EQ(rh::steerSensitivityNamed(""), SteerSensitivity::Normal);
    EXPECT_EQ(rh::steerSensitivityNamed("HIGH"), SteerSensitivity::Normal);
}

} // namespace
