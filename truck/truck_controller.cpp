/*
 * Turns the drive hub's commands into input for the physics truck and keeps that truck matched to
 * the body that is switched on. A fixed step settles the preset first, then ramps the held
 * controls at the truck's current speed, merges them with the hub's combined command and hands the
 * result to the physics world. Late in the frame the pedals are read again to run the button
 * bindings.
 */
#include "truck/truck_controller.h"

#include "bridge/sound/sound_hooks.h"

#include <cmath>

#include "bridge/physics/physics_bridge.h"
#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "truck/drive_controls.h"
#include "truck/truck_presets.h"

#include <algorithm>

namespace rh {

namespace {

// Searches depth first: a child's own tag is tested before its descendants, and its whole branch
// before the next sibling. `o` itself is not tested.
GameObject* findTagged(const GameObject& o, const std::string& tag) {
    for (const ObjRef& ref : o.children()) {
        GameObject* c = ref.get();
        if (!c)
            continue;
        if (c->tag() == tag)
            return c;
        if (GameObject* below = findTagged(*c, tag))
            return below;
    }
    return nullptr;
}

} // namespace

void TruckController::bind(TypeBuilder<TruckController>& b) {
    b.field("Truck1", &TruckController::Truck1)
        .field("Truck2", &TruckController::Truck2)
        .field("Truck3", &TruckController::Truck3)
        .field("preset", &TruckController::preset)
        .field("parkSensor", &TruckController::parkSensor)
        .field("driveButtons", &TruckController::driveButtons)
        .field("pedalThreshold", &TruckController::pedalThreshold);
}

GameObject* TruckController::body(int n) const {
    const ObjRef* bodies[] = {&Truck1, &Truck2, &Truck3};
    const char* names[] = {"Truck1", "Truck2", "Truck3"};
    if (n < 1 || n > 3)
        return nullptr;
    // A field that is set decides alone: if its reference yields null, so does this, with no
    // fallback to the child's name.
    return bodies[n - 1]->isSet() ? bodies[n - 1]->get() : gameObject().findChild(names[n - 1]);
}

int TruckController::wantedPreset() const {
    for (int n = 1; n <= 3; ++n) {
        GameObject* b = body(n);
        // The body's own flag: the truck itself may be switched off for now.
        if (b && b->activeSelf())
            return n;
    }
    // No body is on. An out-of-range `preset` is clamped, so 0 gives 1 and 9 gives 3.
    return std::clamp(preset, 1, 3);
}

void TruckController::fitToBody(int n) {
    // Noted before the body is looked up, so that fixedUpdate() does not call this again each step
    // for a body that is missing.
    fitted_ = n;
    GameObject* b = body(n);
    if (!b)
        return;
    for (const ObjRef& ref : b->children()) {
        GameObject* anchor = ref.get();
        // A child with components is left alone; one without any only marks a place.
        if (!anchor || !anchor->components().empty())
            continue;
        GameObject* fitting = gameObject().findChild(anchor->name());
        if (fitting && fitting != b)
            fitting->local() = anchor->local();
    }
}

physics::TruckParams TruckController::presetParams(int n) const {
    return truckPreset(n);
}

GameObject* TruckController::sensorObject() const {
    if (GameObject* s = parkSensor.get())
        return s;
    const std::string& tag = engine().registry().roles().parkSensorTag;
    return tag.empty() ? nullptr : findTagged(gameObject(), tag);
}

physics::VehicleState TruckController::state() const {
    PhysicsBridge* bridge = PhysicsBridge::of(engine());
    return bridge ? bridge->world().vehicleState(bridge->vehicleOf(gameObject()))
                  : physics::VehicleState{};
}

// Swaps the ramp's tuning but not its state, so a key held during a settings change carries on
// from the current steering and pedal positions.
void TruckController::readSensitivity() {
    ramp_.setTuning(
        rampTuning(steerSensitivityNamed(engine().store().getString(kSteerSensitivityKey))));
}

int TruckController::itemsOnBed() const {
    PhysicsBridge* bridge = PhysicsBridge::of(engine());
    return bridge ? bridge->itemsOnBed(gameObject()) : 0;
}

int TruckController::itemsCarried() const {
    PhysicsBridge* bridge = PhysicsBridge::of(engine());
    return bridge ? bridge->itemsCarried(gameObject()) : 0;
}

void TruckController::start() {
    readSensitivity();
    if (!PhysicsBridge::of(engine()))
        logLine(gameObject().path() +
                " (TruckController): no physics in this engine; the truck will not move");
}

void TruckController::fixedUpdate() {
    PhysicsBridge* bridge = PhysicsBridge::of(engine());
    if (!bridge)
        return;
    GameObject& self = gameObject();
    const int built = bridge->truckPreset(self);
    if (built == 0)
        return;
    if (const int wanted = wantedPreset(); wanted != fitted_)
        fitToBody(wanted);
    // `built` keeps the value read before this rebuild, so the rest of this step still works with
    // the old preset; the ramp's geometry follows on a later step, once the bridge reports the new
    // one.
    if (const int wanted = wantedPreset(); wanted != built)
        bridge->rebuildTruck(self, wanted);
    if (built != rampPreset_) {
        const physics::TruckParams params = truckPreset(built);
        SteerGeometry g{.maxSteerDegrees = params.maxSteerDegrees,
                        .highSpeedSteerDegrees = params.highSpeedSteerDegrees,
                        .steerFadeKmh = params.steerFadeKmh};
        // A truck without both steered and fixed axles gives 0, and the default wheelbase of 4.65
        // stays. The six-wheeler gives 5.75.
        if (const SteerAxles axles = steerAxles(params); axles.wheelbase > 0.0f)
            g.wheelbase = axles.wheelbase;
        ramp_.setGeometry(g);
        rampPreset_ = built;
    }
    const float speedKmh = bridge->world().vehicleState(bridge->vehicleOf(self)).speedKmh;
    // Advances the ramp by one fixed step, so it must run once per step; a second call would make
    // the pedals rise twice as fast.
    const DriveCommand held =
        ramp_.step(combinedDigitalDrive(), speedKmh, engine().fixedDeltaTime());
    command_ = combinedDriveCommand();
    // The strongest wins, as among the hub's own sources.
    command_.throttle = std::max(command_.throttle, held.throttle);
    command_.brake = std::max(command_.brake, held.brake);
    // Compared by size, keeping the sign: hub 0.3 and ramp -0.5 give -0.5, which goes to the
    // physics as +0.5. On a tie the hub's value stays.
    if (std::abs(held.steer) > std::abs(command_.steer))
        command_.steer = held.steer;
    command_.handbrake = command_.handbrake || held.handbrake;
    // The engine's right of an object facing +Z is +X (as its renderer draws
    // it); the physics layer's is -X, so its steer runs the other way.
    bridge->world().setVehicleInput(bridge->vehicleOf(self), {.throttle = command_.throttle,
                                                              .brake = command_.brake,
                                                              .steer = -command_.steer,
                                                              .handbrake = command_.handbrake});
    // The hum follows the truck's speed; 80 km/h is flat out for its pitch.
    GameSounds::setEngine(true, std::abs(speedKmh) / 80.0f);
}

void TruckController::lateUpdate() {
    // After every update, so the touch controls have published this frame's command.
    const DriveCommand c = combinedDriveCommand();
    // The raw held state, not the ramped one, so a key shows its effect at once instead of waiting
    // for the pedal to pass pedalThreshold.
    const DigitalDrive h = combinedDigitalDrive();
    pedalEffects(&DriveControls::accelerate, c.throttle > pedalThreshold || h.throttle,
                 throttleShown_);
    pedalEffects(&DriveControls::brake, c.brake > pedalThreshold || h.brake, brakeShown_);
}

// A finger pressing or releasing the pedal's button has already run that
// button's binding; anything else that changes the pedal runs it here. When
// the finger lets go while a key still holds the pedal, the release it ran
// is undone.
void TruckController::pedalEffects(ObjRef DriveControls::*button, bool held, PedalShown& pedal) {
    GameObject* controls = driveButtons.get();
    DriveControls* dc = controls ? controls->getComponent<DriveControls>() : nullptr;
    GameObject* bo = dc ? (dc->*button).get() : nullptr;
    Button* b = bo ? bo->getComponent<Button>() : nullptr;
    const bool finger = b && b->pressed();
    if (held != pedal.shown) {
        // True when the finger changed since the last frame in the same direction as the pedal:
        // the button has then run this binding itself, and running it here would double it.
        const bool byFinger = finger != pedal.finger && finger == held;
        if (b && !byFinger)
            b->run(held ? b->onPress : b->onRelease);
        pedal.shown = held;
    } else if (held && pedal.finger && !finger && b) {
        b->run(b->onPress);
    }
    // Stored last, since both branches above compare against the previous frame's finger.
    pedal.finger = finger;
}

} // namespace rh
