// The device's sideways tilt, for the tilt driving mode.
//
// Read from the first accelerometer SDL offers, with the device held in
// landscape (its top to the left): turning it clockwise, like a wheel to the
// right, is a positive tilt. Without SDL's sensor subsystem running or
// without an accelerometer there is no reading, and the keys steer instead.
// A platform or a test may install its own reading.
#pragma once

#include <functional>
#include <optional>

namespace rh {

// Degrees, positive to the right; nullopt when the device has no accelerometer.
std::optional<float> deviceTiltDegrees();
// Replaces the accelerometer (an empty function puts it back).
void setTiltReader(std::function<std::optional<float>()> reader);
// The tilt an accelerometer's reading (device axes, m/s^2, gravity
// included) shows, for readers that get one from elsewhere (a browser's
// devicemotion); nullopt when the device lies flat.
std::optional<float> tiltFromAccelerometer(float x, float y);

} // namespace rh
