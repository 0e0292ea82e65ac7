// The truck's controller: the one component that drives a physics truck.
//
// It sits on the truck object (with the player's tag, engine/roles.h). Its vehicle is built by the
// physics bridge with the preset of whichever of its bodies `Truck1` …
// `Truck3` is switched on (the first on, in that order; for a field left
// unset, the child of that name; `preset` when none is on), and built anew
// when another body is switched on. A body's empty children stand for where
// the truck's own children of the same names (its exhaust outlets, brake
// light, cab camera) go while it is on. The truck object's own transform is the
// truck frame: on the ground near the middle of the truck, +Z forward, the
// bed floor where truck_presets.h puts it; setting it
// moves the truck there, at rest.
//
// Every fixed step it hands the physics truck the drive hub's combined
// command (vehicle_input.h), so touch controls, keys, a gamepad and a driving
// program all drive through this one path. The controls that are only held
// or not (keys, d-pad, touch arrows and pedals) go through its DriveRamp
// first (drive_ramp.h), tuned by the saved steering sensitivity when the
// controller starts and by the truck's steering geometry. With no drive pedal at walking
// speed the brakes hold the truck, so it neither creeps nor rolls away.
//
// As the throttle and the brake are pressed and released, from whatever
// source, it runs the press and release bindings of the accelerate and brake
// buttons of `driveButtons` (a DriveControls), so the level's exhaust smoke
// and brake light follow keys and programs as they follow a finger.
#pragma once

#include "bridge/physics/vehicle_body.h"
#include "engine/component.h"
#include "engine/reflect.h"
#include "engine/vehicle_input.h"
#include "physics/vehicle.h"
#include "truck/drive_ramp.h"

namespace rh {

class DriveControls;

class TruckController : public VehicleBody {
  public:
    ObjRef Truck1, Truck2, Truck3;
    int preset = 1;
    // The park sensor's object; unset: the first descendant with the park
    // sensor's tag (engine/roles.h).
    ObjRef parkSensor;
    // The DriveControls whose accelerate and brake bindings follow the pedals.
    ObjRef driveButtons;
    // A pedal counts as pressed above this.
    float pedalThreshold = 0.05f;

    static void bind(TypeBuilder<TruckController>& b);

    void start() override;
    void fixedUpdate() override;
    void lateUpdate() override;

    // The preset its switched-on body asks for, 1..3.
    int wantedPreset() const override;
    // The truck kit's preset (truck_presets.h).
    physics::TruckParams presetParams(int preset) const override;
    GameObject* sensorObject() const override;
    // The physics truck's state; defaults when there is no physics.
    physics::VehicleState state() const;
    // Its load: the items lying on its bed now, and all it carried off with
    // (the same, less what fell); 0 without physics.
    int itemsOnBed() const;
    int itemsCarried() const;
    // The command the truck was last given.
    const DriveCommand& lastCommand() const { return command_; }
    // What the held controls came to in the last step.
    const DriveRamp& ramp() const { return ramp_; }
    // Reads the steering sensitivity again (the settings changed it).
    void readSensitivity();

  private:
    // What the level shows of one pedal (smoke, brake light) and whether a
    // finger held its button in the last frame.
    struct PedalShown {
        bool shown = false;
        bool finger = false;
    };
    void pedalEffects(ObjRef DriveControls::*button, bool held, PedalShown& pedal);
    // Body `n` (1..3): its field, else the child of its name.
    GameObject* body(int n) const;
    // Moves the truck's children that body `n` has an empty child of the
    // same name for to where that child stands.
    void fitToBody(int n);

    DriveCommand command_;
    DriveRamp ramp_;
    int rampPreset_ = 0;
    int fitted_ = 0; // the body the truck's fittings were last placed for
    PedalShown throttleShown_, brakeShown_;
};

} // namespace rh
