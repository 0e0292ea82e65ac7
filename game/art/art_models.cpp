/*
 * Builds low-poly models out of boxes, cylinders, cones, spheres and hand-wound quads, in metres
 * with Y up and, where a model has a front, +Z as its front. Each maker sets a colour and
 * sometimes a transform on a MeshBuilder, adds shapes and takes the finished mesh. Models with
 * movable parts come back as several meshes plus the points where the caller must place them.
 * Trees and rocks get their variety from one seeded number stream passed by reference, so adding,
 * dropping or reordering a draw changes everything drawn after it.
 */
#include "game/art/art_models.h"

#include "render/mesh_builders.h"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace rh::render {

namespace {

const Rgba8 kDarkGrey{48, 48, 50, 255};
const Rgba8 kSteel{120, 122, 126, 255};
const Rgba8 kTyre{28, 28, 30, 255};
const Rgba8 kHub{170, 170, 165, 255};
const Rgba8 kGlass{40, 58, 72, 255};
const Rgba8 kLamp{255, 246, 200, 255};
const Rgba8 kBrake{230, 20, 16, 255};

// Steps the caller's state with a wrapping 32-bit multiply and add, then scales 16 of its middle
// bits to 0..1, both ends included. The same starting state gives the same sequence.
float rand01(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return float((s >> 8) & 0xffffu) / 65535.0f;
}

// One draw scales red, green and blue alike, so the hue stays and only the brightness moves; alpha
// is kept. An amount of 0.1 gives a factor between 0.9 and 1.1.
Rgba8 vary(Rgba8 c, uint32_t& s, float amount) {
    float f = 1.0f + (rand01(s) - 0.5f) * 2.0f * amount;
    glm::vec4 v = toVec4(c);
    return toRgba8(glm::vec4(glm::vec3(v) * f, v.a));
}

// Filled by position in truckShape, so the order of the fields matters: a field put in the middle
// would shift the numbers after it. The last three may be left out, as variant 1 does.
struct TruckShape {
    float length, halfWidth, wheelRadius, cabLength, cabHeight, bedWall;
    std::vector<float> axles; // z of each axle
    float lift = 0.0f;        // of the frame and everything on it, above the wheels' usual height
    float frameDepth = 0.27f;
    float wheelInset = 0.25f; // of a wheel's middle inside the body's side
};

TruckShape truckShape(int variant) {
    switch (variant) {
    case 2: // lifted on big wheels, high bed walls
        return {7.4f, 1.24f, 0.64f, 2.1f, 3.1f, 0.9f, {2.4f, -2.1f}, 0.47f, 0.3f, 0.2f};
    case 3: // long, on a deep frame over a tandem
        return {8.8f, 1.27f, 0.56f, 2.2f, 3.1f, 0.7f, {3.1f, -2.0f, -3.3f}, 0.55f, 0.45f, 0.2f};
    default:
        return {6.4f, 1.1f, 0.5f, 1.9f, 2.6f, 0.22f, {2.04f, -2.0f}};
    }
}

} // namespace

// The cab faces +Z and the wheels touch y = 0. Body, chassis, glass and brake lights share one
// space and line up without offsets; the single wheel mesh is centred on its own origin and is
// placed once per entry of wheelPositions.
TruckModel makeTruck(int variant) {
    if (variant < 1 || variant > 3)
        variant = 1;
    // The variant is already within 1 to 3 here, which keeps the later tests on it in step with
    // the shape. An unchecked 0 would get the default shape but the wide 0.4 tyres.
    TruckShape s = truckShape(variant);
    TruckModel t;
    float wr = s.wheelRadius;
    // Everything carried on the frame stands on `base`; the wheels and axles stay at wr.
    float base = wr + s.lift;
    float front = s.length * 0.5f, rear = -s.length * 0.5f;
    // Variant 1 has its frame from 0.45 to 0.72. Variant 2, with base 0.64 + 0.47 = 1.11, has it
    // from 1.03 to 1.33.
    float frameHi = base + 0.22f, frameLo = frameHi - s.frameDepth;
    float hw = s.halfWidth;
    float cabRear = front - s.cabLength;
    float cabHeight = s.cabHeight + s.lift;
    float hood = frameHi + 0.85f;

    MeshBuilder chassis;
    chassis.color(kDarkGrey).box({-0.55f, frameLo, rear + 0.2f}, {0.55f, frameHi, front - 0.1f});
    chassis.color(kSteel).box({-hw - 0.05f, base - 0.2f, front - 0.05f},
                              {hw + 0.05f, base + 0.15f, front + 0.22f});
    chassis.color(kDarkGrey).box({-hw, base - 0.15f, rear - 0.15f},
                                 {hw, base + 0.1f, rear + 0.05f});
    // Mudguards over the wheels (on a lifted frame, under the body).
    float guardTop = s.lift > 0.0f ? std::min(2.0f * wr + 0.1f, frameHi) : 2.0f * wr + 0.1f;
    // The guard's top comes out at 1.1 for variant 1, at 1.33 for variant 2, where the frame's top
    // caps 1.38, and at 1.22 for variant 3.
    for (float z : s.axles) {
        for (float side : {-1.0f, 1.0f}) {
            // From 0.08 outside the body's side to 0.42 inside it, which spans the tyre's width:
            // on variant 1 the tyre lies 0.08 to 0.42 inside. Changing wheelInset or the tyre
            // width calls for a look at these numbers.
            float x0 = side < 0 ? -hw - 0.08f : hw - 0.42f,
                  x1 = side < 0 ? -hw + 0.42f : hw + 0.08f;
            chassis.color(kTyre).box({x0, guardTop - 0.08f, z - wr - 0.15f},
                                     {x1, guardTop, z + wr + 0.15f});
        }
        // The axle beam sits at wheel height, not at `base`, so a lifted frame leaves it down with
        // the wheels. Its ends stop inside the tyres.
        chassis.color(kDarkGrey).box({-hw + 0.3f, wr - 0.08f, z - 0.08f},
                                     {hw - 0.3f, wr + 0.08f, z + 0.08f});
    }
    for (float side : {-1.0f, 1.0f})
        chassis.color(kLamp).box({side * (hw - 0.25f) - 0.18f, hood - 0.35f, front + 0.01f},
                                 {side * (hw - 0.25f) + 0.18f, hood - 0.15f, front + 0.05f});
    // Exhaust stack behind the cab on the right.
    glm::vec3 pipeBase(hw - 0.2f, frameHi, cabRear - 0.2f);
    float pipeTop = cabHeight + 0.45f;
    chassis.color(kSteel).cylinder(pipeBase, 0.08f, pipeTop - frameHi, 8);
    // The outlet lies 5 cm above the pipe's mouth, in the same space as the chassis mesh.
    t.exhaustOutlet = {pipeBase.x, pipeTop + 0.05f, pipeBase.z};
    if (variant == 2)
        chassis.color(kDarkGrey).box({-hw + 0.1f, cabHeight, front - 0.6f},
                                     {hw - 0.1f, cabHeight + 0.08f, front - 0.45f});
    if (variant == 3)
        chassis.color(kSteel).box({-hw + 0.2f, base - 0.3f, front + 0.2f},
                                  {hw - 0.2f, hood - 0.4f, front + 0.35f});

    // No colour is set on this builder, so the body keeps the one a MeshBuilder starts with.
    MeshBuilder body;
    // Cab: lower shell to the hood line, upper shell set back for the windscreen.
    body.box({-hw, frameHi, cabRear}, {hw, hood, front});
    float roofFront = front - 0.55f;
    // The front panel leans back 0.55 from the hood's edge to the roof. The upper shell's box
    // begins only at roofFront, so the triangles below fill the wedge left open on either side.
    body.quad({-hw, hood, front}, {hw, hood, front}, {hw - 0.05f, cabHeight, roofFront},
              {-hw + 0.05f, cabHeight, roofFront});
    body.box({-hw + 0.05f, hood, cabRear}, {hw - 0.05f, cabHeight, roofFront});
    for (float side : {-1.0f, 1.0f}) {
        float x = side * (hw - 0.05f);
        glm::vec3 a{x, hood, front}, b{x, hood, roofFront}, c{x, cabHeight, roofFront};
        // Mirroring x reverses the winding, so one side swaps two corners to keep both triangles
        // facing outward. The side windows below do the same.
        if (side > 0)
            body.triangle(a, b, c);
        else
            body.triangle(b, a, c);
    }
    // Load bed: floor, side walls, headboard and tailgate.
    float bedFront = cabRear - 0.12f, bedRear = rear, floorY = frameHi + 0.12f;
    float wallTop = floorY + s.bedWall;
    body.box({-hw, frameHi, bedRear}, {hw, floorY, bedFront});
    body.box({-hw, floorY, bedRear}, {-hw + 0.08f, wallTop, bedFront});
    body.box({hw - 0.08f, floorY, bedRear}, {hw, wallTop, bedFront});
    body.box({-hw, floorY, bedFront - 0.08f}, {hw, wallTop + 0.35f, bedFront});
    body.box({-hw + 0.08f, floorY, bedRear}, {hw - 0.08f, wallTop, bedRear + 0.08f});
    // The free space between the walls, from the floor's top to the walls' top. For variant 1 it
    // runs from (-1.02, 0.84, -3.12) to (1.02, 1.06, 1.10). It must follow any change to the wall
    // thickness of 0.08.
    t.bedMin = {-hw + 0.08f, floorY, bedRear + 0.08f};
    t.bedMax = {hw - 0.08f, wallTop, bedFront - 0.08f};

    MeshBuilder glass;
    glass.color(kGlass);
    {
        float inset = 0.12f;
        glm::vec3 a{-hw + inset, hood + 0.08f, front - 0.06f},
            b{hw - inset, hood + 0.08f, front - 0.06f};
        glm::vec3 c{hw - inset - 0.03f, cabHeight - 0.1f, roofFront + 0.05f},
            d{-hw + inset + 0.03f, cabHeight - 0.1f, roofFront + 0.05f};
        // Lifted off the slope along its normal so it never fights the panel.
        glm::vec3 n = glm::normalize(glm::cross(b - a, c - a)) * 0.02f;
        glass.quad(a + n, b + n, c + n, d + n);
        for (float side : {-1.0f, 1.0f}) {
            // 1.5 cm outside the upper shell, whose side is at hw - 0.05, to keep the pane off the
            // wall's plane.
            float x = side * (hw - 0.05f + 0.015f);
            glm::vec3 p0{x, hood + 0.1f, cabRear + 0.15f}, p1{x, hood + 0.1f, roofFront - 0.08f};
            glm::vec3 p2{x, cabHeight - 0.15f, roofFront - 0.08f},
                p3{x, cabHeight - 0.15f, cabRear + 0.15f};
            if (side > 0)
                glass.quad(p1, p0, p3, p2);
            else
                glass.quad(p0, p1, p2, p3);
        }
        // The rear window starts from its +X corner so that it faces backward, -Z.
        glass.quad({hw - inset, hood + 0.15f, cabRear - 0.015f},
                   {-hw + inset, hood + 0.15f, cabRear - 0.015f},
                   {-hw + inset, cabHeight - 0.2f, cabRear - 0.015f},
                   {hw - inset, cabHeight - 0.2f, cabRear - 0.015f});
    }

    MeshBuilder brake;
    brake.color(kBrake);
    // The lamps reach 5 cm behind the rear bumper and are sunk 1 cm into it, so no face is shared
    // with it.
    for (float side : {-1.0f, 1.0f})
        brake.box({side * (hw - 0.2f) - 0.15f, base - 0.1f, rear - 0.2f},
                  {side * (hw - 0.2f) + 0.15f, base + 0.06f, rear - 0.14f});

    MeshBuilder wheel;
    // Turns the cylinder's upright axis onto +X. The shift applied before the turn centres the
    // width on the origin: a 0.34 tyre runs from -0.17 to 0.17.
    glm::mat4 toX = glm::rotate(glm::mat4(1.0f), -glm::half_pi<float>(), glm::vec3(0, 0, 1));
    float tyreWidth = variant == 1 ? 0.34f : 0.4f;
    wheel.transform(toX * glm::translate(glm::mat4(1.0f), {0, -tyreWidth * 0.5f, 0}));
    wheel.color(kTyre).cylinder({0, 0, 0}, wr, tyreWidth, 14, true, true);
    // The hub is 2 cm wider than the tyre and starts 1 cm earlier, so it shows on both faces.
    wheel.transform(toX * glm::translate(glm::mat4(1.0f), {0, -tyreWidth * 0.5f - 0.01f, 0}));
    wheel.color(kHub).cylinder({0, 0, 0}, wr * 0.55f, tyreWidth + 0.02f, 8, true, false);
    // The cone marks only the +X face as the outer one, so wheels at negative x need half a turn
    // about Y when placed.
    wheel.transform(toX * glm::translate(glm::mat4(1.0f), {0, tyreWidth * 0.5f, 0}));
    wheel.color(kDarkGrey).cone({0, 0, 0}, wr * 0.22f, 0.06f, 6, wr * 0.12f);

    // Stored axle by axle from front to rear, negative x first. A height of wr rests the wheel on
    // the ground.
    for (float z : s.axles)
        for (float side : {-1.0f, 1.0f})
            t.wheelPositions.push_back({side * (hw - s.wheelInset), wr, z});
    t.wheelRadius = wr;
    t.body = body.take();
    t.chassis = chassis.take();
    t.glass = glass.take();
    t.brakeLight = brake.take();
    t.wheel = wheel.take();
    return t;
}

MeshData makeTree(TreeKind kind, float height, uint32_t seed, bool lowDetail) {
    MeshBuilder b;
    uint32_t s = seed * 2654435761u + 1u;
    float h = std::max(height, 1.0f);
    Rgba8 bark = vary({96, 70, 48, 255}, s, 0.1f);
    if (kind == TreeKind::Pine) {
        Rgba8 needles = vary({44, 92, 52, 255}, s, 0.15f);
        float trunkH = h * 0.25f;
        if (lowDetail) {
            b.color(bark).box({-h * 0.03f, 0, -h * 0.03f}, {h * 0.03f, trunkH, h * 0.03f});
            b.color(needles).cone({0, trunkH * 0.6f, 0}, h * 0.26f, h - trunkH * 0.6f, 4);
            return b.take();
        }
        b.color(bark).cylinder({0, 0, 0}, h * 0.035f, trunkH + 0.2f, 5, false);
        int tiers = 3;
        // The tiers overlap: at h = 8 the cones start at 2, 3.76 and 5.52 and are 2.88 high, with
        // radii 2.4, 1.84 and 1.28.
        for (int k = 0; k < tiers; ++k) {
            float base = trunkH + float(k) * h * 0.22f;
            float radius = h * (0.3f - 0.07f * float(k));
            b.color(vary(needles, s, 0.08f)).cone({0, base, 0}, radius, h * 0.36f, 7);
        }
    } else {
        Rgba8 leaves = vary({78, 120, 50, 255}, s, 0.15f);
        float trunkH = h * 0.45f;
        if (lowDetail) {
            b.color(bark).box({-h * 0.04f, 0, -h * 0.04f}, {h * 0.04f, trunkH, h * 0.04f});
            b.color(leaves).sphere({0, trunkH + h * 0.25f, 0}, h * 0.3f, 2, 4);
            return b.take();
        }
        b.color(bark).cylinder({0, 0, 0}, h * 0.05f, trunkH + 0.3f, 6, false);
        // The crown's top is at 0.45h + 0.25h + 0.3h = h. The two side clumps peak at 0.95h at
        // most, so they widen the outline without raising it.
        b.color(leaves).sphere({0, trunkH + h * 0.25f, 0}, h * 0.3f, 3, 7);
        for (int k = 0; k < 2; ++k) {
            float a = rand01(s) * glm::two_pi<float>();
            glm::vec3 c(std::cos(a) * h * 0.18f, trunkH + h * (0.15f + 0.15f * rand01(s)),
                        std::sin(a) * h * 0.18f);
            b.color(vary(leaves, s, 0.1f)).sphere(c, h * 0.2f, 3, 6);
        }
    }
    return b.take();
}

// A sphere of 4 rings by 7 segments with each point pushed in or out, flattened to 0.7 and raised
// by a quarter of its size. At size 1 the bottom pole lies at 0.25 - 0.85 * 0.35 = -0.0475, a
// little below the ground.
MeshData makeRock(float size, uint32_t seed) {
    const int rings = 4, segs = 7;
    uint32_t s = seed * 747796405u + 7u;
    std::vector<glm::vec3> pts;
    for (int r = 0; r <= rings; ++r) {
        for (int k = 0; k < segs; ++k) {
            float phi = glm::pi<float>() * float(r) / float(rings);
            float th = glm::two_pi<float>() * float(k) / float(segs);
            // The minus on z fixes the direction round the ring; without it the triangles below
            // would face inward.
            glm::vec3 p(std::sin(phi) * std::cos(th), std::cos(phi), -std::sin(phi) * std::sin(th));
            float bump = 0.75f + 0.5f * rand01(s);
            if (r == 0 || r == rings)
                bump = 0.85f;
            p *= bump;
            p.y = p.y * 0.7f;
            pts.push_back(p * size * 0.5f + glm::vec3(0, size * 0.25f, 0));
            // Every segment meets in the same point at a pole, so one is stored. That makes 1 + 3
            // * 7 + 1 = 23 points, the layout the lookup below counts on.
            if (r == 0 || r == rings)
                break;
        }
    }
    // Row starts: the poles hold one point each.
    auto at = [&](int r, int k) -> glm::vec3 {
        if (r == 0)
            return pts[0];
        if (r == rings)
            return pts.back();
        // The segment wraps, so k = 7 gives the ring's first point again and closes it: at(2, 7)
        // is pts[8].
        return pts[size_t(1 + (r - 1) * segs + ((k % segs) + segs) % segs)];
    };
    MeshBuilder b;
    Rgba8 grey = vary({128, 124, 118, 255}, s, 0.12f);
    for (int r = 0; r < rings; ++r) {
        for (int k = 0; k < segs; ++k) {
            b.color(vary(grey, s, 0.06f));
            glm::vec3 a = at(r, k), bb = at(r + 1, k), c = at(r + 1, k + 1), d = at(r, k + 1);
            // At the top a and d are the same point, and at the bottom bb and c are, so those rows
            // take one triangle per segment where the others take two.
            if (r == 0) {
                b.triangle(a, bb, c);
            } else if (r == rings - 1) {
                b.triangle(a, bb, d);
            } else {
                b.triangle(a, bb, c);
                b.triangle(a, c, d);
            }
        }
    }
    return b.take();
}

// Limbs are modelled hanging from their joint at the origin, so a caller can swing one by rotating
// it before moving it to its hip or shoulder. The legs reach 0.92 down and the hips are 0.92 up,
// which puts the soles at y = 0.
SoldierModel makeSoldier() {
    const Rgba8 uniform{86, 96, 60, 255}, dark{60, 66, 44, 255}, boots{36, 32, 28, 255},
        skin{214, 170, 132, 255}, helmet{70, 80, 50, 255};
    SoldierModel m;
    MeshBuilder body;
    body.color(uniform).box({-0.22f, 0.95f, -0.13f}, {0.22f, 1.5f, 0.13f});
    body.color(dark).box({-0.23f, 0.9f, -0.14f}, {0.23f, 1.0f, 0.14f});
    body.color(skin).box({-0.07f, 1.5f, -0.07f}, {0.07f, 1.58f, 0.07f});
    body.color(skin).sphere({0, 1.68f, 0.0f}, 0.12f, 4, 7);
    body.color(helmet).sphere({0, 1.73f, 0}, 0.145f, 3, 8);
    body.color(helmet).cylinder({0, 1.71f, 0}, 0.16f, 0.02f, 8);
    m.body = body.take();

    auto leg = [&]() {
        MeshBuilder b;
        b.color(uniform).box({-0.09f, -0.75f, -0.1f}, {0.09f, 0.0f, 0.1f});
        b.color(boots).box({-0.1f, -0.92f, -0.11f}, {0.1f, -0.75f, 0.17f});
        return b.take();
    };
    auto arm = [&]() {
        MeshBuilder b;
        b.color(uniform).box({-0.07f, -0.5f, -0.08f}, {0.07f, 0.0f, 0.08f});
        b.color(skin).box({-0.055f, -0.62f, -0.06f}, {0.055f, -0.5f, 0.06f});
        return b.take();
    };
    m.leftLeg = leg();
    m.rightLeg = leg();
    m.leftArm = arm();
    m.rightArm = arm();
    m.leftHip = {-0.11f, 0.92f, 0};
    m.rightHip = {0.11f, 0.92f, 0};
    m.leftShoulder = {-0.3f, 1.48f, 0};
    m.rightShoulder = {0.3f, 1.48f, 0};
    return m;
}

// The arm has its hinge at its own origin and belongs at armPivot in the frame's space. Roads
// narrower than 2 count as 2.
GateModel makeGateBarrier(float roadWidth) {
    GateModel g;
    float half = std::max(roadWidth, 2.0f) * 0.5f;
    MeshBuilder f;
    const Rgba8 post{200, 200, 196, 255}, red{200, 30, 26, 255}, white{236, 236, 232, 255},
        booth{150, 140, 110, 255}, roof{90, 60, 40, 255};
    float pivotX = -half - 0.4f, armY = 1.0f;
    f.color(post).box({pivotX - 0.2f, 0, -0.2f}, {pivotX + 0.2f, armY + 0.1f, 0.2f});
    f.color(red).box({pivotX - 0.22f, armY - 0.3f, -0.22f}, {pivotX + 0.22f, armY - 0.15f, 0.22f});
    f.color(post).box({half + 0.2f, 0, -0.12f}, {half + 0.4f, armY - 0.05f, 0.12f});
    f.color(booth).box({pivotX - 2.6f, 0, -1.0f}, {pivotX - 0.8f, 2.3f, 1.0f});
    f.color(roof).box({pivotX - 2.8f, 2.3f, -1.2f}, {pivotX - 0.6f, 2.45f, 1.2f});
    f.color({40, 58, 72, 255}).box({pivotX - 0.79f, 1.2f, -0.6f}, {pivotX - 0.78f, 1.9f, 0.6f});
    g.frame = f.take();

    MeshBuilder a;
    // Long enough to end at the far post's near side: for a road of 8 the pivot is at -4.4, the
    // length 8.6 and the tip at 4.2.
    float length = half * 2.0f + 0.6f;
    int bands = 8;
    for (int k = 0; k < bands; ++k) {
        float x0 = length * float(k) / float(bands), x1 = length * float(k + 1) / float(bands);
        a.color(k % 2 ? white : red).box({x0, -0.06f, -0.06f}, {x1, 0.06f, 0.06f});
    }
    // The stub behind the hinge, on the side away from the road.
    a.color({60, 60, 60, 255}).box({-0.7f, -0.12f, -0.12f}, {-0.05f, 0.12f, 0.12f});
    g.arm = a.take();
    g.armPivot = {pivotX, armY, 0};
    g.armLength = length;
    return g;
}

MeshData makeParkingMarker(glm::vec2 size) {
    MeshBuilder b;
    const Rgba8 yellow{255, 214, 40, 255};
    float hx = size.x * 0.5f, hz = size.y * 0.5f, w = 0.25f, y0 = 0.02f, y1 = 0.06f;
    b.color(yellow);
    b.box({-hx, y0, -hz}, {hx, y1, -hz + w});
    b.box({-hx, y0, hz - w}, {hx, y1, hz});
    // The side strips stop where the end strips begin, so the corners don't overlap.
    b.box({-hx, y0, -hz + w}, {-hx + w, y1, hz - w});
    b.box({hx - w, y0, -hz + w}, {hx, y1, hz - w});
    // Chevron pointing +Z, the way in.
    float cw = std::min(hx, hz) * 0.5f;
    // For a 4 by 8 bay cw is 1, so the tip is at z = 0.6 and the arms end at x = -1 and 1, z =
    // -0.4. The corner order swaps with the side to keep both halves facing up.
    for (float side : {-1.0f, 1.0f}) {
        glm::vec3 tip{0, y1, cw * 0.6f}, outer{side * cw, y1, -cw * 0.4f};
        glm::vec3 back{0, y1, cw * 0.6f - 0.6f}, outerBack{side * cw, y1, -cw * 0.4f - 0.6f};
        if (side > 0)
            b.quad(outerBack, back, tip, outer);
        else
            b.quad(back, outerBack, outer, tip);
    }
    for (float sx : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f})
            b.cylinder({sx * (hx - 0.12f), 0, sz * (hz - 0.12f)}, 0.08f, 1.0f, 6);
    return b.take();
}

MeshData makeCrate(float size) {
    MeshBuilder b;
    float h = size * 0.5f, e = size * 0.06f;
    b.color({168, 122, 70, 255}).box({-h, 0, -h}, {h, size, h});
    b.color({120, 84, 46, 255});
    // Corner posts standing a hair proud of the panels.
    auto span = [&](float side) {
        // Returns the lower bound first on either side, as the box's corners need. At size 1 a
        // post spans 0.44 to 0.51.
        return side > 0 ? glm::vec2(h - e, h + 0.01f) : glm::vec2(-h - 0.01f, -h + e);
    };
    for (float sx : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f}) {
            glm::vec2 x = span(sx), z = span(sz);
            b.box({x.x, 0, z.x}, {x.y, size, z.y});
        }
    return b.take();
}

MeshData makeBarrel(Rgba8 color) {
    MeshBuilder b;
    b.color(color).cylinder({0, 0, 0}, 0.3f, 0.9f, 10, true, true);
    // The bands are the barrel's colour at 70 percent brightness, with alpha untouched.
    Rgba8 ring = toRgba8(toVec4(color) * glm::vec4(0.7f, 0.7f, 0.7f, 1.0f));
    for (float y : {0.22f, 0.62f})
        b.color(ring).cylinder({0, y, 0}, 0.31f, 0.06f, 10, false, true);
    return b.take();
}

MeshData makeLog(float length, float radius) {
    MeshBuilder b;
    // Centres the upright cylinder, then tips it so its length runs along Z. The lift by the
    // radius comes last and lays it on the ground.
    glm::mat4 along = glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(1, 0, 0)) *
                      glm::translate(glm::mat4(1.0f), {0, -length * 0.5f, 0});
    b.transform(glm::translate(glm::mat4(1.0f), {0, radius, 0}) * along);
    b.color({110, 78, 50, 255}).cylinder({0, 0, 0}, radius, length, 7, false);
    b.color({204, 170, 118, 255});
    // Paler discs 1 cm thick sit just beyond each end, making the whole log 2 cm longer than
    // `length`.
    b.cylinder({0, -0.01f, 0}, radius * 0.92f, 0.01f, 7, true);
    b.cylinder({0, length, 0}, radius * 0.92f, 0.01f, 7, true);
    return b.take();
}

MeshData makeBale() {
    MeshBuilder b;
    // Turns the bale about its middle, 0.6 up, so that it lies along X. The radius is also 0.6, so
    // it still rests on y = 0.
    glm::mat4 side = glm::translate(glm::mat4(1.0f), {0, 0.6f, 0}) *
                     glm::rotate(glm::mat4(1.0f), -glm::half_pi<float>(), glm::vec3(0, 0, 1)) *
                     glm::translate(glm::mat4(1.0f), {0, -0.6f, 0});
    b.transform(side);
    b.color({214, 184, 96, 255}).cylinder({0, 0, 0}, 0.6f, 1.2f, 12, true, true);
    b.color({180, 150, 70, 255}).cylinder({0, 0.58f, 0}, 0.605f, 0.04f, 12, false, true);
    return b.take();
}

} // namespace rh::render
