#include "truck/drive_ramp.h"

#include <algorithm>
#include <cmath>

namespace rh {

namespace {

constexpr float kPi = 3.14159265358979f;

float approach(float value, float target, float step) {
    return value + std::clamp(target - value, -step, step);
}

float perSecond(float seconds) {
    return 1.0f / std::max(seconds, 1e-3f);
}

} // namespace

RampTuning rampTuning(SteerSensitivity s) {
    RampTuning t;
    if (s == SteerSensitivity::Low) {
        t.steerRiseSeconds = 0.5f;
        t.steerReturnSeconds = 0.25f;
        t.sideAccel = 1.6f;
    } else if (s == SteerSensitivity::High) {
        t.steerRiseSeconds = 0.3f;
        t.steerReturnSeconds = 0.15f;
        t.sideAccel = 2.4f;
    }
    return t;
}

float keyLockAt(const SteerGeometry& g, float sideAccel, float speedKmh) {
    const float fade = std::clamp(std::fabs(speedKmh) / std::max(g.steerFadeKmh, 1.0f), 0.0f, 1.0f);
    const float lock =
        (g.maxSteerDegrees + (g.highSpeedSteerDegrees - g.maxSteerDegrees) * fade) * kPi / 180.0f;
    const float v = speedKmh / 3.6f;
    if (lock <= 0.0f || v * v < 1e-3f)
        return 1.0f;
    // A wheel angle a turns the truck on a circle of wheelbase / tan(a).
    const float wanted = std::atan(std::max(sideAccel, 0.0f) * g.wheelbase / (v * v));
    return std::clamp(wanted / lock, 0.0f, 1.0f);
}

DriveCommand DriveRamp::step(const DigitalDrive& held, float speedKmh, float dt) {
    dt = std::max(dt, 0.0f);
    const float target = float(std::clamp(held.steer, -1, 1));
    // Back toward the centre (let go, or the other key) at the faster rate;
    // past it, out toward the key at the slower one.
    const bool returning = steer_ != 0.0f && (target == 0.0f || (target > 0.0f) != (steer_ > 0.0f));
    if (returning) {
        const float step = perSecond(tuning_.steerReturnSeconds) * dt;
        if (target == 0.0f || std::fabs(steer_) >= step) {
            steer_ = approach(steer_, 0.0f, step);
        } else {
            // Through the centre within this step: the rest of it goes outward.
            const float rest = dt * (1.0f - std::fabs(steer_) / step);
            steer_ = target * std::min(perSecond(tuning_.steerRiseSeconds) * rest, 1.0f);
        }
    } else {
        steer_ = approach(steer_, target, perSecond(tuning_.steerRiseSeconds) * dt);
    }
    out_.steer = steer_ * keyLockAt(geometry_, tuning_.sideAccel, speedKmh);
    out_.throttle = held.throttle
                        ? approach(out_.throttle, 1.0f, perSecond(tuning_.throttleRiseSeconds) * dt)
                        : 0.0f;
    const float brakeTop = std::clamp(tuning_.keyBrake, 0.0f, 1.0f);
    keyPedal_ = held.brake ? approach(keyPedal_, brakeTop,
                                      brakeTop * perSecond(tuning_.brakeRiseSeconds) * dt)
                           : 0.0f;
    // How fast the truck is slowing, over about a fifth of a second, so one
    // bump does not read as the brake failing.
    if (rolled_ && dt > 0.0f) {
        const float now = (lastKmh_ - speedKmh) / 3.6f / dt;
        decel_ += (now - decel_) * std::min(1.0f, dt / 0.2f);
    }
    lastKmh_ = speedKmh;
    rolled_ = true;
    // Only forward: backwards the brake key is the reverse gear's pedal.
    if (held.brake && speedKmh > 3.0f && keyPedal_ >= brakeTop - 1e-4f) {
        const float rate = (1.0f - brakeTop) * perSecond(tuning_.brakeAssistSeconds) * dt;
        if (decel_ < tuning_.keyBrakeDecel)
            assist_ += rate;
        else if (decel_ > 1.25f * tuning_.keyBrakeDecel)
            assist_ -= rate;
        assist_ = std::clamp(assist_, 0.0f, 1.0f - brakeTop);
    } else {
        assist_ = 0.0f;
    }
    out_.brake = std::min(1.0f, keyPedal_ + assist_);
    out_.handbrake = held.handbrake;
    return out_;
}

void DriveRamp::reset() {
    steer_ = 0.0f;
    keyPedal_ = assist_ = decel_ = lastKmh_ = 0.0f;
    rolled_ = false;
    out_ = {};
}

} // namespace rh
