/*
 * Draws a small map of the level's route from UI rectangles: road strips, water, start, target and
 * a marker for the truck. layOut fits the route into this object's rectangle, storing the scale
 * and centre that toMap uses, and places the fixed elements; it runs on enabling and when LevelNo
 * changes. placeTruck then moves only the marker each frame, so it depends on a layOut having gone
 * before.
 */
#include "game/level/route_map.h"

#include "engine/engine.h"
#include "game/core/shared_statics.h"
#include "game/world/level_triggers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

rh::UiRect* rectOf(const rh::ObjRef& r) {
    rh::GameObject* o = r.get();
    return o ? o->getComponent<rh::UiRect>() : nullptr;
}

void show(const rh::ObjRef& r, bool on) {
    if (rh::GameObject* o = r.get(); o && o->activeSelf() != on)
        o->setActive(on);
}

// The screen turn of an element as a Z rotation: clockwise on the screen
// (Y down) is a negative turn about Z.
void turn(const rh::ObjRef& r, float clockwiseRadians) {
    if (rh::GameObject* o = r.get())
        o->setEulerDegrees({0.0f, 0.0f, -glm::degrees(clockwiseRadians)});
}

} // namespace

// World Z arrives as y and is negated because screen Y runs down. With centre (100, 200) and scale
// 0.5, the point (120, 240) maps to (10, -20), right of the centre and above it.
glm::vec2 RouteMap::toMap(glm::vec2 world) const {
    return {(world.x - centre_.x) * scale_, -(world.y - centre_.y) * scale_};
}

void RouteMap::onEnable() {
    layOut(levelselectionsStatics::LevelNo);
}

void RouteMap::update() {
    if (level_ != levelselectionsStatics::LevelNo)
        layOut(levelselectionsStatics::LevelNo);
    placeTruck();
}

void RouteMap::layOut(int level) {
    // Stored even when the level has no route, so that update does not lay out again every frame.
    level_ = level;
    rh::UiRect* frame = gameObject().getComponent<rh::UiRect>();
    // The order matters: the range checks guard the index, and known implies that frame is not
    // null, which place relies on.
    const bool known =
        frame && level >= 1 && level <= int(routes.size()) && routes[size_t(level - 1)].size() >= 2;
    const std::vector<glm::vec2> none;
    const std::vector<glm::vec2>& route = known ? routes[size_t(level - 1)] : none;

    // The parking target of the level being played: the one switched on.
    rh::GameObject* goal = nullptr;
    for (rh::GameObject* o : engine().objects())
        if (o->activeInHierarchy() && o->getComponent<ParkPoint>()) {
            goal = o;
            break;
        }

    // Starts inverted so that the first point sets both corners.
    glm::vec2 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (glm::vec2 p : route) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    const glm::vec2 goalAt =
        goal ? glm::vec2(goal->position().x, goal->position().z) : glm::vec2(0);
    if (goal && known) {
        lo = glm::min(lo, goalAt);
        hi = glm::max(hi, goalAt);
    }
    if (known) {
        const glm::vec2 room = glm::max(frame->size - 2.0f * margin, glm::vec2(1.0f));
        // At least 1 on each axis, so a route running straight along one axis does not divide by
        // zero.
        const glm::vec2 span = glm::max(hi - lo, glm::vec2(1.0f));
        // One scale for both axes keeps directions true, and the smaller one makes both fit: room
        // 200 x 100 for a span of 400 x 100 gives min(0.5, 1) = 0.5.
        scale_ = std::min(room.x / span.x, room.y / span.y);
        centre_ = (lo + hi) * 0.5f;
    }

    // Every element sits where the map's rectangle is, offset from its centre.
    auto place = [&](const rh::ObjRef& r, glm::vec2 at, glm::vec2 size) {
        if (rh::UiRect* u = rectOf(r)) {
            u->anchor = frame->anchor;
            u->pivot = {0.5f, 0.5f};
            // The frame's offset belongs to its pivot; the middle term moves from there to its
            // centre. A pivot of (0, 0) and a size of 200 x 100 add (100, 50).
            u->offset = frame->offset + (glm::vec2(0.5f) - frame->pivot) * frame->size + at;
            u->size = size;
        }
    };
    for (size_t i = 0; i < roads.size(); ++i) {
        // Four route points need three strips; the strips left over from a longer route are
        // hidden.
        const bool used = i + 1 < route.size();
        show(roads[i], used);
        if (!used)
            continue;
        const glm::vec2 a = toMap(route[i]), b = toMap(route[i + 1]);
        const glm::vec2 d = b - a;
        // A little longer than the gap, so that the strips join at the bends.
        place(roads[i], (a + b) * 0.5f, {glm::length(d) + roadWidth, roadWidth});
        turn(roads[i], std::atan2(d.y, d.x));
    }
    const std::vector<glm::vec4> dry;
    const std::vector<glm::vec4>& water =
        known && level <= int(ponds.size()) ? ponds[size_t(level - 1)] : dry;
    const glm::vec2 half = frame ? frame->size * 0.5f : glm::vec2(0);
    for (size_t i = 0; i < waters.size(); ++i) {
        bool used = i < water.size();
        if (used) {
            // Clipped to the map: water is laid out along the world's axes.
            const glm::vec2 c(water[i].x, water[i].y), s(water[i].z, water[i].w);
            // The flip in toMap swaps the corners vertically, so the lines below sort them again
            // with min and max.
            const glm::vec2 p = toMap(c - s * 0.5f), q = toMap(c + s * 0.5f);
            const glm::vec2 from = glm::max(glm::min(p, q), -half + 4.0f);
            const glm::vec2 to = glm::min(glm::max(p, q), half - 4.0f);
            // Water wholly outside the map ends up with to below from and is hidden, as are
            // slivers no more than 1 unit thick.
            used = to.x > from.x + 1.0f && to.y > from.y + 1.0f;
            if (used)
                place(waters[i], (from + to) * 0.5f, to - from);
        }
        show(waters[i], used);
    }
    // Runs for an unknown level too: hiding the marker is what makes placeTruck return before
    // using a scale that does not belong to this level.
    show(start, known);
    show(target, known && goal);
    show(marker, known);
    if (!known)
        return;
    place(start, toMap(route.front()), {14.0f, 14.0f});
    if (goal)
        place(target, toMap(goalAt), {20.0f, 20.0f});
    placeTruck();
}

void RouteMap::placeTruck() {
    rh::GameObject* t = truck.get();
    rh::UiRect* frame = gameObject().getComponent<rh::UiRect>();
    rh::UiRect* m = rectOf(marker);
    if (!t || !frame || !m || !m->gameObject().activeSelf())
        return;
    // Off the map, the marker stops at the border. With 0.4 of its size instead of half, a marker
    // of 20 may overhang by 2; the floor of zero keeps the clamp's bounds in order on a tiny map.
    const glm::vec2 half = glm::max(frame->size * 0.5f - markerSize * 0.4f, glm::vec2(0.0f));
    const glm::vec2 at = glm::clamp(toMap({t->position().x, t->position().z}), -half, half);
    m->anchor = frame->anchor;
    m->pivot = {0.5f, 0.5f};
    m->offset = frame->offset + (glm::vec2(0.5f) - frame->pivot) * frame->size + at;
    m->size = glm::vec2(markerSize);
    // The marker points up the screen unturned; the truck's heading on the map
    // is its forward X to the right and Z up.
    const glm::vec3 f = t->forward();
    // A truck pointing straight up or down has no heading, so the last turn stays. Forward +X
    // gives atan2(1, 0), 90 degrees clockwise, pointing right.
    if (std::fabs(f.x) + std::fabs(f.z) > 1e-4f)
        turn(marker, std::atan2(f.x, f.z));
}

void RouteMap::bind(rh::TypeBuilder<RouteMap>& b) {
    b.field("truck", &RouteMap::truck)
        .field("routes", &RouteMap::routes)
        .field("ponds", &RouteMap::ponds)
        .field("roads", &RouteMap::roads)
        .field("waters", &RouteMap::waters)
        .field("start", &RouteMap::start)
        .field("target", &RouteMap::target)
        .field("marker", &RouteMap::marker)
        .field("roadWidth", &RouteMap::roadWidth)
        .field("margin", &RouteMap::margin)
        .field("markerSize", &RouteMap::markerSize);
}
