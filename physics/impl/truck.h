// Private to rh_physics: one truck in a world. It is an action of the
// dynamics world, run once per step after the bodies have moved: it turns the
// driver's input into engine, brake and steering values, runs the raycast
// wheels, then adds the anti-roll and air-drag impulses for the next step.
#pragma once

#include "physics/impl/world_impl.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <memory>

namespace rh::physics {

class Truck : public btActionInterface {
  public:
    Truck(PhysicsWorld::Impl& world, const VehicleDesc& desc);
    ~Truck() override;

    bool ownsBody(BodyHandle h) const { return h == chassis_ || h == sensor_; }
    BodyHandle chassis() const { return chassis_; }
    BodyHandle sensor() const { return sensor_; }
    const TruckParams& params() const { return params_; }

    void setInput(const VehicleInput& input);
    const VehicleInput& input() const { return input_; }
    VehicleState state() const;
    void place(const glm::vec3& position, const glm::quat& rotation);
    int wheelCount() const;
    WheelState wheel(int index) const;
    BedFrame bed() const;
    // Truck frame to world.
    btTransform frame() const;

    void updateAction(btCollisionWorld* world, btScalar dt) override;
    void debugDraw(btIDebugDraw*) override {}

  private:
    float torqueAt(float rpm) const;
    float ratio(int gear) const;
    btRigidBody* chassisBody() const;

    PhysicsWorld::Impl& world_;
    TruckParams params_;
    BodyHandle chassis_;
    BodyHandle sensor_;
    btTransform centreOfMass_; // truck frame to chassis body frame
    btRaycastVehicle::btVehicleTuning tuning_;
    std::unique_ptr<btVehicleRaycaster> raycaster_;
    std::unique_ptr<btRaycastVehicle> vehicle_;

    VehicleInput input_;
    int gear_ = 1;
    float rpm_ = 0.0f;
    float drive_ = 0.0f; // drive pedal as the engine sees it
    float shiftTimer_ = 0.0f;
    float directionTimer_ = 0.0f;
    float steerAngle_ = 0.0f; // wheel angle, radians, positive to the left as the wheels see it
    bool braking_ = false;
    // Standing still on the hold brake: where the chassis stood when the hold
    // began, and its pose one step ago to tell real motion from the support
    // impulses that the wheels add after every step.
    bool holding_ = false;
    btVector3 anchor_{0, 0, 0};
    btTransform lastPose_ = btTransform::getIdentity();
    btVector3 velocity_{0, 0, 0}; // from the pose change over the last step
    float linearSleep_ = 0.0f;
    float angularSleep_ = 0.0f;
};

} // namespace rh::physics
