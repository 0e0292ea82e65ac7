#include "game/art/art_catalogue.h"

#include "game/art/art_models.h"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <string>

namespace rh::render {

namespace {

// In the renderer's space: front toward -Z (the object's +Z once drawn), Y
// up, metres. The stock models face +Z, so they turn half a turn about Y on
// the way in (a turn, not a mirror).

const Rgba8 kWhite{255, 255, 255, 255};

glm::mat4 at(glm::vec3 p) {
    return glm::translate(glm::mat4(1.0f), p);
}
const glm::mat4 kTurn = glm::rotate(glm::mat4(1.0f), glm::pi<float>(), glm::vec3(0, 1, 0));

void add(MeshBuilder& b, const MeshData& m, const glm::mat4& t = glm::mat4(1.0f)) {
    b.transform(t);
    b.append(m);
    b.transform(glm::mat4(1.0f));
}

// A track's bed: a box a few centimetres thick whose every face is lit as
// its top. Its sides stand a few centimetres high, often thinner than a
// pixel: lit as walls, the side away from the sun showed as a dotted dark
// line along the road's edge.
MeshData bedSlab(unsigned faces) {
    MeshBuilder s;
    s.box(glm::vec3(-0.5f), glm::vec3(0.5f), faces);
    MeshData m = s.take();
    for (Vertex& v : m.vertices)
        v.normal = {0.0f, 1.0f, 0.0f};
    return m;
}

void buildTruck(MeshBuilder& b, int variant, bool body, bool chassis) {
    TruckModel t = makeTruck(variant);
    if (body)
        add(b, t.body, kTurn);
    if (!chassis)
        return;
    add(b, t.chassis, kTurn);
    add(b, t.glass, kTurn);
    add(b, t.brakeLight, kTurn);
    for (glm::vec3 w : t.wheelPositions) {
        glm::mat4 m = kTurn * at(w);
        if (w.x < 0.0f)
            m = m * kTurn;
        add(b, t.wheel, m);
    }
}

void buildSoldier(MeshBuilder& b) {
    SoldierModel s = makeSoldier();
    add(b, s.body, kTurn);
    add(b, s.leftLeg, kTurn * at(s.leftHip));
    add(b, s.rightLeg, kTurn * at(s.rightHip));
    add(b, s.leftArm, kTurn * at(s.leftShoulder));
    add(b, s.rightArm, kTurn * at(s.rightShoulder));
}

// Scales a model standing on y = 0 to fill the unit box centred on the origin.
void addUnit(MeshBuilder& b, const MeshData& m) {
    Bounds box = computeBounds(m);
    glm::vec3 size = glm::max(box.max - box.min, glm::vec3(1e-3f));
    add(b, m, glm::scale(glm::mat4(1.0f), 1.0f / size) * at(-box.center()));
}

void buildHut(MeshBuilder& b) {
    b.color({196, 184, 160, 255}).box({-2.0f, 0.0f, -1.5f}, {2.0f, 2.4f, 1.5f});
    b.color({150, 64, 48, 255});
    glm::vec3 l0(-2.2f, 2.4f, -1.7f), r0(2.2f, 2.4f, -1.7f), l1(-2.2f, 2.4f, 1.7f),
        r1(2.2f, 2.4f, 1.7f), ta(-2.2f, 3.5f, 0.0f), tb(2.2f, 3.5f, 0.0f);
    b.quad(l0, ta, tb, r0);
    b.quad(r1, tb, ta, l1);
    b.triangle(l1, ta, l0);
    b.triangle(r0, tb, r1);
    b.color({90, 62, 40, 255}).box({-0.45f, 0.0f, -1.53f}, {0.45f, 1.9f, -1.49f});
}

void buildFence(MeshBuilder& b) {
    const Rgba8 wood{150, 112, 72, 255};
    b.color(wood).box({-0.06f, 0.0f, -0.06f}, {0.06f, 1.1f, 0.06f});
    for (float y : {0.45f, 0.9f})
        b.color(wood).box({0.0f, y - 0.06f, -0.03f}, {1.0f, y + 0.06f, 0.03f});
}

// The scenes' two trees, near or as their far stand-ins.
MeshData pineTree(bool farStandIn) {
    return makeTree(TreeKind::Pine, 8.0f, 3, farStandIn);
}
MeshData roundTree(bool farStandIn) {
    return makeTree(TreeKind::Broadleaf, 7.0f, 4, farStandIn);
}

} // namespace

std::vector<NamedMesh> artMeshes() {
    std::vector<NamedMesh> l = {
        {"wheel", [](MeshBuilder& b) { add(b, makeTruck(1).wheel); }},
        {"tree", [](MeshBuilder& b) { add(b, pineTree(false)); },
         [](MeshBuilder& b) { add(b, pineTree(true)); }},
        {"pine", [](MeshBuilder& b) { add(b, pineTree(false)); },
         [](MeshBuilder& b) { add(b, pineTree(true)); }},
        {"tree_round", [](MeshBuilder& b) { add(b, roundTree(false)); },
         [](MeshBuilder& b) { add(b, roundTree(true)); }},
        // A track's bed, one strip of its dirt: a box a few centimetres thick
        // lying on the ground. Far off it keeps its top and its ends (the
        // ends of a road running away catch the eye), its long sides being
        // slivers under a pixel there and its bottom never seen.
        {"bed", [](MeshBuilder& b) { add(b, bedSlab(MeshBuilder::kAllFaces)); },
         [](MeshBuilder& b) {
             add(b, bedSlab(MeshBuilder::kTopY | MeshBuilder::kFrontZ | MeshBuilder::kBackZ));
         }},
        {"rock", [](MeshBuilder& b) { add(b, makeRock(1.0f, 5)); }},
        {"soldier", buildSoldier},
        {"gate",
         [](MeshBuilder& b) {
             GateModel g = makeGateBarrier(8.0f);
             add(b, g.frame);
             add(b, g.arm, at(g.armPivot));
         }},
        {"barrier", [](MeshBuilder& b) { add(b, makeGateBarrier(8.0f).arm); }},
        {"barrier_post", [](MeshBuilder& b) { add(b, makeGateBarrier(8.0f).frame); }},
        {"marker",
         [](MeshBuilder& b) {
             add(b, makeParkingMarker({4.0f, 8.0f}), kTurn);
         },
         {},
         true},
        {"crate", [](MeshBuilder& b) { addUnit(b, makeCrate(1.0f)); }},
        {"barrel", [](MeshBuilder& b) { addUnit(b, makeBarrel(kWhite)); }},
        {"drum", [](MeshBuilder& b) { addUnit(b, makeBarrel(kWhite)); }},
        {"log", [](MeshBuilder& b) { addUnit(b, makeLog(1.0f, 0.5f)); }},
        {"bale", [](MeshBuilder& b) { addUnit(b, makeBale()); }},
        {"hut", buildHut},
        {"fence", buildFence},
    };
    for (int v = 0; v <= 3; ++v) {
        std::string n = v ? std::to_string(v) : "";
        int variant = v ? v : 1;
        l.push_back(
            {"truck" + n, [variant](MeshBuilder& b) { buildTruck(b, variant, true, true); }});
        l.push_back(
            {"truck_body" + n, [variant](MeshBuilder& b) { buildTruck(b, variant, true, false); }});
        l.push_back({"truck_chassis" + n,
                     [variant](MeshBuilder& b) { buildTruck(b, variant, false, true); }});
    }
    return l;
}

} // namespace rh::render
