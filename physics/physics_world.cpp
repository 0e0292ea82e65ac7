/*
 * Runs the physics world on top of Bullet. Bodies live in reusable slots; a handle is resolved to
 * its slot on each call, and the slot index stored in the Bullet object leads back from contacts
 * and ray hits. A step places attached bodies, runs one Bullet step, compares the contacts with
 * the previous step's touching pairs to queue events, then applies trigger drag to the pairs still
 * touching. The StepWorld methods keep resting static objects out of the per-step box update, so
 * additions, removals and single box updates have to pass through them. Creation, disabling and
 * destruction must keep the slots, the attached list, the touching pairs and the event queue in
 * agreement.
 */
#include "physics/physics_world.h"

#include "physics/impl/fast_shapes.h"
#include "physics/impl/truck.h"
#include "physics/impl/world_impl.h"

#include <algorithm>
#include <cmath>

namespace rh::physics {

namespace {

// A solid pair starts touching when its closest points come within this
// distance; it stops when no contact point is left (points are dropped a few
// centimetres further out), so resting contacts do not flicker.
constexpr btScalar kSolidTouchDistance = 0.01f;
// Triggers need a real overlap to count as entered.
constexpr btScalar kTriggerTouchDistance = 0.0f;

// Role goes before type: a trigger or sensor gets the same filter whether it is static, kinematic
// or dynamic. Bullet's usual filter wants each side's group in the other side's mask, so a
// relation has to be written on both sides. Static and kinematic solids do not name each other and
// so form no pairs.
void groupsFor(BodyType type, BodyRole role, int& group, int& mask) {
    switch (role) {
    case BodyRole::Trigger:
        group = kGroupTrigger;
        mask = kGroupDynamic | kGroupSensor;
        return;
    case BodyRole::Sensor:
        group = kGroupSensor;
        mask = kGroupTrigger;
        return;
    case BodyRole::Solid:
        break;
    }
    switch (type) {
    case BodyType::Static:
        group = kGroupStatic;
        mask = kGroupDynamic | kGroupRay;
        return;
    case BodyType::Kinematic:
        group = kGroupKinematic;
        mask = kGroupDynamic | kGroupRay;
        return;
    case BodyType::Dynamic:
        group = kGroupDynamic;
        mask = kGroupStatic | kGroupDynamic | kGroupKinematic | kGroupTrigger | kGroupRay;
        return;
    }
}

// Triggers and sensors lack kGroupRay in their masks, so a ray with this group misses them
// whatever kRayMask holds.
struct SolidRayCallback : btCollisionWorld::ClosestRayResultCallback {
    SolidRayCallback(const btVector3& from, const btVector3& to)
        : ClosestRayResultCallback(from, to) {
        m_collisionFilterGroup = kGroupRay;
        m_collisionFilterMask = kRayMask;
    }
};

// The broadphase's stage lists, as it links them.
void unlinkProxy(btDbvtProxy* item, btDbvtProxy*& list) {
    // links[0] is the previous entry and links[1] the next; an entry without a previous one is the
    // head, so the root moves on instead. The item's own links keep their old values and must be
    // overwritten by linkProxy before anything unlinks it again.
    if (item->links[0])
        item->links[0]->links[1] = item->links[1];
    else
        list = item->links[1];
    if (item->links[1])
        item->links[1]->links[0] = item->links[0];
}

// Pushes the item at the head, which needs no walk through the list.
void linkProxy(btDbvtProxy* item, btDbvtProxy*& list) {
    item->links[0] = nullptr;
    item->links[1] = list;
    if (list)
        list->links[0] = item;
    list = item;
}

} // namespace

void StepWorld::addRigidBody(btRigidBody* body, int group, int mask) {
    btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
    // Its first box leaves out the contact margin that the step's pass adds.
    body->setUserIndex2(kBoxFresh);
    // The count alone would not show a change: with 100 objects, one removed and one added between
    // two steps still makes 100, and unparked_ would keep a pointer to the removed one. The -1
    // equals no size, so the list is rebuilt.
    listed_ = -1;
}

// A parked proxy is in no stage list, but Bullet unlinks the proxy from its stage list when it
// destroys it. It must be linked in again first, or the stale links would damage the neighbours'
// list.
void StepWorld::removeRigidBody(btRigidBody* body) {
    unpark(body);
    btDiscreteDynamicsWorld::removeRigidBody(body);
    listed_ = -1;
}

// Setting a box relinks the proxy among the stage lists, so a parked one has to be back in its
// list beforehand.
void StepWorld::updateSingleAabb(btCollisionObject* o) {
    unpark(o);
    btCollisionWorld::updateSingleAabb(o);
}

// Does nothing unless the object is parked. The proxy's stage was not changed by parking, so it
// still names the right list. The object becomes settled, not fresh, and can therefore be parked
// again at the next updateAabbs.
void StepWorld::unpark(btCollisionObject* o) {
    if (o->getUserIndex2() != kBoxParked)
        return;
    auto* proxy = static_cast<btDbvtProxy*>(o->getBroadphaseHandle());
    linkProxy(proxy, broadphase_.m_stageRoots[proxy->stage]);
    o->setUserIndex2(kBoxSettled);
    listed_ = -1;
}

// Walks the non-static list alone. Kinematic bodies are in it because addBody clears their static
// flag. For each one Bullet reads the motion state here and derives a velocity from the distance
// moved, which is how targets and attachments take effect.
void StepWorld::saveKinematicState(btScalar timeStep) {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        if (body->getActivationState() != ISLAND_SLEEPING && body->isKinematicObject())
            body->saveKinematicState(timeStep);
    }
}

// A static object passes through three states. For example, one added before the first call gets
// its box recomputed and becomes settled in that call, is taken out of its stage list and parked
// in the second, and is absent from the list rebuilt in the third. Objects that are not static get
// a new box on each call.
void StepWorld::updateAabbs() {
    if (listed_ != m_collisionObjects.size()) {
        unparked_.clear();
        for (int i = 0; i < m_collisionObjects.size(); ++i)
            if (m_collisionObjects[i]->getUserIndex2() != kBoxParked)
                unparked_.push_back(m_collisionObjects[i]);
        listed_ = m_collisionObjects.size();
    }
    bool parked = false;
    for (btCollisionObject* o : unparked_) {
        auto* proxy = static_cast<btDbvtProxy*>(o->getBroadphaseHandle());
        // Parking needs a static object with a settled box and a proxy in one of the moving
        // stages. A proxy that has reached STAGECOUNT is in the broadphase's fixed set; updating
        // its box brings it back to a moving stage, so that a later call can park it.
        if (!o->isStaticObject() || o->getUserIndex2() != kBoxSettled || !proxy ||
            proxy->stage == btDbvtBroadphase::STAGECOUNT) {
            btCollisionWorld::updateSingleAabb(o);
            if (o->isStaticObject())
                o->setUserIndex2(kBoxSettled);
            continue;
        }
        unlinkProxy(proxy, broadphase_.m_stageRoots[proxy->stage]);
        o->setUserIndex2(kBoxParked);
        parked = true;
    }
    // The loop is running over unparked_, so the parked entries are dropped by a rebuild at the
    // next call and not erased here.
    if (parked)
        listed_ = -1;
}

PhysicsWorld::Impl::Impl(const WorldDesc& desc) : fixedStep(desc.fixedStep) {
    CulledConvexPair::install(dispatcher, convexPairs);
    // A moving body's broadphase box is stretched ahead along its motion by
    // half its own size, so that it is taken out and put back in the tree
    // (and its overlaps looked for again) every few steps instead of every
    // step: the library's default stretches it by nothing, and a body moving
    // more than its few centimetres of margin a step is put back each step.
    // The pairs found are a few more, the ones a closer look then drops.
    broadphase.m_prediction = 0.5f;
    world.setGravity(toBt(desc.gravity));
    btContactSolverInfo& solver = world.getSolverInfo();
    // At least one iteration, since with none the solver would leave contacts unresolved.
    solver.m_numIterations = std::max(1, desc.solverIterations);
    // Friction in both directions of the contact plane: with the one default
    // direction, loads resting on a slope or an accelerating bed creep.
    solver.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
    // Contacts between two moving bodies keep the friction directions
    // StepSolver gives them (physics/impl/step_solver.h); the others take
    // the library's.
    solver.m_solverMode |= SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;
}

// The Bullet world holds raw pointers to trucks and rigid bodies, so each is taken out before its
// owner is freed; otherwise the world's own destructor would touch freed bodies. Disabled bodies
// are already out and must not be removed twice.
PhysicsWorld::Impl::~Impl() {
    for (VehicleSlot& slot : vehicles)
        if (slot.truck)
            world.removeAction(slot.truck.get());
    vehicles.clear();
    for (Body& b : bodies)
        if (b.alive && b.enabled)
            world.removeRigidBody(b.rigid.get());
    bodies.clear();
}

// Null for an unset handle, an index out of range, a destroyed body or a slot that has since been
// reused. The public methods depend on this check to ignore stale handles.
Body* PhysicsWorld::Impl::body(BodyHandle h) {
    if (h.generation == 0 || h.index >= bodies.size())
        return nullptr;
    Body& b = bodies[h.index];
    return (b.alive && b.generation == h.generation) ? &b : nullptr;
}

const Body* PhysicsWorld::Impl::body(BodyHandle h) const {
    return const_cast<Impl*>(this)->body(h);
}

// There is no alive flag here: a slot without a truck gives null through its empty pointer, even
// when the generation matches.
Truck* PhysicsWorld::Impl::truck(VehicleHandle h) const {
    if (h.generation == 0 || h.index >= vehicles.size())
        return nullptr;
    const VehicleSlot& slot = vehicles[h.index];
    return slot.generation == h.generation ? slot.truck.get() : nullptr;
}

// Common path of createBody and createHeightfield. Takes over the shape, fills a slot (the last
// one freed first), builds the rigid body and adds it to the world. The inertia override replaces
// the inertia computed from the shape, for dynamic bodies only.
BodyHandle PhysicsWorld::Impl::addBody(const BodyDesc& desc, OwnedShape shape,
                                       const btVector3& inertiaOverride, bool useInertiaOverride) {
    uint32_t index;
    if (!freeBodies.empty()) {
        index = freeBodies.back();
        freeBodies.pop_back();
    } else {
        index = uint32_t(bodies.size());
        bodies.emplace_back();
    }
    Body& b = bodies[index];
    // Read before the slot is reset, so the count goes on across reuse. If slot 3 held generation
    // 4, the new body gets {3, 5} and an old handle {3, 4} no longer resolves.
    const uint32_t generation = b.generation + 1;
    b = Body{};
    // Zero means a handle that was never set, so after a wrap-around the count restarts at 1.
    b.generation = generation == 0 ? 1 : generation;
    b.alive = true;
    b.type = desc.type;
    b.role = desc.role;
    b.userId = desc.userId;
    b.reportEvents = desc.reportEvents;
    // applyDrag raises 1 - drag to a fractional power, which would be NaN for a negative base; the
    // clamp keeps that base within 0 to 1.
    b.linearDrag = std::clamp(desc.linearDrag, 0.0f, 1.0f);
    b.angularDrag = std::clamp(desc.angularDrag, 0.0f, 1.0f);
    b.shape = std::move(shape);
    if (desc.type == BodyType::Kinematic && desc.attachTo.isSet()) {
        b.attachTo = desc.attachTo;
        b.attachOffset = toBt(desc.attachPosition, glm::normalize(desc.attachRotation));
        // Kept in ascending order, because destroyBody finds the entry again with lower_bound.
        attachedBodies.insert(std::lower_bound(attachedBodies.begin(), attachedBodies.end(), index),
                              index);
    }
    groupsFor(desc.type, desc.role, b.group, b.mask);

    const bool dynamic = desc.type == BodyType::Dynamic;
    // Bullet takes mass 0 as immovable, so a dynamic body gets at least a gram and the other types
    // get exactly 0.
    const btScalar mass = dynamic ? std::max(desc.mass, 0.001f) : 0.0f;
    btVector3 inertia(0, 0, 0);
    if (dynamic) {
        if (useInertiaOverride)
            inertia = inertiaOverride;
        else
            b.shape.root()->calculateLocalInertia(mass, inertia);
    }
    btTransform start = toBt(desc.position, glm::normalize(desc.rotation));
    // An attached body starts at its place on the parent, and the description's own position is
    // used only if the parent does not resolve. Without this the first step would see a jump and
    // turn it into a large velocity.
    if (b.attachTo.isSet())
        if (const Body* parent = body(b.attachTo))
            start = parent->rigid->getWorldTransform() * b.attachOffset;
    b.motion = std::make_unique<btDefaultMotionState>(start);
    // The rigid body keeps raw pointers to the motion state and the shape; the slot owns both and
    // has to keep them as long as the rigid body lives.
    btRigidBody::btRigidBodyConstructionInfo info(mass, b.motion.get(), b.shape.root(), inertia);
    info.m_friction = desc.friction;
    info.m_restitution = desc.restitution;
    // Only round shapes roll; rolling friction on the others would only add
    // solver work.
    const ShapeType shapeType = desc.shape.type;
    // Judged by the type in the description, so a compound holding one cylinder does not count as
    // round.
    const bool round = shapeType == ShapeType::Sphere || shapeType == ShapeType::Cylinder ||
                       shapeType == ShapeType::Capsule;
    info.m_rollingFriction = round && dynamic ? std::max(desc.rollingFriction, 0.0f) : 0.0f;
    info.m_linearDamping = std::clamp(desc.linearDamping, 0.0f, 1.0f);
    info.m_angularDamping = std::clamp(desc.angularDamping, 0.0f, 1.0f);
    info.m_linearSleepingThreshold = desc.sleepLinearSpeed;
    info.m_angularSleepingThreshold = desc.sleepAngularSpeed;
    b.rigid = std::make_unique<btRigidBody>(info);
    btRigidBody& r = *b.rigid;
    // The way back from a Bullet object to its slot, used by contacts and queries. Bullet's
    // default of -1 marks objects that are not bodies of this world.
    r.setUserIndex(int(index));
    int flags = r.getCollisionFlags();
    // Zero mass made Bullet flag the body as static. With that flag left on, addRigidBody would
    // keep it out of the non-static list and saveKinematicState would not reach it.
    if (desc.type == BodyType::Kinematic)
        flags =
            (flags & ~btCollisionObject::CF_STATIC_OBJECT) | btCollisionObject::CF_KINEMATIC_OBJECT;
    // Contact points are still generated for such a body, and collectContacts reads them; only the
    // solver leaves them out.
    if (desc.role != BodyRole::Solid)
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    r.setCollisionFlags(flags);
    // saveKinematicState passes over sleeping bodies, so a kinematic body that fell asleep would
    // stop following its target.
    if (desc.type == BodyType::Kinematic || (dynamic && !desc.allowSleep))
        r.setActivationState(DISABLE_DEACTIVATION);
    if (dynamic) {
        r.setLinearVelocity(toBt(desc.linearVelocity));
        r.setAngularVelocity(toBt(desc.angularVelocity));
    }
    world.addRigidBody(&r, b.group, b.mask);
    return {index, b.generation};
}

// Drops the pairs without a TriggerExit, and the queued events that name the body, including those
// addressed to its partner. Must run while the slot still holds the body, because events are
// matched by its current handle. A body disabled inside a trigger and enabled there again is
// reported as entering anew.
void PhysicsWorld::Impl::forgetBody(uint32_t index) {
    touching.erase(
        std::remove_if(touching.begin(), touching.end(),
                       [&](const TouchingPair& p) { return p.a == index || p.b == index; }),
        touching.end());
    const BodyHandle h = handleOf(index);
    events.erase(
        std::remove_if(events.begin(), events.end(),
                       [&](const PhysicsEvent& e) { return e.selfBody == h || e.otherBody == h; }),
        events.end());
}

void PhysicsWorld::Impl::removeFromWorld(uint32_t index) {
    Body& b = bodies[index];
    if (!b.enabled)
        return;
    world.removeRigidBody(b.rigid.get());
    b.enabled = false;
    forgetBody(index);
}

// Uses the group and mask stored at creation. A dynamic body is woken, since it may have been
// asleep when it was taken out and its surroundings may have changed.
void PhysicsWorld::Impl::addToWorld(uint32_t index) {
    Body& b = bodies[index];
    if (b.enabled)
        return;
    world.addRigidBody(b.rigid.get(), b.group, b.mask);
    b.enabled = true;
    if (b.type == BodyType::Dynamic)
        b.rigid->activate(true);
}

// Bodies attached to this one are not destroyed: their attachTo stops resolving and
// placeAttachedBodies leaves them where they are.
void PhysicsWorld::Impl::destroyBody(BodyHandle h) {
    Body* b = body(h);
    if (!b)
        return;
    removeFromWorld(h.index);
    // removeFromWorld returns early for a disabled body, so this call covers that case too.
    forgetBody(h.index);
    if (b->attachTo.isSet())
        attachedBodies.erase(
            std::lower_bound(attachedBodies.begin(), attachedBodies.end(), h.index));
    // The generation outlives the reset, as addBody counts on from it to make old handles fail.
    const uint32_t generation = b->generation;
    *b = Body{};
    b->generation = generation;
    freeBodies.push_back(h.index);
}

// Writes only the motion state; Bullet picks it up during the step and derives the velocity from
// the move. The parent's pose is the one from before the step, so a follower trails by one step,
// and a follower of a follower by two. The order of the list therefore does not matter.
void PhysicsWorld::Impl::placeAttachedBodies() {
    for (uint32_t index : attachedBodies) {
        Body& b = bodies[index];
        if (!b.alive || !b.enabled)
            continue;
        const Body* parent = body(b.attachTo);
        if (!parent)
            continue;
        const btTransform t = parent->rigid->getWorldTransform() * b.attachOffset;
        b.motion->setWorldTransform(t);
    }
}

// Contacts are collected before drag is applied, because applyDrag works on the touching list that
// this refreshes.
void PhysicsWorld::Impl::step() {
    placeAttachedBodies();
    // With zero substeps Bullet runs exactly one step of the given length, without keeping time of
    // its own; the leftover time is held by advance.
    world.stepSimulation(fixedStep, 0, fixedStep);
    collectContacts();
    applyDrag();
    time += fixedStep;
}

// Merges two lists sorted by pair key: this step's contacts and the previous touching pairs. Say
// touching has keys 10 and 20 and the contacts have 20 and 30. At 20, key 10 has been passed and
// has ended, and 20 matches; at 30 nothing matches, so that pair is new if it is close enough.
void PhysicsWorld::Impl::collectContacts() {
    struct Contact {
        TouchingPair pair;
        btScalar distance;
        btVector3 point;
    };
    std::vector<Contact> current;
    const int manifolds = dispatcher.getNumManifolds();
    current.reserve(size_t(manifolds));
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const int n = m->getNumContacts();
        if (n == 0)
            continue;
        int a = m->getBody0()->getUserIndex();
        int b = m->getBody1()->getUserIndex();
        if (a < 0 || b < 0 || a == b)
            continue;
        int closest = 0;
        for (int k = 1; k < n; ++k)
            if (m->getContactPoint(k).getDistance() < m->getContactPoint(closest).getDistance())
                closest = k;
        const btManifoldPoint& pt = m->getContactPoint(closest);
        // The smaller index goes first, so a pair has the same key whichever body Bullet lists
        // first: bodies 7 and 2 are stored as {2, 7}.
        if (a > b)
            std::swap(a, b);
        current.push_back({{uint32_t(a), uint32_t(b)}, pt.getDistance(), pt.getPositionWorldOnB()});
    }
    // One pair can have several manifolds. Sorting by distance within a key puts the deepest
    // contact first, and the loop below uses that one and skips the rest.
    std::sort(current.begin(), current.end(), [](const Contact& x, const Contact& y) {
        if (x.pair.key() != y.pair.key())
            return x.pair.key() < y.pair.key();
        return x.distance < y.distance;
    });

    // Whether an event is queued depends on the receiving body's own reportEvents, so one side can
    // be silent while the other still hears of it.
    auto emit = [&](PhysicsEventKind kind, uint32_t a, uint32_t b, const btVector3& point) {
        const Body& ba = bodies[a];
        const Body& bb = bodies[b];
        const glm::vec3 p = toGlm(point);
        if (ba.reportEvents)
            events.push_back({kind, ba.userId, bb.userId, handleOf(a), handleOf(b), p});
        if (bb.reportEvents)
            events.push_back({kind, bb.userId, ba.userId, handleOf(b), handleOf(a), p});
    };
    auto isTriggerPair = [&](const TouchingPair& p) {
        return bodies[p.a].role != BodyRole::Solid || bodies[p.b].role != BodyRole::Solid;
    };

    // Filled in ascending key order, so the list is sorted when it becomes touching; the merge in
    // the next step depends on that.
    std::vector<TouchingPair> now;
    now.reserve(current.size());
    size_t prev = 0;
    for (size_t i = 0; i < current.size(); ++i) {
        if (i > 0 && current[i].pair.key() == current[i - 1].pair.key())
            continue;
        const Contact& c = current[i];
        const uint64_t key = c.pair.key();
        // Pairs passed here have no contact point left. Solid pairs end silently. Their bodies
        // still exist, because forgetBody has removed the pairs of destroyed ones. An exit has no
        // contact point to report, so the second body's origin is given.
        while (prev < touching.size() && touching[prev].key() < key) {
            const TouchingPair& gone = touching[prev++];
            if (isTriggerPair(gone))
                emit(PhysicsEventKind::TriggerExit, gone.a, gone.b,
                     bodies[gone.b].rigid->getWorldTransform().getOrigin());
        }
        const bool wasTouching = prev < touching.size() && touching[prev].key() == key;
        if (wasTouching)
            ++prev;
        const bool trigger = isTriggerPair(c.pair);
        const btScalar limit = trigger ? kTriggerTouchDistance : kSolidTouchDistance;
        // The limit applies only to new pairs. Two solids 3 cm apart do not start touching, at 8
        // mm they do, and if they drift back to 3 cm with a contact point left they stay in the
        // list without a second event. A pair too far apart is not stored and is tested afresh in
        // the next step.
        if (wasTouching || c.distance < limit) {
            now.push_back(c.pair);
            if (!wasTouching)
                emit(trigger ? PhysicsEventKind::TriggerEnter : PhysicsEventKind::CollisionBegin,
                     c.pair.a, c.pair.b, c.point);
        }
    }
    // What is left lies beyond the last contact key and has ended as well; with no contacts at
    // all, this loop handles the whole list.
    while (prev < touching.size()) {
        const TouchingPair& gone = touching[prev++];
        if (isTriggerPair(gone))
            emit(PhysicsEventKind::TriggerExit, gone.a, gone.b,
                 bodies[gone.b].rigid->getWorldTransform().getOrigin());
    }
    touching = std::move(now);
}

// Tries each pair both ways round, as either body may be the trigger. Overlapping volumes multiply
// their effects.
void PhysicsWorld::Impl::applyDrag() {
    for (const TouchingPair& p : touching) {
        for (int side = 0; side < 2; ++side) {
            const Body& volume = bodies[side == 0 ? p.a : p.b];
            Body& other = bodies[side == 0 ? p.b : p.a];
            if (volume.role != BodyRole::Trigger || other.type != BodyType::Dynamic)
                continue;
            if (volume.linearDrag <= 0.0f && volume.angularDrag <= 0.0f)
                continue;
            btRigidBody& r = *other.rigid;
            if (!r.isActive())
                continue;
            // The power makes the loss per second independent of the step length. With a drag of
            // 0.5 and steps of 1/60 s each step keeps about 0.9885 of the velocity, and 60 steps
            // keep 0.5. A drag of 1 stops the body in a single step.
            r.setLinearVelocity(r.getLinearVelocity() * btPow(1.0f - volume.linearDrag, fixedStep));
            r.setAngularVelocity(r.getAngularVelocity() *
                                 btPow(1.0f - volume.angularDrag, fixedStep));
        }
    }
}

PhysicsWorld::PhysicsWorld(const WorldDesc& desc) : impl_(std::make_unique<Impl>(desc)) {}
PhysicsWorld::~PhysicsWorld() = default;

// Zero, negative and NaN values are ignored; with a step of 0, advance would use up maxSteps on
// each call without time moving on.
void PhysicsWorld::setFixedStep(float seconds) {
    if (seconds > 0.0f)
        impl_->fixedStep = seconds;
}
float PhysicsWorld::fixedStep() const {
    return impl_->fixedStep;
}
void PhysicsWorld::setGravity(const glm::vec3& gravity) {
    impl_->world.setGravity(toBt(gravity));
}

void PhysicsWorld::step() {
    impl_->step();
}

// Runs as many whole steps as the saved time allows and keeps the rest for the next call: with a
// step of 0.02 s, advancing by 0.05 s runs two steps and saves about 0.01 s. Negative time counts
// as none.
int PhysicsWorld::advance(float seconds, int maxSteps) {
    Impl& w = *impl_;
    w.accumulator += std::max(0.0f, seconds);
    int steps = 0;
    while (w.accumulator >= w.fixedStep && steps < maxSteps) {
        w.step();
        w.accumulator -= w.fixedStep;
        ++steps;
    }
    // When maxSteps ends the loop, the whole steps still owed are dropped so that the backlog
    // cannot grow. With a step of 0.02 s and at most 4 steps, advancing by 0.25 s leaves 0.17 s,
    // of which about 0.01 s is kept.
    if (w.accumulator >= w.fixedStep)
        w.accumulator = std::fmod(w.accumulator, double(w.fixedStep));
    return steps;
}

double PhysicsWorld::time() const {
    return impl_->time;
}

// Swapping empties the queue, so an event is handed out once. Events pile up over the steps until
// they are taken.
std::vector<PhysicsEvent> PhysicsWorld::takeEvents() {
    std::vector<PhysicsEvent> out;
    out.swap(impl_->events);
    return out;
}

BodyHandle PhysicsWorld::createBody(const BodyDesc& desc) {
    return impl_->addBody(desc, buildShape(desc.shape), btVector3(0, 0, 0), false);
}

// Samples missing from the description count as height 0 and surplus ones are ignored. For the
// placement, take 3 columns, a cell size of 2 and origin.x 10: the centre lies at x = 12, so the
// columns fall on 10, 12 and 14. With heights from 1 to 5 the centre is 3 above origin.y.
BodyHandle PhysicsWorld::createHeightfield(const HeightfieldDesc& desc) {
    const int cols = std::max(desc.columns, 2);
    const int rows = std::max(desc.rows, 2);
    std::vector<float> heights(size_t(cols) * size_t(rows), 0.0f);
    for (size_t i = 0; i < heights.size() && i < desc.heights.size(); ++i)
        heights[i] = desc.heights[i];
    float lo = heights[0];
    float hi = heights[0];
    for (float h : heights) {
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    auto shape = std::make_unique<GroundShape>(cols, rows, heights.data(), lo, hi, 1, false);
    const float cell = std::max(desc.cellSize, 0.001f);
    shape->setLocalScaling(btVector3(cell, 1.0f, cell));
    OwnedShape owned;
    owned.parts.push_back(std::move(shape));
    // The shape is centred on its grid and, vertically, midway between its
    // lowest and highest sample: place it so samples land where they belong.
    const glm::vec3 centre =
        desc.origin +
        glm::vec3(0.5f * float(cols - 1) * cell, 0.5f * (lo + hi), 0.5f * float(rows - 1) * cell);
    const BodyHandle h = impl_->addBody({.type = BodyType::Static,
                                         .position = centre,
                                         .friction = desc.friction,
                                         .restitution = desc.restitution,
                                         .userId = desc.userId,
                                         .reportEvents = desc.reportEvents},
                                        std::move(owned), btVector3(0, 0, 0), false);
    // The shape reads the samples in place, so they live with the body; moving
    // the vector keeps its buffer.
    impl_->bodies[h.index].heights = std::move(heights);
    return h;
}

// A body owned by a vehicle is left alone, without any report to the caller.
void PhysicsWorld::destroyBody(BodyHandle body) {
    for (const Impl::VehicleSlot& slot : impl_->vehicles)
        if (slot.truck && slot.truck->ownsBody(body))
            return;
    impl_->destroyBody(body);
}

bool PhysicsWorld::isValid(BodyHandle body) const {
    return impl_->body(body) != nullptr;
}

// A disabled body keeps its slot, and its handle stays valid.
void PhysicsWorld::setEnabled(BodyHandle body, bool enabled) {
    if (!impl_->body(body))
        return;
    if (enabled)
        impl_->addToWorld(body.index);
    else
        impl_->removeFromWorld(body.index);
}

bool PhysicsWorld::isEnabled(BodyHandle body) const {
    const Body* b = impl_->body(body);
    return b && b->enabled;
}

// Here and in the getters below, a stale handle gives a neutral value such as 0, Static or the
// origin, which a real body may have as well; isValid tells the two apart.
uint64_t PhysicsWorld::userId(BodyHandle body) const {
    const Body* b = impl_->body(body);
    return b ? b->userId : 0;
}

// Events already queued keep the old id.
void PhysicsWorld::setUserId(BodyHandle body, uint64_t id) {
    if (Body* b = impl_->body(body))
        b->userId = id;
}

BodyType PhysicsWorld::type(BodyHandle body) const {
    const Body* b = impl_->body(body);
    return b ? b->type : BodyType::Static;
}

glm::vec3 PhysicsWorld::position(BodyHandle body) const {
    const Body* b = impl_->body(body);
    return b ? toGlm(b->rigid->getWorldTransform().getOrigin()) : glm::vec3(0.0f);
}

glm::quat PhysicsWorld::rotation(BodyHandle body) const {
    const Body* b = impl_->body(body);
    return b ? toGlm(b->rigid->getWorldTransform().getRotation()) : glm::quat(1, 0, 0, 0);
}

glm::vec3 PhysicsWorld::linearVelocity(BodyHandle body) const {
    const Body* b = impl_->body(body);
    return b ? toGlm(b->rigid->getLinearVelocity()) : glm::vec3(0.0f);
}

glm::vec3 PhysicsWorld::angularVelocity(BodyHandle body) const {
    const Body* b = impl_->body(body);
    return b ? toGlm(b->rigid->getAngularVelocity()) : glm::vec3(0.0f);
}

bool PhysicsWorld::isSleeping(BodyHandle body) const {
    const Body* b = impl_->body(body);
    return b && b->type == BodyType::Dynamic && b->rigid->getActivationState() == ISLAND_SLEEPING;
}

void PhysicsWorld::setTransform(BodyHandle body, const glm::vec3& position,
                                const glm::quat& rotation) {
    Body* b = impl_->body(body);
    if (!b)
        return;
    const btTransform t = toBt(position, glm::normalize(rotation));
    // Both transforms are needed: Bullet reads a kinematic body's pose from the motion state at
    // the next step and would otherwise move it back. The body's velocities are kept.
    b->rigid->setCenterOfMassTransform(t);
    b->motion->setWorldTransform(t);
    // A disabled body has no broadphase proxy to update. For a static body this call also ends its
    // parking, so the new box takes effect.
    if (b->enabled)
        impl_->world.updateSingleAabb(b->rigid.get());
    b->rigid->activate(true);
}

// Bullet does not move sleeping bodies, so the body is woken for the new velocity to have an
// effect.
void PhysicsWorld::setLinearVelocity(BodyHandle body, const glm::vec3& velocity) {
    Body* b = impl_->body(body);
    if (!b || b->type != BodyType::Dynamic)
        return;
    b->rigid->setLinearVelocity(toBt(velocity));
    b->rigid->activate(true);
}

void PhysicsWorld::setAngularVelocity(BodyHandle body, const glm::vec3& velocity) {
    Body* b = impl_->body(body);
    if (!b || b->type != BodyType::Dynamic)
        return;
    b->rigid->setAngularVelocity(toBt(velocity));
    b->rigid->activate(true);
}

void PhysicsWorld::applyImpulse(BodyHandle body, const glm::vec3& impulse,
                                const glm::vec3& worldPoint) {
    Body* b = impl_->body(body);
    if (!b || b->type != BodyType::Dynamic)
        return;
    // Bullet wants the point relative to the centre of mass, along world axes: with the centre at
    // x = 10 and the point at x = 12 the arm is 2.
    b->rigid->applyImpulse(toBt(impulse), toBt(worldPoint) - b->rigid->getCenterOfMassPosition());
    b->rigid->activate(true);
}

// Bullet clears forces at the end of a step, so this acts during the next one only. A lasting
// force has to be applied again before each step, also when advance runs several.
void PhysicsWorld::applyForce(BodyHandle body, const glm::vec3& force) {
    Body* b = impl_->body(body);
    if (!b || b->type != BodyType::Dynamic)
        return;
    b->rigid->applyCentralForce(toBt(force));
    b->rigid->activate(true);
}

// The body moves during the next step, with a velocity matching the distance, so it pushes what it
// meets, whereas setTransform places it at once. Attached bodies are refused, as
// placeAttachedBodies sets their target.
void PhysicsWorld::setKinematicTarget(BodyHandle body, const glm::vec3& position,
                                      const glm::quat& rotation) {
    Body* b = impl_->body(body);
    if (!b || b->type != BodyType::Kinematic || b->attachTo.isSet())
        return;
    b->motion->setWorldTransform(toBt(position, glm::normalize(rotation)));
}

namespace {

// A ray's or a sweep's closest hit as the world's own record; none for an
// object that is not one of its bodies.
std::optional<RayHit> hitOn(const PhysicsWorld::Impl& impl, const btCollisionObject* object,
                            const btVector3& point, const btVector3& normal, btScalar fraction) {
    const int index = object ? object->getUserIndex() : -1;
    if (index < 0)
        return std::nullopt;
    RayHit hit;
    hit.body = impl.handleOf(uint32_t(index));
    hit.userId = impl.bodies[size_t(index)].userId;
    hit.point = toGlm(point);
    hit.normal = toGlm(normal.normalized());
    hit.fraction = fraction;
    return hit;
}

} // namespace

std::optional<RayHit> PhysicsWorld::rayCast(const glm::vec3& from, const glm::vec3& to) const {
    return rayCast(from, to, {});
}

// The skip test runs before a body is tested against the ray, so a skipped body does not hide the
// one behind it. An empty function skips nothing.
std::optional<RayHit> PhysicsWorld::rayCast(const glm::vec3& from, const glm::vec3& to,
                                            const std::function<bool(BodyHandle)>& skip) const {
    struct Filtered : SolidRayCallback {
        const Impl& world;
        const std::function<bool(BodyHandle)>& skip;
        Filtered(const btVector3& a, const btVector3& b, const Impl& w,
                 const std::function<bool(BodyHandle)>& s)
            : SolidRayCallback(a, b), world(w), skip(s) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            if (!SolidRayCallback::needsCollision(proxy))
                return false;
            if (!skip)
                return true;
            const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            const int index = object->getUserIndex();
            // An object without a slot stays in the test; if it is the closest hit, hitOn returns
            // no result.
            return index < 0 || !skip(world.handleOf(uint32_t(index)));
        }
    } cb(toBt(from), toBt(to), *impl_, skip);
    impl_->world.rayTest(toBt(from), toBt(to), cb);
    if (!cb.hasHit())
        return std::nullopt;
    return hitOn(*impl_, cb.m_collisionObject, cb.m_hitPointWorld, cb.m_hitNormalWorld,
                 cb.m_closestHitFraction);
}

std::optional<RayHit> PhysicsWorld::sphereCast(const glm::vec3& from, const glm::vec3& to,
                                               float radius,
                                               const std::function<bool(BodyHandle)>& skip) const {
    struct Callback : btCollisionWorld::ClosestConvexResultCallback {
        Callback(const btVector3& a, const btVector3& b, const Impl& impl,
                 const std::function<bool(BodyHandle)>& skip)
            : ClosestConvexResultCallback(a, b), impl(impl), skip(skip) {
            m_collisionFilterGroup = kGroupRay;
            m_collisionFilterMask = kRayMask;
        }
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            if (!ClosestConvexResultCallback::needsCollision(proxy))
                return false;
            const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            const int index = o->getUserIndex();
            // Unlike in rayCast, objects without a slot are left out here, so they do not block
            // the sweep.
            return index >= 0 && !(skip && skip(impl.handleOf(uint32_t(index))));
        }
        // Returning the unchanged fraction records nothing and lets the sweep go on to bodies
        // further along.
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool world) override {
            // Already touching at the start: not in the way ahead.
            if (r.m_hitFraction <= 0.0f)
                return m_closestHitFraction;
            return ClosestConvexResultCallback::addSingleResult(r, world);
        }
        const Impl& impl;
        const std::function<bool(BodyHandle)>& skip;
    };
    // The negated comparison also rejects a NaN radius, and the single sum turns non-finite if any
    // coordinate is. A sweep of almost no length has no direction and is refused.
    if (!(radius > 0.0f) || !std::isfinite(radius + glm::dot(from, from) + glm::dot(to, to)) ||
        glm::distance(from, to) < 1e-6f)
        return std::nullopt;
    btSphereShape sphere(radius);
    Callback cb(toBt(from), toBt(to), *impl_, skip);
    btTransform a, b;
    a.setIdentity();
    b.setIdentity();
    a.setOrigin(toBt(from));
    b.setOrigin(toBt(to));
    impl_->world.convexSweepTest(&sphere, a, b, cb);
    if (!cb.hasHit())
        return std::nullopt;
    return hitOn(*impl_, cb.m_hitCollisionObject, cb.m_hitPointWorld, cb.m_hitNormalWorld,
                 cb.m_closestHitFraction);
}

} // namespace rh::physics
