/*
 * Keeps its own object gliding behind and above a target and facing it. Each lateUpdate eases the
 * stored heading toward the target's, asks wanted for a goal that clears the terrain, moves part
 * of the way there and turns to look. The first update after onEnable skips the easing and jumps
 * straight to the goal.
 */
#include "platform/vehicle/chase_camera.h"

#include "platform/engine.h"

#include <cmath>
#include <limits>

namespace rh {

namespace {

// Points checked along the line of sight for hills in the way.
constexpr int kSightSamples = 6;

// Adds or removes whole turns until the angle lies within -pi to pi: 3.5 becomes about -2.78.
float wrapAngle(float a) {
    constexpr float kPi = 3.14159265358979f;
    while (a > kPi)
        a -= 2.0f * kPi;
    while (a < -kPi)
        a += 2.0f * kPi;
    return a;
}

// Heading 0 faces +z and a quarter turn positive faces +x, which matches the sin and cos order in
// wanted.
float headingOf(const GameObject& o) {
    const glm::vec3 f = o.forward();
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
    return engine().findWithTag("Player");
}

// The search runs once, and the flag is set before it, so a scene without terrain is not searched
// every frame. Minus infinity then loses in every std::max and leaves the camera height alone.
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

glm::vec3 ChaseCamera::wanted(const GameObject& truck, float heading) {
    const glm::vec3 p = truck.position();
    const glm::vec3 back(-std::sin(heading), 0.0f, -std::cos(heading));
    glm::vec3 at = p + back * distance + glm::vec3(0.0f, height, 0.0f);
    at.y = std::max(at.y, groundAt(at.x, at.z) + clearance);
    // Rise until the line from the camera to the truck clears the ground between them.
    const glm::vec3 look = p + glm::vec3(0.0f, lookHeight, 0.0f);
    // Stops at u = 5/6, so the divisor 1 - u stays above zero. Halfway along, a point 1 too low
    // raises the camera by 2. Later samples use the raised line, and raising it cannot undo an
    // earlier one.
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

void ChaseCamera::place(const GameObject& truck, const glm::vec3& at) {
    gameObject().setPosition(at);
    gameObject().lookAt(truck.position() + glm::vec3(0.0f, lookHeight, 0.0f));
}

void ChaseCamera::onEnable() {
    placed_ = false;
}

void ChaseCamera::lateUpdate() {
    GameObject* truck = targetObject();
    if (!truck)
        return;
    if (!placed_) {
        placed_ = true;
        heading_ = headingOf(*truck);
        place(*truck, wanted(*truck, heading_));
        return;
    }
    const float dt = engine().deltaTime();
    // The difference is wrapped before scaling so the camera turns the short way: from 3.0 to -3.0
    // is -6.0, which wraps to about +0.28.
    heading_ = wrapAngle(heading_ + wrapAngle(headingOf(*truck) - heading_) *
                                        (1.0f - std::exp(-turnRate * dt)));
    const glm::vec3 goal = wanted(*truck, heading_);
    // The exponential makes the glide independent of frame rate: two half steps leave the same
    // remainder as one full step. A rate of 3 at 1/60 s covers about 4.9 percent of the gap.
    glm::vec3 at = glm::mix(gameObject().position(), goal, 1.0f - std::exp(-followRate * dt));
    // The glide may cut a corner over a hill: never below the ground's clearance.
    at.y = std::max(at.y, groundAt(at.x, at.z) + clearance);
    place(*truck, at);
}

} // namespace rh
