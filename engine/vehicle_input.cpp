#include "engine/vehicle_input.h"

#include "engine/log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace rh {

namespace {
int gMode = 0;
std::array<DriveCommand, size_t(DriveSource::Count)> gCommands;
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
        if (std::abs(c.steer) > std::abs(out.steer))
            out.steer = c.steer;
        out.handbrake = out.handbrake || c.handbrake;
    }
    out.throttle = std::clamp(out.throttle, 0.0f, 1.0f);
    out.brake = std::clamp(out.brake, 0.0f, 1.0f);
    out.steer = std::clamp(out.steer, -1.0f, 1.0f);
    return out;
}

void clearDriveCommands() {
    gCommands.fill(DriveCommand{});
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

} // namespace rh
