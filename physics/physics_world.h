// The physics world: rigid bodies, heightfield terrain, triggers, water, the
// trucks and their cargo, stepped at a fixed step.
//
// Contract:
// - step() advances exactly one fixed step (1/60 s unless set). advance()
//   runs as many fixed steps as a frame's time allows and keeps the rest.
// - Events are gathered during steps and handed out by takeEvents(), in the
//   order they arose. A body pair yields one CollisionBegin (or TriggerEnter)
//   when it starts touching and, for triggers, one TriggerExit when it stops,
//   however many sub-shapes touch: the pair counts as touching while any
//   contact point between the two bodies remains.
// - Each event is given twice, once to each body as `self`, unless that body
//   was created with reportEvents = false.
// - Destroying or disabling a body ends its contacts silently: no exit is
//   sent, and events not yet taken that name it are dropped, so takeEvents()
//   never names a body that is gone. Events already taken are the caller's:
//   check the object is still there before each delivery.
// - Same calls in the same order give bit-identical results.
// - Calls with a handle that is not valid do nothing and read defaults.
// - Everything runs on the caller's thread; nothing here locks.
#pragma once

#include "physics/cargo.h"
#include "physics/physics_types.h"
#include "physics/vehicle.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rh::physics {

struct WorldDesc {
    glm::vec3 gravity{0.0f, -9.81f, 0.0f};
    float fixedStep = 1.0f / 60.0f;
    // Seven hold every load still in the bed (eight cost a seventh more of
    // the solver; six let a careful drive lose a log or a crate).
    int solverIterations = 7;
};

class PhysicsWorld {
  public:
    explicit PhysicsWorld(const WorldDesc& desc = {});
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    void setFixedStep(float seconds);
    float fixedStep() const;
    void setGravity(const glm::vec3& gravity);

    // One fixed step.
    void step();
    // Adds frame time and runs the fixed steps now due, at most maxSteps
    // (time beyond that is dropped). Returns the number of steps run.
    int advance(float seconds, int maxSteps = 8);
    // Simulated time since the world was made.
    double time() const;

    std::vector<PhysicsEvent> takeEvents();

    BodyHandle createBody(const BodyDesc& desc);
    BodyHandle createHeightfield(const HeightfieldDesc& desc);
    // A truck's chassis and park sensor go only with destroyVehicle().
    void destroyBody(BodyHandle body);
    bool isValid(BodyHandle body) const;
    // A disabled body leaves the simulation (see the contract above about its
    // contacts) and keeps its state for when it is enabled again.
    void setEnabled(BodyHandle body, bool enabled);
    bool isEnabled(BodyHandle body) const;

    uint64_t userId(BodyHandle body) const;
    void setUserId(BodyHandle body, uint64_t id);
    BodyType type(BodyHandle body) const;

    glm::vec3 position(BodyHandle body) const;
    glm::quat rotation(BodyHandle body) const;
    glm::vec3 linearVelocity(BodyHandle body) const;
    glm::vec3 angularVelocity(BodyHandle body) const;
    bool isSleeping(BodyHandle body) const;

    // Moves a body at once (no sweep). Wakes it; velocities are kept.
    void setTransform(BodyHandle body, const glm::vec3& position, const glm::quat& rotation);
    void setLinearVelocity(BodyHandle body, const glm::vec3& velocity);
    void setAngularVelocity(BodyHandle body, const glm::vec3& velocity);
    // Impulse in N s at a world point; force in N for the next step only.
    void applyImpulse(BodyHandle body, const glm::vec3& impulse, const glm::vec3& worldPoint);
    void applyForce(BodyHandle body, const glm::vec3& force);
    // Kinematic bodies: where the body is to be at the end of the next step.
    // It travels there during the step, pushing what is in the way, and stays
    // there until given another target.
    void setKinematicTarget(BodyHandle body, const glm::vec3& position, const glm::quat& rotation);

    // Nearest solid hit on the segment from..to (triggers and sensors are not hit).
    std::optional<RayHit> rayCast(const glm::vec3& from, const glm::vec3& to) const;
    // The same, passing through every body `skip` says true for: those are
    // left out before their shapes are tested, so a ray out of a truck costs
    // nothing for the truck's own parts.
    std::optional<RayHit> rayCast(const glm::vec3& from, const glm::vec3& to,
                                  const std::function<bool(BodyHandle)>& skip) const;
    // The first solid a sphere of `radius` meets as it is swept from..to
    // (triggers and sensors are not met, nor bodies `skip` says true for, nor
    // one the sphere already overlaps at `from`). `fraction` is where its
    // centre is then, `point` and `normal` the contact on what it met.
    std::optional<RayHit> sphereCast(const glm::vec3& from, const glm::vec3& to, float radius,
                                     const std::function<bool(BodyHandle)>& skip = {}) const;

    // Trucks. Set the fixed step first: a truck's sleep tuning follows the
    // step in force when it is made.
    VehicleHandle createVehicle(const VehicleDesc& desc);
    void destroyVehicle(VehicleHandle vehicle); // with its chassis and park sensor, not its cargo
    bool isValid(VehicleHandle vehicle) const;
    void setVehicleInput(VehicleHandle vehicle, const VehicleInput& input);
    VehicleInput vehicleInput(VehicleHandle vehicle) const;
    VehicleState vehicleState(VehicleHandle vehicle) const;
    // Places the truck frame there, standing still, in first gear. Its cargo
    // stays where it is.
    void setVehicleTransform(VehicleHandle vehicle, const glm::vec3& position,
                             const glm::quat& rotation);
    BodyHandle vehicleChassis(VehicleHandle vehicle) const;
    BodyHandle vehicleParkSensor(VehicleHandle vehicle) const;
    int vehicleWheelCount(VehicleHandle vehicle) const;
    WheelState vehicleWheel(VehicleHandle vehicle, int wheel) const;
    BedFrame vehicleBed(VehicleHandle vehicle) const;
    // Creates a load on the truck's bed (see cargo.h); returns the item bodies
    // in layout order.
    std::vector<BodyHandle> loadCargo(VehicleHandle vehicle, const CargoDesc& desc);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace rh::physics
