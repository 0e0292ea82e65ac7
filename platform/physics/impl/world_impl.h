// Private to rh_physics: the physics world's state behind PhysicsWorld's
// pointer. This is the only header that includes the physics library; the
// public headers stay free of it.
#pragma once

#include "platform/physics/physics_world.h"

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace rh::physics {

// Broadphase groups. Triggers meet only dynamic solids and sensors, so wheel
// rays, static ground and kinematic parts pass through them; sensors meet
// only triggers.
enum CollisionGroup : int {
    kGroupStatic = 1 << 0,
    kGroupDynamic = 1 << 1,
    kGroupKinematic = 1 << 2,
    kGroupTrigger = 1 << 3,
    kGroupSensor = 1 << 4,
    kGroupRay = 1 << 5,
};
constexpr int kRayMask = kGroupStatic | kGroupDynamic | kGroupKinematic;

inline btVector3 toBt(const glm::vec3& v) {
    return {v.x, v.y, v.z};
}
inline glm::vec3 toGlm(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline btQuaternion toBt(const glm::quat& q) {
    return {q.x, q.y, q.z, q.w};
}
inline glm::quat toGlm(const btQuaternion& q) {
    return {q.w(), q.x(), q.y(), q.z()};
}
inline btTransform toBt(const glm::vec3& p, const glm::quat& q) {
    return btTransform(toBt(q), toBt(p));
}

// A built collision shape with the parts a compound owns.
struct OwnedShape {
    std::vector<std::unique_ptr<btCollisionShape>> parts; // root last
    btCollisionShape* root() const { return parts.empty() ? nullptr : parts.back().get(); }
};
OwnedShape buildShape(const ShapeDesc& desc);

struct Body {
    uint32_t generation = 0;
    bool alive = false;
    bool enabled = true;
    BodyType type = BodyType::Static;
    BodyRole role = BodyRole::Solid;
    uint64_t userId = 0;
    bool reportEvents = true;
    float linearDrag = 0.0f;
    float angularDrag = 0.0f;
    BodyHandle attachTo;
    btTransform attachOffset = btTransform::getIdentity();
    int group = 0;
    int mask = 0;
    OwnedShape shape;
    std::vector<float> heights; // heightfield samples, kept alive for the shape
    std::unique_ptr<btDefaultMotionState> motion;
    std::unique_ptr<btRigidBody> rigid;
};

class Truck;

// A body pair that touches, by slot (a < b).
struct TouchingPair {
    uint32_t a = 0;
    uint32_t b = 0;
    uint64_t key() const { return (uint64_t(a) << 32) | b; }
};

struct PhysicsWorld::Impl {
    explicit Impl(const WorldDesc& desc);
    ~Impl();

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

    float fixedStep = 1.0f / 60.0f;
    double time = 0.0;
    double accumulator = 0.0;

    std::vector<Body> bodies;
    std::vector<uint32_t> freeBodies;
    std::vector<TouchingPair> touching; // sorted by key
    std::vector<PhysicsEvent> events;

    struct VehicleSlot {
        uint32_t generation = 0;
        std::unique_ptr<Truck> truck;
    };
    std::vector<VehicleSlot> vehicles;
    std::vector<uint32_t> freeVehicles;

    Body* body(BodyHandle h);
    const Body* body(BodyHandle h) const;
    BodyHandle handleOf(uint32_t index) const { return {index, bodies[index].generation}; }
    Truck* truck(VehicleHandle h) const;

    BodyHandle addBody(const BodyDesc& desc, OwnedShape shape, const btVector3& inertiaOverride,
                       bool useInertiaOverride);
    void removeFromWorld(uint32_t index);
    void addToWorld(uint32_t index);
    void forgetBody(uint32_t index); // drop its pairs and queued events
    void destroyBody(BodyHandle h);

    void step();
    void placeAttachedBodies();
    void collectContacts();
    void applyDrag();
};

} // namespace rh::physics
