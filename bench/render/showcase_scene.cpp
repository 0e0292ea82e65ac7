/*
 * Builds an outdoor scene once, in the constructor, and replays it each frame. Construction
 * uploads the meshes, textures and materials and records each placed mesh as an entry of mesh,
 * matrix and material; drawing walks that list between the terrain and the water, then adds the
 * smoke. The camera is a pure function of time, but drawing moves the smoke on by the time since
 * the previous draw, so times should rise from call to call. The frame description has to be begun
 * on the device before the scene is drawn into it. Random placement starts from constant seeds, so
 * a build repeats its layout from run to run.
 */
#include "bench/render/showcase_scene.h"

#include "game/art/art_models.h"
#include "render/mesh_builders.h"
#include "render/texture_gen.h"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace rh::render {

namespace {

// Advances the caller's state by one linear congruential step, wrapping modulo 2^32, and returns a
// value from 0 to 1 with both ends possible. The lowest eight bits are dropped because in such a
// generator they repeat with short periods.
float rand01(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return float((s >> 8) & 0xffffu) / 65535.0f;
}

// The matrix scales first, then turns about y, then moves, so neither scale nor yaw affects p.
// With scale 2, yaw 0 and p = (5, 0, 0), the model point (1, 0, 0) lands at (7, 0, 0).
glm::mat4 placeAt(glm::vec3 p, float yaw, float scale = 1.0f) {
    return glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), p), yaw, glm::vec3(0, 1, 0)),
                      glm::vec3(scale));
}

} // namespace

ShowcaseScene::ShowcaseScene(RenderDevice& device, const ShowcaseDesc& desc)
    : smoke_(ParticleEmitterDesc{.rate = 18.0f, .velocity = {0.0f, 1.6f, 0.0f}, .seed = 7}) {
    // Heights sit on cell corners, so 128 cells need 129 samples a side. Fewer than 8 cells are
    // raised to 8.
    int n = std::max(desc.terrainCells, 8) + 1;
    TerrainDesc td;
    td.field = makeHillyHeightfield(n, n, desc.cellSize, 9.0f, 60.0f, 4242);
    // A flat yard for the truck and a hollow for the lake.
    Heightfield& f = td.field;
    glm::vec2 lake(f.origin + f.size() * glm::vec2(0.7f, 0.35f));
    for (int j = 0; j < f.rows; ++j)
        for (int i = 0; i < f.columns; ++i) {
            glm::vec2 p = f.origin + glm::vec2(float(i), float(j)) * f.cellSize;
            float& h = f.heights[size_t(j) * size_t(f.columns) + size_t(i)];
            // Weight of the hills by distance from the origin: 0 up to 18, 1 from 40 on. At 29,
            // halfway, it is 0.5 and the ground keeps half its height.
            float yard = glm::smoothstep(18.0f, 40.0f, glm::length(p));
            h = glm::mix(0.0f, h, yard);
            // The hollow is 9 deep up to 10 from the lake's centre and fades to nothing at 45, so
            // at 27.5 the ground drops by 4.5. It is subtracted after the flattening, so it would
            // also cut into the yard if the two met.
            float hollow = 1.0f - glm::smoothstep(10.0f, 45.0f, glm::length(p - lake));
            h -= hollow * 9.0f;
        }
    // The heights must be final here. The field itself stays in use: the scatter below samples it
    // to stand things on the ground.
    terrain_ = device.createTerrain(td);
    // The y of a ground-plane vec2 is world z. The water is 110 across, wider than the 90 of the
    // hollow.
    water_.center = {lake.x, -3.0f, lake.y};
    water_.size = {110.0f, 110.0f};

    plain_ = device.createMaterial({});
    for (int k = 0; k < kTruckPaintCount; ++k)
        paints_.push_back(device.uploadTexture(makeTruckPaint(k)));
    paint_ = device.createMaterial({.mainTexture = paints_[0]});
    MaterialDesc glass;
    glass.receiveShadows = false;
    glass_ = device.createMaterial(glass);
    MaterialDesc glow;
    // One description serves two materials, so the order counts: the brake light is created at 1.5
    // before the value drops to 1.0 for the marker.
    glow.castShadows = false;
    glow.emissive = 1.5f;
    brake_ = device.createMaterial(glow);
    glow.emissive = 1.0f;
    marker_ = device.createMaterial(glow);
    // Starts at 1 because plain_ is put in front afterwards: 24 asked for gives 23 copies plus
    // plain_. With 1 or less the list is just plain_, so it is never empty and the modulo in the
    // scatter is valid.
    for (int k = 1; k < std::max(desc.sceneryMaterials, 1); ++k) {
        // Near-identical copies: the same look, but each breaks instancing into its own draw.
        MaterialDesc m;
        m.color = glm::vec4(glm::vec3(1.0f - 0.002f * float(k)), 1.0f);
        scenery_.push_back(device.createMaterial(m));
    }
    scenery_.insert(scenery_.begin(), plain_);

    TruckModel truck = makeTruck(desc.truckVariant);
    truckPos_ = {0.0f, 0.0f, 0.0f};
    truckYaw_ = 0.6f;
    glm::mat4 truckXf = placeAt(truckPos_, truckYaw_);
    placed_.push_back({device.uploadMesh(truck.body), truckXf, paint_});
    placed_.push_back({device.uploadMesh(truck.chassis), truckXf, plain_});
    placed_.push_back({device.uploadMesh(truck.glass), truckXf, glass_});
    placed_.push_back({device.uploadMesh(truck.brakeLight), truckXf, brake_});
    wheel_ = device.uploadMesh(truck.wheel);
    for (glm::vec3 w : truck.wheelPositions) {
        glm::mat4 m = truckXf * glm::translate(glm::mat4(1.0f), w);
        // One wheel mesh serves both sides; at negative x it gets half a turn, so the face that
        // pointed to +x points to -x.
        if (w.x < 0.0f)
            m = glm::rotate(m, glm::pi<float>(), glm::vec3(0, 1, 0));
        placed_.push_back({wheel_, m, plain_});
    }
    // The outlet in world space, with w = 1 so that the truck's translation applies. It is worked
    // out once because the truck never moves.
    exhaust_ = glm::vec3(truckXf * glm::vec4(truck.exhaustOutlet, 1.0f));

    MeshId marker = device.uploadMesh(makeParkingMarker({5.0f, 9.0f}));
    placed_.push_back({marker, placeAt({9.0f, 0.0f, -6.0f}, truckYaw_), marker_});
    GateModel gate = makeGateBarrier(8.0f);
    glm::mat4 gateXf = placeAt({-4.0f, 0.0f, 14.0f}, 0.2f);
    placed_.push_back({device.uploadMesh(gate.frame), gateXf, plain_});
    // The arm turns about its pivot by 0.35 rad, about 20 degrees, in the gate's own space before
    // the gate's matrix places it.
    placed_.push_back({device.uploadMesh(gate.arm),
                       gateXf * glm::rotate(glm::translate(glm::mat4(1.0f), gate.armPivot), 0.35f,
                                            glm::vec3(0, 0, 1)),
                       plain_});
    SoldierModel soldier = makeSoldier();
    // The guard stands in front of the booth, facing the road.
    glm::mat4 soldierXf = gateXf * placeAt({-6.2f, 0.0f, 1.8f}, 0.4f);
    placed_.push_back({device.uploadMesh(soldier.body), soldierXf, plain_});
    MeshId leg = device.uploadMesh(soldier.leftLeg), arm = device.uploadMesh(soldier.leftArm);
    // The left leg and arm meshes are used for the right side too. Limbs swing 0.3 rad, each arm
    // opposite to the leg on its side, which makes a stride.
    placed_.push_back({leg,
                       soldierXf * glm::rotate(glm::translate(glm::mat4(1.0f), soldier.leftHip),
                                               0.3f, glm::vec3(1, 0, 0)),
                       plain_});
    placed_.push_back({leg,
                       soldierXf * glm::rotate(glm::translate(glm::mat4(1.0f), soldier.rightHip),
                                               -0.3f, glm::vec3(1, 0, 0)),
                       plain_});
    placed_.push_back(
        {arm,
         soldierXf * glm::rotate(glm::translate(glm::mat4(1.0f), soldier.leftShoulder), -0.3f,
                                 glm::vec3(1, 0, 0)),
         plain_});
    placed_.push_back(
        {arm,
         soldierXf * glm::rotate(glm::translate(glm::mat4(1.0f), soldier.rightShoulder), 0.3f,
                                 glm::vec3(1, 0, 0)),
         plain_});
    MeshId crate = device.uploadMesh(makeCrate(1.0f));
    MeshId barrel = device.uploadMesh(makeBarrel({40, 80, 160, 255}));
    // Crates form a two by two grid: k = 3 gives x = 7.1, z = 9.1 and a yaw of 0.3. The barrels
    // stand in a row, 0.7 apart.
    for (int k = 0; k < 4; ++k) {
        placed_.push_back({crate,
                           placeAt({6.0f + float(k % 2) * 1.1f, 0.0f, 8.0f + float(k / 2) * 1.1f},
                                   0.1f * float(k)),
                           plain_});
        placed_.push_back({barrel, placeAt({-6.0f - float(k) * 0.7f, 0.0f, -5.0f}, 0.0f), plain_});
    }

    // Forest and boulders scattered outside the yard, one mesh each with a far stand-in.
    MeshId trees[2], treesLow[2];
    for (int k = 0; k < 2; ++k) {
        TreeKind kind = k == 0 ? TreeKind::Pine : TreeKind::Broadleaf;
        // Both versions of a tree take the same kind, height and seed, so the far one stands in
        // for the same tree.
        trees[k] = device.uploadMesh(makeTree(kind, 9.0f, uint32_t(k + 3)));
        treesLow[k] = device.uploadMesh(makeTree(kind, 9.0f, uint32_t(k + 3), true));
        device.setMeshLod(trees[k], treesLow[k], 70.0f);
    }
    MeshId rock = device.uploadMesh(makeRock(2.5f, 9));
    uint32_t s = 99;
    // Keeps placements 6 in from the terrain's edge, taking the field as centred on the origin.
    glm::vec2 half = f.size() * 0.5f - glm::vec2(6.0f);
    // Draws random points and rejects those too near the yard or the lake. The limit of 20 tries
    // per item ends the loop when there is little or no room, so fewer than count may be placed.
    // Trees and rocks share the state s, so changing the number of trees also moves the rocks.
    auto scatter = [&](int count, auto&& add) {
        int made = 0, tries = 0;
        while (made < count && tries < count * 20) {
            ++tries;
            glm::vec2 p((rand01(s) * 2.0f - 1.0f) * half.x, (rand01(s) * 2.0f - 1.0f) * half.y);
            if (glm::length(p) < 30.0f || glm::length(p - lake) < 48.0f)
                continue;
            add(glm::vec3(p.x, f.sample(p.x, p.y), p.y));
            ++made;
        }
    };
    scatter(desc.trees, [&](glm::vec3 p) {
        // About 60 percent are pines. Each tree is sunk 0.3 so its foot is not left hanging on a
        // slope, and scaled between 0.7 and 1.3.
        int k = rand01(s) < 0.6f ? 0 : 1;
        glm::mat4 m =
            placeAt(p - glm::vec3(0, 0.3f, 0), rand01(s) * 6.28f, 0.7f + 0.6f * rand01(s));
        // The list's length grows by one per item, so neighbours in the list take the scenery
        // materials in turn.
        placed_.push_back({trees[k], m, scenery_[placed_.size() % scenery_.size()]});
    });
    scatter(desc.rocks, [&](glm::vec3 p) {
        glm::mat4 m =
            placeAt(p - glm::vec3(0, 0.4f, 0), rand01(s) * 6.28f, 0.5f + 1.2f * rand01(s));
        placed_.push_back({rock, m, scenery_[placed_.size() % scenery_.size()]});
    });
}

FrameDesc ShowcaseScene::frame(float time) const {
    FrameDesc fd;
    // The orbit has radius 16 at height 6 and turns 0.15 rad per second, a full circle in about 42
    // s.
    float a = 0.9f + time * 0.15f;
    glm::vec3 eye = truckPos_ + glm::vec3(std::sin(a) * 16.0f, 6.0f, std::cos(a) * 16.0f);
    glm::vec3 target = truckPos_ + glm::vec3(0, 1.5f, 0);
    // lookAt maps world to camera; its inverse holds the camera's own orientation, which is what
    // the rotation needs.
    glm::mat4 look = glm::inverse(glm::lookAt(eye, target, glm::vec3(0, 1, 0)));
    fd.camera.position = eye;
    fd.camera.rotation = glm::quat_cast(glm::mat3(look));
    fd.time = time;
    return fd;
}

void ShowcaseScene::draw(RenderDevice& device, float time) {
    device.drawTerrain(terrain_);
    for (const Placed& p : placed_)
        device.drawMesh(p.mesh, p.model, p.material);
    device.drawWater(water_);
    // A time that goes backwards gives 0, and a jump is cut to 0.1 s: going from 0 to 5 moves the
    // smoke on by only 0.1.
    float dt = glm::clamp(time - lastTime_, 0.0f, 0.1f);
    lastTime_ = time;
    smoke_.update(dt, exhaust_);
    billboards_.clear();
    smoke_.billboards(billboards_);
    device.drawParticles(billboards_);
}

} // namespace rh::render
