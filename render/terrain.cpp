/*
 * Turns a grid of heights into look-ups and drawable chunk meshes. sample() interpolates the grid,
 * normal() takes differences of sample(), and the chunk builder gives each vertex a height, a
 * normal and layer weights stored as its colour. The grouping functions read those colours back to
 * sort whole triangles into runs. They rewrite the index list alone, so they have to come after
 * buildTerrainChunk(), which adds the skirt's triangles to the same list.
 */
#include "render/terrain.h"

#include "render/texture_gen.h"

#include <algorithm>
#include <cmath>

namespace rh::render {

// Indices past an edge read the nearest edge vertex. The field needs at least one column and one
// row, since std::clamp requires its upper bound not to be below the lower one.
float Heightfield::heightAt(int i, int j) const {
    i = std::clamp(i, 0, columns - 1);
    j = std::clamp(j, 0, rows - 1);
    return heights[size_t(j) * size_t(columns) + size_t(i)];
}

float Heightfield::sample(float x, float z) const {
    if (columns <= 0 || rows <= 0)
        return 0.0f;
    float fx = glm::clamp((x - origin.x) / cellSize, 0.0f, float(columns - 1));
    float fz = glm::clamp((z - origin.y) / cellSize, 0.0f, float(rows - 1));
    // The cell index stops at the last whole cell, so the far edge is reached by a fraction of 1:
    // with 5 columns, fx = 4 gives i = 3 and tx = 1. A one-column field gives i = 0, and
    // heightAt() clamps i + 1 back to it.
    int i = std::min(int(fx), columns - 2 < 0 ? 0 : columns - 2);
    int j = std::min(int(fz), rows - 2 < 0 ? 0 : rows - 2);
    float tx = fx - float(i), tz = fz - float(j);
    float a = heightAt(i, j), b = heightAt(i + 1, j);
    float c = heightAt(i, j + 1), d = heightAt(i + 1, j + 1);
    return glm::mix(glm::mix(a, b, tx), glm::mix(c, d, tx), tz);
}

// Central differences over two cells. The y part is the span 2e, so no division is needed: with e
// = 1, a rise of 2 along x gives (-2, 2, 0), a 45 degree slope.
glm::vec3 Heightfield::normal(float x, float z) const {
    float e = cellSize;
    float dx = sample(x + e, z) - sample(x - e, z);
    float dz = sample(x, z + e) - sample(x, z - e);
    return glm::normalize(glm::vec3(-dx, 2.0f * e, -dz));
}

Heightfield makeHillyHeightfield(int columns, int rows, float cellSize, float amplitude,
                                 float featureSize, uint32_t seed) {
    Heightfield f;
    f.columns = columns;
    f.rows = rows;
    f.cellSize = cellSize;
    // Centres the field on the world origin: 5 columns of 2 units start at x = -4 and end at 4.
    f.origin = -glm::vec2(float(columns - 1), float(rows - 1)) * cellSize * 0.5f;
    f.heights.resize(size_t(columns) * size_t(rows));
    // Noise cells per vertex: a feature size of 40 with cells of 2 gives 0.05, or 20 vertices to a
    // feature. The max() keeps k at 1 or less.
    float k = cellSize / std::max(featureSize, cellSize);
    // Wide enough that the noise does not repeat within a field of under a million vertices a
    // side. tileNoise() doubles it per octave, which still fits an int.
    int period = 1 << 20;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            f.heights[size_t(j) * size_t(columns) + size_t(i)] =
                (tileNoise(float(i) * k, float(j) * k, period, 4, seed) - 0.5f) * 2.0f * amplitude;
    return f;
}

Rgba8 groundWeights(glm::vec3 normal, float height) {
    // 0 on flat ground, about 0.29 at 45 degrees, where rock is already about 0.3.
    float slope = 1.0f - glm::clamp(normal.y, 0.0f, 1.0f);
    float rock = glm::smoothstep(0.22f, 0.42f, slope);
    // Dirt gets only a share of what rock leaves. The height edges run downward, so low ground
    // turns to dirt from -2 down to -6; at -3 that term is about 0.16.
    float dirt = (1.0f - rock) * glm::clamp(glm::smoothstep(0.08f, 0.2f, slope) +
                                                glm::smoothstep(-2.0f, -6.0f, height),
                                            0.0f, 1.0f);
    float grass = glm::max(0.0f, 1.0f - rock - dirt);
    auto r = uint8_t(std::lround(grass * 255.0f));
    auto g = uint8_t(std::lround(dirt * 255.0f));
    auto b = uint8_t(255 - r - g);
    return {r, g, b, 255};
}

Rgba8 paintDirt(Rgba8 w, uint8_t dirt) {
    if (dirt == 0)
        return w;
    // Adding 127 rounds to the nearest value: 200 with dirt 128 keeps 100.
    auto keep = [&](uint8_t v) { return uint8_t((int(v) * (255 - int(dirt)) + 127) / 255); };
    uint8_t r = keep(w.r), b = keep(w.b);
    // Green takes the remainder, so rounding loses nothing: {200, 40, 15} with dirt 128 becomes
    // {100, 148, 7}. This relies on red and blue coming in at no more than 255 together.
    return {r, uint8_t(255 - r - b), b, w.a};
}

MeshData buildTerrainChunk(const Heightfield& f, int i0, int j0, int cells, int step,
                           float skirtDepth) {
    MeshData m;
    step = std::max(step, 1);
    int i1 = std::min(i0 + cells, f.columns - 1), j1 = std::min(j0 + cells, f.rows - 1);
    // Rounds up so a last partial step still gets a vertex: 10 cells at step 4 need 4 vertices, at
    // 0, 4, 8 and 10.
    int nx = (i1 - i0 + step - 1) / step + 1, nz = (j1 - j0 + step - 1) / step + 1;
    auto vertexAt = [&](int i, int j) {
        // Pulls that last vertex back onto the chunk's edge, where the neighbouring chunk begins.
        i = std::min(i, i1);
        j = std::min(j, j1);
        Vertex v;
        float x = f.origin.x + float(i) * f.cellSize, z = f.origin.y + float(j) * f.cellSize;
        v.position = {x, f.heightAt(i, j), z};
        v.normal = f.normal(x, z);
        v.uv = {x, z};
        size_t k = size_t(j) * size_t(f.columns) + size_t(i);
        // The size tests let an empty or short map fall back vertex by vertex.
        v.color = k < f.splat.size()
                      ? f.splat[k]
                      : paintDirt(groundWeights(v.normal, v.position.y),
                                  k < f.dirtPaint.size() ? f.dirtPaint[k] : uint8_t(0));
        return v;
    };
    for (int b = 0; b < nz; ++b)
        for (int a = 0; a < nx; ++a)
            m.vertices.push_back(vertexAt(i0 + a * step, j0 + b * step));
    auto row = uint32_t(nx);
    for (int b = 0; b + 1 < nz; ++b)
        for (int a = 0; a + 1 < nx; ++a) {
            uint32_t p = uint32_t(b) * row + uint32_t(a);
            // This order makes both triangles face up (+Y).
            m.indices.insert(m.indices.end(), {p, p + row, p + row + 1, p, p + row + 1, p + 1});
        }
    if (skirtDepth <= 0.0f)
        return m;
    // Walk the chunk's border and hang an outward-facing strip below each edge.
    std::vector<uint32_t> border;
    // Each run skips the corner already pushed, and vertex 0 closes the loop: a 3 x 3 chunk gives
    // 0, 1, 2, 5, 8, 7, 6, 3, 0.
    for (int a = 0; a < nx; ++a)
        border.push_back(uint32_t(a));
    for (int b = 1; b < nz; ++b)
        border.push_back(uint32_t(b) * row + uint32_t(nx - 1));
    for (int a = nx - 2; a >= 0; --a)
        border.push_back(uint32_t(nz - 1) * row + uint32_t(a));
    for (int b = nz - 2; b >= 1; --b)
        border.push_back(uint32_t(b) * row);
    border.push_back(0);
    auto base = uint32_t(m.vertices.size());
    // The copies keep normal, uv and weights, so the skirt is shaded like the ground above it.
    // Vertex 0 is copied twice, which lets base + e match border[e] throughout.
    for (uint32_t k : border) {
        Vertex v = m.vertices[k];
        v.position.y -= skirtDepth;
        m.vertices.push_back(v);
    }
    for (size_t e = 0; e + 1 < border.size(); ++e) {
        uint32_t t0 = border[e], t1 = border[e + 1];
        auto s0 = base + uint32_t(e), s1 = base + uint32_t(e + 1);
        m.indices.insert(m.indices.end(), {t0, s1, s0, t0, t1, s1});
    }
    return m;
}

namespace {

// Reorders the triangles by `groupOf` (0..N-1), stably, and returns the index count of each group.
template <size_t N, class GroupOf>
std::array<uint32_t, N> groupTriangles(MeshData& chunk, GroupOf groupOf) {
    std::array<std::vector<uint32_t>, N> groups;
    for (size_t t = 0; t + 2 < chunk.indices.size(); t += 3) {
        uint32_t a = chunk.indices[t], b = chunk.indices[t + 1], c = chunk.indices[t + 2];
        std::vector<uint32_t>& g = groups[size_t(groupOf(a, b, c))];
        g.insert(g.end(), {a, b, c});
    }
    std::array<uint32_t, N> counts{};
    // Cleared only once every triangle has been copied into its group.
    chunk.indices.clear();
    for (size_t k = 0; k < N; ++k) {
        counts[k] = uint32_t(groups[k].size());
        chunk.indices.insert(chunk.indices.end(), groups[k].begin(), groups[k].end());
    }
    return counts;
}

// One vertex at 254 is enough to send the triangle to run 3, the blended one.
int layerOfTriangle(const MeshData& chunk, uint32_t a, uint32_t b, uint32_t c) {
    const Rgba8* w[3] = {&chunk.vertices[a].color, &chunk.vertices[b].color,
                         &chunk.vertices[c].color};
    for (int layer = 0; layer < 3; ++layer) {
        bool whole = true;
        for (const Rgba8* v : w)
            whole = whole && (layer == 0 ? v->r : layer == 1 ? v->g : v->b) == 255;
        if (whole)
            return layer;
    }
    return 3;
}

} // namespace

std::array<std::array<uint32_t, 4>, 4> groupTrianglesByLayerAndQuarter(MeshData& chunk,
                                                                       glm::vec2 middle) {
    auto group = [&](uint32_t a, uint32_t b, uint32_t c) {
        glm::vec3 centre =
            (chunk.vertices[a].position + chunk.vertices[b].position + chunk.vertices[c].position) /
            3.0f;
        int quarter = (centre.x >= middle.x ? 1 : 0) + (centre.z >= middle.y ? 2 : 0);
        // Packs both keys into 0..15: layer 2, quarter 3 is group 11, unpacked below as
        // runs[2][3].
        return layerOfTriangle(chunk, a, b, c) * 4 + quarter;
    };
    std::array<uint32_t, 16> counts = groupTriangles<16>(chunk, group);
    std::array<std::array<uint32_t, 4>, 4> runs{};
    for (size_t k = 0; k < 16; ++k)
        runs[k / 4][k % 4] = counts[k];
    return runs;
}

std::array<uint32_t, 4> groupTrianglesByLayer(MeshData& chunk) {
    return groupTriangles<4>(
        chunk, [&](uint32_t a, uint32_t b, uint32_t c) { return layerOfTriangle(chunk, a, b, c); });
}

} // namespace rh::render
