// Terrain from a heightfield: height and normal look-ups for placing things
// on the ground, and chunked meshes for drawing it. Each chunk carries the
// blend weights of the three ground layers in its vertex colours
// (r grass, g dirt, b rock), taken from an explicit splat map when the field
// has one and otherwise from slope and height, with the dirt painted on the
// field (the tracks' beds) laid over them.
//
// The grid lies on the XZ plane: vertex (i, j) sits at origin + (i, j) *
// cellSize, with height heights[j * columns + i].
#pragma once

#include "render/render_types.h"

#include <array>
#include <cstdint>
#include <vector>

namespace rh::render {

struct Heightfield {
    int columns = 0; // vertices along X
    int rows = 0;    // vertices along Z
    float cellSize = 1.0f;
    glm::vec2 origin{0.0f}; // world X, Z of vertex (0, 0)
    std::vector<float> heights;
    // Optional per-vertex layer weights (r grass, g dirt, b rock); empty: by slope and height.
    std::vector<Rgba8> splat;
    // Optional per-vertex share of dirt (0 none, 255 all) painted over the
    // weights by slope and height; empty: none. The splat map, when there
    // is one, holds the whole weights and this is not used.
    std::vector<uint8_t> dirtPaint;

    float heightAt(int i, int j) const;
    // Bilinear height at world (x, z), clamped to the field's edges.
    float sample(float x, float z) const;
    glm::vec3 normal(float x, float z) const;
    glm::vec2 size() const { return glm::vec2(float(columns - 1), float(rows - 1)) * cellSize; }
};

// Rolling hills: fractal noise of `amplitude` metres with features about `featureSize` wide.
Heightfield makeHillyHeightfield(int columns, int rows, float cellSize, float amplitude,
                                 float featureSize, uint32_t seed);

// Layer weights at one vertex from its normal and height, summing to 255.
Rgba8 groundWeights(glm::vec3 normal, float height);
// `weights` with a share `dirt` (0 to 255) of them turned to dirt, still summing to 255.
Rgba8 paintDirt(Rgba8 weights, uint8_t dirt);

// Mesh of cells [i0, i0 + cells) x [j0, j0 + cells), sampling every `step`
// vertices. A skirt of `skirtDepth` metres hangs from the chunk's edges, so
// neighbouring chunks of different steps show no cracks.
MeshData buildTerrainChunk(const Heightfield& field, int i0, int j0, int cells, int step,
                           float skirtDepth);

// Reorders the triangles of a chunk into those drawn from the grass layer
// alone, the dirt layer alone, the rock layer alone (all three vertices'
// weights wholly that layer), then the blended rest, and returns how many
// indices each of the four runs has. One layer needs one texture look-up a
// pixel instead of three.
std::array<uint32_t, 4> groupTrianglesByLayer(MeshData& chunk);

// The same four runs, each in turn split by the quarter of the chunk its
// triangle's centre lies in about `middle` (x, z): quarter 0 is below both,
// +1 at or past middle.x, +2 at or past middle.y. Returns the index counts by
// run, then by quarter, in the order the indices now lie. Shadows reach only
// parts of a chunk; the quarters they miss are drawn without the look-up.
std::array<std::array<uint32_t, 4>, 4> groupTrianglesByLayerAndQuarter(MeshData& chunk,
                                                                       glm::vec2 middle);

} // namespace rh::render
