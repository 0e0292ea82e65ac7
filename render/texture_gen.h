// Textures made in code: tileable value noise and the project's stock
// surfaces (ground layers, truck paints, road, water, smoke puff). All are
// deterministic for a given seed, so screenshots and tests stay stable.
#pragma once

#include "render/render_types.h"

#include <cstdint>

namespace rh::render {

// Tileable fractal value noise in 0..1 at integer pixel (x, y) of a `period`-wide tile.
float tileNoise(float x, float y, int period, int octaves, uint32_t seed);

// Two colours mixed by tileable noise; `cells` is the coarsest feature count across the tile.
ImageRgba makeNoiseTexture(int size, Rgba8 a, Rgba8 b, int cells, uint32_t seed);
// `count` straight bands alternating a and b, horizontal or vertical.
ImageRgba makeStripes(int size, Rgba8 a, Rgba8 b, int count, bool vertical);
ImageRgba makeChecker(int size, Rgba8 a, Rgba8 b, int cells);

ImageRgba makeGrassTexture(int size = 128, uint32_t seed = 11);
ImageRgba makeDirtTexture(int size = 128, uint32_t seed = 23);
ImageRgba makeRockTexture(int size = 128, uint32_t seed = 37);
// White radial puff with soft alpha edges, tinted per particle.
ImageRgba makeSoftDot(int size = 64);

// The next smaller mipmap level of `rgba` (`width` x `height`): half the
// size each way (at least 1), each pixel the rounded mean of the 2x2 block
// (a side of 1 averages along the other side only).
ImageRgba halveImage(const uint8_t* rgba, int width, int height);

// Stock paint jobs for the truck body: 0 red, 1 yellow with black stripes,
// 2 green camouflage, 3 blue with a white band, 4 orange; other values wrap.
constexpr int kTruckPaintCount = 5;
ImageRgba makeTruckPaint(int index, int size = 128);

} // namespace rh::render
