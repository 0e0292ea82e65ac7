// How on-off controls and sticks become the truck's pedals and steering.
//
// Keys, the gamepad's d-pad and the touch arrow buttons are either held or
// not. Fed straight to the truck they would throw the wheels to full lock
// and the load off the bed, so the truck's controller passes them through a
// DriveRamp every physics step:
//
// - steering moves toward full lock over `steerRiseSeconds` while a key is
//   held and back to centre over `steerReturnSeconds` (faster) once it is
//   let go; the other key first brings it back at that faster rate;
// - full lock shrinks as the speed rises, so that holding a key at speed
//   corners with no more than `sideAccel` m/s^2 of side acceleration
//   (worked out from the truck's steering geometry);
// - the throttle comes in over `throttleRiseSeconds`, the brake over
//   `brakeRiseSeconds` up to `keyBrake` of the pedal (a stop from 50 km/h
//   that the load survives); both let off at once;
// - a brake held while rolling forward keeps slowing the truck: where that
//   pedal slows it by less than `keyBrakeDecel` (down a hill), the pedal
//   goes on rising, to full over `brakeAssistSeconds`, and eases back once
//   the truck slows faster than that again;
// - the handbrake acts at once.
//
// The steering sensitivity chosen in the settings (vehicle_input.h) picks the
// ramp's times and its side acceleration.
#pragma once

#include "engine/vehicle_input.h"

namespace rh {

struct RampTuning {
    float steerRiseSeconds = 0.4f;   // centre to full lock, a key held
    float steerReturnSeconds = 0.2f; // full lock back to centre
    float sideAccel = 2.0f;          // m/s^2 at full lock from a key, at speed
    float throttleRiseSeconds = 0.3f;
    float brakeRiseSeconds = 0.3f;
    float keyBrake = 0.35f;          // the brake pedal a held key reaches
    float keyBrakeDecel = 2.5f;      // m/s^2 a held brake keeps to, downhill too
    float brakeAssistSeconds = 1.5f; // from `keyBrake` to the full pedal
};

RampTuning rampTuning(SteerSensitivity s);

// The truck's steering as the speed narrows it (physics::TruckParams's fields).
struct SteerGeometry {
    float wheelbase = 4.65f;
    float maxSteerDegrees = 32.0f;      // at standstill
    float highSpeedSteerDegrees = 8.0f; // at steerFadeKmh and above
    float steerFadeKmh = 80.0f;
};

// The share of full lock (0..1] a held key reaches at `speedKmh`.
float keyLockAt(const SteerGeometry& geometry, float sideAccel, float speedKmh);

class DriveRamp {
  public:
    explicit DriveRamp(RampTuning tuning = {}, SteerGeometry geometry = {})
        : tuning_(tuning), geometry_(geometry) {}

    void setTuning(const RampTuning& tuning) { tuning_ = tuning; }
    void setGeometry(const SteerGeometry& geometry) { geometry_ = geometry; }
    const RampTuning& tuning() const { return tuning_; }

    // One step of `dt` seconds with `held` held at `speedKmh`: the command.
    DriveCommand step(const DigitalDrive& held, float speedKmh, float dt);
    const DriveCommand& current() const { return out_; }
    // How far the held keys have turned the wheels, as a share (-1..1) of
    // the lock the speed allows.
    float share() const { return steer_; }
    void reset();

  private:
    RampTuning tuning_;
    SteerGeometry geometry_;
    float steer_ = 0.0f;    // share of the lock the speed allows, -1..1
    float keyPedal_ = 0.0f; // the brake as the key alone has pressed it
    float assist_ = 0.0f;   // pedal added while the truck slows too little
    float decel_ = 0.0f;    // m/s^2, smoothed, positive while slowing
    float lastKmh_ = 0.0f;
    bool rolled_ = false; // lastKmh_ is the previous step's
    DriveCommand out_;
};

} // namespace rh
