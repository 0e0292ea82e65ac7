// The truck's on-screen driving controls, on the level's `driveButtons`
// object. They follow the global mobile input mode (vehicle_input.h) and
// publish what the fingers ask to the drive hub's Touch source, every frame:
// the buttons as held controls (which the truck ramps, as it does the keys),
// the wheel, tilt and joystick as analog commands through a dead zone and
// the response curve of the saved steering sensitivity (drive_ramp.h):
//
//   mode 0  buttons: `left` and `right` steer, `accelerate` and `brake`;
//   mode 1  device tilt: the accelerometer steers (full lock at
//           `tiltFullDegrees` from where the device was held when the
//           controls came on, or the tilt mode was chosen); without one, the
//           keys steer; pedals as above;
//   mode 2  steering wheel: a finger that comes down on `wheel` turns it
//           about its centre, up to `wheelMaxDegrees` each way for full lock;
//           let go, it spins back at `wheelReturnRate`; `wheel` is drawn
//           turned by as much (its Z rotation), with its children;
//           pedals as above;
//   mode 3  joystick: a finger that comes down on `joystick` steers by its
//           sideways offset from the centre and drives (up) or brakes (down)
//           by the vertical one; `knob` follows the finger.
//
// The controls of the other modes are switched off. The pedals and the
// steering buttons are ordinary Buttons, held while a finger rests on them
// (their onPress/onRelease bindings run the level's effects). Switching
// `driveButtons` off takes the controls away and releases the command.
#pragma once

#include "engine/component.h"
#include "engine/reflect.h"
#include "engine/vehicle_input.h"

#include <optional>

namespace rh {

class DriveControls : public Component {
  public:
    ObjRef left, right, accelerate, brake, handbrake;
    ObjRef wheel;
    ObjRef joystick, knob;
    float wheelMaxDegrees = 135.0f;
    float wheelReturnRate = 540.0f; // degrees per second
    float tiltFullDegrees = 25.0f;
    float deadZone = 0.08f;      // joystick, of its radius
    float wheelDeadZone = 0.03f; // of full lock
    float tiltDeadDegrees = 1.5f;

    static void bind(TypeBuilder<DriveControls>& b);
    ~DriveControls() override;

    void onEnable() override;
    void onDisable() override;
    void update() override;

    // What the wheel, tilt or joystick ask (analog) and which buttons are held.
    const DriveCommand& command() const { return command_; }
    const DigitalDrive& buttonsHeld() const { return held_; }
    // The tilt taken as level, degrees; nullopt until a reading was taken.
    std::optional<float> tiltLevel() const { return tiltLevel_; }
    float wheelDegrees() const { return wheelDegrees_; }
    // The mode whose controls are shown, -1 before the first frame.
    int shownMode() const { return shownMode_; }

  private:
    void showMode(int mode);
    bool held(const ObjRef& button) const;
    float tiltSteer();
    float wheelSteer(float dt);
    void turnWheel(); // the wheel object's Z rotation from wheelDegrees_
    glm::vec2 joystickOffset();

    DriveCommand command_;
    DigitalDrive held_;
    float exponent_ = 1.6f;
    std::optional<float> tiltLevel_;
    int shownMode_ = -1;
    float wheelDegrees_ = 0.0f;
    int wheelFinger_ = -1;
    float wheelLastAngle_ = 0.0f;
    int stickFinger_ = -1;
    glm::vec2 stickOffset_{0.0f};
    glm::vec2 knobHome_{0.0f};
    bool haveKnobHome_ = false;
};

} // namespace rh
