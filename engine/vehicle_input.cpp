/*
 * Keeps the driving input of each source and merges it on request. Sources write whole commands
 * into one of two arrays, analog or held, and the combined functions read across all slots without
 * changing them. The mode is a separate global that clearDriveCommands leaves alone. The remaining
 * functions are pure: they turn a sensitivity into a name or exponent and shape a stick value.
 * Nothing here takes a lock.
 */
#include "engine/vehicle_input.h"

#include "engine/log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace rh {

namespace {
int gMode = 0;
// One slot per source, indexed by the enum value; DriveSource::Count is the size and not a valid
// index.
std::array<DriveCommand, size_t(DriveSource::Count)> gCommands;
std::array<DigitalDrive, size_t(DriveSource::Count)> gHeld;
} // namespace

void setDriveCommand(DriveSource source, const DriveCommand& command) {
    gCommands[size_t(source)] = command;
}

DriveCommand driveCommand(DriveSource source) {
    return gCommands[size_t(source)];
}

DriveCommand combinedDriveCommand() {
    DriveCommand out;
    for (const DriveCommand& c : gCommands) {
        out.throttle = std::max(out.throttle, c.throttle);
        out.brake = std::max(out.brake, c.brake);
        // The comparison is strict, so on equal strength the earlier source wins: Touch at -0.5
        // and Gamepad at 0.5 give -0.5.
        if (std::abs(c.steer) > std::abs(out.steer))
            out.steer = c.steer;
        out.handbrake = out.handbrake || c.handbrake;
    }
    // Clamping comes after merging, so a steer of -3 beats one of 1 and then becomes -1.
    out.throttle = std::clamp(out.throttle, 0.0f, 1.0f);
    out.brake = std::clamp(out.brake, 0.0f, 1.0f);
    out.steer = std::clamp(out.steer, -1.0f, 1.0f);
    return out;
}

void clearDriveCommands() {
    gCommands.fill(DriveCommand{});
    gHeld.fill(DigitalDrive{});
}

void setDigitalDrive(DriveSource source, const DigitalDrive& held) {
    gHeld[size_t(source)] = held;
}

DigitalDrive digitalDrive(DriveSource source) {
    return gHeld[size_t(source)];
}

DigitalDrive combinedDigitalDrive() {
    DigitalDrive out;
    int steer = 0;
    for (const DigitalDrive& h : gHeld) {
        // Each source is limited to one vote before summing: two sources left and one right give
        // -1, one of each gives 0.
        steer += std::clamp(h.steer, -1, 1);
        out.throttle = out.throttle || h.throttle;
        out.brake = out.brake || h.brake;
        out.handbrake = out.handbrake || h.handbrake;
    }
    out.steer = std::clamp(steer, -1, 1);
    return out;
}

int mobileInputMode() {
    return gMode;
}

void setMobileInputMode(int mode) {
    if (mode < 0 || mode > 3) {
        logLine("vehicle controller: no input mode " + std::to_string(mode));
        return;
    }
    gMode = mode;
}

SteerSensitivity steerSensitivityNamed(const std::string& name) {
    if (name == "low")
        return SteerSensitivity::Low;
    if (name == "high")
        return SteerSensitivity::High;
    // Matching is case-sensitive, so "Low" also ends here, as does an empty string.
    return SteerSensitivity::Normal;
}

const char* steerSensitivityName(SteerSensitivity s) {
    switch (s) {
    case SteerSensitivity::Low:
        return "low";
    case SteerSensitivity::High:
        return "high";
    case SteerSensitivity::Normal:
        break;
    }
    return "normal";
}

// A larger exponent softens the response near the centre: half deflection gives 0.25 at Low, about
// 0.33 at Normal and about 0.42 at High.
float analogExponent(SteerSensitivity s) {
    switch (s) {
    case SteerSensitivity::Low:
        return 2.0f;
    case SteerSensitivity::High:
        return 1.25f;
    case SteerSensitivity::Normal:
        break;
    }
    return 1.6f;
}

float shapeAnalog(float value, float deadZone, float exponent) {
    if (!std::isfinite(value))
        return 0.0f;
    const float a = std::min(std::fabs(value), 1.0f);
    // The cap of 0.95 keeps the divisor below at 0.05 or more.
    const float dz = std::clamp(deadZone, 0.0f, 0.95f);
    if (a <= dz)
        return 0.0f;
    // Rescaling makes the output start from zero at the edge of the dead zone instead of jumping.
    // For value -0.6, dead zone 0.2 and exponent 2: 0.4 / 0.8 = 0.5, squared 0.25, and copysign
    // restores the sign to give -0.25.
    return std::copysign(std::pow((a - dz) / (1.0f - dz), std::max(exponent, 0.1f)), value);
}

} // namespace rh
