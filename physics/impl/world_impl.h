// Private to rh_physics: the physics world's state behind PhysicsWorld's
// pointer. This is the only header that includes the physics library; the
// public headers stay free of it.
#pragma once

#include "physics/impl/pair_cull.h"
#include "physics/impl/step_solver.h"
#include "physics/physics_world.h"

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

// The dynamics world with a cheaper box pass. The library recomputes every
// body's box each step. A static body's box changes only where PhysicsWorld
// moves the body (setTransform updates the box there) or puts it in the
// world (its first box lacks the contact margin, so the next pass grows it):
// after that first pass, recomputing finds the same box. Handing the
// broadphase the same box only moves the proxy to the current stage, so it
// never counts as resting; the stage lists are read for nothing else. A
// settled static proxy is therefore taken out of the stage lists instead
// ("parked") and the pass leaves it alone: it is never moved to the resting
// tree either, and the broadphase's trees and pairs come out bit for bit as
// before. It is linked again before the library next touches it (its box
// set anew, its body taken out). Every other body's box is recomputed, in
// the library's order.
class StepWorld : public btDiscreteDynamicsWorld {
  public:
    StepWorld(btCollisionDispatcher& dispatcher, btDbvtBroadphase& broadphase,
              btConstraintSolver& solver, btCollisionConfiguration& config)
        : btDiscreteDynamicsWorld(&dispatcher, &broadphase, &solver, &config),
          broadphase_(broadphase) {}
    using btDiscreteDynamicsWorld::addRigidBody;
    void addRigidBody(btRigidBody* body, int group, int mask) override;
    void removeRigidBody(btRigidBody* body) override;
    void updateAabbs() override;
    // The library's, over the moving bodies rather than every object: a
    // body's kind is set before it goes into the world and kept, and each
    // kinematic body's state is its own.
    void saveKinematicState(btScalar timeStep) override;
    // The library's, for a parked body too.
    void updateSingleAabb(btCollisionObject* o);

    // A body's user index 2: whether its box has been through a pass since
    // it was put in the world, and whether it is parked.
    static constexpr int kBoxFresh = 0;
    static constexpr int kBoxSettled = 1;
    static constexpr int kBoxParked = 2;

  private:
    void unpark(btCollisionObject* o);

    btDbvtBroadphase& broadphase_;
    std::vector<btCollisionObject*> unparked_; // in the library's order
    int listed_ = -1;                          // objects in the world when listed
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

    CulledConvexPair::CreateFunc convexPairs; // outlives the pairs made with it
    // Its pool's blocks hold the largest pair test, this world's own included.
    btDefaultCollisionConfiguration config{CulledConvexPair::poolInfo()};
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    StepSolver solver;
    StepWorld world{dispatcher, broadphase, solver, config};

    float fixedStep = 1.0f / 60.0f;
    double time = 0.0;
    double accumulator = 0.0;

    std::vector<Body> bodies;
    std::vector<uint32_t> freeBodies;
    std::vector<uint32_t> attachedBodies; // slots of the bodies riding on another, ascending
    std::vector<TouchingPair> touching;   // sorted by key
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
