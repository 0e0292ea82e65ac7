// The chase camera in the shipped "GamePlay" scene, through the real physics
// and world: a tree, a tower or a cliff face between it and the truck pulls it
// in before the obstacle so the truck stays in view, it never sinks into the
// ground, and after a recovery it is straight back behind the truck.
#include "level_fixture.h"

#include "bridge/physics/physics_bridge.h"
#include "engine/vehicle_input.h"
#include "truck/chase_camera.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace leveltest {
namespace {

constexpr float kPi = 3.14159265f;

class ChaseView : public DrivenLevelFixture {
  protected:
    void SetUp() override {
        startDrivenLevel(1);
        rh::GameObject* cam = gp().driveCamera.get();
        chase = cam ? cam->getComponent<rh::ChaseCamera>() : nullptr;
        ASSERT_TRUE(bridge && terrain && chase);
        // The level's opening shot, then the chase camera.
        for (int i = 0; i < 600 && !cam->activeInHierarchy(); ++i)
            frames(1);
        ASSERT_TRUE(cam->activeInHierarchy()) << "the level drives with its chase camera";
        // Without its load, which would fail the level as the truck is moved about.
        gp().Wood->setActive(false);
    }
    void TearDown() override { rh::setDriveCommand(rh::DriveSource::Program, {}); }

    rh::GameObject& camera() { return chase->gameObject(); }
    glm::vec3 look() { return truck->position() + glm::vec3(0, chase->lookHeight, 0); }

    bool partOfTruck(rh::physics::BodyHandle b) {
        for (const rh::GameObject* o = bridge->objectOf(b); o; o = o->parent())
            if (o == truck)
                return true;
        return false;
    }

    // Nothing but the truck itself between the camera and the point it looks at.
    bool truckInView() {
        glm::vec3 from = camera().position();
        const glm::vec3 to = look();
        for (int tries = 0; tries < 8; ++tries) {
            const auto hit = bridge->world().rayCast(from, to);
            if (!hit)
                return true;
            if (!partOfTruck(hit->body)) {
                const rh::GameObject* o = bridge->objectOf(hit->body);
                ADD_FAILURE() << "the view is blocked by " << (o ? o->name() : "?") << " at "
                              << hit->point.x << " " << hit->point.y << " " << hit->point.z
                              << " looking from " << from.x << " " << from.y << " " << from.z
                              << " at " << to.x << " " << to.y << " " << to.z;
                return false;
            }
            from = hit->point + glm::normalize(to - from) * 0.05f;
        }
        return true;
    }

    // Stands the truck at `p` facing along `dir`, braked.
    void park(glm::vec3 p, glm::vec3 dir) {
        p.y = terrain->heightAt(p.x, p.z) + 0.05f;
        truck->setPosition(p);
        truck->setRotation(glm::angleAxis(std::atan2(dir.x, dir.z), glm::vec3(0, 1, 0)));
        rh::setDriveCommand(rh::DriveSource::Program, {.brake = 1.0f});
    }

    // Nothing but the ground within 4 m of p (a truck put there stands free).
    bool free(glm::vec3 p) {
        for (float dx = -4.0f; dx <= 4.0f; dx += 1.0f)
            for (float dz = -4.0f; dz <= 4.0f; dz += 1.0f) {
                const glm::vec3 q(p.x + dx, terrain->heightAt(p.x + dx, p.z + dz), p.z + dz);
                const auto hit =
                    bridge->world().rayCast(q + glm::vec3(0, 15, 0), q - glm::vec3(0, 1, 0));
                if (hit && hit->point.y > q.y + 0.1f)
                    return false;
            }
        return true;
    }

    // The most level of eight ways out from `centre`, over `reach` metres,
    // with room for the truck at `reach` - 4.
    glm::vec3 levelWayOut(glm::vec3 centre, float from, float reach) {
        glm::vec3 best(0, 0, 1);
        float bestSpread = 1e9f;
        for (int k = 0; k < 8; ++k) {
            const glm::vec3 d(std::sin(k * kPi / 4), 0, std::cos(k * kPi / 4));
            if (!free(centre + d * (reach - 4.0f)))
                continue;
            float lo = 1e9f, hi = -1e9f;
            for (float s = from; s <= reach; s += 1.0f) {
                const glm::vec3 p = centre + d * s;
                lo = std::min(lo, terrain->heightAt(p.x, p.z));
                hi = std::max(hi, terrain->heightAt(p.x, p.z));
            }
            if (hi - lo < bestSpread) {
                bestSpread = hi - lo;
                best = d;
            }
        }
        return best;
    }

    rh::ChaseCamera* chase = nullptr;
};

TEST_F(ChaseView, PullsInBeforeWhatStandsBetweenItAndTheTruck) {
    struct Case {
        const char* path;
        float gap; // from the obstacle's middle to the truck's
    };
    // Each taller than the line from the camera to the truck passes over it.
    for (const Case& c : {Case{"World/Trees/t16", 5.0f}, Case{"World/Checkpoint/Tower2", 5.5f},
                          Case{"World/Cliffs/c7", 9.5f}}) {
        SCOPED_TRACE(c.path);
        const glm::vec3 centre = at(c.path).position();
        // Facing away from the obstacle, which stands where the camera would.
        const glm::vec3 dir = levelWayOut(centre, c.gap - 4.0f, c.gap + 4.0f);
        park(centre + dir * c.gap, dir);
        chase->snap();
        frames(2);
        const float obstacle = glm::length(glm::vec2(centre.x, centre.z) -
                                           glm::vec2(truck->position().x, truck->position().z));
        for (int i = 0; i < 120; ++i) {
            frames(1);
            const glm::vec3 cam = camera().position();
            ASSERT_GT(cam.y, terrain->heightAt(cam.x, cam.z) + 0.5f) << "inside the ground";
            ASSERT_TRUE(truckInView()) << "frame " << i;
            ASSERT_LT(glm::length(glm::vec2(cam.x, cam.z) -
                                  glm::vec2(truck->position().x, truck->position().z)),
                      obstacle)
                << "the camera is not in front of the obstacle";
        }
    }
}

TEST_F(ChaseView, IsBackBehindTheTruckTheFrameAfterARecovery) {
    // Where the truck last stood on its wheels: the level's start.
    const glm::vec3 start = truck->position();
    // On its roof by a tree, far from there.
    const glm::vec3 tree = at("World/Trees/t16").position();
    const glm::vec3 dir = levelWayOut(tree, 1.0f, 9.0f);
    park(tree + dir * 5.0f, dir);
    truck->setPosition(truck->position() + glm::vec3(0, 2.5f, 0));
    truck->setRotation(truck->rotation() * glm::angleAxis(kPi, glm::vec3(0, 0, 1)));
    rh::setDriveCommand(rh::DriveSource::Program, {});
    frames(150);
    ASSERT_TRUE(gp().canRecover());
    ASSERT_GT(glm::distance(camera().position(), start), 40.0f);

    gp().Recover();
    frames(1);
    ASSERT_LT(glm::distance(truck->position(), start), 3.0f) << "back where it stood";
    const glm::vec3 toCam = camera().position() - truck->position();
    const glm::vec3 forward = truck->rotation() * glm::vec3(0, 0, 1);
    EXPECT_NEAR(-glm::dot(toCam, forward), chase->distance, 1.0f) << "its full distance behind";
    EXPECT_GT(toCam.y, chase->height - 1.0f);
    EXPECT_TRUE(truckInView());
}

} // namespace
} // namespace leveltest
