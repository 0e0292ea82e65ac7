// The vehicle controller's input state that lives outside any one truck.
//
// The mobile input mode is global: it stays in force across scene changes
// until set again, and every truck's controls follow it. Modes: 0 touch-screen
// buttons, 1 device tilt, 2 steering wheel, 3 joystick. Nothing sets a mode at
// start-up; until something does, the mode is 0.
#pragma once

#include <glm/glm.hpp>

#include <string>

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
// Clears the analog commands and the held controls below.
void clearDriveCommands();

// Controls that are only held or not: the keys, the d-pad, the touch arrow
// buttons and pedals. The truck's controller ramps them (vehicle/drive_ramp.h)
// before they join the commands above, so every such control feels the same.
struct DigitalDrive {
    int steer = 0; // -1 left, 0, +1 right
    bool throttle = false;
    bool brake = false;
    bool handbrake = false;
};

void setDigitalDrive(DriveSource source, const DigitalDrive& held);
DigitalDrive digitalDrive(DriveSource source);
// Everything held by any source: a pedal held anywhere is held; left and
// right held at once cancel.
DigitalDrive combinedDigitalDrive();

// The steering sensitivity chosen in the settings, saved as a string under
// kSteerSensitivityKey: "low", "normal" or "high" (anything else is normal).
// It sets how fast held keys turn the wheels (vehicle/drive_ramp.h) and the
// response curve of sticks, the wheel, the joystick and the tilt.
inline constexpr const char* kSteerSensitivityKey = "SteerSensitivity";
enum class SteerSensitivity { Low, Normal, High };
SteerSensitivity steerSensitivityNamed(const std::string& name);
const char* steerSensitivityName(SteerSensitivity s);
// The exponent of the response curve (shapeAnalog) for a sensitivity.
float analogExponent(SteerSensitivity s);

// A stick or wheel value -1..1: zero within `deadZone` of the centre, then
// rising from zero to one along |x|^exponent beyond it.
float shapeAnalog(float value, float deadZone, float exponent);

} // namespace rh
