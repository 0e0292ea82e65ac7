/*
 * Checks the ground meshes and the particle emitter against numbers worked out by hand. Most
 * ground tests take the field from ramp(), change a height, the paint or the splat map, and read
 * the mesh that buildTerrainChunk() makes of it; two go on to reorder that mesh's index buffer by
 * layer and by quarter. Ground weights travel as a colour: grass in red, dirt in green, rock in
 * blue. The emitter tests pass time in through update() and read liveCount() or billboards(), so
 * no clock is involved. Each test builds its own field or emitter and shares no state with the
 * others.
 */
#include "render/particles.h"
#include "render/terrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

using namespace rh::render;

namespace {

// A 5x5 field rising 1 m per metre along X (a 45 degree slope).
Heightfield ramp() {
    Heightfield f;
    f.columns = 5;
    f.rows = 5;
    f.cellSize = 1.0f;
    f.origin = {0, 0};
    // Rows are the outer loop, so the vertex at column i, row j is heights[j * 5 + i]. The paint
    // and splat maps filled by the tests below follow the same order.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            f.heights.push_back(float(i));
    return f;
}

} // namespace

TEST(Heightfield, SamplesBetweenAndBeyondVertices) {
    Heightfield f = ramp();
    // Row 2, column 2 goes from 2 to 10, so points next to it show the blend: x = 2.5 lies halfway
    // between 10 and 3 and gives 6.5, z = 1.5 halfway between 2 and 10 and gives 6. Points off the
    // field take the nearest edge: x = -5 gives 0 and x = 9 gives 4.
    f.heights[2 * 5 + 2] = 10.0f; // a spike at (2, 2)
    struct Case {
        float x, z, h;
    } cases[] = {
        {0, 0, 0},       {4, 4, 4},  {1.5f, 0, 1.5f}, {2, 2, 10},
        {2.5f, 2, 6.5f}, {-5, 0, 0}, {9, 0, 4},       {2, 1.5f, 6.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(f.sample(c.x, c.z), c.h) << c.x << ", " << c.z;
}

TEST(Heightfield, NormalsFollowTheSlope) {
    Heightfield f = ramp();
    // Height grows by 1 per metre of x and not at all along z, so the normal is (-1, 1, 0) scaled
    // to unit length: 1 / sqrt(2) = 0.7071, leaning back against the rise.
    glm::vec3 n = f.normal(2, 2);
    EXPECT_NEAR(n.x, -0.7071f, 1e-3f);
    EXPECT_NEAR(n.y, 0.7071f, 1e-3f);
    EXPECT_NEAR(n.z, 0.0f, 1e-5f);
}

TEST(Heightfield, GroundLayersBySlope) {
    Rgba8 flat = groundWeights({0, 1, 0}, 5.0f);
    // Normalised, this has y = 0.447, a slope of about 63 degrees, steep enough to be wholly rock.
    Rgba8 cliff = groundWeights(glm::normalize(glm::vec3(1, 0.5f, 0)), 5.0f);
    EXPECT_EQ(flat.r, 255);
    EXPECT_EQ(cliff.b, 255);
    // From level to steep, through the slopes where layers mix: the three weights are rounded to
    // bytes and must still sum to exactly 255.
    for (float y : {1.0f, 0.95f, 0.85f, 0.7f, 0.3f}) {
        Rgba8 w = groundWeights(glm::normalize(glm::vec3(std::sqrt(1 - y * y), y, 0)), 0.0f);
        EXPECT_EQ(int(w.r) + int(w.g) + int(w.b), 255) << y;
    }
}

TEST(TerrainChunk, CoarseStepsKeepTheEdgesOfTheirNeighbours) {
    Heightfield f = makeHillyHeightfield(33, 33, 2.0f, 5.0f, 20.0f, 3);
    // Both chunks span 16 cells and meet at column 16, which is 32 m from the origin at 2 m a
    // cell. Step 1 gives 17 vertices a side, step 4 gives 16 / 4 + 1 = 5. A skirt depth of 0 adds
    // no vertices, so the counts are those of the surface alone.
    MeshData fine = buildTerrainChunk(f, 0, 0, 16, 1, 0.0f);
    MeshData coarse = buildTerrainChunk(f, 16, 0, 16, 4, 0.0f);
    EXPECT_EQ(fine.vertices.size(), 17u * 17u);
    EXPECT_EQ(coarse.vertices.size(), 5u * 5u);
    EXPECT_EQ(fine.triangleCount(), 16u * 16u * 2u);
    // The shared edge x = 32 m: every coarse vertex there sits exactly on a fine one.
    std::map<float, float> fineEdge;
    // The map is keyed by the exact float z, which works because both chunks must compute the same
    // position for the same field vertex. A difference in the last bit would already open a crack.
    for (const Vertex& v : fine.vertices)
        if (v.position.x == f.origin.x + 32.0f)
            fineEdge[v.position.z] = v.position.y;
    int matched = 0;
    for (const Vertex& v : coarse.vertices) {
        if (v.position.x != f.origin.x + 32.0f)
            continue;
        // Checked before the lookup, since operator[] would insert a height of 0 for a missing
        // key.
        ASSERT_TRUE(fineEdge.count(v.position.z));
        EXPECT_FLOAT_EQ(fineEdge[v.position.z], v.position.y);
        ++matched;
    }
    // Without this count the loop above would also pass if no coarse vertex lay on the edge.
    EXPECT_EQ(matched, 5);
    for (size_t t = 0; t < fine.indices.size(); t += 3) {
        glm::vec3 a = fine.vertices[fine.indices[t]].position,
                  b = fine.vertices[fine.indices[t + 1]].position,
                  c = fine.vertices[fine.indices[t + 2]].position;
        // With the corners taken in index order, an upward cross product means the triangle faces
        // the sky.
        EXPECT_GT(glm::cross(b - a, c - a).y, 0.0f) << "terrain triangle facing down";
    }
}

TEST(TerrainChunk, SkirtsHangBelowEveryEdgeAndSplatOverrides) {
    Heightfield f = ramp();
    f.splat.assign(25, Rgba8{0, 255, 0, 255});
    MeshData m = buildTerrainChunk(f, 0, 0, 4, 1, 2.0f);
    // The 5x5 surface comes first in the vertex buffer. Of its 25 vertices 9 are inside and 16 on
    // the border; the skirt has one vertex more than that border.
    size_t top = 25, border = 16 + 1;
    ASSERT_EQ(m.vertices.size(), top + border);
    // 4 x 4 cells of two triangles, then two for each of the 16 border segments.
    EXPECT_EQ(m.triangleCount(), 32u + 2u * 16u);
    for (size_t k = top; k < m.vertices.size(); ++k) {
        const Vertex& s = m.vertices[k];
        EXPECT_FLOAT_EQ(s.position.y, f.sample(s.position.x, s.position.z) - 2.0f);
    }
    EXPECT_EQ(m.vertices[0].color, (Rgba8{0, 255, 0, 255}));
}

TEST(TerrainChunk, PaintedDirtLiesOverTheWeightsBySlopeAndHeight) {
    // The ramp is part rock by slope; column 0 unpainted, 1 painted half, 2
    // and beyond wholly. Painting keeps the weights summing to 255 and turns
    // its share of every other layer into dirt.
    Heightfield f = ramp();
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            f.dirtPaint.push_back(i == 0 ? 0 : i == 1 ? 128 : 255);
    f.dirtPaint.resize(24); // the last vertex has no paint: none
    MeshData m = buildTerrainChunk(f, 0, 0, 4, 1, 0.0f);
    ASSERT_EQ(m.vertices.size(), 25u);
    for (size_t k = 0; k < 25; ++k) {
        const Vertex& v = m.vertices[k];
        const Rgba8 bySlope = groundWeights(v.normal, v.position.y);
        const Rgba8 w = v.color;
        const int i = int(k % 5);
        SCOPED_TRACE("vertex " + std::to_string(k));
        EXPECT_EQ(w.r + w.g + w.b, 255);
        if (i == 0 || k == 24)
            EXPECT_EQ(w, bySlope);
        else if (i == 1) {
            // Makes sure there is enough rock to halve; with a weight near 0 the checks below
            // would pass without any paint. Paint of 128 is about half of 255, so each slope
            // weight should drop to half, within rounding.
            ASSERT_GT(bySlope.b, 40);
            EXPECT_NEAR(w.r, bySlope.r / 2.0, 1.0);
            EXPECT_NEAR(w.b, bySlope.b / 2.0, 1.0);
        } else
            EXPECT_EQ(w, (Rgba8{0, 255, 0, 255}));
    }

    // A splat map holds the whole weights: the paint does not touch them.
    f.splat.assign(25, Rgba8{255, 0, 0, 255});
    // Vertex 12 is row 2, column 2, which is painted wholly dirt, so staying grass shows that the
    // splat map wins.
    EXPECT_EQ(buildTerrainChunk(f, 0, 0, 4, 1, 0.0f).vertices[12].color, (Rgba8{255, 0, 0, 255}));
}

TEST(TerrainChunk, TrianglesWhollyOfOneLayerComeFirstLayerByLayer) {
    // A 4x4-cell field splatted in column bands: grass, grass, dirt, dirt,
    // rock; cells between two bands blend.
    Heightfield f = ramp();
    const Rgba8 bands[5] = {
        {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            f.splat.push_back(bands[i]);
    MeshData m = buildTerrainChunk(f, 0, 0, 4, 1, 1.0f);
    // Names a triangle by its sorted vertex indices, so the order of its corners does not matter.
    // It captures the mesh by reference and therefore reads the indices as they stand at each
    // call, before and after the grouping.
    auto key = [&](size_t t) {
        std::array<uint32_t, 3> v = {m.indices[t], m.indices[t + 1], m.indices[t + 2]};
        std::sort(v.begin(), v.end());
        return v;
    };
    std::multiset<std::array<uint32_t, 3>> before;
    for (size_t t = 0; t < m.indices.size(); t += 3)
        before.insert(key(t));

    // Reorders the index buffer in place and returns the length of each run in indices, not
    // triangles: grass, dirt, rock, then the blended rest.
    const std::array<uint32_t, 4> runs = groupTrianglesByLayer(m);
    // Column 0 is grass and column 2 dirt, 8 triangles each, and the skirts
    // hanging from their vertices follow; columns 1 and 3 blend; no cell is
    // wholly rock.
    EXPECT_EQ(runs[0], 3u * (8u + 2u * 2u + 2u * 4u));
    // 36 indices: column 2 has 4 cells of two triangles, and its skirts one segment at each end.
    EXPECT_EQ(runs[1], 3u * (8u + 2u * 2u));
    // 24 indices: only the skirt along the right edge hangs from rock vertices alone, 4 segments
    // of two triangles.
    EXPECT_EQ(runs[2], 3u * (2u * 4u));
    EXPECT_EQ(runs[0] + runs[1] + runs[2] + runs[3], uint32_t(m.indices.size()));
    std::multiset<std::array<uint32_t, 3>> after;
    for (size_t t = 0; t < m.indices.size(); t += 3)
        after.insert(key(t));
    EXPECT_EQ(after, before) << "every triangle kept, none added";

    size_t t = 0;
    // t runs on through all four runs, so each starts where the last ended. The fourth is the
    // blend and has no layer to hold.
    for (size_t run = 0; run < 4; ++run)
        for (uint32_t end = t + runs[run]; t < end; ++t) {
            const Rgba8& w = m.vertices[m.indices[t]].color;
            const uint8_t layer[3] = {w.r, w.g, w.b};
            if (run < 3) {
                EXPECT_EQ(layer[run], 255) << "run " << run << " index " << t;
            }
        }
}

TEST(TerrainChunk, EachLayerRunSplitsByQuarterAroundTheMiddle) {
    // Grass on the left two columns, dirt on the right two, the skirts with them.
    Heightfield f = ramp();
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            f.splat.push_back(i < 2   ? Rgba8{255, 0, 0, 255}
                              : i > 2 ? Rgba8{0, 255, 0, 255}
                                      : Rgba8{128, 127, 0, 255});
    MeshData byLayer = buildTerrainChunk(f, 0, 0, 4, 1, 1.0f);
    const std::array<uint32_t, 4> layers = groupTrianglesByLayer(byLayer);
    // A second mesh of the same field, because the grouping above has already reordered the first.
    // The vertices are equal, so the indices of the two can be compared.
    MeshData m = buildTerrainChunk(f, 0, 0, 4, 1, 1.0f);
    Bounds b = computeBounds(m);
    // The y of this vec2 holds the world z. The field spans 0 to 4 both ways, so the middle is (2,
    // 2).
    const glm::vec2 middle(b.center().x, b.center().z);
    const std::array<std::array<uint32_t, 4>, 4> runs = groupTrianglesByLayerAndQuarter(m, middle);

    size_t t = 0;
    for (size_t run = 0; run < 4; ++run) {
        const std::array<uint32_t, 4>& q = runs[run];
        EXPECT_EQ(q[0] + q[1] + q[2] + q[3], layers[run]) << "run " << run;
        // The same triangles as the layer grouping, in quarter order within the run.
        std::multiset<uint32_t> want(byLayer.indices.begin() + long(t),
                                     byLayer.indices.begin() + long(t + layers[run]));
        std::multiset<uint32_t> got(m.indices.begin() + long(t),
                                    m.indices.begin() + long(t + layers[run]));
        EXPECT_EQ(got, want) << "run " << run;
        for (size_t quarter = 0; quarter < 4; ++quarter)
            for (uint32_t end = uint32_t(t) + q[quarter]; t < end; t += 3) {
                // A triangle belongs to the quarter its centroid is in: bit 0 of the quarter is
                // set from the middle's x on, bit 1 from its z on. A centroid on the line counts
                // to the higher side.
                glm::vec3 c =
                    (m.vertices[m.indices[t]].position + m.vertices[m.indices[t + 1]].position +
                     m.vertices[m.indices[t + 2]].position) /
                    3.0f;
                EXPECT_EQ(c.x >= middle.x, (quarter & 1) != 0) << "run " << run << " at " << t;
                EXPECT_EQ(c.z >= middle.y, (quarter & 2) != 0) << "run " << run << " at " << t;
            }
    }
    EXPECT_EQ(t, m.indices.size());
    // Grass lies left of the middle only, dirt right of it only, both above and below.
    EXPECT_GT(runs[0][0], 0u);
    EXPECT_GT(runs[0][2], 0u);
    // Quarters 1 and 3 have bit 0 set and lie to the right, where there is no pure grass.
    EXPECT_EQ(runs[0][1] + runs[0][3], 0u);
    EXPECT_GT(runs[1][1], 0u);
    EXPECT_GT(runs[1][3], 0u);
    EXPECT_EQ(runs[1][0] + runs[1][2], 0u);
}

TEST(ParticleEmitter, SpawnsAtItsRateAndExpires) {
    ParticleEmitter e({.rate = 10.0f, .lifetime = 1.0f, .maxParticles = 100});
    for (int k = 0; k < 10; ++k)
        e.update(0.05f, {0, 0, 0});
    // Ten steps of 0.05 s make 0.5 s, and at 10 a second that is 5 particles, although no single
    // step is long enough for a whole one: the fraction has to carry over.
    EXPECT_EQ(e.liveCount(), 5u);
    e.setEmitting(false);
    e.update(0.5f, {0, 0, 0});
    EXPECT_EQ(e.liveCount(), 5u);
    // Emission stopped 0.5 + 0.51 = 1.01 s ago, so even the youngest has outlived its 1 s.
    e.update(0.51f, {0, 0, 0});
    EXPECT_EQ(e.liveCount(), 0u);
}

TEST(ParticleEmitter, CapsAndFadesOverLife) {
    ParticleEmitter e({.rate = 1000.0f,
                       .lifetime = 2.0f,
                       .startSize = 1.0f,
                       .endSize = 3.0f,
                       .startColor = {1, 1, 1, 1},
                       .endColor = {0, 0, 0, 0},
                       .spread = 0.0f,
                       .maxParticles = 8});
    // At this rate one second asks for 1000 particles; the limit holds it at 8.
    e.update(1.0f, {0, 0, 0});
    EXPECT_EQ(e.liveCount(), 8u);
    e.setEmitting(false);
    e.update(0.0f, {0, 0, 0});
    std::vector<ParticleBillboard> out;
    e.billboards(out);
    ASSERT_EQ(out.size(), 8u);
    // The spawns of one update are spread over it: the oldest is a second old, half its life.
    float oldest = 0.0f;
    // Size grows from 1 to 3 over life, so the largest is the oldest: half a life gives 1 + 2 *
    // 0.5 = 2.
    for (const ParticleBillboard& b : out)
        oldest = std::max(oldest, b.size);
    EXPECT_NEAR(oldest, 2.0f, 0.01f);
    // (size - 1) / 2 is the share of life gone, and alpha falls from 1 by the same share: size 2
    // goes with alpha 0.5.
    for (const ParticleBillboard& b : out)
        EXPECT_NEAR(b.color.a, 1.0f - (b.size - 1.0f) / 2.0f, 1e-4f);
}

TEST(ParticleEmitter, TrailSpreadsAlongTheEmitterPath) {
    ParticleEmitter e(
        {.rate = 10.0f, .velocity = {0, 0, 0}, .spread = 0.0f, .acceleration = {0, 0, 0}});
    // A step of no time spawns nothing but gives the emitter its starting place, from which the
    // next move is measured.
    e.update(0.0f, {0, 0, 0});
    e.update(1.0f, {10, 0, 0});
    std::vector<ParticleBillboard> out;
    e.billboards(out);
    ASSERT_EQ(out.size(), 10u);
    float minX = 100, maxX = -100;
    for (const ParticleBillboard& b : out) {
        minX = std::min(minX, b.position.x);
        maxX = std::max(maxX, b.position.x);
    }
    // Ten spawns over 10 m, one each 0.1 s, land at x = 1, 2 and so on to 10. With no velocity,
    // spread or acceleration they stay there.
    EXPECT_NEAR(minX, 1.0f, 1e-4f);
    EXPECT_NEAR(maxX, 10.0f, 1e-4f);
}
