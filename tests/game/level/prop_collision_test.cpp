// The loaded truck driven into the props and obstacles of the shipped
// "GamePlay" scene, through their own colliders, at three speeds, three
// angles and four display rates over the fixed physics step: a collision
// takes energy away and never adds it. After contact the truck is never
// faster than it came in plus what its fall explains, and it never rises
// more than 1.5 m over what is under it (every approach is picked on level
// ground or up a slope; where a truck turned aside coasts on over the edge
// of the level, its rise is taken over the ground of the way in).
#include "level_fixture.h"

#include "bridge/physics/physics_bridge.h"
#include "engine/vehicle_input.h"
#include "truck/truck_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace leveltest {
namespace {

constexpr float kG = 9.81f;
constexpr float kPi = 3.14159265f;

struct Obstacle {
    const char* kind;
    int level;        // the level whose scene holds it
    const char* path; // the object with the collider
    // How the truck comes at it: from the side its local +Z faces ("face"),
    // along its local X on a bridge deck ("rail"), from the flattest of
    // eight directions ("round"), or up the fall line of the ground under it
    // ("uphill").
    const char* approach;
    // How far out from its middle the collider stands: the ground is
    // levelled up to there ("round").
    float reach = 0;
    // The ground itself: the point of the face the truck drives up into.
    float x = 0, z = 0;
    int truck = 1; // the store's truck that drives into it
};

const Obstacle kObstacles[] = {
    {"Tree", 1, "World/Trees/t16", "round"},
    {"Rock", 1, "World/Boulders/b49", "round"},
    {"Fence", 1, "World/Checkpoint/Sandbags3", "face"},
    {"Tower", 1, "World/Checkpoint/Tower2", "face"},
    {"Hut", 1, "World/Checkpoint/Hut", "face"},
    {"Gate", 4, "Level/lv4/GateSouthBarrier/Arm", "face"}, // held shut
    // The four-wheel drive's and the six-wheeler's frames sit higher and lower.
    {"GateFourWheelDrive", 4, "Level/lv4/GateSouthBarrier/Arm", "face", 0, 0, 0, 2},
    {"GateSixWheeler", 4, "Level/lv4/GateSouthBarrier/Arm", "face", 0, 0, 0, 3},
    {"BridgeRail", 9, "World/Bridges/BridgeBN1/Rail1", "rail"},
    {"Soldier", 1, "World/Checkpoint/Guard1", "round"},
    {"CliffFace", 1, "World/Cliffs/c7", "uphill"},
    // A cutting beside a junction, its bank 70 degrees steep.
    {"SteepGround", 1, "World/Ground", "uphill", 0, -125.0f, -95.0f},
};

// Notes the truck's first collision with the prop.
struct ContactWatch : rh::Component {
    const rh::GameObject* prop = nullptr;
    bool hit = false;
    void onCollisionEnter(rh::GameObject& other) override { hit = hit || &other == prop; }
};

class PropCollision : public DrivenLevelFixture, public ::testing::WithParamInterface<Obstacle> {
  protected:
    void SetUp() override {
        StoreStatics::counter = GetParam().truck;
        startDrivenLevel(GetParam().level);
        ASSERT_TRUE(bridge && terrain);
        collectLoad(*truck);
        watch = static_cast<ContactWatch*>(truck->addComponent(std::make_unique<ContactWatch>()));
        watch->prop = engine.findPath(GetParam().path);
        for (rh::GameObject* o : load)
            loadPoses.push_back(o->local());
    }

    void collectLoad(rh::GameObject& o) {
        for (const rh::ObjRef& c : o.children())
            if (rh::GameObject* child = c.get()) {
                if (child->activeInHierarchy() && child->getComponent<rh::Rigidbody>())
                    load.push_back(child);
                collectLoad(*child);
            }
    }

    // What is under p: a bridge deck, a prop or the ground, never the truck
    // or its load (a start point picked under the truck's last stop would
    // otherwise drop it from the height of its bed).
    float groundUnder(glm::vec3 p) {
        glm::vec3 from = p + glm::vec3(0, 0.3f, 0);
        while (auto hit = bridge->world().rayCast(from, p - glm::vec3(0, 60, 0))) {
            if (!ownBody(hit->body))
                return hit->point.y;
            from = hit->point - glm::vec3(0, 0.01f, 0);
        }
        return terrain->heightAt(p.x, p.z);
    }

    bool ownBody(rh::physics::BodyHandle b) {
        if (b == bridge->world().vehicleChassis(vehicle()))
            return true;
        for (rh::GameObject* o : load)
            if (b == bridge->bodyOf(*o))
                return true;
        return false;
    }

    rh::physics::VehicleHandle vehicle() { return bridge->vehicleOf(*truck); }

    // How far up and down the ground goes along the line through `at` in
    // `dir`, from `before` metres before it to `after` past it.
    float unevenness(glm::vec3 at, glm::vec3 dir, float before, float after) {
        float lo = 1e9f, hi = -1e9f;
        for (float s = -before; s <= after; s += 2.0f) {
            const glm::vec3 p = at + dir * s;
            const float h = terrain->heightAt(p.x, p.z);
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
        return hi - lo;
    }

    struct Outcome {
        float inKmh = 0, worstExcessKmh = -1e9f, highest = 0;
        bool touched = false; // the truck met the prop
    };

    // The lowest of what is under the line from `from` to `to`.
    float lowestUnder(glm::vec3 from, glm::vec3 to) {
        const float top = std::max(from.y, to.y) + 4.0f;
        float low = 1e9f;
        for (int k = 0; k <= 20; ++k) {
            glm::vec3 p = from + (to - from) * (k / 20.0f);
            p.y = top;
            low = std::min(low, groundUnder(p));
        }
        return low;
    }

    // Puts the truck and its load at rest `run` metres before `target`,
    // heading along `dir`, then sets them moving at `kmh` and coasts for
    // four seconds at `fps` frames a second. A truck turned aside by the
    // prop may coast on to where the ground falls away (the edge of a yard)
    // and fly off it: where the ground is lower than anywhere on the way in,
    // the truck's rise is measured over the lowest ground of the way in, as
    // the drop is real and no work of the collision.
    Outcome drive(glm::vec3 target, glm::vec3 dir, float run, float kmh, double fps) {
        rh::setDriveCommand(rh::DriveSource::Program, {});
        for (size_t i = 0; i < load.size(); ++i)
            load[i]->local() = loadPoses[i];
        glm::vec3 start = target - dir * run;
        start.y = groundUnder(start + glm::vec3(0, 4, 0)) + 0.02f;
        const float floor = lowestUnder(start, target);
        truck->setPosition(start);
        truck->setRotation(glm::angleAxis(std::atan2(dir.x, dir.z), glm::vec3(0, 1, 0)));
        engine.setTimeScale(1.0);
        engine.frame(1.0 / 60);
        const float v0 = kmh / 3.6f;
        const rh::physics::BodyHandle chassis = bridge->world().vehicleChassis(vehicle());
        bridge->world().setLinearVelocity(chassis, dir * v0);
        for (rh::GameObject* o : load)
            bridge->world().setLinearVelocity(bridge->bodyOf(*o), dir * v0);

        Outcome out;
        out.inKmh = kmh;
        const float y0 = bridge->world().position(chassis).y;
        watch->hit = false;
        for (int i = 0; i < int(4.0 * fps); ++i) {
            engine.setTimeScale(1.0); // a level failed by a fallen load slows its clock
            engine.frame(1.0 / fps);
            const glm::vec3 v = bridge->world().linearVelocity(chassis);
            const glm::vec3 c = bridge->world().position(chassis);
            const glm::vec3 p = truck->position();
            out.touched = out.touched || watch->hit;
            const float allowed = std::sqrt(v0 * v0 + 2.0f * kG * std::max(0.0f, y0 - c.y));
            out.worstExcessKmh = std::max(out.worstExcessKmh, 3.6f * (glm::length(v) - allowed));
            out.highest = std::max(out.highest, p.y - std::max(groundUnder(p), floor));
        }
        return out;
    }

    std::vector<rh::GameObject*> load;
    std::vector<rh::Transform> loadPoses;
    ContactWatch* watch = nullptr;
};

TEST_P(PropCollision, TakesEnergyAwayAtEverySpeedAngleAndDisplayRate) {
    const Obstacle& ob = GetParam();
    rh::GameObject& prop = at(ob.path);
    const bool ground = prop.getComponent<rh::Terrain>() != nullptr;
    ASSERT_TRUE(ground || prop.getComponent<rh::Collider>()) << ob.path << " has no collider";
    glm::vec3 centre =
        ground ? glm::vec3(ob.x, terrain->heightAt(ob.x, ob.z), ob.z) : prop.position();
    const glm::vec3 localZ = prop.rotation() * glm::vec3(0, 0, 1);
    auto flatten = [](glm::vec3 v) { return glm::normalize(glm::vec3(v.x, 0, v.z)); };

    // The approach for head-on: towards the prop, on the flattest line.
    glm::vec3 inward;
    float run = 10.0f;
    const std::string how = ob.approach;
    // The gate's trigger would lift the arm before the truck reached it, and
    // the soldiers walking beside it cross some of the lines in.
    for (const char* path :
         {"Level/lv4/GateSouth", "Level/lv4/GateSouthSoldier1", "Level/lv4/GateSouthSoldier2"})
        if (rh::GameObject* o = engine.findPath(path); o && how == "face")
            o->setActive(false);
    if (how == "rail") {
        // Across the deck from its middle line to the rail.
        const rh::GameObject& deck = *prop.parent();
        inward = flatten(deck.rotation() * glm::vec3(glm::sign(prop.local().position.x), 0, 0));
        run = 4.2f;
    } else if (how == "uphill") {
        const float e = 2.5f;
        const glm::vec3 up(
            terrain->heightAt(centre.x + e, centre.z) - terrain->heightAt(centre.x - e, centre.z),
            0,
            terrain->heightAt(centre.x, centre.z + e) - terrain->heightAt(centre.x, centre.z - e));
        inward = flatten(up);
        run = 12.0f;
        const glm::vec3 foot = centre - inward * run;
        ASSERT_GT(centre.y - terrain->heightAt(foot.x, foot.z), 3.0f)
            << "the ground does not rise toward " << ob.path;
    } else {
        std::vector<glm::vec3> dirs;
        if (how == "face")
            dirs = {-flatten(localZ), flatten(localZ)};
        else
            for (int k = 0; k < 8; ++k)
                dirs.push_back({std::sin(k * kPi / 4), 0, std::cos(k * kPi / 4)});
        // Level along all three lines in (a face: along the head-on one).
        auto worst = [&](glm::vec3 d) {
            float u = 0;
            for (float deg : {0.0f, how == "face" ? 0.0f : 30.0f, how == "face" ? 0.0f : 60.0f})
                u = std::max(u, unevenness(centre,
                                           glm::angleAxis(deg * kPi / 180, glm::vec3(0, 1, 0)) * d,
                                           30, how == "face" ? 6 : -ob.reach));
            return u;
        };
        inward = dirs.front();
        for (const glm::vec3& d : dirs)
            if (worst(d) < worst(inward))
                inward = d;
        ASSERT_LT(worst(inward), 2.5f) << "no level approach to " << ob.path;
        run = 10.0f + (how == "face" ? 0.0f : 2.0f);
    }

    float highest = 0;
    for (double fps : {20.0, 30.0, 60.0, 144.0})
        for (float kmh : {15.0f, 40.0f, 80.0f})
            for (float angle : {0.0f, 30.0f, 60.0f}) {
                // Turned toward the prop by `angle`, on a line through its
                // middle (the rail: through a point on it).
                const float a = angle * kPi / 180.0f;
                const glm::vec3 dir = glm::angleAxis(a, glm::vec3(0, 1, 0)) * inward;
                const float along = how == "rail" ? run / std::cos(a) : run;
                const Outcome o = drive(centre, dir, along, kmh, fps);
                SCOPED_TRACE(std::string(ob.kind) + " at " + std::to_string(int(kmh)) + " km/h, " +
                             std::to_string(int(angle)) + " degrees, " + std::to_string(int(fps)) +
                             " fps");
                // Up a slope a slow or glancing truck stops short of it.
                if (how != "uphill" || (kmh > 60.0f && angle == 0.0f)) {
                    EXPECT_TRUE(o.touched);
                }
                EXPECT_LT(o.worstExcessKmh, 2.0f) << "faster after contact than gravity explains";
                EXPECT_LT(o.highest, 1.5f) << "rose over the ground";
                highest = std::max(highest, o.highest);
            }
    // The margin, for seeing how close a change of the trucks' shapes comes to it.
    std::printf("%s: rose at most %.2f m over the ground\n", ob.kind, highest);
}

INSTANTIATE_TEST_SUITE_P(Props, PropCollision, ::testing::ValuesIn(kObstacles),
                         [](const auto& info) { return std::string(info.param.kind); });

} // namespace
} // namespace leveltest
