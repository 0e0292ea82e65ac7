/*
 * Turns touches, on-screen buttons and device tilt into what the drive hub receives as its Touch
 * source. Each update shows the controls of the current input mode, fills a fresh analog command
 * and a fresh set of held buttons from them, and publishes both. The captured fingers, the wheel's
 * angle and the level tilt carry over between frames, and a change of mode drops the fingers and
 * the level. Disabling or destroying the controls releases what they last asked for.
 */
#include "truck/drive_controls.h"

#include "engine/builtins.h"
#include "engine/engine.h"
#include "truck/tilt_sensor.h"

#include <algorithm>
#include <cmath>

namespace rh {

namespace {

constexpr float kPi = 3.14159265358979f;

UiRect* rectOf(const ObjRef& ref) {
    GameObject* o = ref.get();
    return o ? o->getComponent<UiRect>() : nullptr;
}

// The element's centre and the radius of the circle inside it, in pixels.
bool circleOf(Engine& e, const ObjRef& ref, glm::vec2& centre, float& radius) {
    UiRect* r = rectOf(ref);
    if (!r || !ref->activeInHierarchy())
        return false;
    const glm::vec4 px = r->pixels(e.screenSize);
    centre = {px.x + 0.5f * px.z, px.y + 0.5f * px.w};
    // The shorter side sets the circle: 200 by 100 pixels gives a radius of 50. An element with no
    // area counts as absent.
    radius = 0.5f * std::min(px.z, px.w);
    return radius > 0.0f;
}

// Moves toward the target without overshooting: from 10 to 0 in steps of 9 it gives 1, then 0. The
// step must not be negative, since clamp needs its bounds in order.
float approach(float value, float target, float step) {
    return value + std::clamp(target - value, -step, step);
}

void setOn(const ObjRef& ref, bool on) {
    if (GameObject* o = ref.get())
        o->setActive(on);
}

} // namespace

void DriveControls::bind(TypeBuilder<DriveControls>& b) {
    b.field("left", &DriveControls::left)
        .field("right", &DriveControls::right)
        .field("accelerate", &DriveControls::accelerate)
        .field("brake", &DriveControls::brake)
        .field("handbrake", &DriveControls::handbrake)
        .field("wheel", &DriveControls::wheel)
        .field("joystick", &DriveControls::joystick)
        .field("knob", &DriveControls::knob)
        .field("wheelMaxDegrees", &DriveControls::wheelMaxDegrees)
        .field("wheelReturnRate", &DriveControls::wheelReturnRate)
        .field("tiltFullDegrees", &DriveControls::tiltFullDegrees)
        .field("deadZone", &DriveControls::deadZone)
        .field("wheelDeadZone", &DriveControls::wheelDeadZone)
        .field("tiltDeadDegrees", &DriveControls::tiltDeadDegrees);
}

DriveControls::~DriveControls() {
    // A scene change destroys the controls without switching them off first.
    const DriveCommand& c = command_;
    // Only a command still in force is released, so controls already at rest, or already disabled,
    // do not write over the Touch source.
    if (c.throttle != 0.0f || c.brake != 0.0f || c.steer != 0.0f || c.handbrake)
        setDriveCommand(DriveSource::Touch, {});
    const DigitalDrive& h = held_;
    if (h.steer != 0 || h.throttle || h.brake || h.handbrake)
        setDigitalDrive(DriveSource::Touch, {});
}

void DriveControls::onEnable() {
    // Read only here, so a changed sensitivity takes effect the next time the controls are
    // enabled.
    exponent_ =
        analogExponent(steerSensitivityNamed(engine().store().getString(kSteerSensitivityKey)));
    // Forgetting the shown mode gets past showMode's early return, so the elements are switched
    // and the tilt level is dropped even when the mode is the same as before.
    shownMode_ = -1;
    showMode(mobileInputMode());
}

// The state is cleared before it is published, so the hub gets an empty command, and the wheel's
// angle is zeroed before turnWheel draws it upright.
void DriveControls::onDisable() {
    command_ = {};
    held_ = {};
    wheelDegrees_ = 0.0f;
    turnWheel();
    wheelFinger_ = -1;
    stickFinger_ = -1;
    stickOffset_ = glm::vec2(0.0f);
    setDriveCommand(DriveSource::Touch, command_);
    setDigitalDrive(DriveSource::Touch, held_);
}

// Called every frame but acts only on a change; otherwise it would drop the captured finger and
// the tilt level each time.
void DriveControls::showMode(int mode) {
    if (mode == shownMode_)
        return;
    shownMode_ = mode;
    setOn(left, mode == 0);
    setOn(right, mode == 0);
    setOn(accelerate, mode != 3);
    setOn(brake, mode != 3);
    setOn(wheel, mode == 2);
    setOn(joystick, mode == 3);
    wheelFinger_ = -1;
    stickFinger_ = -1;
    // Whatever way the device is held as tilt steering comes on is level.
    tiltLevel_.reset();
}

// A button hidden while pressed counts as released, so it cannot keep the truck driving.
bool DriveControls::held(const ObjRef& button) const {
    GameObject* o = button.get();
    if (!o || !o->activeInHierarchy())
        return false;
    auto* b = o->getComponent<Button>();
    return b && b->pressed();
}

float DriveControls::tiltSteer() {
    const std::optional<float> tilt = deviceTiltDegrees();
    if (!tilt)
        return 0.0f;
    // The first reading becomes the level, so the steering starts from zero.
    if (!tiltLevel_)
        tiltLevel_ = *tilt;
    float d = *tilt - *tiltLevel_;
    // Takes the short way round: level 170 and reading -170 differ by -340, which becomes 20, or
    // 0.8 of a 25 degree full tilt.
    while (d > 180.0f)
        d -= 360.0f;
    while (d < -180.0f)
        d += 360.0f;
    const float full = std::max(tiltFullDegrees, 1.0f);
    // The dead zone is given as a share of full tilt, like the value itself: 1.5 of 25 degrees is
    // 0.06.
    return shapeAnalog(std::clamp(d / full, -1.0f, 1.0f), tiltDeadDegrees / full, exponent_);
}

void DriveControls::turnWheel() {
    // The UI draws an element turned by its Z rotation; clockwise on the
    // screen is a negative turn about Z, as seen from +Z.
    if (GameObject* w = wheel.get())
        w->local().rotation =
            glm::angleAxis(-wheelDegrees_ * kPi / 180.0f, glm::vec3(0.0f, 0.0f, 1.0f));
}

float DriveControls::wheelSteer(float dt) {
    glm::vec2 centre;
    float radius = 0.0f;
    const float maxDegrees = std::max(wheelMaxDegrees, 1.0f);
    if (!circleOf(engine(), wheel, centre, radius))
        return 0.0f;
    auto angleOf = [&](glm::vec2 p) {
        return std::atan2(p.y - centre.y, p.x - centre.x) * 180.0f / kPi;
    };
    bool touching = false;
    for (const Touch& t : engine().input().touches()) {
        // Only a finger that lands inside the circle is captured; one sliding in from elsewhere is
        // ignored. Its landing angle is the starting point, so the touch itself does not turn the
        // wheel.
        if (wheelFinger_ < 0 && t.phase == TouchPhase::Began &&
            glm::length(t.position - centre) <= radius) {
            wheelFinger_ = t.id;
            wheelLastAngle_ = angleOf(t.position);
        }
        if (t.id != wheelFinger_)
            continue;
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
            wheelFinger_ = -1;
            break;
        }
        // Set before the centre check, so a finger resting near the centre holds the wheel instead
        // of letting it spin back.
        touching = true;
        // Near the centre the angle jumps about; the wheel waits for the finger to come out.
        if (glm::length(t.position - centre) < 0.15f * radius)
            continue;
        const float a = angleOf(t.position);
        float turn = a - wheelLastAngle_;
        // Crossing the half turn must not spin the wheel round: from 170 to -175 is -345, which
        // becomes 15.
        while (turn > 180.0f)
            turn -= 360.0f;
        while (turn < -180.0f)
            turn += 360.0f;
        wheelLastAngle_ = a;
        // Pixels run downward, so a growing angle is clockwise on the screen: to the right.
        wheelDegrees_ = std::clamp(wheelDegrees_ + turn, -maxDegrees, maxDegrees);
    }
    // At 540 degrees per second and 60 frames a second this is 9 degrees a frame, so full lock
    // unwinds in 15 frames.
    if (!touching)
        wheelDegrees_ = approach(wheelDegrees_, 0.0f, wheelReturnRate * dt);
    turnWheel();
    return shapeAnalog(wheelDegrees_ / maxDegrees, wheelDeadZone, exponent_);
}

glm::vec2 DriveControls::joystickOffset() {
    glm::vec2 centre;
    float radius = 0.0f;
    if (!circleOf(engine(), joystick, centre, radius))
        return glm::vec2(0.0f);
    bool touching = false;
    for (const Touch& t : engine().input().touches()) {
        if (stickFinger_ < 0 && t.phase == TouchPhase::Began &&
            glm::length(t.position - centre) <= radius)
            stickFinger_ = t.id;
        if (t.id != stickFinger_)
            continue;
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
            stickFinger_ = -1;
            break;
        }
        touching = true;
        // The offset is measured from the centre, not from where the finger landed, so touching
        // off centre steers at once. Beyond the rim only the direction counts: (3, 4) becomes
        // (0.6, 0.8).
        glm::vec2 d = (t.position - centre) / radius;
        if (glm::length(d) > 1.0f)
            d = glm::normalize(d);
        stickOffset_ = d;
    }
    if (!touching)
        stickOffset_ = glm::vec2(0.0f);
    if (UiRect* k = rectOf(knob)) {
        // The knob's resting offset is saved before it is first moved; read again later, it would
        // include the last push and the knob would drift.
        if (!haveKnobHome_) {
            knobHome_ = k->offset;
            haveKnobHome_ = true;
        }
        // Converts pixels to the UI's own units: a radius of 150 at scale 1.5 moves the knob up to
        // 100.
        const float scale = uiScale(engine().screenSize);
        k->offset = knobHome_ + stickOffset_ * (scale > 0.0f ? radius / scale : 0.0f);
    }
    // Steering along the curve; the pedals as far as the finger goes.
    return {shapeAnalog(stickOffset_.x, deadZone, exponent_),
            shapeAnalog(stickOffset_.y, deadZone, 1.0f)};
}

void DriveControls::update() {
    const int mode = mobileInputMode();
    // Comes before any control is read, so a finger captured in the old mode does not steer in the
    // new one.
    showMode(mode);
    const float dt = engine().deltaTime();
    DriveCommand c;
    DigitalDrive h;
    switch (mode) {
    case 0:
        // Both buttons together cancel out to 0.
        h.steer = (held(right) ? 1 : 0) - (held(left) ? 1 : 0);
        break;
    case 1:
        c.steer = tiltSteer();
        break;
    case 2:
        c.steer = wheelSteer(dt);
        break;
    case 3: {
        const glm::vec2 d = joystickOffset();
        c.steer = d.x;
        c.throttle = std::max(0.0f, -d.y); // up on the screen drives
        c.brake = std::max(0.0f, d.y);
        break;
    }
    default:
        break;
    }
    if (mode != 3) {
        h.throttle = held(accelerate);
        h.brake = held(brake);
    }
    h.handbrake = held(handbrake);
    command_ = c;
    held_ = h;
    // Published even when empty, since that is how letting go reaches the hub.
    setDriveCommand(DriveSource::Touch, c);
    setDigitalDrive(DriveSource::Touch, h);
}

} // namespace rh
