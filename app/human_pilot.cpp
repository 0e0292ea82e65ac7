/*
 * Drives the truck with delayed key presses along a graph of road nodes. Strips are added first,
 * then finish() indexes and links their nodes; only after that can plan() and halfWidthAt() find
 * them. At intervals frame() takes a look: decide() plans a path, derives a wheel share and a
 * speed from it and picks keys, which wait in a queue for the reaction time before they are held.
 * The ramp model is stepped with the held keys, so the next look knows how far the wheels have
 * turned.
 */
#include "app/human_pilot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace {

constexpr float kPi = 3.14159265358979f;

// Twice the signed area of the triangle the two vectors span; plannedKmh() gets curvature from it.
float cross(glm::vec2 a, glm::vec2 b) {
    return a.x * b.y - a.y * b.x;
}

// The point `s` metres along a polyline (its last point beyond the end).
glm::vec2 along(const std::vector<glm::vec2>& path, float s) {
    for (size_t i = 1; i < path.size(); ++i) {
        const float l = glm::distance(path[i - 1], path[i]);
        // Zero-length segments are skipped, as they would divide by zero.
        if (s <= l && l > 0.0f)
            return glm::mix(path[i - 1], path[i], s / l);
        s -= l;
    }
    // The path must not be empty.
    return path.back();
}

float lengthOf(const std::vector<glm::vec2>& path) {
    float l = 0.0f;
    for (size_t i = 1; i < path.size(); ++i)
        l += glm::distance(path[i - 1], path[i]);
    return l;
}

} // namespace

// alongVec spans the whole strip, so nodes run half of it either side of the centre. A 10 m strip
// gives n = 4: five nodes, 2.5 m apart. World z is kept in the 2D y.
void RoadMap::addStrip(glm::vec3 centre, glm::vec3 alongVec, float width) {
    const glm::vec2 c(centre.x, centre.z), a(alongVec.x, alongVec.z);
    const float length = glm::length(a);
    const int n = std::max(1, int(std::ceil(length / 3.0f)));
    for (int i = 0; i <= n; ++i)
        nodes_.push_back({c + a * (float(i) / float(n) - 0.5f), 0.5f * width, {}});
}

// Call once, after the last strip: links are appended, and near() needs the cells sorted.
void RoadMap::finish() {
    cells_.clear();
    for (size_t i = 0; i < nodes_.size(); ++i)
        cells_.push_back({cellKey(int(std::floor(nodes_[i].p.x / kCell)),
                                  int(std::floor(nodes_[i].p.y / kCell))),
                          int(i)});
    std::sort(cells_.begin(), cells_.end());
    // Nodes of a strip are at most 3 m apart, so 3.6 m links neighbours and also joins strips that
    // meet, with no junctions declared.
    for (size_t i = 0; i < nodes_.size(); ++i)
        for (int j : near(nodes_[i].p, 3.6f))
            if (j != int(i))
                nodes_[i].links.push_back(j);
}

std::vector<int> RoadMap::near(glm::vec2 p, float radius) const {
    std::vector<int> out;
    const int r = int(std::ceil(radius / kCell));
    const int cx = int(std::floor(p.x / kCell)), cz = int(std::floor(p.y / kCell));
    for (int dx = -r; dx <= r; ++dx)
        for (int dz = -r; dz <= r; ++dz) {
            const long long key = cellKey(cx + dx, cz + dz);
            // Index -1 sorts before every real one, so the search lands on the cell's first entry.
            auto it = std::lower_bound(cells_.begin(), cells_.end(), std::make_pair(key, -1));
            for (; it != cells_.end() && it->first == key; ++it)
                if (glm::distance(nodes_[size_t(it->second)].p, p) <= radius)
                    out.push_back(it->second);
        }
    return out;
}

// Takes the nearest node within 6 m; 0 means no road there, which plannedKmh() takes as no limit.
float RoadMap::halfWidthAt(glm::vec2 p) const {
    float best = 1e30f, half = 0.0f;
    for (int i : near(p, 6.0f)) {
        const float d = glm::distance(nodes_[size_t(i)].p, p);
        if (d < best) {
            best = d;
            half = nodes_[size_t(i)].halfWidth;
        }
    }
    return half;
}

// Dijkstra's search from the nodes around `from`, kept within `sight` of it. The path starts with
// `from` itself; it is empty when no node ahead is found within 30 m.
std::vector<glm::vec2> RoadMap::plan(glm::vec2 from, glm::vec2 facing, glm::vec2 target,
                                     float sight, const std::vector<glm::vec2>& cameBy) const {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> cost(nodes_.size(), inf);
    std::vector<int> parent(nodes_.size(), -1);
    using Item = std::pair<float, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    // The road it came by is not the way on: turning round is not driving.
    auto behind = [&](glm::vec2 p) {
        // Nodes and trail points close to the truck are exempt, or the road under it would be
        // ruled out too.
        if (glm::distance(p, from) < 5.0f)
            return false;
        for (glm::vec2 q : cameBy)
            if (glm::distance(p, q) < 3.5f && glm::distance(q, from) > 5.0f)
                return true;
        return false;
    };
    // The wider rings are tried only when the narrower gave no start, as when the truck has left
    // the road.
    for (float radius : {6.0f, 15.0f, 30.0f}) {
        for (int i : near(from, radius)) {
            const glm::vec2 d = nodes_[size_t(i)].p - from;
            // The dot product is in metres, since d is not normalised: nodes up to half a metre
            // behind still count.
            if (glm::dot(d, facing) < -0.5f || behind(nodes_[size_t(i)].p))
                continue;
            cost[size_t(i)] = glm::length(d);
            open.push({cost[size_t(i)], i});
        }
        if (!open.empty())
            break;
    }
    int best = -1;
    float bestScore = inf;
    while (!open.empty()) {
        const auto [g, u] = open.top();
        open.pop();
        // A cheaper way to this node was found after this entry was queued, so the entry is stale.
        if (g > cost[size_t(u)])
            continue;
        // Nearest the target, and of two as near the shorter way there.
        const float score = glm::distance(nodes_[size_t(u)].p, target) + 0.35f * g;
        if (score < bestScore) {
            bestScore = score;
            best = u;
        }
        for (int v : nodes_[size_t(u)].links) {
            if (behind(nodes_[size_t(v)].p))
                continue;
            const float ng = g + glm::distance(nodes_[size_t(u)].p, nodes_[size_t(v)].p);
            if (glm::distance(nodes_[size_t(v)].p, from) <= sight && ng < cost[size_t(v)]) {
                cost[size_t(v)] = ng;
                parent[size_t(v)] = u;
                open.push({ng, v});
            }
        }
    }
    // A way to the target itself in sight: the shortest.
    float shortest = inf;
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (cost[i] < shortest && glm::distance(nodes_[i].p, target) < 8.0f) {
            shortest = cost[i];
            best = int(i);
        }
    // Nowhere ahead nearer the target: the road leads away from it for now,
    // and the way on is still along it, as far as it can be seen.
    if (best >= 0 && cost[size_t(best)] < 40.0f && glm::distance(from, target) > 40.0f) {
        float far = 0.0f;
        for (float c : cost)
            if (c < inf)
                far = std::max(far, c);
        // Only nodes at four fifths of the longest reachable cost or more compete: with 100 m the
        // furthest, those from 80 m on.
        float nearest = inf;
        for (size_t i = 0; i < nodes_.size(); ++i)
            if (cost[i] < inf && cost[i] >= 0.8f * far) {
                const float d = glm::distance(nodes_[i].p, target);
                if (d < nearest) {
                    nearest = d;
                    best = int(i);
                }
            }
    }
    std::vector<glm::vec2> path;
    // Start nodes have parent -1, which ends the walk back; the path comes out goal first and is
    // reversed below.
    for (int u = best; u >= 0; u = parent[size_t(u)])
        path.push_back(nodes_[size_t(u)].p);
    if (path.empty())
        return path;
    path.push_back(from);
    std::reverse(path.begin(), path.end());
    return path;
}

HumanPilot::HumanPilot(RoadMap road, std::function<float(float, float)> ground,
                       rh::SteerGeometry geometry, rh::RampTuning ramp, float rearAxle)
    : road_(std::move(road)), ground_(std::move(ground)), geometry_(geometry),
      model_(ramp, geometry), rearAxle_(rearAxle) {}

rh::DigitalDrive HumanPilot::frame(const HumanView& view, float dt) {
    if (nextLook_ < 0.0)
        nextLook_ = view.time;
    if (view.time + 1e-9 >= nextLook_) {
        pending_.push_back({view.time + kReaction, decide(view)});
        // Advanced by a fixed step rather than from the current time, so late frames don't make
        // the looks drift.
        nextLook_ += kLookEvery;
    }
    // The reaction time is constant, so the queue is in time order; if several are due, the newest
    // wins.
    while (!pending_.empty() && pending_.front().at <= view.time + 1e-9) {
        held_ = pending_.front().keys;
        pending_.pop_front();
    }
    // Its feel for the wheels follows the keys it holds (at walking pace the
    // share is the wheel's own turn).
    model_.step(held_, 0.0f, dt);
    return held_;
}

// Returns the keys for one reaction time from now, so position, heading and wheels are all
// predicted to that moment first. It also updates the trail, yaw rate and stuck timers, so it runs
// once per look.
rh::DigitalDrive HumanPilot::decide(const HumanView& view) {
    glm::vec2 fwd(view.forward.x, view.forward.z);
    // A truck standing on its nose or tail has no horizontal direction; +z stands in to avoid
    // normalising zero.
    fwd = glm::length(fwd) > 1e-4f ? glm::normalize(fwd) : glm::vec2(0.0f, 1.0f);
    const float heading = std::atan2(fwd.x, fwd.y);
    if (haveLast_ && view.time > lastTime_) {
        float d = heading - lastHeading_;
        // Wraps the turn into half a circle either way: from 3.1 to -3.1 rad is +0.08, not -6.2.
        d = std::atan2(std::sin(d), std::cos(d));
        yawRate_ = d / float(view.time - lastTime_);
    }
    haveLast_ = true;
    lastHeading_ = heading;
    lastTime_ = view.time;

    // Where the truck will be when these keys take hold.
    const float v = view.speedKmh / 3.6f;
    const float ahead = float(kReaction);
    const float h2 = heading + yawRate_ * ahead;
    const glm::vec2 fwd2(std::sin(h2), std::cos(h2));
    const glm::vec2 pos = glm::vec2(view.position.x, view.position.z) + fwd * v * ahead;
    const glm::vec2 target(view.target.x, view.target.z);

    const glm::vec2 here(view.position.x, view.position.z);
    // At most 40 points, successive ones over 2 m apart: the road plan() must not send it back
    // along.
    if (trail_.empty() || glm::distance(trail_.back(), here) > 2.0f) {
        trail_.push_back(here);
        if (trail_.size() > 40)
            trail_.erase(trail_.begin());
    }
    std::vector<glm::vec2> path = road_.plan(pos, fwd2, target, sight, trail_);
    const float toTarget = glm::distance(pos, target);
    if (path.size() < 2 || toTarget < 25.0f ||
        (path.size() >= 2 && glm::distance(path.back(), target) < 12.0f))
        path.push_back(target);
    // An empty plan has become the target alone by now; this makes it a straight run with the two
    // points a path needs.
    if (path.size() < 2)
        path = {pos, target};

    // Pursuit from the rear axle onto the road's centre.
    const glm::vec2 rear = pos + fwd2 * rearAxle_;
    // At 10 m/s this is 9.5 m; the upper limit of 15 m is reached at 20 m/s.
    const float lookAhead = std::clamp(4.0f + 0.55f * std::max(v, 0.0f), 6.0f, 15.0f);
    glm::vec2 goal = path.back();
    {
        float s = 0.0f;
        const float total = lengthOf(path);
        // Takes the first point far enough away and ahead of the axle; with none, the goal stays
        // the path's end.
        for (; s <= total; s += 0.5f) {
            const glm::vec2 p = along(path, s);
            if (glm::distance(p, rear) >= lookAhead && glm::dot(p - rear, fwd2) > 0.0f) {
                goal = p;
                break;
            }
        }
    }
    const glm::vec2 right(fwd2.y, -fwd2.x);
    const glm::vec2 d = goal - rear;
    const float x = glm::dot(d, right), z = glm::dot(d, fwd2);
    // The floor keeps a goal almost on the axle from dividing by zero.
    const float l2 = std::max(x * x + z * z, 1.0f);
    // The arc through the goal has curvature 2x / l2. With a 4.65 m wheelbase and a goal 10 m off,
    // 2 m to the side, the wheels need about 10.5 degrees.
    const float wheel = std::atan(geometry_.wheelbase * 2.0f * x / l2);
    const float fade =
        std::clamp(view.speedKmh / std::max(geometry_.steerFadeKmh, 1.0f), 0.0f, 1.0f);
    const float lock = (geometry_.maxSteerDegrees +
                        (geometry_.highSpeedSteerDegrees - geometry_.maxSteerDegrees) * fade) *
                       kPi / 180.0f;
    const float keyLock = rh::keyLockAt(geometry_, model_.tuning().sideAccel, view.speedKmh);
    const float wanted = std::clamp(wheel / std::max(lock * keyLock, 1e-3f), -1.0f, 1.0f);

    // What its keys will have done by the time these take hold, then the
    // key that brings the wheels nearest where they should be a look later.
    rh::DriveRamp feel = model_;
    double t = view.time;
    rh::DigitalDrive last = held_;
    // Replays the queue: each set of keys acts until the next one's time, starting from those held
    // now.
    for (const Pending& p : pending_) {
        for (; t + 1e-9 < p.at; t += 1.0 / 60.0)
            feel.step(last, 0.0f, 1.0f / 60.0f);
        last = p.keys;
    }
    for (; t + 1e-9 < view.time + kReaction; t += 1.0 / 60.0)
        feel.step(last, 0.0f, 1.0f / 60.0f);
    int key = 0;
    float bestMiss = 1e30f;
    for (int k : {0, -1, 1}) {
        rh::DriveRamp tryIt = feel;
        for (int i = 0; i < 6; ++i)
            tryIt.step({.steer = k}, 0.0f, 1.0f / 60.0f);
        // A steering key must beat letting go by more than 0.02, which keeps it from tapping for
        // tiny corrections.
        const float miss = std::fabs(tryIt.share() - wanted) + (k != 0 ? 0.02f : 0.0f);
        if (miss < bestMiss) {
            bestMiss = miss;
            key = k;
        }
    }

    rh::DigitalDrive keys;
    keys.steer = key;
    // Held on the throttle and going nowhere (off the road against a bank,
    // say): back out with the wheels the other way, then drive on.
    if (view.time < backUntil_) {
        keys = {.steer = -backSteer_, .brake = true};
        return keys;
    }
    // Tests the keys held now, not those being chosen; three seconds without moving start three
    // seconds of backing out.
    if (held_.throttle && std::fabs(view.speedKmh) < 1.0f) {
        if (stuckSince_ < 0.0)
            stuckSince_ = view.time;
        if (view.time - stuckSince_ > 3.0) {
            stuckSince_ = -1.0;
            // With no key chosen it still picks a side, so that it doesn't back out straight.
            backSteer_ = key != 0 ? key : 1;
            backUntil_ = view.time + 3.0;
            return {.steer = -backSteer_, .brake = true};
        }
    } else {
        stuckSince_ = -1.0;
    }
    float plan = toTarget < 8.0f ? 0.0f : plannedKmh(path, view.speedKmh);
    // Steering hard now: no faster than that bend allows.
    const float bend = std::fabs(std::tan(wheel)) / std::max(geometry_.wheelbase, 1.0f);
    if (bend > 1e-4f)
        plan = std::min(plan, 3.6f * std::sqrt(sideAccel / bend));
    const float err = plan - view.speedKmh;
    // Between the two thresholds it coasts: for a plan of 40 km/h, throttle below 38.5 and brake
    // above 42.5.
    if (err > 1.5f)
        keys.throttle = true;
    else if (err < -2.5f && view.speedKmh > 4.0f)
        keys.brake = true; // never held at a standstill, where it would back away
    return keys;
}

// The highest speed from which every limit ahead can still be met at planDecel, the tightest one
// deciding.
float HumanPilot::plannedKmh(const std::vector<glm::vec2>& path, float speedKmh) const {
    const float total = lengthOf(path);
    const float v = std::max(speedKmh, 0.0f) / 3.6f;
    // Looks as far as the braking distance plus 25 m, but not past the path's end.
    const float reach = std::min(total, v * v / (2.0f * planDecel) + 25.0f);
    float plan = topKmh / 3.6f;
    auto limit = [&](float s, float vmax) {
        // At 3 m/s² of braking, a limit of 5 m/s that lies 20 m ahead allows about 12 m/s now.
        plan = std::min(plan, std::sqrt(vmax * vmax + 2.0f * planDecel * std::max(s, 0.0f)));
    };
    for (float s = 0.0f; s <= reach; s += 1.0f) {
        const glm::vec2 a = along(path, std::max(s - 5.0f, 0.0f)), b = along(path, s),
                        c = along(path, s + 5.0f);
        const float ab = glm::distance(a, b), bc = glm::distance(b, c), ca = glm::distance(c, a);
        // Near the path's ends the three points fall together, and the curvature of their circle
        // would divide by almost nothing.
        if (ab > 1.0f && bc > 1.0f && ca > 1.0f) {
            const float k = 2.0f * std::fabs(cross(b - a, c - a)) / (ab * bc * ca);
            if (k > 1e-4f)
                limit(s, std::sqrt(sideAccel / k));
        }
        const float half = road_.halfWidthAt(b);
        if (half > 0.0f && half < 3.2f)
            limit(s, 22.0f / 3.6f);
        if (ground_) {
            // A bump: the ground standing out from the line between its neighbours.
            const glm::vec2 dir = glm::normalize(c - b + glm::vec2(1e-6f));
            const glm::vec2 p0 = b - dir * 2.5f, p2 = b + dir * 2.5f;
            // A steady slope cancels out: heights 1.0, 1.2 and 1.4 give 0. Dips count like humps,
            // through the absolute value below.
            const float h = ground_(b.x, b.y) - 0.5f * (ground_(p0.x, p0.y) + ground_(p2.x, p2.y));
            const float bump = std::fabs(h);
            if (bump > 0.12f)
                limit(s, 11.0f / 3.6f);
            else if (bump > 0.07f)
                limit(s, 15.0f / 3.6f);
        }
    }
    // Coming up to the target: slow, to stop on it.
    limit(total, 6.0f / 3.6f);
    return plan * 3.6f;
}
