/*
 * Mirrors an engine's scene in a physics world and carries the results back to the scene. Building
 * turns colliders, trucks, terrain and water into bodies, each with a record whose id is its index
 * plus one; the same id is the body's user id, which is how events find their objects. A fixed
 * step pushes scene edits into the world, steps it, writes moving poses back, slows wading trucks
 * and queues contacts. records_ and follows_ run in parallel, and the other tables hold indices or
 * ids into them, so they are cleared together. For drawing, poses are blended between the start
 * and end of the last step.
 */
#include "bridge/physics/physics_bridge.h"

#include "bridge/physics/vehicle_body.h"
#include "engine/builtins.h"
#include "engine/log.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace rh {

namespace {

using physics::BodyDesc;
using physics::BodyHandle;
using physics::ShapeDesc;
namespace Shape = physics::Shape;

// A function-local static, so the list exists by the first call whatever the start-up order. It
// holds plain pointers: a bridge adds itself when constructed and must take itself out when
// destroyed.
std::vector<std::pair<const Engine*, PhysicsBridge*>>& bridges() {
    static std::vector<std::pair<const Engine*, PhysicsBridge*>> list;
    return list;
}

// A root has depth 0. The depth orders the write-back, where a parent has to be placed before its
// children.
int depthOf(const GameObject& o) {
    int d = 0;
    for (const GameObject* p = o.parent(); p; p = p->parent())
        ++d;
    return d;
}

template <class T> std::vector<T*> componentsOf(const GameObject& o) {
    std::vector<T*> out;
    for (const auto& c : o.components())
        if (auto* t = dynamic_cast<T*>(c.get()))
            out.push_back(t);
    return out;
}

// Strict: an object does not count as its own descendant.
bool isDescendant(const GameObject& o, const GameObject& ancestor) {
    for (const GameObject* p = o.parent(); p; p = p->parent())
        if (p == &ancestor)
            return true;
    return false;
}

// One collider of a body, placed in the body's frame.
struct Part {
    // Borrowed from the scene and used only while the body is being built. The pose below is that
    // of the collider's object; the collider's own centre is added later, in bodyShape.
    const Collider* collider;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// Sizes are raised to at least 0.001 so that no shape is degenerate. A box gives full extents,
// while x is a radius for the round shapes. A capsule with x = 0.5 and y = 2 gets a straight part
// of half length 0.5 * 2 - 0.5 = 0.5; one shorter than its two caps gets 0. Unknown shapes and
// poor hulls fall back to a box, with a log line naming the object.
ShapeDesc colliderShape(const Collider& c, const std::string& where) {
    const glm::vec3 s = glm::max(c.size, glm::vec3(0.001f));
    if (c.shape == "box")
        return Shape::box(0.5f * s);
    if (c.shape == "sphere")
        return Shape::sphere(s.x);
    if (c.shape == "cylinder")
        return Shape::cylinder(s.x, 0.5f * s.y);
    // size.y is the whole length, caps included.
    if (c.shape == "capsule")
        return Shape::capsule(s.x, std::max(0.0f, 0.5f * s.y - s.x));
    if (c.shape == "hull") {
        // Entries that are not three numbers are skipped without a message, so the count tested
        // below is that of the usable points.
        std::vector<glm::vec3> points;
        if (c.points.is_array())
            for (const auto& p : c.points)
                if (p.is_array() && p.size() == 3 && p[0].is_number() && p[1].is_number() &&
                    p[2].is_number())
                    points.push_back({p[0].get<float>(), p[1].get<float>(), p[2].get<float>()});
        if (points.size() >= 4)
            return Shape::convexHull(std::move(points));
        logLine(where + " (Collider): a hull needs at least 4 points [x, y, z]; using a box");
        return Shape::box(0.5f * s);
    }
    logLine(where + " (Collider): unknown shape '" + c.shape + "'; using a box");
    return Shape::box(0.5f * s);
}

// Cylinders lying on their side collide as prisms in the physics layer (a
// log on a log keeps a full contact line and rests still), which it does for
// those built along X or Z: a lying collider is built so, turned upright.
bool lying(const Part& p, const glm::quat& bodyRotation) {
    // The Y part of the cylinder's axis in world space is the cosine of its tilt, so below 0.7071
    // it leans more than 45 degrees from upright. This is judged from the pose at build time; a
    // body that tips over later keeps the shape it was given.
    return p.collider->shape == "cylinder" &&
           std::fabs((bodyRotation * p.rotation * glm::vec3(0, 1, 0)).y) < 0.7071f;
}

// Needs at least one part. A lone collider at the body's origin, unturned and not a lying
// cylinder, is used directly; anything else needs a compound, as that is what carries an offset or
// a turn for each child.
ShapeDesc bodyShape(const std::vector<Part>& parts, const std::string& where,
                    const glm::quat& bodyRotation) {
    const Part& first = parts.front();
    const bool plain = parts.size() == 1 && first.position == glm::vec3(0.0f) &&
                       first.collider->center == glm::vec3(0.0f) &&
                       first.rotation == glm::quat(1, 0, 0, 0) && !lying(first, bodyRotation);
    if (plain)
        return colliderShape(*first.collider, where);
    // Turns the shape's Z onto its Y.
    const glm::quat zToY = glm::angleAxis(-1.5707963f, glm::vec3(1, 0, 0));
    std::vector<physics::ShapeChild> children;
    for (const Part& p : parts) {
        ShapeDesc shape = colliderShape(*p.collider, where);
        glm::quat rotation = p.rotation;
        if (lying(p, bodyRotation)) {
            shape.axis = physics::Axis::Z;
            // The right-hand turn applies first: it brings the Z-built cylinder onto Y, then the
            // part's own rotation takes it where the Y-built one would have lain.
            rotation = rotation * zToY;
        }
        // The centre is an offset in the collider object's frame, so it is turned by p.rotation,
        // not by the adjusted rotation, which would swing a lying cylinder's offset by 90 degrees.
        children.push_back(
            {std::move(shape), p.position + p.rotation * p.collider->center, rotation});
    }
    return Shape::compound(std::move(children));
}

// The colliders of `owner`'s body: its own and those of descendants without
// a body of their own.
void gatherParts(const GameObject& owner, const GameObject& o, std::vector<Part>& out) {
    // Poses are taken relative to the owner at every level of the recursion, not to the direct
    // parent, so nested offsets need no accumulating.
    const glm::quat inv = glm::inverse(owner.rotation());
    for (const Collider* c : componentsOf<Collider>(o))
        out.push_back({c, inv * (o.position() - owner.position()), inv * o.rotation()});
    for (const ObjRef& ref : o.children()) {
        const GameObject* child = ref.get();
        // Skipping the child skips its whole subtree: colliders below a nested body belong to that
        // body.
        if (!child || child->getComponent<Rigidbody>() || child->getComponent<VehicleBody>())
            continue;
        gatherParts(owner, *child, out);
    }
}

// An exact comparison on purpose: write-back stores the very values the object will report. A NaN
// position equals nothing, which syncFromScene uses to force a pose through.
bool samePose(const glm::vec3& p, const glm::quat& q, const glm::vec3& p0, const glm::quat& q0) {
    return p == p0 && q == q0;
}

} // namespace

// A scene that is already loaded is built at once, since its sceneLoaded call has passed;
// otherwise the build waits for that call.
PhysicsBridge::PhysicsBridge(Engine& engine)
    : engine_(engine), world_(std::make_unique<physics::PhysicsWorld>()) {
    engine_.addSystem(this);
    bridges().push_back({&engine_, this});
    if (!engine_.objects().empty())
        build();
}

PhysicsBridge::~PhysicsBridge() {
    engine_.removeSystem(this);
    auto& list = bridges();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const auto& p) { return p.second == this; }),
               list.end());
}

PhysicsBridge* PhysicsBridge::of(const Engine& engine) {
    for (const auto& [e, b] : bridges())
        if (e == &engine)
            return b;
    return nullptr;
}

// The shutdown callback owns the bridge, so the returned reference holds until the engine runs its
// shutdown callbacks. Callers must not delete it.
PhysicsBridge& installPhysics(Engine& engine) {
    auto* bridge = new PhysicsBridge(engine);
    engine.onShutdown([bridge] { delete bridge; });
    return *bridge;
}

void PhysicsBridge::sceneLoaded() {
    build();
}

void PhysicsBridge::sceneUnloading() {
    clear();
}

// The tables hold indices, ids and object pointers of the old scene, so they go together with the
// world that owned the bodies. A seenHierarchy_ of 0 makes the next syncFromScene a full pass.
void PhysicsBridge::clear() {
    records_.clear();
    follows_.clear();
    trees_.clear();
    load_.valid = false;
    seenHierarchy_ = 0;
    writeOrder_.clear();
    movingBySlot_.clear();
    trucks_.clear();
    inWater_.clear();
    attached_.clear();
    world_ = std::make_unique<physics::PhysicsWorld>(
        physics::WorldDesc{.fixedStep = float(engine_.fixedDeltaTime())});
}

void PhysicsBridge::build() {
    clear();
    const std::vector<GameObject*> objects = engine_.objects();
    // Trucks first, so that the colliders riding on them find their chassis.
    for (GameObject* o : objects)
        if (o->getComponent<VehicleBody>())
            addTruck(*o);
    for (GameObject* o : objects)
        addBodyFor(*o);

    // Runs once all records exist, as it stores their indices. Objects that are inactive still get
    // a body, which is then switched off, so activating them later needs no building.
    for (size_t i = 0; i < records_.size(); ++i) {
        Record& r = records_[i];
        if (r.kind == Kind::Dynamic || r.kind == Kind::Chassis) {
            writeOrder_.push_back(i);
            if (const GameObject* o = r.object.get())
                movingBySlot_[o->slot()] = i;
        }
        if (r.kind == Kind::Sensor)
            continue; // goes in and out with its chassis
        GameObject* o = r.object.get();
        if (o && !o->activeInHierarchy()) {
            r.enabled = false;
            world_->setEnabled(r.body, false);
            if (r.kind == Kind::Chassis)
                world_->setEnabled(records_[trucks_[size_t(r.truck)].sensorId - 1].body, false);
        }
    }
    // Parents come before children because write-back turns a world pose into a local one using
    // the parent's frame. A child written first would be carried off when its parent moved. The
    // stable sort keeps record order within a depth.
    std::stable_sort(writeOrder_.begin(), writeOrder_.end(),
                     [this](size_t a, size_t b) { return records_[a].depth < records_[b].depth; });
}

// Returns the index plus one, leaving 0 to mean no record. Bodies are created with records_.size()
// + 1 as user id just before this call, so no other record may be added in between. Growing
// records_ may also invalidate references to its elements.
uint64_t PhysicsBridge::addRecord(Record r) {
    if (GameObject* o = r.object.get()) {
        r.depth = depthOf(*o);
        r.seenPosition = o->position();
        r.seenRotation = o->rotation();
    }
    records_.push_back(std::move(r));
    follows_.emplace_back();
    return records_.size();
}

PhysicsBridge::Record* PhysicsBridge::record(uint64_t id) {
    return id >= 1 && id <= records_.size() ? &records_[id - 1] : nullptr;
}

const PhysicsBridge::Record* PhysicsBridge::record(uint64_t id) const {
    return id >= 1 && id <= records_.size() ? &records_[id - 1] : nullptr;
}

// Both records are added before the vehicle, because the world wants their ids when it creates the
// chassis and sensor bodies; createVehicle then fills in the body handles. Without a sensor object
// the sensor's record points at the truck itself.
void PhysicsBridge::addTruck(GameObject& object) {
    auto* tc = object.getComponent<VehicleBody>();
    GameObject* sensor = tc->sensorObject();
    if (!sensor)
        logLine(object.path() + ": a truck with no park sensor");
    Truck t;
    t.object = object.ref();
    if (sensor)
        if (auto* c = sensor->getComponent<Collider>(); c && c->shape == "box")
            t.sensorHalf = 0.5f * c->size;
    const int index = int(trucks_.size());
    t.chassisId = addRecord({.object = object.ref(), .kind = Kind::Chassis, .truck = index});
    t.sensorId = addRecord(
        {.object = sensor ? sensor->ref() : object.ref(), .kind = Kind::Sensor, .truck = index});
    trucks_.push_back(std::move(t));
    createVehicle(trucks_.back(), tc->wantedPreset());
}

// Serves the first creation and a change of preset alike. It refills the truck's two existing
// records, so ids and indices held elsewhere stay good.
void PhysicsBridge::createVehicle(Truck& t, int preset) {
    GameObject* o = t.object.get();
    if (!o)
        return;
    // Out-of-range presets are pulled in: 0 becomes 1 and 7 becomes 3.
    preset = std::clamp(preset, 1, 3);
    auto* body = o->getComponent<VehicleBody>();
    physics::TruckParams params = body ? body->presetParams(preset) : physics::TruckParams{};
    if (t.sensorHalf.x > 0.0f) {
        // The flat half size pairs the box's X with its Z; the height goes in separately.
        params.sensorHalfSize = {t.sensorHalf.x, t.sensorHalf.z};
        params.sensorHalfHeight = t.sensorHalf.y;
    }
    t.vehicle = world_->createVehicle({.params = params,
                                       .position = o->position(),
                                       .rotation = o->rotation(),
                                       .chassisId = t.chassisId,
                                       .sensorId = t.sensorId});
    t.preset = preset;
    t.centreOfMass = params.centreOfMass;
    Record& chassis = records_[t.chassisId - 1];
    chassis.body = world_->vehicleChassis(t.vehicle);
    chassis.seenPosition = o->position();
    chassis.seenRotation = o->rotation();
    records_[t.sensorId - 1].body = world_->vehicleParkSensor(t.vehicle);
}

// An object gets at most one body, and the first match decides: truck (already added), terrain,
// water, Rigidbody, then plain colliders. A terrain that fails to load gets none.
void PhysicsBridge::addBodyFor(GameObject& o) {
    if (o.getComponent<VehicleBody>())
        return;
    const std::string where = o.path();

    if (auto* terrain = o.getComponent<Terrain>()) {
        if (!terrain->load())
            return;
        const Collider* c = o.getComponent<Collider>();
        const glm::vec3 origin = o.position();
        // There is one cell fewer than samples along a side: 129 samples over 128 m make cells of
        // 128 / 128 = 1 m.
        const BodyHandle h =
            world_->createHeightfield({.heights = terrain->heights(),
                                       .columns = terrain->resolution,
                                       .rows = terrain->resolution,
                                       .cellSize = terrain->size / float(terrain->resolution - 1),
                                       .origin = origin,
                                       .friction = c ? c->friction : 0.9f,
                                       .restitution = c ? c->restitution : 0.0f,
                                       .userId = records_.size() + 1});
        // The world may place a heightfield's body somewhere other than the origin it was given.
        // The difference is kept so that a later move of the object can be turned into a body
        // position.
        addRecord({.object = o.ref(),
                   .body = h,
                   .kind = Kind::Terrain,
                   .bodyOffset = world_->position(h) - origin});
        return;
    }

    std::vector<Part> parts;
    const auto* rb = o.getComponent<Rigidbody>();
    // The nearest truck above the object, or -1. It counts for loose loads as well as for fixed
    // colliders.
    const int truck = [&] {
        for (const GameObject* a = o.parent(); a; a = a->parent())
            if (a->getComponent<VehicleBody>())
                return truckIndex(*a);
        return -1;
    }();

    if (auto* water = o.getComponent<Water>()) {
        gatherParts(o, o, parts);
        const bool ownVolume = !parts.empty();
        // Lowers the default box by half its depth, so its top face, the water surface, lies at
        // the object's own height.
        const glm::vec3 offset(0.0f, -0.5f * kWaterDepth, 0.0f);
        BodyDesc d{.type = physics::BodyType::Static,
                   .role = physics::BodyRole::Trigger,
                   .shape = ownVolume ? bodyShape(parts, where, o.rotation())
                                      : Shape::box({0.5f * water->size.x, 0.5f * kWaterDepth,
                                                    0.5f * water->size.y}),
                   .position = o.position() + (ownVolume ? glm::vec3(0.0f) : o.rotation() * offset),
                   .rotation = o.rotation(),
                   .linearDrag = kWaterDrag,
                   .angularDrag = kWaterDrag,
                   .userId = records_.size() + 1};
        addRecord({.object = o.ref(),
                   .body = world_->createBody(d),
                   .kind = Kind::Water,
                   .bodyOffset = ownVolume ? glm::vec3(0.0f) : offset});
        return;
    }

    if (!rb) {
        if (componentsOf<Collider>(o).empty())
            return;
        // The nearest body above decides. Under a Rigidbody these colliders were gathered into its
        // shape, and a second body would collide twice; under a truck they go on to become a body
        // attached to the chassis.
        for (const GameObject* a = o.parent(); a; a = a->parent()) {
            if (a->getComponent<Rigidbody>())
                return; // a part of that body
            if (a->getComponent<VehicleBody>())
                break;
        }
        // The sensor's collider only gives the size of the vehicle's own park sensor, so it gets
        // no body of its own.
        if (truck >= 0 && records_[trucks_[size_t(truck)].sensorId - 1].object == o.ref())
            return;
        // Only the object's own colliders, at zero offset: without a Rigidbody, a descendant with
        // colliders gets a body when its own turn comes.
        for (const Collider* c : componentsOf<Collider>(o))
            parts.push_back({c});
    } else {
        gatherParts(o, o, parts);
        if (parts.empty()) {
            logLine(where +
                    " (Rigidbody): no Collider on it or below it; it stays out of the physics");
            return;
        }
    }

    bool trigger = false, solid = false;
    // Each part sets one of the two flags. Mixed bodies end up as triggers, since the role applies
    // to the whole body, as do the first collider's friction and restitution.
    for (const Part& p : parts)
        (p.collider->isTrigger ? trigger : solid) = true;
    if (trigger && solid)
        logLine(where + " (Collider): trigger and solid colliders on one body; it is a trigger");

    BodyDesc d{.shape = bodyShape(parts, where, o.rotation()),
               .position = o.position(),
               .rotation = o.rotation(),
               .friction = parts.front().collider->friction,
               .restitution = parts.front().collider->restitution,
               .userId = records_.size() + 1};
    d.role = trigger ? physics::BodyRole::Trigger : physics::BodyRole::Solid;
    Kind kind = Kind::Static;
    if (rb) {
        kind = rb->kinematic ? Kind::Kinematic : Kind::Dynamic;
        d.type = rb->kinematic ? physics::BodyType::Kinematic : physics::BodyType::Dynamic;
        d.mass = std::max(rb->mass, 0.001f);
        d.linearDamping = rb->linearDamping;
        d.angularDamping = rb->angularDamping;
    } else {
        d.type = physics::BodyType::Static;
    }
    if (!rb && truck >= 0) {
        // Rides on the chassis, placed in the chassis body's frame (its centre of mass).
        const Truck& t = trucks_[size_t(truck)];
        const GameObject* to = t.object.get();
        const glm::quat inv = glm::inverse(to->rotation());
        const glm::vec3 com = t.centreOfMass;
        kind = Kind::Attached;
        d.type = physics::BodyType::Kinematic;
        d.attachTo = world_->vehicleChassis(t.vehicle);
        // Measured from the centre of mass, in the truck's axes. A collider 2 m ahead of a truck
        // whose centre of mass is at (0, 0.5, 0) gets (0, 0, 2) - (0, 0.5, 0) = (0, -0.5, 2).
        d.attachPosition = inv * (o.position() - to->position()) - com;
        d.attachRotation = inv * o.rotation();
        // Kept so that rebuildTruck can make the body again on a new chassis. The id is the one
        // addRecord gives out just below. The offset stays as built: syncFromScene does not follow
        // attached objects.
        attached_.push_back({records_.size() + 1, d});
    }
    addRecord({.object = o.ref(), .body = world_->createBody(d), .kind = kind, .truck = truck});
}

int PhysicsBridge::truckIndex(const GameObject& object) const {
    for (size_t i = 0; i < trucks_.size(); ++i)
        if (trucks_[i].object.get() == &object)
            return int(i);
    return -1;
}

// Replaces the vehicle under the same record ids, then remakes everything attached to the old
// chassis. An object that is not a known truck is ignored.
void PhysicsBridge::rebuildTruck(GameObject& object, int preset) {
    const int i = truckIndex(object);
    if (i < 0)
        return;
    Truck& t = trucks_[size_t(i)];
    world_->destroyVehicle(t.vehicle);
    // The old bodies are gone, so their water pairs must go too, or the truck would be dragged on
    // dry land.
    inWater_.erase(std::remove_if(inWater_.begin(), inWater_.end(),
                                  [&](const WaterPair& p) {
                                      return p.other == t.chassisId || p.other == t.sensorId;
                                  }),
                   inWater_.end());
    // Read before createVehicle overwrites it with the new preset's value.
    const glm::vec3 oldCom = t.centreOfMass;
    createVehicle(t, preset);
    const glm::vec3 com = t.centreOfMass;
    for (auto& [id, desc] : attached_) {
        Record& r = records_[id - 1];
        if (r.truck != i)
            continue;
        // Attachments are measured from the chassis' centre of mass, which moves with the preset.
        world_->destroyBody(r.body);
        desc.attachTo = world_->vehicleChassis(t.vehicle);
        // For a part 1.0 above the truck's origin, a centre of mass rising from 0.5 to 0.8 takes
        // the offset from 0.5 to 0.5 + (0.5 - 0.8) = 0.2, which is 1.0 - 0.8: the part stays where
        // it was on the truck.
        desc.attachPosition += oldCom - com;
        r.body = world_->createBody(desc);
        if (!r.enabled)
            world_->setEnabled(r.body, false);
    }
    // The new bodies start out enabled, so a truck that was inactive has to be switched off again,
    // sensor included.
    const Record& chassis = records_[t.chassisId - 1];
    if (!chassis.enabled) {
        world_->setEnabled(chassis.body, false);
        world_->setEnabled(records_[t.sensorId - 1].body, false);
    }
}

// The object's own body or that of the nearest ancestor with one, so a mesh or a merged collider
// finds the body that carries it. Sensor records are passed over; a park sensor therefore leads to
// its chassis.
physics::BodyHandle PhysicsBridge::bodyOf(const GameObject& object) const {
    for (const GameObject* o = &object; o; o = o->parent())
        for (const Record& r : records_)
            if (r.kind != Kind::Sensor && r.object.get() == o)
                return r.body;
    return {};
}

GameObject* PhysicsBridge::objectOf(physics::BodyHandle body) const {
    const Record* r = record(world_->userId(body));
    return r ? r->object.get() : nullptr;
}

physics::VehicleHandle PhysicsBridge::vehicleOf(const GameObject& truck) const {
    const int i = truckIndex(truck);
    return i < 0 ? physics::VehicleHandle{} : trucks_[size_t(i)].vehicle;
}

// Presets run from 1 to 3, so 0 means the object is not a known truck.
int PhysicsBridge::truckPreset(const GameObject& truck) const {
    const int i = truckIndex(truck);
    return i < 0 ? 0 : trucks_[size_t(i)].preset;
}

// Caches the load of one truck until the hierarchy stamp moves. Asking about another truck refills
// the same list, so the returned reference must not be kept across calls. Inactive items are
// included; callers test enabled themselves.
const std::vector<size_t>& PhysicsBridge::loadOf(const GameObject& truck) const {
    Load& l = load_;
    if (l.valid && l.truck == truck.ref() && l.hierarchy == GameObject::hierarchyStamp())
        return l.records;
    l.valid = true;
    l.truck = truck.ref();
    l.hierarchy = GameObject::hierarchyStamp();
    l.records.clear();
    for (size_t i : writeOrder_) { // every moving record; most of the scene's are static
        const Record& r = records_[i];
        if (r.kind != Kind::Dynamic)
            continue;
        const GameObject* o = r.object.get();
        if (o && isDescendant(*o, truck))
            l.records.push_back(i);
    }
    return l.records;
}

int PhysicsBridge::itemsOnBed(const GameObject& truck) const {
    const physics::VehicleHandle v = vehicleOf(truck);
    if (!world_->isValid(v))
        return 0;
    const physics::BedFrame bed = world_->vehicleBed(v);
    const glm::quat inv = glm::inverse(bed.rotation);
    int n = 0;
    for (size_t i : loadOf(truck)) {
        const Record& r = records_[i];
        if (!r.enabled)
            continue;
        // The body's position in the bed's own axes, so the test holds on a slope. The margin is
        // 0.3 on the sides: with a half width of 1.0, an item at x = 1.2 still counts and one at
        // 1.4 does not. halfSize.y is the extent along the bed's Z.
        const glm::vec3 p = inv * (world_->position(r.body) - bed.position);
        if (std::fabs(p.x) <= bed.halfSize.x + 0.3f && std::fabs(p.z) <= bed.halfSize.y + 0.3f &&
            p.y > -0.3f && p.y < 4.0f)
            ++n;
    }
    return n;
}

// Counts by place in the object tree, not by position: an active item that fell off the bed still
// counts while it is a descendant of the truck.
int PhysicsBridge::itemsCarried(const GameObject& truck) const {
    int n = 0;
    for (size_t i : loadOf(truck))
        if (records_[i].enabled)
            ++n;
    return n;
}

// The order matters. Scene edits go in before the step, start poses are taken between the two, and
// write-back follows the step. Contacts come last, so water entered in this step starts to slow a
// truck in the next.
void PhysicsBridge::fixedStep(double dt) {
    if (dt <= 0.0)
        return;
    if (world_->fixedStep() != float(dt))
        world_->setFixedStep(float(dt));
    syncFromScene();
    for (size_t i : writeOrder_) {
        Record& r = records_[i];
        const GameObject* o = r.object.get();
        r.stepped = r.enabled && o;
        if (!r.stepped)
            continue;
        // The seen pose is the object's at the follow stamp (written back or
        // read by syncFromScene): unchanged since, it is the pose now.
        const uint64_t seen = follows_[i].seenStamp;
        // A stamp of 0 means the pose was not read since the body was switched on, so the seen
        // pose cannot be relied on and the object is asked instead.
        r.stepStart = seen != 0 && !o->changedSince(seen) ? Pose{r.seenPosition, r.seenRotation}
                                                          : Pose{o->position(), o->rotation()};
    }
    world_->step();
    ++steps_;
    writeBack();
    dragTrucksInWater(float(dt));
    deliverEvents();
}

// Pushes poses and activity changed by the scene into the world. A full pass refreshes the cached
// object and root pointers; quick passes reuse them, which holds only while the hierarchy stamp
// stands still.
void PhysicsBridge::syncFromScene() {
    // While no object went, moved in the tree or changed activity, the
    // objects found last time are all there, as active as they were: only
    // those in a tree where something moved need a closer look.
    const bool full = seenHierarchy_ == 0 || GameObject::hierarchyStamp() != seenHierarchy_;
    // A full pass looks at every record; the others only at the watched ones
    // of the trees where something moved since their records were last
    // read, in record order.
    changedTrees_.clear();
    looked_.clear();
    if (!full) {
        for (size_t t = 0; t < trees_.size(); ++t)
            if (trees_[t].root->subtreeChangedSince(trees_[t].seen)) {
                changedTrees_.push_back(t);
                looked_.insert(looked_.end(), trees_[t].records.begin(), trees_[t].records.end());
            }
        // Each tree's list is already in ascending order, so sorting is needed only when several
        // are joined.
        if (changedTrees_.size() > 1)
            std::sort(looked_.begin(), looked_.end());
    }
    const size_t count = full ? records_.size() : looked_.size();
    for (size_t n = 0; n < count; ++n) {
        const size_t i = full ? n : looked_[n];
        Follow& f = follows_[i];
        if (!full && !f.root->subtreeChangedSince(f.seenStamp))
            continue;
        Record& r = records_[i];
        if (r.kind == Kind::Sensor)
            continue;
        GameObject* o = full ? r.object.get() : f.live;
        const bool active = o && o->activeInHierarchy();
        if (full) {
            f.live = o;
            f.root = o;
            for (const GameObject* a = o; a; a = a->parent())
                f.root = a;
            // Inactive and attached records drop out of the quick passes. Nothing is missed: a
            // change of activity moves the hierarchy stamp and brings a full pass.
            f.watched = active && r.kind != Kind::Attached;
        }
        const uint64_t id = i + 1;
        if (active != r.enabled) {
            r.enabled = active;
            world_->setEnabled(r.body, active);
            uint64_t sensorId = 0;
            if (r.kind == Kind::Chassis) {
                sensorId = trucks_[size_t(r.truck)].sensorId;
                world_->setEnabled(records_[sensorId - 1].body, active);
            }
            // Pairs with a body that was switched on or off are dropped, so a pair cannot outlive
            // the contact it stands for.
            inWater_.erase(std::remove_if(inWater_.begin(), inWater_.end(),
                                          [&](const WaterPair& p) {
                                              return p.water == id || p.other == id ||
                                                     (sensorId && p.other == sensorId);
                                          }),
                           inWater_.end());
            if (!active)
                continue;
            // Marks the body as just switched on: NaN fails samePose, so the pose goes to the
            // world even if the object has not moved.
            r.seenPosition = glm::vec3(NAN);
            f.seenStamp = 0;
        }
        if (!active || r.kind == Kind::Attached || !o->changedSince(f.seenStamp))
            continue;
        f.seenStamp = GameObject::currentStamp();
        const glm::vec3 p = o->position();
        const glm::quat q = o->rotation();
        if (samePose(p, q, r.seenPosition, r.seenRotation))
            continue;
        // Has to be read before the next line replaces the NaN.
        const bool switchedOn = std::isnan(r.seenPosition.x);
        r.seenPosition = p;
        r.seenRotation = q;
        switch (r.kind) {
        // A body moved by the scene is put in place and brought to rest, so it does not carry its
        // old speed along.
        case Kind::Dynamic: {
            world_->setTransform(r.body, p, q);
            glm::vec3 v(0.0f), w(0.0f);
            // Switched on while riding a truck: it moves with the bed.
            if (switchedOn && r.truck >= 0) {
                const BodyHandle chassis = world_->vehicleChassis(trucks_[size_t(r.truck)].vehicle);
                w = world_->angularVelocity(chassis);
                // Speed of a point on a turning chassis: v + w x r. With the chassis turning at 1
                // rad/s about Y and the item at r = (0, 0, -2), the turn adds (-2, 0, 0), so the
                // item does not slide as it appears.
                v = world_->linearVelocity(chassis) + glm::cross(w, p - world_->position(chassis));
            }
            world_->setLinearVelocity(r.body, v);
            world_->setAngularVelocity(r.body, w);
            break;
        }
        case Kind::Kinematic:
            // A body switched on is first put in place, so the target does not have to bring it
            // over from where it was switched off.
            if (switchedOn)
                world_->setTransform(r.body, p, q);
            world_->setKinematicTarget(r.body, p, q);
            break;
        case Kind::Chassis:
            world_->setVehicleTransform(trucks_[size_t(r.truck)].vehicle, p, q);
            break;
        case Kind::Terrain:
            // The offset is added unturned and the body keeps its rotation: a terrain follows its
            // object's position only.
            world_->setTransform(r.body, p + r.bodyOffset, world_->rotation(r.body));
            break;
        case Kind::Static:
        case Kind::Water:
            world_->setTransform(r.body, p + q * r.bodyOffset, q);
            break;
        case Kind::Attached:
        case Kind::Sensor:
            break;
        }
    }
    if (full) {
        seenHierarchy_ = GameObject::hierarchyStamp();
        groupWatchedTrees();
    }
    // A tree's stamp is its records' oldest: no record in a tree that has
    // not changed since then needs a look.
    for (size_t t : changedTrees_) {
        WatchedTree& tree = trees_[t];
        tree.seen = std::numeric_limits<uint64_t>::max();
        // The oldest stamp is the cautious choice: a change that any one record has not yet seen
        // makes the whole tree be looked at.
        for (size_t i : tree.records)
            tree.seen = std::min(tree.seen, follows_[i].seenStamp);
    }
}

// Groups watched records by root, so a quick pass can dismiss a whole tree with one test. Every
// tree is listed as changed so that syncFromScene works out its stamp, which is only a placeholder
// here.
void PhysicsBridge::groupWatchedTrees() {
    trees_.clear();
    changedTrees_.clear();
    std::unordered_map<const GameObject*, size_t> byRoot;
    for (size_t i = 0; i < records_.size(); ++i) {
        const Follow& f = follows_[i];
        if (!f.watched)
            continue;
        const auto [it, added] = byRoot.try_emplace(f.root, trees_.size());
        if (added)
            trees_.push_back({f.root, 0, {}});
        trees_[it->second].records.push_back(i);
    }
    for (size_t t = 0; t < trees_.size(); ++t)
        changedTrees_.push_back(t);
}

namespace {

// A parent's world frame as GameObject's setters and getters compute it, kept
// while neither the parent nor an ancestor changes: siblings written one after
// another (the loads under one node) share one matrix and one inverse instead
// of each working them out for the set and again for the read back. The sums
// are GameObject's own, so the poses come out the same to the bit.
struct ParentFrame {
    const GameObject* parent = nullptr;
    uint64_t stamp = 0;
    glm::mat4 matrix{1.0f}, inverse{1.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f}, inverseRotation{1.0f, 0.0f, 0.0f, 0.0f};

    // Call before each child. A parent moved earlier in the same write-back has a newer stamp, so
    // its frame is worked out again.
    void update(const GameObject& p) {
        if (parent == &p && !p.changedSince(stamp))
            return;
        parent = &p;
        stamp = GameObject::currentStamp();
        matrix = p.worldMatrix();
        inverse = glm::inverse(matrix);
        rotation = p.rotation();
        inverseRotation = glm::inverse(rotation);
    }
};

} // namespace

void PhysicsBridge::writeBack() {
    ParentFrame frame;
    for (size_t i : writeOrder_) {
        Record& r = records_[i];
        GameObject* o = r.object.get();
        if (!r.enabled || !o)
            continue;
        glm::vec3 p;
        glm::quat q;
        if (r.kind == Kind::Chassis) {
            // The chassis body's frame sits at its centre of mass, while the object's pose is the
            // vehicle's, so it is read from the vehicle state.
            const physics::VehicleState s = world_->vehicleState(trucks_[size_t(r.truck)].vehicle);
            p = s.position;
            q = s.rotation;
        } else {
            p = world_->position(r.body);
            q = world_->rotation(r.body);
        }
        if (const GameObject* parent = o->parent()) {
            // What setPosition/setRotation and position()/rotation() do,
            // with the parent's frame worked out once.
            frame.update(*parent);
            Transform& t = o->local();
            t.position = glm::vec3(frame.inverse * glm::vec4(p, 1.0f));
            t.rotation = frame.inverseRotation * q;
            // The pose as the object will report it, not p itself: going through the inverse and
            // back rounds the numbers. Storing p would make exact comparisons see a move that
            // nobody made, and poseForDrawing would stop blending.
            r.seenPosition = glm::vec3(frame.matrix * glm::vec4(t.position, 1.0f));
            r.seenRotation = frame.rotation * t.rotation;
        } else {
            o->setPosition(p);
            o->setRotation(q);
            r.seenPosition = p;
            r.seenRotation = q;
        }
        // Taken after the writes, so the next sync does not mistake them for edits by the scene.
        follows_[i].seenStamp = GameObject::currentStamp();
        r.stepEnd = {r.seenPosition, r.seenRotation};
    }
}

namespace {

DrawPose transformPose(const GameObject& object) {
    DrawPose pose;
    pose.matrix = object.worldMatrix();
    pose.position = glm::vec3(pose.matrix[3]); // the same sums as position()
    pose.rotation = object.rotation();
    return pose;
}

} // namespace

// An engine without a bridge has no steps to blend, so the plain transform is used.
DrawPose drawnPose(const GameObject& object) {
    const Engine& engine = object.engine();
    const PhysicsBridge* bridge = PhysicsBridge::of(engine);
    return bridge ? bridge->poseForDrawing(object, engine.fixedAlpha()) : transformPose(object);
}

// Finds the nearest moving body at or above the object and shifts the object's present pose by the
// part of the step not yet shown. The scene itself is not touched.
DrawPose PhysicsBridge::poseForDrawing(const GameObject& object, double alpha) const {
    DrawPose pose = transformPose(object);
    const Record* moving = nullptr;
    const GameObject* mover = &object;
    for (; mover; mover = mover->parent()) {
        const auto it = movingBySlot_.find(mover->slot());
        // A slot may since have passed to another object, so the record must still name this one.
        if (it != movingBySlot_.end() && records_[it->second].object.get() == mover) {
            moving = &records_[it->second];
            break;
        }
    }
    // Placed since the step (switched on, moved from code): it is where it is now.
    if (!moving || !moving->stepped || !moving->enabled ||
        mover->position() != moving->stepEnd.position ||
        mover->rotation() != moving->stepEnd.rotation)
        return pose;
    const float a = float(std::clamp(alpha, 0.0, 1.0));
    if (a == 1.0f)
        return pose;
    const Pose& from = moving->stepStart;
    const Pose& to = moving->stepEnd;
    const glm::vec3 at = glm::mix(from.position, to.position, a);
    // The rigid move from the step's end back to the drawn pose, applied to
    // everything the body carries.
    const glm::quat turn =
        glm::normalize(glm::slerp(from.rotation, to.rotation, a) * glm::inverse(to.rotation));
    // If the body went from x = 0 to x = 1 and alpha is 0.25, it is drawn at 0.25. A wheel now at
    // x = 3 is drawn at 0.25 + (3 - 1) = 2.25, keeping its distance to the body.
    pose.position = at + turn * (pose.position - to.position);
    pose.rotation = turn * pose.rotation;
    // The same move as a matrix, read from the right: step end to the origin, turn, then out to
    // the drawn place. Working on the full world matrix keeps the object's scale.
    pose.matrix = glm::translate(glm::mat4(1.0f), at) * glm::mat4_cast(turn) *
                  glm::translate(glm::mat4(1.0f), -to.position) * pose.matrix;
    return pose;
}

void PhysicsBridge::dragTrucksInWater(float dt) {
    if (inWater_.empty())
        return;
    // The share of speed kept over dt, with kWaterDrag as the loss per second, so the result does
    // not depend on the step length. A drag of 0.5 and a step of 0.02 would keep 0.5^0.02, about
    // 0.986.
    const float keep = std::pow(1.0f - kWaterDrag, dt);
    for (const Truck& t : trucks_) {
        // Looks for the case of wading: the park sensor is in the water but the chassis is not.
        // Dragging in both cases would slow the truck twice.
        bool sensor = false, chassis = false;
        for (const WaterPair& p : inWater_) {
            sensor = sensor || p.other == t.sensorId;
            chassis = chassis || p.other == t.chassisId;
        }
        // A chassis deep enough to touch the water is dragged by the world itself.
        if (!sensor || chassis)
            continue;
        const BodyHandle body = world_->vehicleChassis(t.vehicle);
        world_->setLinearVelocity(body, world_->linearVelocity(body) * keep);
    }
}

// Events with an id that has no record are dropped; the rest are queued with the engine. The water
// pairs are kept up to date on the way, for dragTrucksInWater.
void PhysicsBridge::deliverEvents() {
    for (const physics::PhysicsEvent& e : world_->takeEvents()) {
        const Record* self = record(e.self);
        const Record* other = record(e.other);
        if (!self || !other)
            continue;
        // Only the event seen from the water's side is tracked, so self is the water and other the
        // body in it.
        if (self->kind == Kind::Water) {
            if (e.kind == physics::PhysicsEventKind::TriggerEnter)
                inWater_.push_back({e.self, e.other});
            if (e.kind == physics::PhysicsEventKind::TriggerExit) {
                auto it = std::find_if(inWater_.begin(), inWater_.end(), [&](const WaterPair& p) {
                    return p.water == e.self && p.other == e.other;
                });
                // An exit may find no pair, as switching a body or rebuilding a truck removes
                // pairs early.
                if (it != inWater_.end())
                    inWater_.erase(it);
            }
        }
        // Whatever is not a trigger event is passed on as the start of a collision.
        ContactKind kind = ContactKind::CollisionBegin;
        if (e.kind == physics::PhysicsEventKind::TriggerEnter)
            kind = ContactKind::TriggerEnter;
        if (e.kind == physics::PhysicsEventKind::TriggerExit)
            kind = ContactKind::TriggerExit;
        engine_.queueContact({kind, self->object, other->object});
    }
}

} // namespace rh
