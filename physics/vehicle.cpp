/*
 * Simulates trucks as a chassis body carried by Bullet's raycast wheels, with a park sensor
 * attached. The PhysicsWorld calls at the end look a truck up by its handle. setInput() only
 * stores the pedals; updateAction(), run by Bullet once a step after the bodies have moved, turns
 * them into gear, engine, brake and steering values, updates the wheels, then corrects drift,
 * sleep and roll. Callers see the truck frame while the body sits at the centre of mass, so poses
 * pass through centreOfMass_ on the way in and out. truckFigures() estimates grip, payload and top
 * speed from the parameters alone.
 */
#include "physics/impl/truck.h"

#include <algorithm>
#include <cmath>

namespace rh::physics {

namespace {

constexpr float kGravity = 9.81f;
constexpr float kPi = 3.14159265358979f;
constexpr float kAirDensity = 1.2f;
// Under this speed the truck counts as standing (reverse selection, holding brake).
constexpr float kStandingSpeed = 0.55f; // m/s, 2 km/h
constexpr float kHoldSpeed = 1.7f;      // m/s, 6 km/h
// How long a pedal must be held at a standstill to change direction.
constexpr float kDirectionChangeTime = 0.35f;
// The clutch lets the engine rise to this speed under full throttle at a standstill.
constexpr float kLaunchRpm = 1300.0f;
constexpr float kHandbrakeGripFactor = 0.55f;
constexpr float kDriveRise = 2.0f;   // drive pedal travel per second
constexpr btScalar kHoldFix = 0.03f; // m/s per step

// A tyre stands on what faces its ray, not on the side of a trunk or a wall
// it passes: a hit on a surface steeper than this to the ray is passed
// through, to the ground beyond. (Taken as ground, such a hit pushes the
// truck along the surface's normal with the suspension's force magnified up
// to tenfold and no damping, which throws it.)
constexpr btScalar kWheelSurfaceCos = 0.5f;

class WheelRaycaster : public btVehicleRaycaster {
  public:
    WheelRaycaster(btDynamicsWorld& world, const btCollisionObject* self)
        : world_(world), self_(self) {}

    void* castRay(const btVector3& from, const btVector3& to,
                  btVehicleRaycasterResult& result) override {
        struct Callback : btCollisionWorld::ClosestRayResultCallback {
            Callback(const btVector3& a, const btVector3& b, const btCollisionObject* self)
                : ClosestRayResultCallback(a, b), self(self), down((b - a).normalized()) {
                m_collisionFilterGroup = kGroupRay;
                m_collisionFilterMask = kRayMask;
            }
            bool needsCollision(btBroadphaseProxy* proxy) const override {
                if (proxy->m_clientObject == self)
                    return false;
                return ClosestRayResultCallback::needsCollision(proxy);
            }
            btScalar addSingleResult(btCollisionWorld::LocalRayResult& hit,
                                     bool normalInWorldSpace) override {
                const btVector3 n = normalInWorldSpace
                                        ? hit.m_hitNormalLocal
                                        : hit.m_collisionObject->getWorldTransform().getBasis() *
                                              hit.m_hitNormalLocal;
                // The value is 1 for a surface square to the ray and falls to 0.5 at 60 degrees.
                // Returning the old closest fraction drops the hit without shortening the ray, so
                // ground farther along is still found.
                if (-n.normalized().dot(down) < kWheelSurfaceCos)
                    return m_closestHitFraction;
                return ClosestRayResultCallback::addSingleResult(hit, normalInWorldSpace);
            }
            const btCollisionObject* self;
            btVector3 down;
        };
        Callback cb(from, to, self_);
        world_.rayTest(from, to, cb);
        if (!cb.hasHit())
            return nullptr;
        const btRigidBody* body = btRigidBody::upcast(cb.m_collisionObject);
        if (!body || !body->hasContactResponse())
            return nullptr;
        result.m_hitPointInWorld = cb.m_hitPointWorld;
        result.m_hitNormalInWorld = cb.m_hitNormalWorld.normalized();
        result.m_distFraction = cb.m_closestHitFraction;
        return const_cast<btRigidBody*>(body);
    }

  private:
    btDynamicsWorld& world_;
    const btCollisionObject* self_;
};

} // namespace

// Builds the boxes from opposite corners in the truck frame: x across, y up, z forward. A box from
// -3 to 1 along z gets a half extent of 2 and a centre of -1.
std::vector<ShapeChild> boxChassis(const BoxChassis& c) {
    auto box = [](glm::vec3 lo, glm::vec3 hi) {
        return ShapeChild{Shape::box(0.5f * (hi - lo)), 0.5f * (hi + lo)};
    };
    const float hw = c.halfWidth, inner = c.halfWidth - c.wall;
    const float floorBottom = c.floorTop - c.floorThickness;
    return {
        box({-c.frameHalfWidth, c.frameBottom, c.rear}, {c.frameHalfWidth, c.frameTop, c.front}),
        box({-c.cabHalfWidth, c.frameTop, c.cabRear}, {c.cabHalfWidth, c.cabRoof, c.cabFront}),
        box({-hw, floorBottom, c.bedRear}, {hw, c.floorTop, c.bedFront}), // bed floor
        box({-hw, c.floorTop, c.bedFront}, {hw, c.headboardTop, c.bedFront + c.headboard}),
        box({inner, c.floorTop, c.bedRear}, {hw, c.wallTop, c.bedFront}), // side rails
        box({-hw, c.floorTop, c.bedRear}, {-inner, c.wallTop, c.bedFront}),
        box({-hw, c.floorTop, c.bedRear}, {hw, c.wallTop, c.bedRear + c.wall}), // tailboard
    };
}

TruckFigures truckFigures(const TruckParams& s) {
    TruckFigures f;
    int wheels = 0, driven = 0;
    for (const AxleParams& a : s.axles) {
        wheels += 2;
        driven += a.driven ? 2 : 0;
    }
    if (wheels == 0)
        return f;
    // The same values as kGravity and kAirDensity, which the simulation uses; change them
    // together, or the estimate drifts from the drive.
    const float g = 9.81f, air = 1.2f;
    f.drivenGrip = s.tyreGrip * float(driven) / float(wheels);
    // What the springs can carry at most, less the truck itself: six wheels at 20000 N hold about
    // 12232 kg, so a truck of 8000 kg has about 4232 kg left. Never below zero.
    f.payloadKg = std::max(0.0f, float(wheels) * s.maxSuspensionForce / g - s.mass);
    auto torqueAt = [&](float rpm) {
        const std::vector<TorquePoint>& c = s.torqueCurve;
        if (c.empty())
            return 0.0f;
        if (rpm <= c.front().rpm)
            return c.front().torque;
        // A straight line between neighbouring points, which must be in rising rpm order: between
        // 600 at 1000 rpm and 800 at 1500 rpm, 1200 rpm gives 680. The max() keeps two points at
        // the same rpm from dividing by zero.
        for (size_t i = 1; i < c.size(); ++i)
            if (rpm <= c[i].rpm)
                return c[i - 1].torque + (c[i].torque - c[i - 1].torque) * (rpm - c[i - 1].rpm) /
                                             std::max(c[i].rpm - c[i - 1].rpm, 1.0f);
        return c.back().torque;
    };
    // The fastest speed in any gear where the drive still beats rolling
    // resistance and drag, on the flat, below the red line.
    for (float ratio : s.gearRatios) {
        const float total = ratio * s.finalDrive;
        // Speeds are tried 0.25 m/s apart, so the result moves in steps of 0.9 km/h. A gear is
        // given up at the first speed where it fails; one that cannot pull at 0.5 m/s adds
        // nothing.
        for (float v = 0.5f; v < 80.0f; v += 0.25f) {
            // Road speed to engine speed: 10 m/s on a 0.5 m wheel is 20 rad/s, which a total ratio
            // of 5 makes 100 rad/s, about 955 rpm.
            const float rpm = v / s.wheelRadius * total * 60.0f / (2.0f * kPi);
            if (rpm > s.redlineRpm)
                break;
            const float drive = torqueAt(rpm) * total * s.drivetrainEfficiency / s.wheelRadius;
            const float resist = s.rollingResistance * s.mass * g + 0.5f * air * s.dragArea * v * v;
            if (drive < resist)
                break;
            f.topSpeedKmh = std::max(f.topSpeedKmh, v * 3.6f);
        }
    }
    return f;
}

Truck::Truck(PhysicsWorld::Impl& world, const VehicleDesc& desc)
    : world_(world), params_(desc.params) {
    // Empty lists get defaults, because later code takes the first torque point and divides by the
    // wheel count without checking.
    if (params_.axles.empty())
        params_.axles = TruckParams{}.axles;
    if (params_.gearRatios.empty())
        params_.gearRatios = {1.0f};
    if (params_.torqueCurve.empty())
        params_.torqueCurve = {{0.0f, 800.0f}};
    if (params_.chassisShapes.empty())
        params_.chassisShapes = boxChassis({});
    params_.mass = std::max(params_.mass, 100.0f);

    // The offset from the truck frame to the body frame. Bullet puts a body's origin at its centre
    // of mass, so the chassis shapes below are moved back by the same amount.
    centreOfMass_ = btTransform(btQuaternion::getIdentity(), toBt(params_.centreOfMass));
    std::vector<ShapeChild> parts = params_.chassisShapes;
    for (ShapeChild& part : parts)
        part.position -= params_.centreOfMass;
    const glm::vec3 e = params_.inertiaHalfExtents;
    // Inertia of a solid box from its half extents: m/12 times the full sides squared equals m/3
    // times the halves squared. For 6000 kg, y = 1 and z = 3 it is 20000 kg m2 about x.
    const btVector3 inertia(params_.mass / 3.0f * (e.y * e.y + e.z * e.z),
                            params_.mass / 3.0f * (e.x * e.x + e.z * e.z),
                            params_.mass / 3.0f * (e.x * e.x + e.y * e.y));
    const btTransform start = toBt(desc.position, glm::normalize(desc.rotation)) * centreOfMass_;
    // At a step of 1/60 s the linear sleep speed comes to 0.12 + 0.1635 = 0.2835 m/s.
    chassis_ = world_.addBody({.type = BodyType::Dynamic,
                               .position = toGlm(start.getOrigin()),
                               .rotation = toGlm(start.getRotation()),
                               .mass = params_.mass,
                               .friction = params_.bedFriction,
                               .linearDamping = 0.0f,
                               .angularDamping = 0.05f,
                               // The wheels lift the chassis after each step has pulled it
                               // down, so at rest it still reads g * dt of vertical speed.
                               .sleepLinearSpeed = 0.12f + kGravity * world.fixedStep,
                               .sleepAngularSpeed = 0.12f,
                               .userId = desc.chassisId},
                              buildShape(Shape::compound(std::move(parts))), inertia, true);

    // Height of the sensor's underside in the truck frame. The box is centred one half height
    // above it, and the centre of mass is taken off because the attachment is relative to the
    // chassis body.
    const float bottom = -0.15f;
    sensor_ =
        world_.addBody({.type = BodyType::Kinematic,
                        .role = BodyRole::Sensor,
                        .shape = Shape::box({params_.sensorHalfSize.x, params_.sensorHalfHeight,
                                             params_.sensorHalfSize.y}),
                        .attachTo = chassis_,
                        .attachPosition = glm::vec3(0.0f, bottom + params_.sensorHalfHeight, 0.0f) -
                                          params_.centreOfMass,
                        .userId = desc.sensorId},
                       buildShape(Shape::box({params_.sensorHalfSize.x, params_.sensorHalfHeight,
                                              params_.sensorHalfSize.y})),
                       btVector3(0, 0, 0), false);

    btRigidBody* body = chassisBody();
    // Kept because updateAction() puts in huge thresholds while the truck is held and goes back to
    // these afterwards.
    linearSleep_ = body->getLinearSleepingThreshold();
    angularSleep_ = body->getAngularSleepingThreshold();
    lastPose_ = body->getWorldTransform();
    raycaster_ = std::make_unique<WheelRaycaster>(world_.world, body);
    vehicle_ = std::make_unique<btRaycastVehicle>(tuning_, body, raycaster_.get());
    vehicle_->setCoordinateSystem(0, 1, 2);

    const int wheels = int(params_.axles.size()) * 2;
    // Bullet scales the suspension force by the chassis mass, so the mass cancels out of the
    // resting sag: six wheels of stiffness 30 give 9.81 / 180, about 0.055 m. Mounting the wheels
    // that much lower puts the truck frame's origin at ground level when the empty truck rests.
    const float sag = kGravity / (float(wheels) * params_.suspensionStiffness);
    const float mountY = params_.wheelRadius + params_.suspensionRestLength - sag;
    for (const AxleParams& axle : params_.axles) {
        // Wheels 2i and 2i + 1 belong to axle i, the one at +x first. updateAction() depends on
        // this to find a wheel's axle and to pair wheels for the anti-roll bars.
        for (int side = 0; side < 2; ++side) {
            const float x = side == 0 ? axle.halfTrack : -axle.halfTrack;
            const glm::vec3 mount = glm::vec3(x, mountY, axle.z) - params_.centreOfMass;
            btWheelInfo& w = vehicle_->addWheel(toBt(mount), btVector3(0, -1, 0),
                                                btVector3(-1, 0, 0), params_.suspensionRestLength,
                                                params_.wheelRadius, tuning_, axle.steered);
            w.m_suspensionStiffness = params_.suspensionStiffness;
            w.m_wheelsDampingCompression = params_.dampingCompression;
            w.m_wheelsDampingRelaxation = params_.dampingRelaxation;
            w.m_frictionSlip = params_.tyreGrip;
            w.m_rollInfluence = params_.rollInfluence;
            w.m_maxSuspensionForce = params_.maxSuspensionForce;
            w.m_maxSuspensionTravelCm = params_.suspensionTravel * 100.0f;
        }
    }
    rpm_ = params_.idleRpm;
    // Done last, since from here on each step calls updateAction(), which needs everything above.
    // destroyVehicle() takes the action out again.
    world_.world.addAction(this);
}

// The sensor goes first because it is attached to the chassis. The action must be out of the world
// by now, or Bullet would call a truck that is gone.
Truck::~Truck() {
    world_.destroyBody(sensor_);
    world_.destroyBody(chassis_);
}

btRigidBody* Truck::chassisBody() const {
    const Body* b = world_.body(chassis_);
    return b ? b->rigid.get() : nullptr;
}

btTransform Truck::frame() const {
    const btRigidBody* body = chassisBody();
    return body->getWorldTransform() * centreOfMass_.inverse();
}

void Truck::setInput(const VehicleInput& input) {
    // std::clamp would let a NaN through, so input that is not finite is first read as 0; an
    // infinite pedal thus becomes 0, not 1.
    input_.throttle = std::clamp(std::isfinite(input.throttle) ? input.throttle : 0.0f, 0.0f, 1.0f);
    input_.brake = std::clamp(std::isfinite(input.brake) ? input.brake : 0.0f, 0.0f, 1.0f);
    input_.steer = std::clamp(std::isfinite(input.steer) ? input.steer : 0.0f, -1.0f, 1.0f);
    input_.handbrake = input.handbrake;
}

float Truck::torqueAt(float rpm) const {
    const std::vector<TorquePoint>& c = params_.torqueCurve;
    if (rpm >= params_.redlineRpm)
        return 0.0f;
    if (rpm <= c.front().rpm)
        return c.front().torque;
    for (size_t i = 1; i < c.size(); ++i) {
        if (rpm <= c[i].rpm) {
            const float t = (rpm - c[i - 1].rpm) / std::max(c[i].rpm - c[i - 1].rpm, 1.0f);
            return c[i - 1].torque + t * (c[i].torque - c[i - 1].torque);
        }
    }
    return c.back().torque;
}

// The overall ratio, positive in reverse too; updateAction() gives the drive force its sign. Gear
// 0 reads as first, and a gear above the last as the last.
float Truck::ratio(int gear) const {
    if (gear < 0)
        return params_.reverseRatio * params_.finalDrive;
    const int i = std::clamp(gear, 1, int(params_.gearRatios.size())) - 1;
    return params_.gearRatios[size_t(i)] * params_.finalDrive;
}

void Truck::updateAction(btCollisionWorld*, btScalar dt) {
    const Body* cb = world_.body(chassis_);
    if (!cb || !cb->enabled || dt <= 0.0f)
        return;
    btRigidBody& body = *cb->rigid;
    const VehicleInput& in = input_;

    const btTransform& t = body.getWorldTransform();
    const btVector3 forward = t.getBasis().getColumn(2);
    const btVector3 up = t.getBasis().getColumn(1);
    const btScalar speed = forward.dot(body.getLinearVelocity());
    const float absSpeed = std::fabs(speed);
    const float speedKmh = absSpeed * 3.6f;

    // Blends the steering limit down with speed: going from 35 degrees to 10 with a fade of 60
    // km/h, the limit at 30 km/h is 22.5 degrees.
    const float maxSteer =
        (params_.maxSteerDegrees +
         (params_.highSpeedSteerDegrees - params_.maxSteerDegrees) *
             std::clamp(speedKmh / std::max(params_.steerFadeKmh, 1.0f), 0.0f, 1.0f)) *
        kPi / 180.0f;
    const float steerTarget = -in.steer * maxSteer; // the wheels turn left for positive angles

    // A sleeping truck is left alone until a pedal or a new steering target wakes it; the
    // handbrake by itself does not. braking_ and velocity_ are cleared so that state() does not go
    // on reporting the last step awake.
    if (!body.isActive()) {
        const bool wake =
            in.throttle > 0.01f || in.brake > 0.01f || std::fabs(steerTarget - steerAngle_) > 1e-3f;
        if (!wake) {
            braking_ = false;
            velocity_.setZero();
            return;
        }
        body.activate(true);
    }

    const bool standing = absSpeed < kStandingSpeed;
    if (gear_ > 0) {
        // The pedal must be held without a break: one step in which the test fails sets the timer
        // back to 0. At 1/60 s the change takes about 21 steps. In reverse the pedals swap roles,
        // so the brake drives and the throttle brakes.
        const bool wantsReverse = standing && in.brake > 0.05f && in.throttle < 0.05f;
        directionTimer_ = wantsReverse ? directionTimer_ + dt : 0.0f;
        if (directionTimer_ >= kDirectionChangeTime) {
            gear_ = -1;
            directionTimer_ = 0.0f;
            shiftTimer_ = 0.0f;
        }
    } else {
        const bool wantsForward = standing && in.throttle > 0.05f && in.brake < 0.05f;
        directionTimer_ = wantsForward ? directionTimer_ + dt : 0.0f;
        if (directionTimer_ >= kDirectionChangeTime) {
            gear_ = 1;
            directionTimer_ = 0.0f;
            shiftTimer_ = 0.0f;
        }
    }
    // The drive pedal comes in over a fraction of a second, so a stab at full
    // throttle does not jerk the load off the bed; letting go is immediate.
    const float drivePedal = gear_ > 0 ? in.throttle : in.brake;
    // At 1/60 s the pedal rises by 1/30 a step, so full drive takes 30 steps.
    drive_ = std::min(drivePedal, drive_ + kDriveRise * dt);
    const float drive = drive_;
    const float pedal = gear_ > 0 ? in.brake : in.throttle;

    const float wheelRpm = absSpeed / params_.wheelRadius * 60.0f / (2.0f * kPi);
    if (shiftTimer_ > 0.0f) {
        shiftTimer_ -= dt;
    } else if (gear_ > 0) {
        const float rpmHere = wheelRpm * ratio(gear_);
        // The branch above lets one change finish before the next. Going from ratio 4 to 2.5 at
        // 2200 rpm drops the engine to 1375 rpm, so downshiftRpm must lie below such values or the
        // gears would hunt.
        if (rpmHere > params_.upshiftRpm && gear_ < int(params_.gearRatios.size())) {
            ++gear_;
            shiftTimer_ = params_.shiftTime;
        } else if (rpmHere < params_.downshiftRpm && gear_ > 1) {
            --gear_;
            shiftTimer_ = params_.shiftTime * 0.5f;
        }
    }
    const bool shifting = shiftTimer_ > 0.0f;
    const float roadRpm = wheelRpm * ratio(gear_);
    const float clutchRpm =
        params_.idleRpm + (kLaunchRpm - params_.idleRpm) * (shifting ? 0.0f : drive);
    const float targetRpm = std::min(std::max(roadRpm, clutchRpm), params_.redlineRpm + 50.0f);
    // Closes 8 dt of the gap each step; the min() stops a long step from overshooting. rpm_ is
    // what state() reports, while the torque below is read from roadRpm.
    rpm_ += (targetRpm - rpm_) * std::min(1.0f, 8.0f * dt);

    const float engineTorque =
        shifting ? 0.0f : torqueAt(std::max(roadRpm, params_.idleRpm)) * drive;
    // A torque of 800 N m with a total ratio of 20, an efficiency of 0.9 and a 0.5 m wheel gives
    // 28800 N, negative in reverse.
    const float driveForce = engineTorque * ratio(gear_) * params_.drivetrainEfficiency /
                             params_.wheelRadius * (gear_ > 0 ? 1.0f : -1.0f);

    int driven = 0;
    int handbrakeWheels = 0;
    for (const AxleParams& axle : params_.axles) {
        driven += axle.driven ? 2 : 0;
        handbrakeWheels += axle.handbrake ? 2 : 0;
    }
    const int wheels = vehicle_->getNumWheels();
    // No drive pedal: the brakes stop and hold the truck at walking speed, and
    // whenever it rolls against the way its gear drives (back down a slope).
    const bool rollingBack = gear_ > 0 ? speed < -kStandingSpeed : speed > kStandingSpeed;
    const bool hold = drive < 0.05f && (absSpeed < kHoldSpeed || rollingBack);
    // The anchor is set only when holding starts; moving it each step would hide the slow drift it
    // is there to measure.
    if (hold && !holding_)
        anchor_ = body.getCenterOfMassPosition();
    holding_ = hold;
    braking_ = pedal > 0.05f;
    const float rolling = params_.rollingResistance * params_.mass * kGravity / float(wheels);
    for (int i = 0; i < wheels; ++i) {
        const AxleParams& axle = params_.axles[size_t(i / 2)];
        float engine = axle.driven && driven > 0 ? driveForce / float(driven) : 0.0f;
        float brake = pedal * params_.brakeForce * axle.brakeShare * 0.5f;
        // Gently while still rolling, so the load is not jolted; fully once standing.
        if (hold)
            brake =
                std::max(brake, params_.holdBrakeForce * (standing ? 1.0f : 0.35f) / float(wheels));
        const bool handbrake = in.handbrake && axle.handbrake;
        if (handbrake)
            brake = std::max(brake, params_.handbrakeForce / float(std::max(handbrakeWheels, 1)));
        // The raycast wheel ignores its brake while it has engine force: brake wins.
        if (brake > 0.0f)
            engine = 0.0f;
        // This comes after the engine check because rolling resistance, counted any earlier, would
        // act as a brake and cut the engine on every wheel.
        brake = std::max(brake, rolling);
        vehicle_->applyEngineForce(engine, i);
        vehicle_->setBrake(brake * dt, i); // the wheel takes its brake as an impulse per step
        btWheelInfo& w = vehicle_->getWheelInfo(i);
        w.m_frictionSlip =
            params_.tyreGrip * (handbrake && !standing ? kHandbrakeGripFactor : 1.0f);
        if (axle.steered)
            vehicle_->setSteeringValue(steerAngle_, i);
    }
    const float steerStep = params_.steerRateDegrees * kPi / 180.0f * dt;
    steerAngle_ += std::clamp(steerTarget - steerAngle_, -steerStep, steerStep);

    const btVector3 v = body.getLinearVelocity();
    const btScalar vLen = v.length();
    if (vLen > 0.01f)
        body.applyCentralImpulse(-v * (0.5f * kAirDensity * params_.dragArea * vLen * dt));

    // Casts the wheel rays and applies the suspension, drive and brake impulses, so the wheel
    // values must be set before it and the contact data below read after it.
    vehicle_->updateVehicle(dt);

    // The wheels act after the step has moved the chassis, so a load pushing
    // on the bed walks a held truck along a little every step. While holding,
    // take back that drift along the truck, a few centimetres per second at
    // most, so a real slide (grip lost) still shows.
    int grounded = 0;
    for (int i = 0; i < wheels; ++i)
        grounded += vehicle_->getWheelInfo(i).m_raycastInfo.m_isInContact;
    if (holding_ && grounded >= 2) {
        // The correction takes off the speed along the truck plus a quarter of the drift per step:
        // standing still 1 mm ahead of the anchor, at 1/60 s, asks for 0.015 m/s back.
        const btScalar along = (body.getCenterOfMassPosition() - anchor_).dot(forward);
        const btScalar vAlong = body.getLinearVelocity().dot(forward);
        const btScalar fix = btClamped(vAlong + 0.25f * along / dt, -kHoldFix, kHoldFix);
        body.setLinearVelocity(body.getLinearVelocity() - forward * fix);
    }
    // Sleep is judged on real motion: those support impulses leave a standing
    // truck with a velocity that never falls below the usual thresholds.
    const btTransform pose = body.getWorldTransform();
    // Measured from how far the pose really moved since the last update; state() reports this as
    // the velocity.
    velocity_ = (pose.getOrigin() - lastPose_.getOrigin()) / dt;
    const btScalar moved = velocity_.length();
    const btScalar turned = pose.getRotation().angleShortestPath(lastPose_.getRotation()) / dt;
    lastPose_ = pose;
    // Thresholds this high let Bullet's own sleep timer run, whatever velocity the body carries.
    if (holding_ && moved < 0.1f && turned < 0.1f)
        body.setSleepingThresholds(1e3f, 1e3f);
    else
        body.setSleepingThresholds(linearSleep_, angularSleep_);

    // Anti-roll bars: the more compressed side of an axle is pushed up and the
    // other side down, in proportion to the difference. With one wheel off
    // the ground the bar only lets that wheel droop: there is nothing for it
    // to push against, and an upward push alone would lift the truck.
    const btVector3 com = body.getCenterOfMassPosition();
    for (int i = 0; i + 1 < wheels; i += 2) {
        const btWheelInfo& l = vehicle_->getWheelInfo(i);
        const btWheelInfo& r = vehicle_->getWheelInfo(i + 1);
        if (!l.m_raycastInfo.m_isInContact || !r.m_raycastInfo.m_isInContact)
            continue;
        // The force is positive when the wheel at -x is the more compressed. With 0.02 m and 0.05
        // m and an antiRoll of 100000 it is 3000 N, or 50 N s at 1/60 s. The two impulses are
        // equal and opposite, so they turn the truck without lifting it.
        const btScalar compL = l.getSuspensionRestLength() - l.m_raycastInfo.m_suspensionLength;
        const btScalar compR = r.getSuspensionRestLength() - r.m_raycastInfo.m_suspensionLength;
        const btScalar force = (compR - compL) * params_.antiRoll;
        body.applyImpulse(-up * (force * dt), l.m_raycastInfo.m_contactPointWS - com);
        body.applyImpulse(up * (force * dt), r.m_raycastInfo.m_contactPointWS - com);
    }
}

// speedKmh is signed, negative when rolling backwards, and comes from the body's velocity, while
// velocity is the measured motion. Without a chassis the defaults are returned.
VehicleState Truck::state() const {
    VehicleState s;
    const btRigidBody* body = chassisBody();
    if (!body)
        return s;
    const btTransform f = frame();
    s.position = toGlm(f.getOrigin());
    s.rotation = toGlm(f.getRotation());
    s.velocity = toGlm(velocity_);
    s.speedKmh = 3.6f * float(f.getBasis().getColumn(2).dot(body->getLinearVelocity()));
    s.gear = gear_;
    s.engineRpm = rpm_;
    s.braking = braking_;
    s.handbrake = input_.handbrake;
    for (int i = 0; i < vehicle_->getNumWheels(); ++i)
        s.wheelsOnGround += vehicle_->getWheelInfo(i).m_raycastInfo.m_isInContact ? 1 : 0;
    return s;
}

void Truck::place(const glm::vec3& position, const glm::quat& rotation) {
    btRigidBody* body = chassisBody();
    if (!body)
        return;
    const btTransform t = toBt(position, glm::normalize(rotation)) * centreOfMass_;
    body->setCenterOfMassTransform(t);
    body->getMotionState()->setWorldTransform(t);
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->clearForces();
    body->activate(true);
    // Otherwise the broadphase box would stay at the old place until the next step, and ray casts
    // would miss the truck.
    if (body->isInWorld())
        world_.world.updateSingleAabb(body);
    vehicle_->resetSuspension();
    for (int i = 0; i < vehicle_->getNumWheels(); ++i)
        vehicle_->updateWheelTransform(i, false);
    // The sensor is a body of its own, so it has to be moved as well, by the same offset from the
    // chassis.
    if (Body* s = world_.body(sensor_)) {
        const btTransform st = t * s->attachOffset;
        s->rigid->setCenterOfMassTransform(st);
        s->motion->setWorldTransform(st);
        if (s->rigid->isInWorld())
            world_.world.updateSingleAabb(s->rigid.get());
    }
    gear_ = 1;
    rpm_ = params_.idleRpm;
    drive_ = 0.0f;
    // With holding_ cleared, the next hold takes a new anchor instead of pulling towards the old
    // place. lastPose_ is set to the new pose so that the jump is not measured as speed. The
    // stored input is kept.
    holding_ = false;
    lastPose_ = t;
    velocity_.setZero();
    shiftTimer_ = 0.0f;
    directionTimer_ = 0.0f;
    steerAngle_ = 0.0f;
}

int Truck::wheelCount() const {
    return vehicle_->getNumWheels();
}

WheelState Truck::wheel(int index) const {
    WheelState s;
    if (index < 0 || index >= vehicle_->getNumWheels())
        return s;
    const btWheelInfo& w = vehicle_->getWheelInfo(index);
    s.position = toGlm(w.m_worldTransform.getOrigin());
    s.rotation = toGlm(w.m_worldTransform.getRotation());
    s.onGround = w.m_raycastInfo.m_isInContact;
    s.compression =
        s.onGround ? float(w.getSuspensionRestLength() - w.m_raycastInfo.m_suspensionLength) : 0.0f;
    return s;
}

// bedCentre is given in the truck frame, so the bed has the truck's rotation and only its origin
// is shifted.
BedFrame Truck::bed() const {
    const btTransform f =
        frame() * btTransform(btQuaternion::getIdentity(), toBt(params_.bedCentre));
    return {toGlm(f.getOrigin()), toGlm(f.getRotation()), params_.bedHalfSize};
}

VehicleHandle PhysicsWorld::createVehicle(const VehicleDesc& desc) {
    Impl& w = *impl_;
    uint32_t index;
    if (!w.freeVehicles.empty()) {
        index = w.freeVehicles.back();
        w.freeVehicles.pop_back();
    } else {
        index = uint32_t(w.vehicles.size());
        w.vehicles.emplace_back();
    }
    Impl::VehicleSlot& slot = w.vehicles[index];
    // Each use of a slot gets a new generation, so older handles to it no longer match. The value
    // 0 is skipped when the counter wraps round.
    slot.generation = slot.generation + 1 == 0 ? 1 : slot.generation + 1;
    slot.truck = std::make_unique<Truck>(w, desc);
    return {index, slot.generation};
}

void PhysicsWorld::destroyVehicle(VehicleHandle vehicle) {
    Truck* truck = impl_->truck(vehicle);
    if (!truck)
        return;
    // The action goes first, because Bullet holds a plain pointer to the truck that the next line
    // frees. Only then is the slot offered for reuse.
    impl_->world.removeAction(truck);
    impl_->vehicles[vehicle.index].truck.reset();
    impl_->freeVehicles.push_back(vehicle.index);
}

bool PhysicsWorld::isValid(VehicleHandle vehicle) const {
    return impl_->truck(vehicle) != nullptr;
}

// A handle that finds no truck makes this call do nothing; the reading calls below then return
// default values.
void PhysicsWorld::setVehicleInput(VehicleHandle vehicle, const VehicleInput& input) {
    if (Truck* truck = impl_->truck(vehicle))
        truck->setInput(input);
}

VehicleInput PhysicsWorld::vehicleInput(VehicleHandle vehicle) const {
    const Truck* truck = impl_->truck(vehicle);
    return truck ? truck->input() : VehicleInput{};
}

VehicleState PhysicsWorld::vehicleState(VehicleHandle vehicle) const {
    const Truck* truck = impl_->truck(vehicle);
    return truck ? truck->state() : VehicleState{};
}

void PhysicsWorld::setVehicleTransform(VehicleHandle vehicle, const glm::vec3& position,
                                       const glm::quat& rotation) {
    if (Truck* truck = impl_->truck(vehicle))
        truck->place(position, rotation);
}

BodyHandle PhysicsWorld::vehicleChassis(VehicleHandle vehicle) const {
    const Truck* truck = impl_->truck(vehicle);
    return truck ? truck->chassis() : BodyHandle{};
}

BodyHandle PhysicsWorld::vehicleParkSensor(VehicleHandle vehicle) const {
    const Truck* truck = impl_->truck(vehicle);
    return truck ? truck->sensor() : BodyHandle{};
}

int PhysicsWorld::vehicleWheelCount(VehicleHandle vehicle) const {
    const Truck* truck = impl_->truck(vehicle);
    return truck ? truck->wheelCount() : 0;
}

WheelState PhysicsWorld::vehicleWheel(VehicleHandle vehicle, int wheel) const {
    const Truck* truck = impl_->truck(vehicle);
    return truck ? truck->wheel(wheel) : WheelState{};
}

BedFrame PhysicsWorld::vehicleBed(VehicleHandle vehicle) const {
    const Truck* truck = impl_->truck(vehicle);
    return truck ? truck->bed() : BedFrame{};
}

std::vector<BodyHandle> PhysicsWorld::loadCargo(VehicleHandle vehicle, const CargoDesc& desc) {
    std::vector<BodyHandle> out;
    const Truck* truck = impl_->truck(vehicle);
    if (!truck)
        return out;
    const BedFrame bed = truck->bed();
    const btTransform bedT = toBt(bed.position, bed.rotation);
    // Points at the rigid body itself rather than at its slot, so it stays good while createBody()
    // adds bodies in the loop.
    const btRigidBody* chassis = impl_->body(truck->chassis())->rigid.get();
    for (BodyDesc item : cargoLayout(desc, bed.halfSize)) {
        const btTransform t = bedT * toBt(item.position, item.rotation);
        item.position = toGlm(t.getOrigin());
        item.rotation = toGlm(t.getRotation());
        // Each item starts with the chassis's velocity at its own place, turning included, so a
        // load put on a moving truck does not begin by sliding.
        item.linearVelocity = toGlm(
            chassis->getVelocityInLocalPoint(t.getOrigin() - chassis->getCenterOfMassPosition()));
        out.push_back(createBody(item));
    }
    return out;
}

} // namespace rh::physics
