/*
 * Turns the truck's state, the health bar and the active parking target into texts, an arrow angle
 * and a warning, once per frame in update. The static helpers hold the arithmetic; findTarget and
 * showEdgeWarning look up scene objects, keep a reference to what they found and repeat a failed
 * search at most every half second of real time, so a slowed game clock does not delay them.
 */
#include "game/level/level_hud.h"

#include "engine/engine.h"
#include "game/core/shared_statics.h"
#include "game/world/level_triggers.h"
#include "truck/truck_controller.h"

#include <cmath>

namespace {

constexpr int kHitsToFail = 3;
constexpr float kMovingMetresPerSecond = 0.5f; // slower than this, the way the truck faces counts
// Compared with the outward part of a unit heading, which is the sine of its angle to the side:
// sin 10 degrees is about 0.17.
constexpr float kOutwardCos = 0.17f;           // about 10 degrees off running along a side

} // namespace

float LevelHud::arrowTurn(glm::vec3 eye, glm::vec3 forward, glm::vec3 target) {
    glm::vec2 f(forward.x, forward.z);
    glm::vec2 d(target.x - eye.x, target.z - eye.z);
    if (glm::length(f) < 1e-6f || glm::length(d) < 1e-6f)
        return 0.0f;
    // Facing +Z, +X is to the right.
    glm::vec2 right(f.y, -f.x);
    // Neither vector needs normalising, as both dot products carry the same length factor. Facing
    // +Z with the target 10 m toward +X gives atan2(10, 0), 90 degrees, returned as -90.
    float toRight = std::atan2(glm::dot(d, right), glm::dot(d, f));
    return -glm::degrees(toRight);
}

std::string LevelHud::speedText(float kmh) {
    // The sign is dropped, so -12.4 reads "12 km/h"; reverse shows in the gear text.
    return std::to_string(int(std::lround(std::fabs(kmh)))) + " km/h";
}

std::string LevelHud::gearText(int gear) {
    return gear < 0 ? "R" : "D" + std::to_string(gear);
}

bool LevelHud::nearEdge(glm::vec2 position, glm::vec2 heading, glm::vec2 lo, glm::vec2 hi) {
    const float len = glm::length(heading);
    // The negated comparison also refuses a NaN length before the division.
    if (!(len > 1e-6f))
        return false;
    const glm::vec2 h = heading / len;
    // The way ahead meets a side within the margin: straight at the edge
    // from 80 m, but not a road that runs beside the edge at a slant, whose
    // line would reach it only far ahead.
    auto reaches = [](float distance, float outward) {
        // Distance divided by outward is the way to the side along the heading, held here against
        // 80 m. At outward 0.5 the warning starts 40 m from the side; beyond the side the distance
        // is negative and still counts.
        return outward > kOutwardCos && distance < outward * kEdgeWarnMetres;
    };
    for (int axis = 0; axis < 2; ++axis)
        if (reaches(position[axis] - lo[axis], -h[axis]) ||
            reaches(hi[axis] - position[axis], h[axis]))
            return true;
    return false;
}

void LevelHud::showEdgeWarning(rh::GameObject* t, const rh::physics::VehicleState* s) {
    rh::GameObject* w = edgeWarning.get();
    if (!w)
        return;
    rh::GameObject* g = ground_.get();
    // A terrain that is gone or switched off is looked for again, and the warning stays off until
    // one is found.
    if (!g || !g->activeInHierarchy()) {
        g = nullptr;
        rh::Engine& e = engine();
        if (e.realTime() >= nextGroundSearch_) {
            nextGroundSearch_ = e.realTime() + 0.5;
            ground_.reset();
            for (rh::GameObject* o : e.objects())
                if (auto* terrain = o->getComponent<rh::Terrain>();
                    terrain && o->activeInHierarchy() && terrain->load()) {
                    ground_ = o->ref();
                    g = o;
                    break;
                }
        }
    }
    bool show = false;
    // Not over the parking hint (on its target the truck is where it should
    // be), nor behind the failure panel once the level is lost.
    if (t && s && g && !ParkPointStatics::isCollided && GamePlay1Statics::failCause == fail::None) {
        const float size = g->getComponent<rh::Terrain>()->size;
        const glm::vec2 lo(g->position().x, g->position().z);
        glm::vec2 heading(s->velocity.x, s->velocity.z);
        // Velocity decides while moving, so backing toward the edge warns too; near standstill it
        // gives no steady direction and the facing is used.
        if (glm::length(heading) < kMovingMetresPerSecond)
            heading = glm::vec2(t->forward().x, t->forward().z);
        show = nearEdge({s->position.x, s->position.z}, heading, lo, lo + glm::vec2(size));
    }
    if (w->activeSelf() != show)
        w->setActive(show);
}

rh::GameObject* LevelHud::findTarget() {
    rh::GameObject* t = target_.get();
    if (t && t->activeInHierarchy())
        return t;
    rh::Engine& e = engine();
    // Without a target, the frames between two searches return null instead of walking the object
    // list.
    if (e.realTime() < nextSearch_)
        return nullptr;
    nextSearch_ = e.realTime() + 0.5;
    target_.reset();
    for (rh::GameObject* o : e.objects())
        if (o->activeInHierarchy() && o->getComponent<ParkPoint>()) {
            target_ = o->ref();
            return o;
        }
    return nullptr;
}

void LevelHud::update() {
    rh::Engine& e = engine();
    rh::GameObject* t = truck.get();
    auto* controller = t ? t->getComponent<rh::TruckController>() : nullptr;
    rh::physics::VehicleState s;
    if (controller) {
        s = controller->state();
        if (rh::Text* x = speed.get())
            x->text = speedText(s.speedKmh);
        if (rh::Text* x = gear.get())
            x->text = gearText(s.gear);
        if (rh::Text* x = load.get()) {
            int carried = controller->itemsCarried();
            x->text = carried > 0 ? "LOAD " + std::to_string(controller->itemsOnBed()) + "/" +
                                        std::to_string(carried)
                                  : "LOAD -";
        }
    }
    if (rh::Image* bar = health.get())
        if (rh::Text* x = hits.get()) {
            // Rounds to the nearest whole hit, as thirds are inexact in floating point: a fill of
            // 0.6666 gives floor(2.4998), 2 left, shown as "HITS 1/3".
            int left = int(std::floor(bar->fill() * float(kHitsToFail) + 0.5f));
            x->text =
                "HITS " + std::to_string(kHitsToFail - left) + "/" + std::to_string(kHitsToFail);
        }
    // Must come before the arrow part, which returns early when there is no arrow, distance text,
    // target or camera.
    showEdgeWarning(t, controller ? &s : nullptr);

    rh::GameObject* a = arrow.get();
    if (!a && !distance.isSet())
        return;
    rh::GameObject* goal = findTarget();
    rh::Camera* cam = e.mainCamera();
    if (!goal || !cam) {
        if (a && a->activeSelf())
            a->setActive(false);
        if (rh::Text* x = distance.get())
            x->text = "";
        return;
    }
    const rh::GameObject& eye = cam->gameObject();
    if (a) {
        if (!a->activeSelf())
            a->setActive(true);
        a->setEulerDegrees(
            {0.0f, 0.0f, arrowTurn(eye.position(), eye.forward(), goal->position())});
    }
    if (rh::Text* x = distance.get()) {
        // Measured from the truck where there is one, though the arrow turns with the camera's
        // view; height is ignored.
        glm::vec3 from = t ? t->position() : eye.position();
        glm::vec2 d(goal->position().x - from.x, goal->position().z - from.z);
        x->text = std::to_string(int(std::lround(glm::length(d)))) + " m";
    }
}

void LevelHud::bind(rh::TypeBuilder<LevelHud>& b) {
    b.field("truck", &LevelHud::truck)
        .field("speed", &LevelHud::speed)
        .field("gear", &LevelHud::gear)
        .field("load", &LevelHud::load)
        .field("hits", &LevelHud::hits)
        .field("health", &LevelHud::health)
        .field("arrow", &LevelHud::arrow)
        .field("distance", &LevelHud::distance)
        .field("edgeWarning", &LevelHud::edgeWarning);
}
