#include "truck/chase_camera.h"

#include "bridge/physics/physics_bridge.h"
#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace rh {

namespace {

// Points checked along the line of sight for hills in the way.
constexpr int kSightSamples = 6;
// What the view is kept clear by, and the nearest it comes to the truck.
constexpr float kCastRadius = 0.3f;
constexpr float kNearest = 2.5f;

// Into -pi..pi; 0 for a number that is not finite (a loop of subtractions
// would never end on one).
float wrapAngle(float a) {
    constexpr float kTwoPi = 6.28318530717959f;
    return std::isfinite(a) ? std::remainder(a, kTwoPi) : 0.0f;
}

// The share of the gap a glide at `rate` per second closes in `dt`: 0 to 1
// whatever the rate (a huge or infinite rate snaps, a negative, NaN or zero
// rate or time holds still), so the camera's pose stays finite.
float closing(float rate, float dt) {
    if (!(rate > 0.0f) || !(dt > 0.0f))
        return 0.0f;
    float k = 1.0f - std::exp(-rate * dt);
    return std::isfinite(k) ? std::clamp(k, 0.0f, 1.0f) : 1.0f;
}

bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float headingOf(const glm::quat& rotation) {
    const glm::vec3 f = rotation * glm::vec3(0, 0, 1);
    return std::atan2(f.x, f.z);
}

} // namespace

void ChaseCamera::bind(TypeBuilder<ChaseCamera>& b) {
    b.field("target", &ChaseCamera::target)
        .field("distance", &ChaseCamera::distance)
        .field("height", &ChaseCamera::height)
        .field("lookHeight", &ChaseCamera::lookHeight)
        .field("followRate", &ChaseCamera::followRate)
        .field("turnRate", &ChaseCamera::turnRate)
        .field("clearance", &ChaseCamera::clearance);
}

GameObject* ChaseCamera::targetObject() {
    if (GameObject* t = target.get())
        return t;
    // Scanning every object each frame costs more than the rest of the camera.
    GameObject* p = player_.get();
    const std::string& tag = engine().registry().roles().truckTag;
    if (!p || !p->activeInHierarchy() || p->tag() != tag) {
        p = tag.empty() ? nullptr : engine().findWithTag(tag);
        player_ = ObjRef(p);
    }
    return p;
}

float ChaseCamera::groundAt(float x, float z) {
    if (!lookedForTerrain_) {
        lookedForTerrain_ = true;
        for (GameObject* o : engine().objects())
            if (auto* t = o->getComponent<Terrain>(); t && o->activeInHierarchy()) {
                t->load();
                terrain_ = CompRef<Terrain>(t);
                break;
            }
    }
    Terrain* t = terrain_.get();
    return t ? t->heightAt(x, z) : -std::numeric_limits<float>::infinity();
}

glm::vec3 ChaseCamera::wanted(const glm::vec3& truckAt, float heading) {
    const glm::vec3 back(-std::sin(heading), 0.0f, -std::cos(heading));
    glm::vec3 at = truckAt + back * distance + glm::vec3(0.0f, height, 0.0f);
    at.y = std::max(at.y, groundAt(at.x, at.z) + clearance);
    // Rise until the line from the camera to the truck clears the ground between them.
    const glm::vec3 look = truckAt + glm::vec3(0.0f, lookHeight, 0.0f);
    for (int i = 1; i < kSightSamples; ++i) {
        const float u = float(i) / float(kSightSamples);
        const glm::vec3 s = glm::mix(at, look, u);
        const float need = groundAt(s.x, s.z) + clearance - s.y;
        // Lifting the camera by d lifts this point by d * (1 - u).
        if (need > 0.0f)
            at.y += need / (1.0f - u);
    }
    return at;
}

namespace {

bool partOf(const GameObject* o, const GameObject& truck) {
    for (; o; o = o->parent())
        if (o == &truck)
            return true;
    return false;
}

} // namespace

glm::vec3 ChaseCamera::unblocked(const GameObject& truck, const glm::vec3& look,
                                 const glm::vec3& at) {
    PhysicsBridge* bridge = PhysicsBridge::of(engine());
    const glm::vec3 d = at - look;
    const float length = glm::length(d);
    if (!bridge || length < kNearest)
        return at;
    // A sphere of kCastRadius swept from the truck out to the camera; the
    // truck and its load do not block the view.
    const physics::PhysicsWorld& world = bridge->world();
    auto ownBody = [&](physics::BodyHandle b) { return partOf(bridge->objectOf(b), truck); };
    float nearest = length;
    if (const auto hit = world.sphereCast(look, at, kCastRadius, ownBody))
        nearest = hit->fraction * length;
    // The sweep can come to rest a little into a surface the line of sight
    // grazes: the line itself must stay clear too. It passes through the
    // truck's own parts in the broadphase, before their shapes cost a test.
    const std::function<bool(physics::BodyHandle)> skip = ownBody;
    if (const auto hit = world.rayCast(look, at, skip))
        nearest = std::min(nearest, glm::dot(hit->point - look, d) / length - kCastRadius);
    if (nearest >= length)
        return at;
    return look + d * (std::max(nearest, kNearest) / length);
}

void ChaseCamera::place(const glm::vec3& truckAt, const glm::vec3& at) {
    gameObject().setPosition(at);
    gameObject().lookAt(truckAt + glm::vec3(0.0f, lookHeight, 0.0f));
}

void ChaseCamera::onEnable() {
    placed_ = false;
}

void ChaseCamera::lateUpdate() {
    GameObject* truck = targetObject();
    if (!truck)
        return;
    const DrawPose drawn = drawnPose(*truck);
    const glm::vec3 truckAt = drawn.position;
    const glm::quat truckTurn = drawn.rotation;
    if (!finite(truckAt))
        return; // nothing sensible to look at: stay where it is
    if (!placed_) {
        placed_ = true;
        heading_ = headingOf(truckTurn);
        place(truckAt, wanted(truckAt, heading_));
        return;
    }
    const float dt = engine().deltaTime();
    heading_ =
        wrapAngle(heading_ + wrapAngle(headingOf(truckTurn) - heading_) * closing(turnRate, dt));
    const glm::vec3 goal = wanted(truckAt, heading_);
    glm::vec3 at = glm::mix(gameObject().position(), goal, closing(followRate, dt));
    // Pulled in before a rock, a cliff or a tree between it and the truck.
    at = unblocked(*truck, truckAt + glm::vec3(0.0f, lookHeight, 0.0f), at);
    // The glide may cut a corner over a hill: never below the ground's clearance.
    at.y = std::max(at.y, groundAt(at.x, at.z) + clearance);
    if (!finite(at))
        at = goal;
    if (finite(at))
        place(truckAt, at);
}

} // namespace rh
