// Plain data shared by the renderer's CPU side and its GPU side: handles,
// vertices, meshes and images. Nothing here touches GL, so builders, tools
// and tests use these types without a context.
//
// Handles are small integers; 0 is "none". A handle stays valid for the life
// of the RenderDevice that issued it.
#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

namespace rh::render {

struct MeshId {
    uint32_t value = 0;
    explicit operator bool() const { return value != 0; }
    bool operator==(const MeshId&) const = default;
};
struct TextureId {
    uint32_t value = 0;
    explicit operator bool() const { return value != 0; }
    bool operator==(const TextureId&) const = default;
};
struct MaterialId {
    uint32_t value = 0;
    explicit operator bool() const { return value != 0; }
    bool operator==(const MaterialId&) const = default;
};
struct TerrainId {
    uint32_t value = 0;
    explicit operator bool() const { return value != 0; }
    bool operator==(const TerrainId&) const = default;
};

// Colours are 8-bit RGBA, straight alpha.
using Rgba8 = glm::u8vec4;

inline Rgba8 toRgba8(const glm::vec4& c) {
    glm::vec4 k = glm::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f;
    return Rgba8(k);
}
inline glm::vec4 toVec4(Rgba8 c) {
    return glm::vec4(c) / 255.0f;
}

struct Vertex {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    Rgba8 color{255, 255, 255, 255};
    glm::vec2 uv{0.0f};
};

// Indexed triangles, counter-clockwise seen from the front.
struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;

    size_t triangleCount() const { return indices.size() / 3; }
};

// Tightly packed RGBA8 rows, top row first.
struct ImageRgba {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    Rgba8 at(int x, int y) const {
        const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    void set(int x, int y, Rgba8 c) {
        uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }
    static ImageRgba filled(int w, int h, Rgba8 c) {
        ImageRgba img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.set(x, y, c);
        return img;
    }
};

// Axis-aligned box and bounding sphere of a mesh, in its own space.
struct Bounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    glm::vec3 center() const { return (min + max) * 0.5f; }
    float radius() const { return glm::length(max - min) * 0.5f; }
};

Bounds computeBounds(const MeshData& mesh);

} // namespace rh::render
