// The road of the "GamePlay" scene as it is drawn: flat strips of dirt a few
// centimetres over a ground that is not flat along them, so over a crest or
// a bump the ground rises through a strip. There the ground must show the
// same dirt, or a band of grass crosses the road.
#include "level_fixture.h"

#include "bridge/draw/scene_render.h"
#include "render/terrain.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using RoadGround = leveltest::LevelFixture;

TEST_F(RoadGround, WhereverTheGroundRisesThroughTheRoadItShowsTheRoadsDirt) {
    startGameLevel(1);
    rh::Terrain* terrain = nullptr;
    for (rh::GameObject* o : engine.objects())
        if (auto* t = o->getComponent<rh::Terrain>())
            terrain = t;
    ASSERT_TRUE(terrain && terrain->load());
    const rh::render::TerrainDesc desc = rh::terrainDesc(*terrain);
    const rh::render::Heightfield& f = desc.field;

    // The layer weights every vertex is drawn with, from the renderer's own
    // chunks. A coarser level of detail draws a subset of these vertices.
    std::vector<rh::render::Rgba8> drawn(size_t(f.columns) * size_t(f.rows));
    const int cells = desc.chunkCells;
    for (int j = 0; j < f.rows - 1; j += cells)
        for (int i = 0; i < f.columns - 1; i += cells)
            for (const rh::render::Vertex& v :
                 rh::render::buildTerrainChunk(f, i, j, cells, 1, 0.0f).vertices) {
                const long vi = std::lround((v.position.x - f.origin.x) / f.cellSize),
                           vj = std::lround((v.position.z - f.origin.y) / f.cellSize);
                drawn[size_t(vj) * size_t(f.columns) + size_t(vi)] = v.color;
            }
    // The dirt's share at renderer (x, z): bilinear over the cell's corners.
    auto dirtAt = [&](float x, float z) {
        const float fx = (x - f.origin.x) / f.cellSize, fz = (z - f.origin.y) / f.cellSize;
        const int i = int(fx), j = int(fz);
        const float u = fx - float(i), w = fz - float(j);
        auto g = [&](int a, int b) {
            return float(drawn[size_t(j + b) * size_t(f.columns) + size_t(i + a)].g) / 255.0f;
        };
        return (g(0, 0) * (1 - u) + g(1, 0) * u) * (1 - w) + (g(0, 1) * (1 - u) + g(1, 1) * u) * w;
    };

    int strips = 0, tinted = 0, risen = 0, grassy = 0;
    std::string firstTinted, first;
    for (rh::GameObject* o : engine.objects()) {
        auto* m = o->getComponent<rh::MeshRenderer>();
        if (!m || !m->material || m->material->name != "dirt")
            continue;
        ++strips;
        // The strip's dirt untinted, as the ground's: a darker strip over
        // the ground's dirt would show the same band in another colour.
        if (m->color != glm::vec4(1.0f) && tinted++ == 0)
            firstTinted = o->path();
        // The top face, every 5 % of the strip's length and across most of its width.
        const glm::mat4 world = o->worldMatrix();
        for (int a = -10; a <= 10; ++a)
            for (int c = -2; c <= 2; ++c) {
                const glm::vec3 top(world * glm::vec4(0.2f * float(c), 0.5f, 0.05f * float(a), 1));
                if (f.sample(top.x, -top.z) < top.y - 0.02f)
                    continue;
                ++risen;
                const float dirt = dirtAt(top.x, -top.z);
                if (dirt < 0.8f && grassy++ == 0)
                    first = o->path() + " at (" + std::to_string(top.x) + ", " +
                            std::to_string(top.z) + "): dirt " + std::to_string(dirt);
            }
    }
    EXPECT_GT(strips, 700) << "every track's strips";
    EXPECT_EQ(tinted, 0) << "strips tinted over the ground's dirt; the first: " << firstTinted;
    EXPECT_GT(risen, 100) << "the ground rises through the strips: the case this test is for";
    EXPECT_EQ(grassy, 0) << "of " << risen << " places where the ground rises through the road, "
                         << grassy << " are not dirt; the first: " << first;
}

} // namespace
