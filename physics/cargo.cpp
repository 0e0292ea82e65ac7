#include "physics/cargo.h"

#include <algorithm>
#include <cmath>

namespace rh::physics {

namespace {

// Between neighbouring items side by side: wide enough that their bounding
// boxes stay apart, so items that do not touch cost no contact tests.
constexpr float kGap = 0.08f;
constexpr float kLift = 0.005f; // items start this far above what they rest on
constexpr float kSqrt3Half = 0.8660254f;

struct Layout {
    std::vector<BodyDesc> items;
    float massScale = 1.0f;

    void add(ShapeDesc shape, const glm::vec3& at, float mass, float friction,
             const glm::quat& rotation = {1, 0, 0, 0}) {
        items.push_back({.type = BodyType::Dynamic,
                         .shape = std::move(shape),
                         .position = at,
                         .rotation = rotation,
                         .mass = mass * massScale,
                         .friction = friction,
                         .linearDamping = 0.05f,
                         .angularDamping = 0.2f,
                         .sleepLinearSpeed = 0.1f,
                         .sleepAngularSpeed = 0.1f});
    }
};

// How many of `size` (plus a gap) fit in `length`, at most `most`.
int fit(float length, float size, int most) {
    return std::clamp(int((length + kGap) / (size + kGap)), 1, most);
}

float offset(int i, int n, float pitch) {
    return (float(i) - 0.5f * float(n - 1)) * pitch;
}

// A pyramid of logs lying along the bed, each layer nested in the one below.
void logPile(Layout& out, float radius, float halfLength, int bottom, float z, float mass,
             float friction) {
    const float pitch = 2.0f * radius + kLift;
    for (int layer = 0; layer < bottom; ++layer) {
        const int n = bottom - layer;
        const float y = radius + kLift + float(layer) * (pitch * kSqrt3Half + kLift);
        for (int i = 0; i < n; ++i)
            out.add(Shape::cylinder(radius, halfLength, Axis::Z), {offset(i, n, pitch), y, z}, mass,
                    friction);
    }
}

// Rows of boxes, layer on layer; `top` layers shrink to the given grid.
void boxStack(Layout& out, const glm::vec3& half, const glm::vec2& bed, int layers, int topAcross,
              int topAlong, float mass, float friction) {
    const int across = fit(2.0f * bed.x, 2.0f * half.x, 4);
    const int along = fit(2.0f * bed.y, 2.0f * half.z, 8);
    for (int layer = 0; layer < layers; ++layer) {
        const bool top = layer == layers - 1 && layers > 1;
        const int nx = top ? std::min(topAcross, across) : across;
        const int nz = top ? std::min(topAlong, along) : along;
        const float y = half.y + kLift + float(layer) * (2.0f * half.y + kLift);
        for (int k = 0; k < nz; ++k)
            for (int i = 0; i < nx; ++i)
                out.add(
                    Shape::box(half),
                    {offset(i, nx, 2.0f * half.x + kGap), y, offset(k, nz, 2.0f * half.z + kGap)},
                    mass, friction);
    }
}

// Upright cylinders in a grid, `layers` high.
void drumRows(Layout& out, float radius, float halfHeight, const glm::vec2& bed, int layers,
              int mostAlong, float mass, float friction) {
    const float pitch = 2.0f * radius + kGap;
    const int across = fit(2.0f * bed.x, 2.0f * radius, 4);
    const int along = fit(2.0f * bed.y, 2.0f * radius, mostAlong);
    // Loads sit against the headboard end of the bed.
    const float z0 = bed.y - 0.5f * float(along) * pitch;
    for (int layer = 0; layer < layers; ++layer) {
        const float y = halfHeight + kLift + float(layer) * (2.0f * halfHeight + kLift);
        for (int k = 0; k < along; ++k)
            for (int i = 0; i < across; ++i)
                out.add(Shape::cylinder(radius, halfHeight, Axis::Y),
                        {offset(i, across, pitch), y, z0 + offset(k, along, pitch)}, mass,
                        friction);
    }
}

// A lumpy stone: points spread over a squashed sphere, each pushed in by up
// to a quarter of the radius. Deterministic for a seed.
ShapeDesc rockShape(float radius, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 0x9e3779b9u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    std::vector<glm::vec3> points;
    constexpr int kPoints = 16;
    const float golden = 2.3999632f;
    for (int i = 0; i < kPoints; ++i) {
        const float y = 1.0f - 2.0f * (float(i) + 0.5f) / float(kPoints);
        const float ring = std::sqrt(std::max(0.0f, 1.0f - y * y));
        const float a = golden * float(i);
        const float r = radius * (0.75f + 0.25f * next());
        points.push_back({std::cos(a) * ring * r, y * r * 0.75f, std::sin(a) * ring * r});
    }
    return Shape::convexHull(std::move(points));
}

} // namespace

std::vector<BodyDesc> cargoLayout(const CargoDesc& desc, const glm::vec2& bedHalfSize) {
    Layout out;
    out.massScale = desc.massScale > 0.0f ? desc.massScale : 1.0f;
    const glm::vec2 bed = glm::max(bedHalfSize, glm::vec2(0.3f));
    switch (desc.kind) {
    case CargoKind::Logs: {
        // Three logs fill the bed's width, so the pile cannot spread and sink.
        const float radius = std::min(0.375f, (2.0f * bed.x - 3.0f * kLift) / 6.0f);
        const int bottom = 3;
        logPile(out, radius, std::min(2.2f, bed.y - 0.1f), bottom, 0.0f, 200.0f, 0.7f);
        break;
    }
    case CargoKind::CutWood: {
        const float radius = 0.25f;
        const float halfLength = 1.1f;
        const int bottom = std::min(fit(2.0f * bed.x, 2.0f * radius, 4), 4);
        const int segments = fit(2.0f * bed.y, 2.0f * halfLength, 2);
        for (int s = 0; s < segments; ++s)
            logPile(out, radius, halfLength, bottom, offset(s, segments, 2.0f * halfLength + 0.1f),
                    60.0f, 0.7f);
        // Each pile keeps only its two lowest layers.
        std::vector<BodyDesc> kept;
        for (const BodyDesc& item : out.items)
            if (item.position.y < 3.0f * radius)
                kept.push_back(item);
        out.items = std::move(kept);
        std::stable_sort(
            out.items.begin(), out.items.end(),
            [](const BodyDesc& a, const BodyDesc& b) { return a.position.y < b.position.y; });
        break;
    }
    case CargoKind::Drums:
        drumRows(out, 0.3f, 0.45f, bed, 1, 4, 120.0f, 0.7f);
        break;
    case CargoKind::Barrels:
        drumRows(out, 0.32f, 0.45f, bed, 1, 4, 90.0f, 0.7f);
        break;
    case CargoKind::Bales:
        boxStack(out, {0.55f, 0.45f, 0.75f}, bed, 3, 2, 1, 80.0f, 0.75f);
        break;
    case CargoKind::Crates:
        boxStack(out, {0.55f, 0.55f, 0.55f}, bed, 2, 2, 4, 90.0f, 0.75f);
        break;
    case CargoKind::Rocks: {
        const float radius = 0.45f;
        const float pitch = 2.0f * radius + kGap;
        const int across = fit(2.0f * bed.x, 2.0f * radius, 4);
        const int along = fit(2.0f * bed.y, 2.0f * radius, 5);
        uint32_t n = 0;
        for (int layer = 0; layer < 2; ++layer) {
            const int nx = std::max(across - layer, 1);
            const int nz = along - layer;
            const float y = 0.75f * radius + kLift + float(layer) * (1.2f * radius);
            for (int k = 0; k < nz; ++k)
                for (int i = 0; i < nx; ++i)
                    out.add(rockShape(radius, desc.seed + n++),
                            {offset(i, nx, pitch), y, offset(k, nz, pitch)}, 180.0f, 0.8f);
        }
        break;
    }
    }
    if (desc.count > 0 && size_t(desc.count) < out.items.size())
        out.items.resize(size_t(desc.count));
    for (size_t i = 0; i < out.items.size(); ++i)
        out.items[i].userId = desc.firstUserId + i;
    return out.items;
}

} // namespace rh::physics
