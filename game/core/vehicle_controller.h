// What the game asks of the vehicle controller: one operation, which sets
// the mobile input mode for every truck until it is set again, across
// scene changes. Modes: 0 touch-screen buttons, 1 device tilt, 2 steering
// wheel, 3 joystick. The game itself passes only 0 and 2.
#pragma once

namespace VehicleController {

enum Mode { Buttons = 0, Tilt = 1, SteeringWheel = 2, Joystick = 3 };

void SetMobileInputMode(int mode);
int MobileInputMode();

} // namespace VehicleController
