// Drives every level's route on the committed world with the game's truck and
// the level's load: the ground from terrain.r16, the bridge decks from
// world.json, the truck placed at the level's start. A plain autopilot
// follows the waypoints at their target speeds, as a careful player would,
// and must reach the parking target with a fifth of the time left, keep the
// whole load on the bed and keep the truck's centre on the road.
#include "physics/physics_world.h"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace rh::physics;
using nlohmann::json;

// Parsed on first use and then shared by the levels run in this process. A file that cannot be
// read makes json::parse throw, which fails the test.
const json& world() {
    static const json data = [] {
        std::ifstream in(std::string(RH_ASSETS_DIR) + "/world/world.json");
        return json::parse(in);
    }();
    return data;
}

HeightfieldDesc ground() {
    const json& t = world()["terrain"];
    const int res = t["resolution"];
    std::ifstream in(std::string(RH_ASSETS_DIR) + "/" + t["heightfield"].get<std::string>(),
                     std::ios::binary);
    std::vector<unsigned char> raw((std::istreambuf_iterator<char>(in)), {});
    // A row of res samples spans res - 1 cells, hence the division: 5 samples over 100 units lie
    // 25 apart.
    HeightfieldDesc desc{.columns = res,
                         .rows = res,
                         .cellSize = t["size"].get<float>() / float(res - 1),
                         .origin = {t["origin"][0], t["origin"][1], t["origin"][2]}};
    desc.heights.resize(size_t(res) * size_t(res));
    // The largest 16-bit sample, 65535, stands for the full heightScale and 0 for the terrain's
    // base.
    const float scale = t["heightScale"].get<float>() / 65535.0f;
    // Samples are stored low byte first: the bytes 0x34, 0x12 make 0x1234 = 4660. The second
    // condition stops at the end of a short file, whose remaining heights stay 0.
    for (size_t i = 0; i < desc.heights.size() && 2 * i + 1 < raw.size(); ++i)
        desc.heights[i] = float(raw[2 * i] | (raw[2 * i + 1] << 8)) * scale;
    return desc;
}

// Maps the level's load group to the physics kind. Names are matched exactly, and one not listed
// here is loaded as crates.
CargoKind cargoKind(const std::string& group) {
    if (group == "Wood" || group == "Wood1")
        return CargoKind::Logs;
    if (group == "Barrel")
        return CargoKind::Barrels;
    if (group == "Drum")
        return CargoKind::Drums;
    if (group == "Rock")
        return CargoKind::Rocks;
    if (group == "Bale")
        return CargoKind::Bales;
    if (group == "CuttenWood")
        return CargoKind::CutWood;
    return CargoKind::Crates;
}

// Degrees about +Y: a yaw of 90 turns the forward axis +Z to +X.
glm::quat yawRotation(float degrees) {
    return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0));
}

struct Waypoint {
    glm::vec2 at; // x, z
    float kmh = 0;
};

// How far a point lies outside the nearest of the tracks' bands and the
// level yards of the junctions and the checkpoint (negative: on the road).
class Roads {
  public:
    // Yards are taken for all levels, but tracks only when the level lists their id, so a truck
    // that strays onto another level's track counts as off the road.
    explicit Roads(const json& ids) {
        for (const json& j : world()["junctions"])
            yards_.emplace_back(j["center"][0].get<float>(), j["center"][2].get<float>(),
                                j["radius"].get<float>());
        const json& c = world()["checkpoint"];
        yards_.emplace_back(c["center"][0].get<float>(), c["center"][2].get<float>(),
                            c["radius"].get<float>());
        for (const json& t : world()["tracks"]) {
            if (std::find(ids.begin(), ids.end(), t["id"]) == ids.end())
                continue;
            std::vector<glm::vec3> pts; // x, z, half width
            for (const json& p : t["points"])
                pts.emplace_back(p[0].get<float>(), p[2].get<float>(), p[3].get<float>());
            tracks_.push_back(std::move(pts));
        }
    }
    // Takes the smallest signed distance over all yards and bands, so being inside one of them is
    // enough. A point 10 from the centre of a yard of radius 12 gives -2.
    float outside(glm::vec2 p) const {
        float best = 1e9f;
        for (const glm::vec3& y : yards_)
            best = std::min(best, glm::length(glm::vec2(y.x, y.y) - p) - y.z);
        for (const auto& pts : tracks_)
            for (size_t i = 0; i + 1 < pts.size(); ++i) {
                const glm::vec2 a(pts[i].x, pts[i].y),
                    d = glm::vec2(pts[i + 1].x, pts[i + 1].y) - a;
                // Clamped to the segment, so a point beyond its end is measured to the end point,
                // which rounds off the outside of bends.
                const float t = std::clamp(glm::dot(p - a, d) / glm::dot(d, d), 0.0f, 1.0f);
                // The half width is blended along the segment: halfway between 3 and 5 it is 4,
                // and a point 5 from the centre line is then 1 outside.
                const float hw = pts[i].z + (pts[i + 1].z - pts[i].z) * t;
                best = std::min(best, glm::length(a + d * t - p) - hw);
            }
        return best;
    }

  private:
    std::vector<std::vector<glm::vec3>> tracks_;
    std::vector<glm::vec3> yards_; // x, z, radius
};

// Follows the line: steers for a point a little ahead on it, holds the
// speed of the stretch it is on with smooth pedals.
class Autopilot {
  public:
    // The line needs at least two waypoints, because drive() reads the one after the current
    // segment.
    explicit Autopilot(std::vector<Waypoint> line) : line_(std::move(line)) {}

    // Call it once per physics step: the integral adds error / 60 and the throttle moves by a
    // fixed amount on each call, so both assume 60 calls a second.
    VehicleInput drive(const VehicleState& s) {
        const glm::vec2 pos(s.position.x, s.position.z);
        const glm::vec3 fwd = s.rotation * glm::vec3(0, 0, 1);
        const glm::vec3 right = s.rotation * glm::vec3(-1, 0, 0); // the truck frame's right side
        float best = 1e9f;
        // Looks from the current segment up to three past the nearest found so far, so the window
        // moves on as closer ones turn up. It does not look back or far ahead, so a route that
        // crosses or nears itself cannot pull the pilot onto another part.
        for (size_t i = segment_; i < std::min(segment_ + 4, line_.size() - 1); ++i) {
            float t = 0;
            const float d = distanceTo(i, pos, t);
            if (d < best) {
                best = d;
                segment_ = i;
                along_ = t;
            }
        }
        const Waypoint& a = line_[segment_];
        const Waypoint& b = line_[segment_ + 1];
        // Blended between the waypoints: a quarter of the way from 20 to 40 km/h it is 25.
        const float target = a.kmh + (b.kmh - a.kmh) * along_;

        glm::vec2 point = a.at + (b.at - a.at) * along_;
        // Faster means looking further ahead: 12 at 20 km/h, held at 6 when nearly standing and at
        // 14 from about 26 km/h.
        float ahead = std::clamp(5.0f + 0.35f * s.speedKmh, 6.0f, 14.0f);
        // Walks the remaining distance along the line instead of straight ahead, so the aim point
        // stays on the road in a bend. With 12 to go and a waypoint 5 away, 7 are left for the
        // next stretch; past the last waypoint the aim stays on it.
        for (size_t i = segment_ + 1; i < line_.size(); ++i) {
            const float d = glm::length(line_[i].at - point);
            if (d >= ahead) {
                point += (line_[i].at - point) * (ahead / d);
                break;
            }
            ahead -= d;
            point = line_[i].at;
        }
        const glm::vec2 to = point - pos;
        // Positive when the aim point lies to the truck's right; 30 degrees or more give full
        // steering, 15 half.
        const float angle = std::atan2(glm::dot(to, glm::vec2(right.x, right.z)),
                                       glm::dot(to, glm::vec2(fwd.x, fwd.z)));

        VehicleInput in;
        in.steer = std::clamp(angle / glm::radians(30.0f), -1.0f, 1.0f);
        const float error = target - s.speedKmh;
        // The limit of 20 keeps a long climb from storing up more than 0.03 * 20 = 0.6 of
        // throttle.
        integral_ = std::clamp(integral_ + error / 60.0f, -20.0f, 20.0f);
        float want = 0.08f * error + 0.03f * integral_ + 0.15f;
        // Up to 3 km/h too fast the truck just coasts. Beyond that the brake grows gently, 0.3 at
        // 9 km/h over and at most 0.5, so that braking does not throw the load.
        if (error < -3.0f) {
            in.brake = std::clamp(-0.05f * (error + 3.0f), 0.0f, 0.5f);
            want = 0.0f;
            // Drops the stored push, which would otherwise bring the throttle back too strongly
            // after braking.
            integral_ = std::min(integral_, 0.0f);
        }
        // At 0.025 a call the pedal takes 40 steps, two thirds of a second, from nothing to full,
        // which spares the load a jerk.
        throttle_ += std::clamp(std::clamp(want, 0.0f, 1.0f) - throttle_, -0.025f, 0.025f);
        in.throttle = throttle_;
        return in;
    }

    // Being near the last waypoint is not enough: the pilot must also be on the last segment, so a
    // route that passes its target early does not end there.
    bool atEnd(const VehicleState& s) const {
        const glm::vec2 pos(s.position.x, s.position.z);
        return segment_ + 2 >= line_.size() && glm::length(line_.back().at - pos) < 2.5f;
    }

  private:
    // Also hands back through t how far along the segment the nearest point lies, from 0 to 1,
    // which drive() uses for speed and aim.
    float distanceTo(size_t i, glm::vec2 p, float& t) const {
        const glm::vec2 a = line_[i].at, d = line_[i + 1].at - line_[i].at;
        t = std::clamp(glm::dot(p - a, d) / glm::dot(d, d), 0.0f, 1.0f);
        return glm::length(a + d * t - p);
    }

    std::vector<Waypoint> line_;
    // Only moves forward; it is the pilot's record of how far along the route it has come.
    size_t segment_ = 0;
    float along_ = 0;
    float integral_ = 0;
    float throttle_ = 0;
};

class RouteDrive : public ::testing::TestWithParam<int> {};

TEST_P(RouteDrive, CarefulDriverParksInTimeWithTheWholeLoad) {
    const json& lv = world()["levels"][size_t(GetParam() - 1)];
    PhysicsWorld physics;
    physics.createHeightfield(ground());
    for (const json& b : world()["bridges"]) {
        // The box shape takes half extents, so the sizes in the data are halved.
        physics.createBody(
            {.type = BodyType::Static,
             .shape = Shape::box({b["size"][0].get<float>() / 2, b["size"][1].get<float>() / 2,
                                  b["size"][2].get<float>() / 2}),
             .position = {b["center"][0], b["center"][1], b["center"][2]},
             .rotation = yawRotation(b["yaw"])});
    }
    const json& start = lv["start"];
    const VehicleHandle truck = physics.createVehicle(
        {.position = {start["position"][0], start["position"][1], start["position"][2]},
         .rotation = yawRotation(start["yaw"])});
    const std::vector<BodyHandle> load = physics.loadCargo(truck, {.kind = cargoKind(lv["cargo"])});
    // With no load the loss check below would pass without having tested anything.
    ASSERT_FALSE(load.empty());

    std::vector<Waypoint> line;
    for (const json& w : lv["waypoints"])
        line.push_back({{w["position"][0], w["position"][2]}, w["speed"]});
    Autopilot pilot(line);
    const Roads roads(lv["tracks"]);

    const float limit = lv["timeLimit"];
    // The fifth of the time to spare is taken off here: a limit of 100 s leaves 80 s, or 4800
    // steps.
    const int steps = int(0.8f * limit * 60.0f);
    int step = 0;
    float worstOffRoad = -1e9f;
    glm::vec3 where{0.0f};
    int lost = 0;
    for (; step < steps; ++step) {
        const VehicleState s = physics.vehicleState(truck);
        // Leaving here keeps step below steps, which is how the check after the loop knows the
        // truck arrived.
        if (pilot.atEnd(s))
            break;
        physics.setVehicleInput(truck, pilot.drive(s));
        physics.step();
        // Four samples a second are enough at these speeds. The drive goes on after leaving the
        // road, so the message can name the worst spot.
        if (step % 15 == 0) {
            const float o = roads.outside({s.position.x, s.position.z});
            if (o > worstOffRoad) {
                worstOffRoad = o;
                where = s.position;
            }
        }
        const BedFrame bed = physics.vehicleBed(truck);
        const glm::quat inv = glm::inverse(bed.rotation);
        lost = 0;
        for (BodyHandle item : load) {
            // In the bed's own frame, so a truck that leans or climbs does not make its load look
            // lost.
            const glm::vec3 rel = inv * (physics.position(item) - bed.position);
            // An item is lost when it is more than 0.5 below the bed's origin or well past its
            // edges. The margins allow for a load that shifts or overhangs; halfSize.y is half the
            // bed's length.
            if (rel.y < -0.5f || std::fabs(rel.x) > bed.halfSize.x + 1.0f ||
                std::fabs(rel.z) > bed.halfSize.y + 1.5f)
                ++lost;
        }
        // Stops at the first loss, so the step in the message tells when it happened.
        if (lost > 0)
            break;
    }
    EXPECT_LT(step, steps) << "level " << GetParam() << ": not parked after " << step / 60.0f
                           << " s";
    EXPECT_EQ(lost, 0) << "level " << GetParam() << ": load lost after " << step / 60.0f << " s";
    // Distances are negative on the road, so the truck's centre has to stay strictly inside the
    // edge.
    EXPECT_LT(worstOffRoad, 0.0f) << "level " << GetParam() << ": the truck left the road at "
                                  << where.x << ", " << where.z;
}

// The upper end of Range is left out, so this runs levels 1 to 15.
INSTANTIATE_TEST_SUITE_P(Levels, RouteDrive, ::testing::Range(1, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Names each run by its level, so that one level can be picked with a
                             // test filter.
                             return "Level" + std::to_string(info.param);
                         });

} // namespace
