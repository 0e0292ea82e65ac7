// The game's stock models, built in code from the mesh builders: low-poly,
// flat-shaded, coloured through vertex colours, so most of them draw with
// one plain material. Parts that need a material of their own (the truck's
// paint, glass and brake lights; moving parts) come as separate meshes.
//
// Conventions: metres, Y up, models stand on y = 0 and face +Z.
#pragma once

#include "render/render_types.h"

#include <cstdint>
#include <vector>

namespace rh::render {

struct TruckModel {
    MeshData body;       // painted panels: cab and load bed (UVs for the paint texture)
    MeshData chassis;    // frame, bumpers, fenders, exhaust, headlights
    MeshData glass;      // windows
    MeshData brakeLight; // rear lamps, for an emissive material
    MeshData wheel;      // one wheel centred on its hub, axle along X
    // Hub centres. The wheel's hub cap faces +X: turn the wheels with x < 0 half
    // a turn about Y (not a mirror, which would turn the faces inside out).
    std::vector<glm::vec3> wheelPositions;
    float wheelRadius = 0.5f;
    glm::vec3 exhaustOutlet{0.0f};        // where the smoke leaves the pipe
    glm::vec3 bedMin{0.0f}, bedMax{0.0f}; // the load bed's inside, where cargo sits
};
// Truck 1 (light flatbed), 2 (four-wheel drive on big wheels) or 3 (heavy six-wheeler);
// other values give 1.
TruckModel makeTruck(int variant);

enum class TreeKind { Pine, Broadleaf };
// A tree of about `height` metres; `lowDetail` gives a few-triangle stand-in for far away.
MeshData makeTree(TreeKind kind, float height, uint32_t seed, bool lowDetail = false);
// A lumpy boulder about `size` metres across.
MeshData makeRock(float size, uint32_t seed);

struct SoldierModel {
    MeshData body; // torso, head and helmet
    // Limbs hang from their pivot at the origin; swing them about X to walk.
    MeshData leftLeg, rightLeg, leftArm, rightArm;
    glm::vec3 leftHip{0.0f}, rightHip{0.0f}, leftShoulder{0.0f}, rightShoulder{0.0f};
};
SoldierModel makeSoldier();

struct GateModel {
    MeshData frame; // posts, guard booth, counterweight
    // The barrier arm from its hinge at the origin along +X; raise it by rotating about Z.
    MeshData arm;
    glm::vec3 armPivot{0.0f};
    float armLength = 0.0f;
};
// A barrier across a road `roadWidth` metres wide, centred on x = 0.
GateModel makeGateBarrier(float roadWidth);

// Ground frame with a chevron marking the parking target, `size` metres (X by Z).
MeshData makeParkingMarker(glm::vec2 size);

// Cargo pieces.
MeshData makeCrate(float size);
MeshData makeBarrel(Rgba8 color);
MeshData makeLog(float length, float radius);
MeshData makeBale();

} // namespace rh::render
