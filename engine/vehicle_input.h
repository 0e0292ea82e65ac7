// The vehicle controller's input state that lives outside any one truck.
//
// The mobile input mode is global: it stays in force across scene changes
// until set again, and every truck's controls follow it. Modes: 0 touch-screen
// buttons, 1 device tilt, 2 steering wheel, 3 joystick. Nothing sets a mode at
// start-up; until something does, the mode is 0.
#pragma once

#include <glm/glm.hpp>

namespace rh {

int mobileInputMode();
// Values outside 0..3 are ignored (and logged).
void setMobileInputMode(int mode);

// What drives the truck this frame, from whatever source: touch controls,
// keyboard, gamepad or a driving program. Throttle and brake 0..1, steer
// -1..1 with positive to the right.
struct DriveCommand {
    float throttle = 0.0f;
    float brake = 0.0f;
    float steer = 0.0f;
    bool handbrake = false;
};

// Where drive commands come from. Each source holds its last command until
// it sets another; the truck drives by all of them at once (the strongest
// throttle, brake and steer win), so a player can take over from the keys
// while a finger rests on the screen.
enum class DriveSource { Touch, Keyboard, Gamepad, Program, Count };

void setDriveCommand(DriveSource source, const DriveCommand& command);
DriveCommand driveCommand(DriveSource source);
// All sources combined, values clamped to their ranges.
DriveCommand combinedDriveCommand();
void clearDriveCommands();

} // namespace rh
