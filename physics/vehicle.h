// The truck: a raycast-wheel vehicle controller with an engine torque curve,
// an automatic gearbox, brakes, handbrake, speed-sensitive steering, long
// off-road suspension and anti-roll bars; plus the truck's park sensor and
// its cargo bed.
//
// The truck's own frame (the frame of position() and rotation()): origin on
// the ground midway between the axles when the truck stands unloaded on flat
// ground; +Z forward, +Y up, so the right-hand side is -X. The chassis body
// carries the truck's user id; it is the body that strikes rocks and cargo.
//
// All driving goes through one VehicleInput set on the vehicle, so a player,
// a gamepad and an autopilot drive through the same path. The input stays in
// force until it is set again.
//
// Pedals: in a forward gear throttle drives and brake brakes. Holding brake
// for a third of a second with the truck stopped (under 2 km/h) selects
// reverse; in reverse brake drives backwards and throttle brakes, and holding
// throttle when stopped selects first gear again. The drive pedal takes half
// a second to come fully in; brakes act at once. With no drive pedal at
// walking speed the brakes hold the truck still, so it neither creeps nor
// rolls away on a slope; a truck held still goes to sleep with its load.
#pragma once

#include "physics/physics_types.h"

#include <cstdint>
#include <vector>

namespace rh::physics {

struct VehicleInput {
    float throttle = 0.0f; // 0..1
    float brake = 0.0f;    // 0..1
    float steer = 0.0f;    // -1..1, positive turns right
    bool handbrake = false;
};

struct TorquePoint {
    float rpm = 0.0f;
    float torque = 0.0f; // N m at full throttle
};

// One axle: two wheels at +-halfTrack from the centre line.
struct AxleParams {
    float z = 0.0f; // along the truck frame
    float halfTrack = 1.0f;
    bool steered = false;
    bool driven = true;
    float brakeShare = 0.5f; // of the truck's brake force, shared by the axle's two wheels
    bool handbrake = false;
};

// A truck body made of boxes, in the truck frame (metres): frame rails
// under the whole length, a cab on them in front, and behind it an open bed
// whose floor's top is at `floorTop`, with side rails and a tailboard up to
// `wallTop` inside `halfWidth`, and a headboard in front of `bedFront`.
struct BoxChassis {
    float halfWidth = 1.25f;          // the bed's outside
    float front = 3.7f, rear = -3.7f; // the frame rails' ends
    float frameBottom = 0.85f, frameTop = 1.25f, frameHalfWidth = 1.0f;
    float cabRear = 1.9f, cabFront = 3.6f, cabRoof = 2.65f, cabHalfWidth = 1.2f;
    float bedFront = 1.5f; // the headboard's inner face
    float bedRear = -3.6f; // the tailboard's outer face
    float floorTop = 1.45f, floorThickness = 0.2f;
    float wallTop = 1.75f, wall = 0.1f;
    float headboardTop = 2.15f, headboard = 0.12f;
};
std::vector<ShapeChild> boxChassis(const BoxChassis& body);

// Everything that makes one truck drive as it does. The defaults are a
// plain two-axle truck; a game hands in its own trucks.
struct TruckParams {
    float mass = 6000.0f;                           // chassis, without cargo
    glm::vec3 centreOfMass{0.0f, 1.25f, 0.2f};      // in the truck frame
    glm::vec3 inertiaHalfExtents{1.2f, 0.9f, 3.6f}; // box used for the inertia
    std::vector<ShapeChild> chassisShapes;          // compound parts; empty: boxChassis({})
    // Cargo bed: top of its floor, centre, in the truck frame; inner half size.
    glm::vec3 bedCentre{0.0f, 1.45f, -1.05f};
    glm::vec2 bedHalfSize{1.15f, 2.45f}; // x across, z along
    float bedFriction = 0.8f;            // friction of the whole chassis body, bed included

    std::vector<AxleParams> axles = {
        {.z = 2.45f, .halfTrack = 1.0f, .steered = true, .driven = false, .brakeShare = 0.55f},
        {.z = -2.2f, .halfTrack = 1.0f, .driven = true, .brakeShare = 0.45f, .handbrake = true}};
    float wheelRadius = 0.55f;
    float wheelWidth = 0.4f; // for drawing; the wheels collide as rays
    // Wheel mounts sit where the unloaded truck at rest has its wheels on the
    // ground; the suspension reaches down restLength from there at full droop.
    float suspensionRestLength = 0.65f;
    float suspensionTravel = 0.45f;    // how far a wheel can rise from full droop
    float suspensionStiffness = 15.0f; // spring rate per kilogram of chassis (N/m/kg)
    float dampingCompression = 2.0f;   // per kilogram of chassis (N s/m/kg)
    float dampingRelaxation = 3.0f;
    float maxSuspensionForce = 90000.0f; // per wheel, N
    float tyreGrip = 1.0f;               // friction factor of the tyres
    float rollInfluence = 0.25f;         // 0: side forces act at the centre of mass
    float antiRoll = 45000.0f;           // N per metre of left/right compression difference

    std::vector<TorquePoint> torqueCurve = {{600, 600},  {1000, 750}, {1400, 820},
                                            {1900, 800}, {2400, 680}, {2700, 480}};
    float idleRpm = 750.0f;
    float redlineRpm = 2600.0f;
    float upshiftRpm = 2200.0f;
    float downshiftRpm = 1100.0f;
    std::vector<float> gearRatios = {3.3f, 2.3f, 1.65f, 1.25f, 1.0f}; // first gear first
    float reverseRatio = 6.0f;
    float finalDrive = 5.5f;
    float drivetrainEfficiency = 0.85f;
    float shiftTime = 0.4f; // s without drive while changing gear

    float brakeForce = 60000.0f;      // N, whole truck at full pedal
    float handbrakeForce = 40000.0f;  // N, shared by the handbrake wheels
    float holdBrakeForce = 60000.0f;  // N, when standing still without throttle
    float rollingResistance = 0.012f; // of the truck's weight
    float dragArea = 4.5f;            // drag coefficient times frontal area, m^2

    float maxSteerDegrees = 32.0f;      // at standstill
    float highSpeedSteerDegrees = 8.0f; // at steerFadeKmh and above
    float steerFadeKmh = 80.0f;
    float steerRateDegrees = 90.0f; // how fast the wheels turn, degrees per second

    float sensorHalfHeight = 0.55f; // park sensor box, reaching from the ground up
    glm::vec2 sensorHalfSize{0.9f, 2.8f};
};

// What a truck promises, for a showroom: its top speed on the flat (the
// fastest speed in any gear where the drive still beats rolling resistance
// and drag, below the red line), its tyres' grip on the driven wheels (grip
// times the share of wheels driven) and the load its springs carry beyond
// its own weight.
struct TruckFigures {
    float topSpeedKmh = 0.0f;
    float drivenGrip = 0.0f;
    float payloadKg = 0.0f;
};
TruckFigures truckFigures(const TruckParams& params);

struct VehicleDesc {
    TruckParams params;
    glm::vec3 position{0.0f}; // of the truck frame
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    uint64_t chassisId = 0; // user id of the chassis body (the truck object)
    uint64_t sensorId = 0;  // user id of the park sensor body
};

struct WheelState {
    glm::vec3 position{0.0f};                   // wheel centre, world
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f}; // chassis orientation, then steer, then spin
    bool onGround = false;
    float compression = 0.0f; // m from full droop
};

struct VehicleState {
    glm::vec3 position{0.0f}; // of the truck frame
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 velocity{0.0f}; // m/s, as the truck moved over the last step
    float speedKmh = 0.0f;    // signed: negative while rolling backwards
    int gear = 1;             // -1 reverse, 1.. forward gears
    float engineRpm = 0.0f;
    bool braking = false; // the driver is braking (brake light)
    bool handbrake = false;
    int wheelsOnGround = 0;
};

// The cargo bed of a truck as it is now: the frame of its floor's top
// surface centre, and its inner half size across (x) and along (z).
struct BedFrame {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec2 halfSize{1.0f};
};

} // namespace rh::physics
