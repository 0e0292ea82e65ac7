// Plain description types of the physics layer: handles, shapes, bodies,
// terrain, events. No physics-library type appears here, so the engine and
// the game see only these structs and GLM.
//
// Units and axes: metres, kilograms, seconds, newtons; Y is up; rotations are
// unit glm::quat. Coordinates are right-handed, so with a body's forward along
// its +Z its right-hand side is -X.
//
// Every creation call takes a description struct whose fields all have
// defaults, meant to be filled with designated initialisers:
//   world.createBody({.shape = Shape::box({1, 0.5f, 2}), .mass = 80, .userId = id});
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <vector>

namespace rh::physics {

// A weak reference to a body of one PhysicsWorld: slot plus generation. A
// handle to a destroyed body stays invalid after its slot is reused.
struct BodyHandle {
    uint32_t index = 0;
    uint32_t generation = 0; // 0: never set
    bool isSet() const { return generation != 0; }
    bool operator==(const BodyHandle&) const = default;
};

struct VehicleHandle {
    uint32_t index = 0;
    uint32_t generation = 0;
    bool isSet() const { return generation != 0; }
    bool operator==(const VehicleHandle&) const = default;
};

enum class ShapeType { Box, Sphere, Cylinder, Capsule, ConvexHull, Compound };

// Main axis of cylinders and capsules, in the shape's own frame.
enum class Axis { X, Y, Z };

struct ShapeChild;

// Box: halfExtents. Sphere: radius. Cylinder: radius and halfHeight along
// axis (one lying along X or Z collides as a twelve-sided prism). Capsule: radius and halfHeight of
// the straight part along axis, so its full length is 2 * (halfHeight + radius). ConvexHull:
// points, in the shape's frame. Compound: children, each placed in the compound's frame (a
// compound of one hull, or of one lying cylinder, is built as that hull with its points placed).
struct ShapeDesc {
    ShapeType type = ShapeType::Box;
    glm::vec3 halfExtents{0.5f};
    float radius = 0.5f;
    float halfHeight = 0.5f;
    Axis axis = Axis::Y;
    std::vector<glm::vec3> points;
    std::vector<ShapeChild> children;
};

struct ShapeChild {
    ShapeDesc shape;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

namespace Shape {
ShapeDesc box(const glm::vec3& halfExtents);
ShapeDesc sphere(float radius);
ShapeDesc cylinder(float radius, float halfHeight, Axis axis = Axis::Y);
ShapeDesc capsule(float radius, float halfHeight, Axis axis = Axis::Y);
ShapeDesc convexHull(std::vector<glm::vec3> points);
ShapeDesc compound(std::vector<ShapeChild> children);
} // namespace Shape

// Static bodies never move. Dynamic bodies move under forces and contacts.
// Kinematic bodies move only where they are told (setKinematicTarget, or by
// following the body they are attached to); they push dynamic bodies aside
// and are never pushed back.
enum class BodyType { Static, Dynamic, Kinematic };

// What a body takes part in.
// - Solid: collides; reports CollisionBegin with other solids; enters triggers.
// - Trigger: a volume without contact response; reports TriggerEnter and
//   TriggerExit with the solids and sensors overlapping it. Wheel rays pass
//   through triggers.
// - Sensor: no contact response, meets triggers only (not solids, not wheel
//   rays): the truck's park sensor, which reaches down below the chassis.
enum class BodyRole { Solid, Trigger, Sensor };

struct BodyDesc {
    BodyType type = BodyType::Dynamic;
    BodyRole role = BodyRole::Solid;
    ShapeDesc shape;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float mass = 1.0f; // dynamic bodies only; must be > 0 for them
    float friction = 0.6f;
    float restitution = 0.0f;
    // Resistance to rolling of round shapes (spheres, cylinders, capsules), as
    // a lever arm in metres: with 0.02 a barrel or a log lying on a gentle
    // slope comes to rest instead of rolling for ever. Other shapes ignore it.
    float rollingFriction = 0.02f;
    // Fraction of velocity lost per second (0..1), as the engines of this kind do it.
    float linearDamping = 0.02f;
    float angularDamping = 0.05f;
    glm::vec3 linearVelocity{0.0f};
    glm::vec3 angularVelocity{0.0f};
    // Dynamic bodies go to sleep when slower than these for two seconds.
    float sleepLinearSpeed = 0.15f;
    float sleepAngularSpeed = 0.15f;
    bool allowSleep = true;
    // Triggers only: every dynamic body overlapping the volume loses this
    // fraction of its velocity per second (water). 0 = no drag.
    float linearDrag = 0.0f;
    float angularDrag = 0.0f;
    // Kinematic bodies only: when set, the body follows this body every step,
    // placed at attachPosition / attachRotation in that body's frame.
    BodyHandle attachTo;
    glm::vec3 attachPosition{0.0f};
    glm::quat attachRotation{1.0f, 0.0f, 0.0f, 0.0f};
    // The caller's own value (the engine's object handle), handed back in events.
    uint64_t userId = 0;
    // false: no events are delivered with this body as `self` (the partner
    // still hears of it).
    bool reportEvents = true;
};

// Static terrain from a regular grid of heights. heights[row * columns + col]
// is the ground height at world (origin.x + col * cellSize, origin.y + height,
// origin.z + row * cellSize). columns and rows must be at least 2.
struct HeightfieldDesc {
    std::vector<float> heights;
    int columns = 0;
    int rows = 0;
    float cellSize = 1.0f;
    glm::vec3 origin{0.0f};
    float friction = 0.9f;
    float restitution = 0.0f;
    uint64_t userId = 0;
    bool reportEvents = true;
};

enum class PhysicsEventKind { TriggerEnter, TriggerExit, CollisionBegin };

// One event for one body. Each contact start (or trigger entry, or exit) of a
// body pair yields two events, one with each body as `self`.
struct PhysicsEvent {
    PhysicsEventKind kind = PhysicsEventKind::CollisionBegin;
    uint64_t self = 0;
    uint64_t other = 0;
    BodyHandle selfBody;
    BodyHandle otherBody;
    glm::vec3 point{0.0f}; // a world point of the contact or overlap
};

struct RayHit {
    BodyHandle body;
    uint64_t userId = 0;
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    float fraction = 1.0f; // along from..to
};

} // namespace rh::physics
