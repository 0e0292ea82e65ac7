/*
 * Plays levels without a person at the controls and prints one JSON line for each. Pilot follows a
 * recorded line: each step finds the truck's place along it, steers for a point further on and
 * works the pedals towards a planned speed. The human profile instead hands the truck's state to a
 * HumanPilot, which answers with key presses. autoplayLevel() loads the scene, feeds one of the
 * two drivers frame by frame until the level ends, and works out the result from the game's state
 * and its log.
 */
#include "app/autopilot.h"

#include "app/human_pilot.h"

#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "game/core/shared_statics.h"
#include "game/level/game_play1.h"
#include "game/world/level_triggers.h"

#include "physics/vehicle.h"
#include "truck/truck_controller.h"
#include "truck/truck_presets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr double kFrame = 1.0 / 60.0;

struct ProfileTuning {
    float speedScale;     // of the line's target speeds
    float topKmh;         // never aim above this
    float decel;          // m/s^2 planned for slowing down ahead
    float brakeMarginKmh; // too fast by this much before the brakes come on
    float brakeGain;      // pedal per km/h over the margin
    float brakeMax;
};

// Every profile other than Reckless gets the second set of values.
ProfileTuning tuning(DrivingProfile p) {
    if (p == DrivingProfile::Reckless)
        return {1.9f, 75.0f, 6.0f, 12.0f, 1.0f, 1.0f};
    return {1.0f, 60.0f, 0.9f, 1.5f, 0.06f, 0.45f};
}

// Horizontal unit direction of `v`. A zero or vertical vector gives +Z, which avoids dividing by
// zero.
glm::vec3 flat(glm::vec3 v) {
    v.y = 0.0f;
    const float l = glm::length(v);
    return l > 1e-6f ? v / l : glm::vec3(0.0f, 0.0f, 1.0f);
}

} // namespace

Pilot::Pilot(std::vector<glm::vec3> points, std::vector<float> speedsKmh, DrivingProfile profile)
    : points_(std::move(points)), speeds_(std::move(speedsKmh)), profile_(profile) {
    // Gives each point exactly one speed: a short list is extended with its last value, an empty
    // one is filled with 20 km/h, and a long one is cut. Later code can then use one index for
    // points, speeds and distances.
    speeds_.resize(points_.size(), speeds_.empty() ? 20.0f : speeds_.back());
    // Distances are measured on the ground plane, as in project(), so that hills do not make the
    // two disagree.
    cumulative_.assign(points_.size(), 0.0f);
    for (size_t i = 1; i < points_.size(); ++i) {
        glm::vec3 d = points_[i] - points_[i - 1];
        d.y = 0.0f;
        cumulative_[i] = cumulative_[i - 1] + glm::length(d);
    }
}

glm::vec3 Pilot::pointAt(float s) const {
    if (points_.empty())
        return glm::vec3(0.0f);
    if (s <= 0.0f || points_.size() == 1)
        return points_.front();
    if (s >= cumulative_.back()) {
        // Past the end the line goes straight on, so the truck keeps its aim.
        const size_t n = points_.size();
        const glm::vec3 dir = flat(points_[n - 1] - points_[n - 2]);
        return points_.back() + dir * (s - cumulative_.back());
    }
    // The returns above leave s strictly between 0 and the total length, so `i` is at least 1 and
    // within range. With distances 0, 10, 30 and s = 15, `i` is 2 and t is 0.25.
    size_t i =
        size_t(std::upper_bound(cumulative_.begin(), cumulative_.end(), s) - cumulative_.begin());
    const float a = cumulative_[i - 1], b = cumulative_[i];
    const float t = b > a ? (s - a) / (b - a) : 0.0f;
    return glm::mix(points_[i - 1], points_[i], t);
}

float Pilot::speedAt(float s) const {
    if (speeds_.empty())
        return 0.0f;
    if (s <= 0.0f)
        return speeds_.front();
    if (s >= cumulative_.back())
        return speeds_.back();
    size_t i =
        size_t(std::upper_bound(cumulative_.begin(), cumulative_.end(), s) - cumulative_.begin());
    // A waypoint's speed holds to the next one; where the next is faster the
    // stretch is a ramp up to it (slowing down is planned ahead, below).
    const float a = cumulative_[i - 1], b = cumulative_[i];
    // Going from 20 to 40 km/h over 10 m, the speed 5 m in is 30. Going from 40 to 20 it stays at
    // 40 here, and plannedKmh() brings it down in time.
    if (speeds_[i] <= speeds_[i - 1] || b <= a)
        return speeds_[i - 1];
    return speeds_[i - 1] + (speeds_[i] - speeds_[i - 1]) * (s - a) / (b - a);
}

void Pilot::project(const glm::vec3& p) {
    // Search forward from the last segment, a little way back and up to 40 m
    // ahead, so a line that doubles back near itself is never jumped onto.
    float best = 1e30f;
    size_t bestSeg = segment_;
    float bestAlong = along_;
    // Starts two segments back, but not below 0, where an unsigned index would wrap round.
    const size_t first = segment_ > 2 ? segment_ - 2 : 0;
    for (size_t i = first; i + 1 < points_.size(); ++i) {
        if (cumulative_[i] > along_ + 40.0f)
            break;
        glm::vec3 a = points_[i], b = points_[i + 1];
        a.y = b.y = 0.0f;
        glm::vec3 q(p.x, 0.0f, p.z);
        const glm::vec3 ab = b - a;
        const float len2 = glm::dot(ab, ab);
        // Position of the nearest point as a share of the segment, held to its ends. Two equal
        // points give a length of 0 and are treated as a single point.
        const float t = len2 > 0.0f ? std::clamp(glm::dot(q - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
        const float d = glm::distance(q, a + ab * t);
        if (d < best) {
            best = d;
            bestSeg = i;
            bestAlong = cumulative_[i] + t * std::sqrt(len2);
        }
    }
    segment_ = bestSeg;
    // Progress can slip back by at most 2 m per call: from 50 m, a best match at 45 m gives 48 m.
    along_ = std::max(along_ - 2.0f, bestAlong);
}

float Pilot::plannedKmh(float speedKmh) const {
    const ProfileTuning k = tuning(profile_);
    float plan = std::min(k.topKmh, k.speedScale * speedAt(along_));
    // Slow down in time for what comes: every waypoint ahead within braking reach.
    const float v = std::max(speedKmh, 0.0f) / 3.6f;
    // Stopping distance v²/2a plus 30 m to spare. At 36 km/h (10 m/s) the careful profile looks
    // 100 / 1.8 + 30, about 86 m ahead. Distances never decrease along the line, so the first
    // point out of reach ends the search.
    const float reach = v * v / (2.0f * k.decel) + 30.0f;
    for (size_t i = segment_ + 1; i < points_.size(); ++i) {
        const float d = cumulative_[i] - along_;
        if (d > reach)
            break;
        const float vi = std::min(k.topKmh, k.speedScale * speeds_[i]) / 3.6f;
        // The highest speed now that still allows slowing to `vi` over `d` metres. For a careful
        // 18 km/h (5 m/s) waypoint 20 m ahead that is sqrt(25 + 36) = 7.8 m/s, or about 28 km/h. A
        // waypoint already passed counts as zero distance.
        plan = std::min(plan, 3.6f * std::sqrt(vi * vi + 2.0f * k.decel * std::max(d, 0.0f)));
    }
    return plan;
}

rh::DriveCommand Pilot::step(const TruckPose& truck, float dt) {
    rh::DriveCommand cmd;
    if (points_.size() < 2)
        return cmd;
    const ProfileTuning k = tuning(profile_);
    const glm::vec3 fwd = flat(truck.forward);
    const glm::vec3 right = glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), fwd);
    // The steering arc below starts at the rear axle and is tangent to the heading there, so
    // progress and aim are both measured from that point and not from the truck's position.
    const glm::vec3 rear = truck.position + fwd * truck.rearAxle;
    project(rear);

    const float v = std::max(truck.speedKmh, 0.0f) / 3.6f;
    // Aims further ahead with speed to keep the steering calm: 7 m at a crawl, 12.5 m at 10 m/s
    // and never more than 24 m.
    const float lookAhead = std::clamp(5.0f + 0.75f * v, 7.0f, 24.0f);
    const glm::vec3 goal = pointAt(along_ + lookAhead);
    const glm::vec3 d = goal - rear;
    const float x = glm::dot(d, right), z = glm::dot(d, fwd);
    const float l2 = std::max(x * x + z * z, 1.0f);
    // Curvature of the arc from the rear axle to the goal. A goal 2 m to the side and 10 m ahead
    // gives 4 / 104 = 0.038 per metre, and a 3 m wheelbase then needs wheels turned by about 6.6
    // degrees. The floor on `l2` covers a goal that coincides with the axle.
    const float curvature = 2.0f * x / l2;
    const float wheelAngle = std::atan(truck.wheelbase * curvature);
    // The steering limit changes linearly with speed. With 35 degrees at rest and 15 at a fade
    // speed of 80 km/h, the limit at 40 km/h is 25, and the command is the wanted angle as a share
    // of it.
    const float fade = std::clamp(truck.speedKmh / std::max(truck.steerFadeKmh, 1.0f), 0.0f, 1.0f);
    const float maxSteer =
        (truck.maxSteerDegrees + (truck.highSpeedSteerDegrees - truck.maxSteerDegrees) * fade) *
        kPi / 180.0f;
    cmd.steer = std::clamp(wheelAngle / std::max(maxSteer, 1e-3f), -1.0f, 1.0f);

    const bool atEnd = along_ >= length() - 0.5f;
    target_ = atEnd ? 0.0f : plannedKmh(truck.speedKmh);
    const float err = target_ - truck.speedKmh;
    // Full throttle until the truck is more than 12 km/h over the target, then full brake. At the
    // end of the line the target is 0, so it brakes above 12 km/h and coasts below that.
    if (profile_ == DrivingProfile::Reckless) {
        if (err < -k.brakeMarginKmh)
            cmd.brake = k.brakeMax;
        else
            cmd.throttle = atEnd ? 0.0f : 1.0f;
        return cmd;
    }
    // Throttle: proportional to the shortfall, plus what holding the speed on
    // this grade has taken so far (the integral), which also lets off slowly.
    throttleIntegral_ = std::clamp(throttleIntegral_ + 0.06f * err * dt, 0.0f, 0.8f);
    // A shortfall of 4 km/h gives 0.6 of the pedal at once and adds 0.24 per second to the
    // integral, whose cap of 0.8 stops it from building up without limit on a long climb.
    cmd.throttle = std::clamp(0.15f * err + throttleIntegral_, 0.0f, 1.0f);
    if (err < 0.0f) {
        // Brakes only while rolling: a brake held at a standstill selects reverse.
        if (err < -k.brakeMarginKmh && truck.speedKmh > 3.0f)
            cmd.brake = std::clamp(k.brakeGain * (-err - k.brakeMarginKmh), 0.0f, k.brakeMax);
    }
    // The integral can hold the throttle open after the truck is too fast: 2 km/h over with a full
    // integral still gives 0.5. Braking therefore has to override it.
    if (cmd.brake > 0.0f)
        cmd.throttle = 0.0f;
    return cmd;
}

// The cause is a bare null for a completed level and a quoted string otherwise. It is inserted
// without escaping, so it must stay a plain word. The temporary string behind c_str() lives until
// snprintf returns.
std::string autoplayJson(const AutoplayResult& r) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"level\":%d,\"outcome\":\"%s\",\"cause\":%s,\"seconds\":%.2f,"
                  "\"time_left\":%.2f,\"hits\":%d,\"coins\":%d,\"recoveries\":%d}",
                  r.level, r.completed ? "completed" : "failed",
                  r.completed ? "null" : ("\"" + r.cause + "\"").c_str(), r.seconds, r.timeLeft,
                  r.hits, r.coins, r.recoveries);
    return buf;
}

namespace {

// Returns the first match in the engine's object order, or null.
template <class T> T* findComponent(rh::Engine& engine, bool activeOnly) {
    for (rh::GameObject* o : engine.objects())
        if (!activeOnly || o->activeInHierarchy())
            if (auto* c = o->getComponent<T>())
                return c;
    return nullptr;
}

void collectNames(const rh::GameObject& o, std::set<std::string>& out) {
    out.insert(o.name());
    for (const rh::ObjRef& c : o.children())
        if (rh::GameObject* child = c.get())
            collectNames(*child, out);
}

TruckPose poseOf(const rh::TruckController& tc) {
    const rh::physics::VehicleState s = tc.state();
    const rh::physics::TruckParams params = rh::truckPreset(tc.wantedPreset());
    TruckPose p;
    p.position = s.position;
    p.forward = s.rotation * glm::vec3(0.0f, 0.0f, 1.0f);
    p.speedKmh = s.speedKmh;
    // Without a usable wheelbase the pose keeps its default axle values.
    if (const rh::SteerAxles axles = rh::steerAxles(params); axles.wheelbase > 0.0f) {
        p.rearAxle = axles.rearAxle;
        p.wheelbase = axles.wheelbase;
    }
    p.maxSteerDegrees = params.maxSteerDegrees;
    p.highSpeedSteerDegrees = params.highSpeedSteerDegrees;
    p.steerFadeKmh = params.steerFadeKmh;
    return p;
}

// The road as the level draws it: every strip of dirt switched on.
RoadMap roadOf(rh::Engine& engine) {
    RoadMap road;
    for (rh::GameObject* o : engine.objects()) {
        if (!o->activeInHierarchy())
            continue;
        auto* m = o->getComponent<rh::MeshRenderer>();
        if (!m || !m->material || m->material->name != "dirt")
            continue;
        // In glm's column order w[3] is the object's position, w[2] its local Z axis including
        // scale, and the length of w[0] its X scale.
        const glm::mat4 w = o->worldMatrix();
        road.addStrip(glm::vec3(w[3]), glm::vec3(w[2]), glm::length(glm::vec3(w[0])));
    }
    road.finish();
    return road;
}

std::unique_ptr<HumanPilot> humanPilotFor(rh::Engine& engine, const rh::TruckController& tc) {
    const TruckPose pose = poseOf(tc);
    rh::Terrain* terrain = findComponent<rh::Terrain>(engine, true);
    // Stays empty when there is no terrain or it fails to load. Otherwise it holds a raw pointer
    // to the terrain, so the pilot must not be used after the scene is gone.
    std::function<float(float, float)> ground;
    if (terrain && terrain->load())
        ground = [terrain](float x, float z) { return terrain->heightAt(x, z); };
    return std::make_unique<HumanPilot>(
        roadOf(engine), ground,
        rh::SteerGeometry{.wheelbase = pose.wheelbase,
                          .maxSteerDegrees = pose.maxSteerDegrees,
                          .highSpeedSteerDegrees = pose.highSpeedSteerDegrees,
                          .steerFadeKmh = pose.steerFadeKmh},
        tc.ramp().tuning(), pose.rearAxle);
}

AutoplayResult failedToStart(int level, const char* why) {
    // The reason goes to stderr, which keeps stdout to the JSON lines.
    std::fprintf(stderr, "roughhaul: autoplay of level %d: %s\n", level, why);
    AutoplayResult r;
    r.level = level;
    r.cause = "time";
    return r;
}

} // namespace

AutoplayResult autoplayLevel(rh::Engine& engine, int level, DrivingProfile profile,
                             int startDelayFrames, const FrameRunner& frame, double giveUpSeconds) {
    rh::clearDriveCommands();
    // Set before the load so that the scene's objects find the right level number as they start.
    levelselectionsStatics::LevelNo = level;
    std::string error;
    if (!engine.loadSceneNow("GamePlay", &error))
        return failedToStart(level, error.c_str());
    GamePlay1* game = findComponent<GamePlay1>(engine, true);
    DrivingLine* line = findComponent<DrivingLine>(engine, true);
    rh::GameObject* truck = game ? game->truck.get() : nullptr;
    rh::TruckController* tc = truck ? truck->getComponent<rh::TruckController>() : nullptr;
    if (!game || !line || !tc)
        return failedToStart(level, "the level has no GamePlay1, driving line or truck");

    Pilot pilot(line->points, line->speeds, profile);
    // The human driver looks for the parking target, not the line.
    rh::GameObject* park = nullptr;
    if (auto* pp = findComponent<ParkPoint>(engine, true))
        park = &pp->gameObject();
    std::unique_ptr<HumanPilot> human;
    if (profile == DrivingProfile::Human) {
        if (!park)
            return failedToStart(level, "the level has no parking target");
        human = humanPilotFor(engine, *tc);
    }
    const int balanceAtStart = game->coinBalance;
    const double startTime = engine.gameTime();
    std::string sensorName;
    if (rh::GameObject* s = tc->sensorObject())
        sensorName = s->name();

    AutoplayResult r;
    r.level = level;
    float fill = game->Hitt ? game->Hitt->fill() : 1.0f;
    // Discards lines logged up to now, which could otherwise be taken for contacts made during the
    // drive.
    rh::log().takeNew();
    bool water = false, cargo = false;
    // The wait before driving counts frames, not the game clock: the clock's
    // rounding depends on where it stood when the level began, and a start
    // one frame earlier or later is a different drive.
    const int settleFrames = int(std::lround(1.0 / kFrame)) + std::max(startDelayFrames, 0);
    for (int n = 0; game->checkcf && engine.gameTime() - startTime < giveUpSeconds; ++n) {
        // The load is switched on 0.01 s after the start and lands on the bed;
        // the pilot waits a second for the truck and its load to settle, and
        // the start delay it was given on top.
        rh::DriveCommand cmd;
        if (human) {
            rh::DigitalDrive keys;
            if (n >= settleFrames) {
                const rh::physics::VehicleState s = tc->state();
                keys = human->frame({.time = engine.gameTime() - startTime,
                                     .position = s.position,
                                     .forward = s.rotation * glm::vec3(0.0f, 0.0f, 1.0f),
                                     .speedKmh = s.speedKmh,
                                     .target = park->position()},
                                    float(kFrame));
            }
            // Written on every frame, with no keys pressed while the truck settles.
            rh::setDigitalDrive(rh::DriveSource::Keyboard, keys);
        } else if (n >= settleFrames) {
            cmd = pilot.step(poseOf(*tc), std::max(engine.deltaTime(), 1e-4f));
        }
        rh::setDriveCommand(rh::DriveSource::Program, cmd);
        // A supplied runner advances the frame itself, and a false return breaks off the level.
        if (!frame)
            engine.frame(kFrame);
        else if (!frame()) {
            r.interrupted = true;
            break;
        }

        std::set<std::string> items;
        for (const std::string& l : rh::log().takeNew()) {
            // Contacts are read from the log: a line equal to the sensor's name means water, and
            // one equal to a name within the load's groups means cargo.
            if (l == sensorName)
                water = true;
            else {
                // The names are collected only on frames that have a line to compare.
                if (items.empty())
                    for (rh::ObjRef* group :
                         {&game->Wood, &game->Drum, &game->Rock, &game->Bale, &game->Crate,
                          &game->Barrel, &game->CuttenWood, &game->Wood1, &game->Crate1})
                        if (rh::GameObject* g = group->get())
                            collectNames(*g, items);
                cargo = cargo || items.count(l) > 0;
            }
        }
        const float now = game->Hitt ? game->Hitt->fill() : fill;
        // Any drop in the gauge during one frame counts as a single hit, however large. The
        // tolerance ignores rounding, and without a gauge the fill stays at 1.
        if (now < fill - 1e-4f)
            ++r.hits;
        fill = now;
    }
    // Releases both inputs so that the last command does not go on driving the truck.
    rh::setDriveCommand(rh::DriveSource::Program, {});
    rh::setDigitalDrive(rh::DriveSource::Keyboard, {});

    r.seconds = engine.gameTime() - startTime;
    r.timeLeft = std::max(0.0, double(game->targetTime) - r.seconds);
    // `checkcf` is also false after a failure, so a rise in the coin balance is what tells a win.
    r.completed = !game->checkcf && game->coinBalance > balanceAtStart;
    r.recoveries = game->recoveries;
    // The first matching cause is reported: a truck that touched water and also lost cargo gives
    // "water". "time" is what remains, including a run that was given up.
    if (r.completed) {
        r.coins = game->coinBalance - balanceAtStart;
    } else if (GamePlay1::failure() == fail::OutOfWorld) {
        r.cause = "world";
    } else if (water) {
        r.cause = "water";
    } else if (cargo) {
        r.cause = "cargo";
    } else if (fill <= 0.0f) {
        r.cause = "rocks";
    } else {
        r.cause = "time";
    }
    return r;
}

// Returns 0 when every level was completed, 1 after a failure or an interruption, and 2 for a
// level out of range. An unknown profile name drives as Careful.
int runAutoplay(rh::Engine& engine, const Options& o, const FrameRunner& frame) {
    const DrivingProfile profile = o.profile == "reckless" ? DrivingProfile::Reckless
                                   : o.profile == "human"  ? DrivingProfile::Human
                                                           : DrivingProfile::Careful;
    std::vector<int> levels;
    // Level 0 stands for all fifteen in order.
    if (o.level != 0)
        levels.push_back(o.level);
    else
        for (int n = 1; n <= 15; ++n)
            levels.push_back(n);
    bool all = true;
    for (int n : levels) {
        if (n < 1 || n > 15) {
            std::fprintf(stderr, "roughhaul: --autoplay plays levels 1 to 15, not %d\n", n);
            return 2;
        }
        AutoplayResult r = autoplayLevel(engine, n, profile, o.startDelay, frame);
        if (r.interrupted)
            return 1;
        std::printf("%s\n", autoplayJson(r).c_str());
        // Flushed per level so that a program reading the output gets each result as soon as it is
        // known.
        std::fflush(stdout);
        all = all && r.completed;
    }
    return all ? 0 : 1;
}
