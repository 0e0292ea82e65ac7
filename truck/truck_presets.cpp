/*
 * Fills in the physics parameters of the three trucks and works out their steering geometry.
 * truckPreset() starts from TruckParams's defaults and overrides fields truck by truck, so a field
 * that a case leaves out follows the physics layer. The flatbed's shapes are listed by hand, while
 * the other two come from physics::boxChassis(). steerAxles() reads the finished axle list, so the
 * steering ramp follows the same numbers as the physics.
 */
#include "truck/truck_presets.h"

#include <algorithm>

namespace rh {

namespace {

namespace Shape = physics::Shape;
using physics::ShapeChild;

// The flatbed's body: a cab-over cab in front of an open bed with low side
// rails and tailboard and a headboard lower than the cab roof; the frame
// rails' underside rides 0.85 m up.
std::vector<ShapeChild> flatbedShapes() {
    // Boxes are given as half sizes and a centre. The cab's half height is (2.65 - 1.25) / 2 =
    // 0.7, so its centre at 1.95 puts the roof at 2.65; the bed floor's centre at 1.35 plus 0.1
    // puts its top at the shared 1.45.
    const float hw = 1.2f, cabRoof = 2.65f, cabHalfHeight = (cabRoof - 1.25f) * 0.5f;
    return {
        {Shape::box({hw - 0.2f, 0.2f, 3.7f}), {0.0f, 1.05f, 0.0f}}, // frame rails
        {Shape::box({hw, cabHalfHeight, 0.85f}), {0.0f, 1.25f + cabHalfHeight, 2.75f}}, // cab
        {Shape::box({hw + 0.05f, 0.1f, 2.55f}), {0.0f, 1.35f, -1.05f}},                 // bed floor
        {Shape::box({hw + 0.05f, 0.35f, 0.06f}), {0.0f, 1.8f, 1.56f}},                  // headboard
        {Shape::box({0.05f, 0.15f, 2.55f}), {hw, 1.6f, -1.05f}}, // side rails
        {Shape::box({0.05f, 0.15f, 2.55f}), {-hw, 1.6f, -1.05f}},
        {Shape::box({hw + 0.05f, 0.15f, 0.05f}), {0.0f, 1.6f, -3.55f}}, // tailboard
    };
}

} // namespace

physics::TruckParams truckPreset(int n) {
    physics::TruckParams s;
    // Numbers outside 1..3 take the nearest truck: 0 gives the flatbed, 7 the six-wheeler.
    switch (std::clamp(n, 1, kTruckPresets)) {
    case 1:
        s.mass = 6000.0f;
        s.centreOfMass = {0.0f, 1.25f, 0.2f};
        s.chassisShapes = flatbedShapes();
        // The brake shares add up to 1, as they do in the other presets. The wheelbase comes from
        // these z values: 2.45 - (-2.2) = 4.65, the same as SteerGeometry's default.
        s.axles = {
            {.z = 2.45f, .halfTrack = 1.0f, .steered = true, .driven = false, .brakeShare = 0.55f},
            {.z = -2.2f,
             .halfTrack = 1.0f,
             .driven = true,
             .brakeShare = 0.45f,
             .handbrake = true}};
        s.wheelRadius = 0.55f;
        s.tyreGrip = 1.0f;
        s.antiRoll = 45000.0f;
        s.torqueCurve = {{600, 600},  {1000, 750}, {1400, 820},
                         {1900, 800}, {2400, 680}, {2700, 480}};
        s.gearRatios = {3.3f, 2.3f, 1.65f, 1.25f, 1.0f};
        s.finalDrive = 5.5f;
        s.brakeForce = 60000.0f;
        s.maxSteerDegrees = 32.0f;
        s.highSpeedSteerDegrees = 8.0f;
        break;
    case 2:
        // A medium four-wheel drive: both axles driven on big wheels under a
        // lifted frame, high bed walls, grippier tyres, lower gearing and
        // stronger springs than the flatbed.
        s.mass = 6500.0f;
        s.centreOfMass = {0.0f, 1.2f, 0.25f};
        // The first value matches the chassis's half width, and 3.7 is half the overall length
        // from the cab's front to the bed's rear: (3.76 + 3.64) / 2.
        s.inertiaHalfExtents = {1.24f, 0.9f, 3.7f};
        // The floor's top must stay at 1.45 for the shared load layout; less its thickness of 0.12
        // that leaves 1.33, the top of the frame.
        s.chassisShapes = physics::boxChassis({.halfWidth = 1.24f,
                                               .front = 3.66f,
                                               .rear = -3.44f,
                                               .frameBottom = 1.03f,
                                               .frameTop = 1.33f,
                                               .frameHalfWidth = 0.55f,
                                               .cabRear = 1.66f,
                                               .cabFront = 3.76f,
                                               .cabRoof = 3.57f,
                                               .cabHalfWidth = 1.24f,
                                               .bedFront = 1.46f,
                                               .bedRear = -3.64f,
                                               .floorTop = 1.45f,
                                               .floorThickness = 0.12f,
                                               .wallTop = 2.35f,
                                               .wall = 0.08f,
                                               .headboardTop = 2.7f,
                                               .headboard = 0.08f});
        // The room inside the walls: 1.24 - 0.08 = 1.16 across; lengthwise, from -3.64 + 0.08 =
        // -3.56 to 1.46 is 5.02, half of it 2.51. The middle of that span is -1.05, the bed centre
        // the trucks share.
        s.bedHalfSize = {1.16f, 2.51f};
        s.axles = {
            {.z = 2.46f, .halfTrack = 1.04f, .steered = true, .driven = true, .brakeShare = 0.55f},
            {.z = -2.04f,
             .halfTrack = 1.04f,
             .driven = true,
             .brakeShare = 0.45f,
             .handbrake = true}};
        s.wheelRadius = 0.64f;
        s.maxSuspensionForce = 100000.0f;
        s.tyreGrip = 1.15f;
        s.antiRoll = 75000.0f;
        s.torqueCurve = {{600, 780},   {1000, 1000}, {1400, 1100},
                         {1900, 1080}, {2400, 900},  {2700, 650}};
        s.gearRatios = {3.4f, 2.5f, 1.85f, 1.45f, 1.2f, 1.0f};
        // The big wheels' gearing: the same road speed per engine turn as 5.8 on 0.55 m wheels.
        s.finalDrive = 6.75f;
        s.brakeForce = 72000.0f;
        s.maxSteerDegrees = 34.0f;
        s.highSpeedSteerDegrees = 9.0f;
        break;
    case 3:
        // A heavy six-wheeler: a long bed on a deep frame, a tandem of
        // driven rear axles under it, the strongest engine on the lowest
        // gearing, and the most brake.
        s.mass = 7200.0f;
        s.centreOfMass = {0.0f, 1.1f, 0.1f};
        s.inertiaHalfExtents = {1.27f, 0.9f, 4.4f};
        s.chassisShapes = physics::boxChassis({.halfWidth = 1.27f,
                                               .front = 4.41f,
                                               .rear = -4.09f,
                                               .frameBottom = 0.88f,
                                               .frameTop = 1.33f,
                                               .frameHalfWidth = 0.55f,
                                               .cabRear = 2.31f,
                                               .cabFront = 4.51f,
                                               .cabRoof = 3.65f,
                                               .cabHalfWidth = 1.27f,
                                               .bedFront = 2.11f,
                                               .bedRear = -4.29f,
                                               .floorTop = 1.45f,
                                               .floorThickness = 0.12f,
                                               .wallTop = 2.15f,
                                               .wall = 0.08f,
                                               .headboardTop = 2.5f,
                                               .headboard = 0.08f});
        // Worked out as for the four-wheel drive: 1.27 - 0.08 = 1.19 and (2.11 + 4.21) / 2 = 3.16,
        // again centred at -1.05. Change it together with the chassis numbers above.
        s.bedHalfSize = {1.19f, 3.16f};
        // steerAxles() averages the two rear axles: (-1.89 - 3.19) / 2 = -2.54, which makes the
        // wheelbase 3.21 + 2.54 = 5.75.
        s.axles = {
            {.z = 3.21f, .halfTrack = 1.07f, .steered = true, .driven = false, .brakeShare = 0.4f},
            {.z = -1.89f,
             .halfTrack = 1.07f,
             .driven = true,
             .brakeShare = 0.3f,
             .handbrake = true},
            {.z = -3.19f,
             .halfTrack = 1.07f,
             .driven = true,
             .brakeShare = 0.3f,
             .handbrake = true}};
        s.wheelRadius = 0.56f;
        s.tyreGrip = 1.3f;
        s.antiRoll = 90000.0f;
        s.suspensionStiffness = 14.0f;
        s.torqueCurve = {{600, 1000},  {1000, 1300}, {1400, 1450},
                         {1900, 1420}, {2400, 1200}, {2700, 900}};
        s.gearRatios = {3.3f, 2.45f, 1.85f, 1.4f, 1.15f, 0.95f};
        // The lowest gearing once wheel size counts: first gear gives 3.3 * 6.5 / 0.56 = 38.3,
        // against 35.9 for the four-wheel drive and 33 for the flatbed.
        s.finalDrive = 6.5f;
        s.brakeForce = 90000.0f;
        // The other two trucks leave this and holdBrakeForce at their defaults.
        s.handbrakeForce = 50000.0f;
        s.holdBrakeForce = 80000.0f;
        s.maxSteerDegrees = 36.0f;
        s.highSpeedSteerDegrees = 10.0f;
        break;
    }
    return s;
}

SteerAxles steerAxles(const physics::TruckParams& params) {
    float steered = 0.0f, fixed = 0.0f;
    int nSteered = 0, nFixed = 0;
    for (const physics::AxleParams& a : params.axles) {
        (a.steered ? steered : fixed) += a.z;
        ++(a.steered ? nSteered : nFixed);
    }
    SteerAxles out;
    // Both kinds are needed: without this check a truck lacking either would divide by zero. The
    // zero wheelbase left in `out` makes the truck controller keep its default.
    if (nSteered > 0 && nFixed > 0) {
        out.rearAxle = fixed / float(nFixed);
        out.wheelbase = steered / float(nSteered) - out.rearAxle;
    }
    return out;
}

} // namespace rh
