/*
 * Builds meshes and images in memory and checks what can be measured on them: winding, normals,
 * triangle counts, bounds, colours and pixels. One shared helper demands usable indices and
 * normals that agree with their faces; a second, for convex solids, demands faces that look away
 * from a centre. Basic shapes, transforms and merges are tried first, then finished models under
 * triangle budgets, and last the catalogue, whose entries are built by name through a MeshBuilder.
 */
#include "game/art/art_catalogue.h"
#include "game/art/art_models.h"
#include "render/mesh_builders.h"
#include "render/texture_gen.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

using namespace rh::render;

namespace {

// Every index in range, every normal unit length and on the side the
// triangle faces: a face wound the wrong way shows up here.
void expectWellFormed(const MeshData& m, const std::string& what) {
    // An empty mesh has to fail here, since the loops below would pass over it without checking
    // anything. A failed ASSERT leaves this helper but not the calling test.
    ASSERT_FALSE(m.indices.empty()) << what;
    ASSERT_EQ(m.indices.size() % 3, 0u) << what;
    // Must come before the triangle loop, which fetches vertices by these indices without a bounds
    // check.
    for (uint32_t i : m.indices)
        ASSERT_LT(i, m.vertices.size()) << what;
    int wrongSide = 0;
    for (size_t t = 0; t < m.indices.size(); t += 3) {
        const Vertex& a = m.vertices[m.indices[t]];
        const Vertex& b = m.vertices[m.indices[t + 1]];
        const Vertex& c = m.vertices[m.indices[t + 2]];
        // Points to the side from which a, b, c run counter-clockwise: (0,0,0), (1,0,0), (0,1,0)
        // give (0,0,1).
        glm::vec3 g = glm::cross(b.position - a.position, c.position - a.position);
        // A triangle without area has no direction, and normalizing a zero vector gives NaN, which
        // would slip through the comparison below.
        if (glm::length(g) < 1e-9f)
            continue;
        g = glm::normalize(g);
        for (const Vertex* v : {&a, &b, &c}) {
            EXPECT_NEAR(glm::length(v->normal), 1.0f, 1e-3f) << what;
            // Smooth normals may lean away from the face by anything under 90 degrees; a normal
            // lying in the face's plane gives 0 and counts as wrong. The count is per triangle
            // corner, so a shared vertex can add to it several times.
            if (glm::dot(g, v->normal) <= 0.0f)
                ++wrongSide;
        }
    }
    EXPECT_EQ(wrongSide, 0) << what << ": vertices whose normal opposes their face";
}

// For a closed convex shape around `center`, every face must look away from it.
void expectOutward(const MeshData& m, glm::vec3 center, const std::string& what) {
    for (size_t t = 0; t < m.indices.size(); t += 3) {
        glm::vec3 a = m.vertices[m.indices[t]].position, b = m.vertices[m.indices[t + 1]].position,
                  c = m.vertices[m.indices[t + 2]].position;
        // Left at its raw length because the sign alone matters. A triangle without area gives 0
        // and fails here, though expectWellFormed skips it.
        glm::vec3 n = glm::cross(b - a, c - a);
        EXPECT_GT(glm::dot(n, (a + b + c) / 3.0f - center), 0.0f) << what << " face " << t / 3;
    }
}

} // namespace

TEST(MeshBuilders, ConvexShapesFaceOutward) {
    struct Case {
        const char* name;
        MeshData mesh;
        // Need not be the exact middle: from any point strictly inside a convex solid every face
        // looks away, so the cone's may sit low.
        glm::vec3 center;
        // Exact counts, not limits. The cylinder has 8 wall quads and two caps of 8 triangles, 32
        // in all; the sphere has 6 triangles at each pole and two bands of 6 quads between, 36 in
        // all.
        size_t triangles;
    } cases[] = {
        {"box", makeBox({1, 2, 3}), {0, 0, 0}, 12},
        {"cylinder", makeCylinder(1.0f, 2.0f, 8), {0, 1, 0}, 8 * 2 + 8 * 2},
        {"cone", makeCone(1.0f, 2.0f, 6), {0, 0.5f, 0}, 12},
        {"sphere", makeSphere(1.0f, 4, 6), {0, 0, 0}, 6 + 6 + 2 * 6 * 2},
    };
    for (const Case& c : cases) {
        expectWellFormed(c.mesh, c.name);
        expectOutward(c.mesh, c.center, c.name);
        EXPECT_EQ(c.mesh.triangleCount(), c.triangles) << c.name;
    }
}

TEST(MeshBuilders, SmoothCylinderSharesRadialNormals) {
    MeshBuilder b;
    b.cylinder({0, 0, 0}, 1.0f, 1.0f, 12, false, true);
    MeshData m = b.take();
    expectWellFormed(m, "smooth cylinder");
    for (const Vertex& v : m.vertices) {
        EXPECT_NEAR(v.normal.y, 0.0f, 1e-5f);
        // The normal must run straight out from the axis through its vertex. Flat shading would
        // fail: with 12 sides a corner lies 15 degrees off its face's normal, a dot product of
        // about 0.966.
        EXPECT_NEAR(glm::dot(v.normal, glm::normalize(glm::vec3(v.position.x, 0, v.position.z))),
                    1.0f, 1e-4f);
    }
}

TEST(MeshBuilders, TransformMovesPointsAndTurnsNormals) {
    MeshBuilder b;
    // The right-hand matrix acts first: x from -1 to 1 is stretched to -2 to 2, then moved to 3 to
    // 7. The other order would give 8 to 12.
    b.transform(glm::translate(glm::mat4(1.0f), {5, 0, 0}) *
                glm::scale(glm::mat4(1.0f), {2.0f, 1.0f, 1.0f}));
    b.box({-1, -1, -1}, {1, 1, 1});
    MeshData m = b.take();
    Bounds bb = computeBounds(m);
    EXPECT_FLOAT_EQ(bb.min.x, 3.0f);
    EXPECT_FLOAT_EQ(bb.max.x, 7.0f);
    // Normals put through the same scale as the points would come out 2 long on the x faces and
    // fail the unit length check.
    expectWellFormed(m, "scaled box");
    expectOutward(m, {5, 0, 0}, "scaled box");
}

TEST(MeshBuilders, MergePlacesAndTintsEveryPart) {
    MeshData box = makeBox({0.5f, 0.5f, 0.5f}, {200, 100, 50, 255});
    std::vector<MeshPlacement> parts = {
        {&box, glm::translate(glm::mat4(1.0f), {10, 0, 0}), {255, 255, 255, 255}},
        {&box, glm::translate(glm::mat4(1.0f), {-10, 0, 0}), {128, 255, 0, 255}},
        {nullptr, glm::mat4(1.0f), {255, 255, 255, 255}},
    };
    MeshData m = mergeMeshes(parts);
    // Two boxes' worth from three parts: the placement with a null mesh must add nothing.
    ASSERT_EQ(m.vertices.size(), box.vertices.size() * 2);
    ASSERT_EQ(m.indices.size(), box.indices.size() * 2);
    Bounds bb = computeBounds(m);
    EXPECT_FLOAT_EQ(bb.min.x, -10.5f);
    EXPECT_FLOAT_EQ(bb.max.x, 10.5f);
    // Parts are expected in list order, so the second box starts right after the first one's
    // vertices. Its tint multiplies the colour: 200 * 128 / 255 is 100.4, hence the tolerance on
    // red, while green keeps 100 and blue drops to 0.
    const Vertex& tinted = m.vertices[box.vertices.size()];
    EXPECT_NEAR(tinted.color.r, 100, 1);
    EXPECT_EQ(tinted.color.g, 100);
    EXPECT_EQ(tinted.color.b, 0);
    expectWellFormed(m, "merged");
}

TEST(ArtModels, StockModelsAreWellFormedAndWithinBudget) {
    struct Case {
        std::string name;
        std::function<MeshData()> make;
        // An upper limit, so a model may get simpler without touching this table.
        size_t maxTriangles;
    };
    std::vector<Case> cases = {
        {"pine", [] { return makeTree(TreeKind::Pine, 9.0f, 1); }, 120},
        {"pine far", [] { return makeTree(TreeKind::Pine, 9.0f, 1, true); }, 20},
        {"broadleaf", [] { return makeTree(TreeKind::Broadleaf, 9.0f, 2); }, 160},
        {"broadleaf far", [] { return makeTree(TreeKind::Broadleaf, 9.0f, 2, true); }, 24},
        {"rock", [] { return makeRock(2.0f, 5); }, 80},
        {"soldier", [] { return makeSoldier().body; }, 200},
        {"soldier leg", [] { return makeSoldier().leftLeg; }, 24},
        {"gate frame", [] { return makeGateBarrier(8.0f).frame; }, 100},
        {"gate arm", [] { return makeGateBarrier(8.0f).arm; }, 120},
        {"parking marker",
         [] {
             return makeParkingMarker({5, 9});
         },
         200},
        {"crate", [] { return makeCrate(1.0f); }, 80},
        {"barrel",
         [] {
             return makeBarrel({40, 80, 160, 255});
         },
         120},
        {"log", [] { return makeLog(3.0f, 0.2f); }, 80},
        {"bale", [] { return makeBale(); }, 120},
    };
    for (int v = 1; v <= 3; ++v) {
        std::string t = "truck " + std::to_string(v);
        // The variant is captured by value because the lambdas run after this loop has ended.
        cases.push_back({t + " body", [v] { return makeTruck(v).body; }, 200});
        cases.push_back({t + " chassis", [v] { return makeTruck(v).chassis; }, 300});
        cases.push_back({t + " glass", [v] { return makeTruck(v).glass; }, 12});
        cases.push_back({t + " brake light", [v] { return makeTruck(v).brakeLight; }, 24});
        cases.push_back({t + " wheel", [v] { return makeTruck(v).wheel; }, 120});
    }
    for (const Case& c : cases) {
        MeshData m = c.make();
        expectWellFormed(m, c.name);
        EXPECT_LE(m.triangleCount(), c.maxTriangles) << c.name;
    }
}

TEST(ArtModels, TrucksStandOnTheirWheels) {
    struct Case {
        int variant;
        // Variant 0 lies outside the 1 to 3 used above and must still give a complete truck, here
        // with four wheels.
        size_t wheels;
    } cases[] = {{1, 4}, {2, 4}, {3, 6}, {0, 4}};
    for (const Case& c : cases) {
        TruckModel t = makeTruck(c.variant);
        ASSERT_EQ(t.wheelPositions.size(), c.wheels) << c.variant;
        Bounds wheel = computeBounds(t.wheel);
        // The wheel mesh is centred on its hub, so a hub placed at y = wheelRadius puts the tyre's
        // lowest point at 0.
        EXPECT_NEAR(wheel.max.y, t.wheelRadius, 1e-4f);
        EXPECT_NEAR(wheel.min.y, -t.wheelRadius, 1e-4f);
        for (glm::vec3 w : t.wheelPositions)
            EXPECT_FLOAT_EQ(w.y, t.wheelRadius) << "wheel off the ground, truck " << c.variant;
        // Nothing but the tyres reaches down to the ground.
        EXPECT_GT(computeBounds(t.body).min.y, 0.1f);
        EXPECT_GT(computeBounds(t.chassis).min.y, 0.1f);
        Bounds body = computeBounds(t.body);
        EXPECT_GT(t.bedMax.z, t.bedMin.z);
        // The bed may reach the body's sides but not stick out past them.
        EXPECT_GE(t.bedMin.x, body.min.x);
        EXPECT_LE(t.bedMax.x, body.max.x);
        EXPECT_GT(t.exhaustOutlet.y, body.max.y);
    }
}

TEST(TextureGen, NoiseTilesAndRepeats) {
    for (float y : {0.0f, 3.5f, 7.25f}) {
        // The period is 8: 0.5 and 8.5 are one period apart, and the next line tries two periods
        // on the other axis, 0.25 and 16.25.
        EXPECT_FLOAT_EQ(tileNoise(0.5f, y, 8, 3, 1), tileNoise(8.5f, y, 8, 3, 1));
        EXPECT_FLOAT_EQ(tileNoise(y, 0.25f, 8, 3, 1), tileNoise(y, 16.25f, 8, 3, 1));
    }
    // Paint numbers wrap round at kTruckPaintCount. The check that 0 and 1 differ keeps a single
    // paint for all numbers from passing.
    ImageRgba a = makeTruckPaint(2), b = makeTruckPaint(2 + kTruckPaintCount);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_NE(makeTruckPaint(0).pixels, makeTruckPaint(1).pixels);
    ImageRgba dot = makeSoftDot(32);
    EXPECT_EQ(dot.at(0, 0).a, 0);
    EXPECT_GT(dot.at(16, 16).a, 150);
}

// The catalogue the game hands the drawing bridge: every model builds, the
// props fill the unit box their object's scale stretches, the trees have far
// stand-ins, and the truck faces the object's +Z (the renderer's -Z).
TEST(ArtCatalogue, EveryModelBuildsAndFacesTheSceneWay) {
    std::map<std::string, rh::render::NamedMesh> byName;
    for (const rh::render::NamedMesh& m : rh::render::artMeshes()) {
        rh::render::MeshBuilder b;
        m.build(b);
        EXPECT_GT(b.take().triangleCount(), 0u) << m.name;
        // emplace keeps the first entry and returns false for a repeated name, which is how
        // duplicates are found.
        EXPECT_TRUE(byName.emplace(m.name, m).second) << "twice: " << m.name;
    }
    // at() throws for a name missing from the catalogue, which fails the test, where operator[]
    // would quietly add an empty entry.
    auto build = [&](const std::string& name) {
        rh::render::MeshBuilder b;
        byName.at(name).build(b);
        return b.take();
    };
    for (const char* name : {"crate", "barrel", "log", "bale"}) {
        rh::render::Bounds b = rh::render::computeBounds(build(name));
        // Height 1 around y = 0 means each prop runs from about -0.5 to 0.5.
        EXPECT_NEAR(b.max.y - b.min.y, 1.0f, 0.03f) << name;
        EXPECT_NEAR(b.center().y, 0.0f, 0.03f) << name;
    }
    for (const char* name : {"tree", "pine", "tree_round"})
        EXPECT_TRUE(byName.at(name).farStandIn) << name;
    EXPECT_TRUE(byName.at("marker").glows);
    // A track's bed far off: the near box's top and ends, vertex for vertex,
    // without its long sides and bottom.
    rh::render::MeshBuilder far;
    byName.at("bed").farStandIn(far);
    const rh::render::MeshData bed = build("bed"), standIn = far.take();
    EXPECT_EQ(bed.triangleCount(), 12u);
    EXPECT_EQ(standIn.triangleCount(), 6u);
    for (const auto& v : standIn.vertices) {
        EXPECT_TRUE(std::any_of(bed.vertices.begin(), bed.vertices.end(), [&](const auto& n) {
            return n.position == v.position && n.normal == v.normal && n.uv == v.uv;
        }));
        EXPECT_TRUE(v.position.y > 0.4f || std::abs(v.position.z) > 0.4f) << "top or an end";
    }
    // Every face of the bed is lit as its top: its sides, thinner than a
    // pixel at a few metres, would otherwise dot the road's edge dark.
    for (const auto& v : bed.vertices)
        EXPECT_EQ(v.normal, glm::vec3(0.0f, 1.0f, 0.0f));
    const rh::render::MeshData truck = build("truck_body");
    // The highest vertex stands for the cab. The low starting value lets the first vertex win, and
    // among equally high ones the first met gives the z.
    float cabZ = 0, top = -1e9f;
    for (const auto& v : truck.vertices)
        if (v.position.y > top) {
            top = v.position.y;
            cabZ = v.position.z;
        }
    EXPECT_LT(cabZ, 0.0f);
}
