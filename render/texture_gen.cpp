/*
 * Computes images pixel by pixel from seeded integer noise, and shrinks images for mipmaps. hash()
 * fixes a value for each lattice point, smoothValue() blends the four round a position, and
 * tileNoise() sums octaves of that. The ground makers colour a base with this noise, then lay a
 * finer noise over it. An image made from noise tiles when its coordinate crosses exactly one
 * period over the image's width, so a scale k and the period passed with it must change together.
 */
#include "render/texture_gen.h"

#include <algorithm>
#include <cmath>

namespace rh::render {

namespace {

// Unsigned arithmetic makes overflow wrap in a defined way. The shifts fold high bits into the low
// ones, which matters because lattice() keeps only the low 16.
uint32_t hash(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// The second remainder handles negative coordinates, for which % gives a negative result: with
// period 8, x = -1 becomes 7. The period must be above zero.
float lattice(int x, int y, int period, uint32_t seed) {
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    return float(hash(x, y, seed) & 0xffffu) / 65535.0f;
}

float smoothValue(float x, float y, int period, uint32_t seed) {
    // floor() rather than a plain cast, which would round towards zero and give negative
    // fractions: -0.25 must become cell -1 with fraction 0.75.
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - float(x0), fy = y - float(y0);
    // Eases the fraction so the slope is zero at lattice points; straight blending would show the
    // grid as creases.
    fx = fx * fx * (3.0f - 2.0f * fx);
    fy = fy * fy * (3.0f - 2.0f * fy);
    float a = lattice(x0, y0, period, seed), b = lattice(x0 + 1, y0, period, seed);
    float c = lattice(x0, y0 + 1, period, seed), d = lattice(x0 + 1, y0 + 1, period, seed);
    return glm::mix(glm::mix(a, b, fx), glm::mix(c, d, fx), fy);
}

Rgba8 mixColor(Rgba8 a, Rgba8 b, float t) {
    return toRgba8(glm::mix(toVec4(a), toVec4(b), glm::clamp(t, 0.0f, 1.0f)));
}

Rgba8 shade(Rgba8 c, float f) {
    glm::vec4 v = toVec4(c);
    return toRgba8(glm::vec4(glm::vec3(v) * f, v.a));
}

} // namespace

// Each octave doubles the coordinates and the period together, so all of them repeat over the same
// tile. The seed changes too, so octaves are not scaled copies of one pattern. Dividing by the
// summed weights (0.9375 for four octaves) keeps the result in 0..1; octaves must be at least 1,
// or this is 0 / 0.
float tileNoise(float x, float y, int period, int octaves, uint32_t seed) {
    float sum = 0.0f, amp = 0.5f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * smoothValue(x, y, period, seed + uint32_t(o) * 101u);
        norm += amp;
        amp *= 0.5f;
        x *= 2.0f;
        y *= 2.0f;
        period *= 2;
    }
    return sum / norm;
}

ImageRgba halveImage(const uint8_t* rgba, int width, int height) {
    const int w = std::max(width / 2, 1), h = std::max(height / 2, 1);
    ImageRgba out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
    for (int y = 0; y < h; ++y) {
        // The clamp matters when a side is 1, where both rows are row 0. An odd side drops its
        // last row: 5 becomes 2, reading rows 0 to 3.
        const int y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
            for (int c = 0; c < 4; ++c) {
                auto px = [&](int xx, int yy) {
                    return unsigned(rgba[(size_t(yy) * size_t(width) + size_t(xx)) * 4 + c]);
                };
                out.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4 + c] =
                    uint8_t((px(x0, y0) + px(x1, y0) + px(x0, y1) + px(x1, y1) + 2) / 4);
            }
        }
    }
    return out;
}

ImageRgba makeNoiseTexture(int size, Rgba8 a, Rgba8 b, int cells, uint32_t seed) {
    ImageRgba img = ImageRgba::filled(size, size, a);
    // With size 128 and 8 cells, k is 0.0625, so x = 128 would land on 8, the period, and the
    // edges join.
    float k = float(cells) / float(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            img.set(x, y, mixColor(a, b, tileNoise(float(x) * k, float(y) * k, cells, 4, seed)));
    return img;
}

ImageRgba makeStripes(int size, Rgba8 a, Rgba8 b, int count, bool vertical) {
    ImageRgba img = ImageRgba::filled(size, size, a);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int t = vertical ? x : y;
            // `count` counts pairs of a and b: size 64 with count 4 changes colour every 8 pixels.
            img.set(x, y, ((t * count * 2) / size) % 2 ? b : a);
        }
    return img;
}

// The pattern continues across tile edges only for an even `cells`; an odd one puts two squares of
// a side by side.
ImageRgba makeChecker(int size, Rgba8 a, Rgba8 b, int cells) {
    ImageRgba img = ImageRgba::filled(size, size, a);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            img.set(x, y, (((x * cells) / size) + ((y * cells) / size)) % 2 ? b : a);
    return img;
}

ImageRgba makeGrassTexture(int size, uint32_t seed) {
    ImageRgba img = makeNoiseTexture(size, {58, 96, 38, 255}, {104, 142, 58, 255}, 8, seed);
    float k = 32.0f / float(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float blades = tileNoise(float(x) * k, float(y) * k, 32, 2, seed + 7);
            // Scales brightness by 0.85 to 1.15.
            img.set(x, y, shade(img.at(x, y), 0.85f + 0.3f * blades));
        }
    return img;
}

ImageRgba makeDirtTexture(int size, uint32_t seed) {
    ImageRgba img = makeNoiseTexture(size, {96, 72, 48, 255}, {150, 118, 80, 255}, 6, seed);
    float k = 24.0f / float(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // A single octave gives round blobs, and the high threshold keeps just their peaks as
            // scattered stones.
            float pebbles = tileNoise(float(x) * k, float(y) * k, 24, 1, seed + 3);
            if (pebbles > 0.78f)
                img.set(x, y, mixColor(img.at(x, y), {170, 160, 140, 255}, 0.6f));
        }
    return img;
}

ImageRgba makeRockTexture(int size, uint32_t seed) {
    ImageRgba img = makeNoiseTexture(size, {92, 90, 88, 255}, {150, 146, 140, 255}, 4, seed);
    float k = 16.0f / float(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Noise near its middle value forms thin winding lines, so darkening only 0.47 to 0.53
            // draws cracks.
            float crack = std::abs(tileNoise(float(x) * k, float(y) * k, 16, 3, seed + 5) - 0.5f);
            if (crack < 0.03f)
                img.set(x, y, shade(img.at(x, y), 0.6f));
        }
    return img;
}

ImageRgba makeSoftDot(int size) {
    ImageRgba img = ImageRgba::filled(size, size, {255, 255, 255, 0});
    // The centre lies between pixels for an even size (31.5 for 64). Size must be above 1, since c
    // is a divisor.
    float c = float(size - 1) * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float d = glm::length(glm::vec2(float(x) - c, float(y) - c)) / c;
            float a = glm::clamp(1.0f - d, 0.0f, 1.0f);
            a = a * a * (3.0f - 2.0f * a);
            float n = 0.75f + 0.25f * tileNoise(float(x) / 8.0f, float(y) / 8.0f, 8, 2, 5);
            // Colour stays white even at zero alpha, so filtering brings no dark fringe in at the
            // edge.
            img.set(x, y, {255, 255, 255, uint8_t(a * n * 255.0f)});
        }
    return img;
}

// Size should be at least 8: the yellow paint's stripes divide by size / 8 and the seams at the
// end take a remainder by size / 4.
ImageRgba makeTruckPaint(int index, int size) {
    index = ((index % kTruckPaintCount) + kTruckPaintCount) % kTruckPaintCount;
    ImageRgba img;
    switch (index) {
    case 0:
        img = makeNoiseTexture(size, {176, 30, 28, 255}, {196, 44, 36, 255}, 4, 91);
        break;
    case 1: {
        img = makeNoiseTexture(size, {222, 176, 24, 255}, {236, 192, 40, 255}, 4, 92);
        // At size 128 this covers rows 81 to 111, and x + y makes the 16 pixel bands diagonal.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (y > size * 5 / 8 && y < size * 7 / 8 && ((x + y) / (size / 8)) % 2 == 0)
                    img.set(x, y, {30, 30, 30, 255});
        break;
    }
    case 2: {
        img = ImageRgba::filled(size, size, {84, 98, 56, 255});
        float k = 4.0f / float(size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Two seeds give independent patches; the dark one is tested first and wins where
                // they overlap.
                float n = tileNoise(float(x) * k, float(y) * k, 4, 3, 93);
                float m = tileNoise(float(x) * k, float(y) * k, 4, 3, 94);
                if (n > 0.58f)
                    img.set(x, y, {52, 62, 36, 255});
                else if (m > 0.6f)
                    img.set(x, y, {128, 118, 80, 255});
            }
        break;
    }
    case 3: {
        img = makeNoiseTexture(size, {34, 70, 150, 255}, {44, 84, 168, 255}, 4, 95);
        // Rows 72 to 87 at size 128.
        for (int y = size * 9 / 16; y < size * 11 / 16; ++y)
            for (int x = 0; x < size; ++x)
                img.set(x, y, {235, 235, 230, 255});
        break;
    }
    default:
        img = makeNoiseTexture(size, {220, 104, 26, 255}, {236, 124, 40, 255}, 4, 96);
        break;
    }
    // Panel seams: darker lines every quarter so flat faces read as sheet metal.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (x % (size / 4) == 0 || y == size - 1)
                img.set(x, y, shade(img.at(x, y), 0.7f));
    return img;
}

} // namespace rh::render
