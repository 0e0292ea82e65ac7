/*
 * Builds triangle meshes in memory. MeshBuilder collects vertices and indices: triangle and quad
 * add flat faces with corners of their own, smooth adds indexed geometry that brings its normals,
 * and the solids are composed from these three. All positions and normals pass through make, which
 * applies the current transform and colour, so both must be set before the geometry they are meant
 * for. take hands over the result, and the free functions wrap that sequence for single shapes,
 * apart from makeGrid, which fills its mesh directly.
 */
#include "render/mesh_builders.h"

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>

namespace rh::render {

Bounds computeBounds(const MeshData& mesh) {
    if (mesh.vertices.empty())
        return {};
    // Starts from the first vertex and not from zero, so a mesh far from the origin does not get
    // bounds stretched back to it.
    Bounds b{mesh.vertices[0].position, mesh.vertices[0].position};
    for (const Vertex& v : mesh.vertices) {
        b.min = glm::min(b.min, v.position);
        b.max = glm::max(b.max, v.position);
    }
    return b;
}

MeshBuilder& MeshBuilder::color(Rgba8 c) {
    color_ = c;
    return *this;
}

MeshBuilder& MeshBuilder::transform(const glm::mat4& m) {
    transform_ = m;
    // The inverse transpose keeps normals perpendicular under uneven scale: scaling x by 2 takes
    // the normal direction (1, 1, 0) to (0.5, 1, 0). The upper 3x3 of `m` must be invertible.
    normalMatrix_ = glm::transpose(glm::inverse(glm::mat3(m)));
    return *this;
}

Vertex MeshBuilder::make(glm::vec3 p, glm::vec3 n, glm::vec2 uv) const {
    Vertex v;
    v.position = glm::vec3(transform_ * glm::vec4(p, 1.0f));
    glm::vec3 tn = normalMatrix_ * n;
    float len = glm::length(tn);
    // A normal of zero length becomes straight up, which avoids a division by zero.
    v.normal = len > 0.0f ? tn / len : glm::vec3(0, 1, 0);
    v.color = color_;
    v.uv = uv;
    return v;
}

void MeshBuilder::triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec2 ua, glm::vec2 ub,
                           glm::vec2 uc) {
    // Corners run counterclockwise seen from the front. The length is twice the area, measured
    // before the transform, and a triangle of practically no area is dropped.
    glm::vec3 n = glm::cross(b - a, c - a);
    float len = glm::length(n);
    if (len <= 1e-12f)
        return;
    n /= len;
    auto base = uint32_t(mesh_.vertices.size());
    mesh_.vertices.push_back(make(a, n, ua));
    mesh_.vertices.push_back(make(b, n, ub));
    mesh_.vertices.push_back(make(c, n, uc));
    mesh_.indices.insert(mesh_.indices.end(), {base, base + 1, base + 2});
}

void MeshBuilder::quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
    // Adds the normals of both halves, so a slightly bent quad gets an average and one with a
    // collapsed half still gets a direction.
    glm::vec3 n = glm::cross(b - a, c - a) + glm::cross(c - a, d - a);
    float len = glm::length(n);
    if (len <= 1e-12f)
        return;
    n /= len;
    auto base = uint32_t(mesh_.vertices.size());
    mesh_.vertices.push_back(make(a, n, {0, 0}));
    mesh_.vertices.push_back(make(b, n, {1, 0}));
    mesh_.vertices.push_back(make(c, n, {1, 1}));
    mesh_.vertices.push_back(make(d, n, {0, 1}));
    mesh_.indices.insert(mesh_.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void MeshBuilder::smooth(const std::vector<Vertex>& verts, const std::vector<uint32_t>& indices) {
    auto base = uint32_t(mesh_.vertices.size());
    for (const Vertex& v : verts) {
        Vertex t = make(v.position, v.normal, v.uv);
        // Multiplies the vertex colour by the current one in 16 bits, as 255 * 255 would overflow
        // 8: 200 tinted by 128 gives 25600 / 255 = 100.
        t.color = Rgba8((glm::u16vec4(v.color) * glm::u16vec4(color_)) / uint16_t(255));
        mesh_.vertices.push_back(t);
    }
    // Incoming indices count from 0, so they are shifted past the vertices already in the mesh.
    for (uint32_t i : indices)
        mesh_.indices.push_back(base + i);
}

void MeshBuilder::box(glm::vec3 lo, glm::vec3 hi, unsigned faces) {
    // Bits 0, 1 and 2 of the corner number choose the high x, y and z: corner 5 is high x, low y,
    // high z. Each quad below lists its corners counterclockwise seen from outside.
    glm::vec3 p[8];
    for (int i = 0; i < 8; ++i)
        p[i] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    if (faces & kFrontZ)
        quad(p[4], p[5], p[7], p[6]);
    if (faces & kBackZ)
        quad(p[1], p[0], p[2], p[3]);
    if (faces & kRightX)
        quad(p[5], p[1], p[3], p[7]);
    if (faces & kLeftX)
        quad(p[0], p[4], p[6], p[2]);
    if (faces & kTopY)
        quad(p[6], p[7], p[3], p[2]);
    if (faces & kBottomY)
        quad(p[0], p[1], p[5], p[4]);
}

void MeshBuilder::cylinder(glm::vec3 base, float radius, float height, int segments, bool caps,
                           bool smoothSides) {
    segments = std::max(segments, 3);
    auto ring = [&](int i) {
        float a = glm::two_pi<float>() * float(i) / float(segments);
        // Users of the ring negate its second value for z, so angles run counterclockwise seen
        // from above and the sides wind outward.
        return glm::vec2(std::cos(a), std::sin(a));
    };
    glm::vec3 up(0, height, 0);
    if (smoothSides) {
        std::vector<Vertex> verts;
        std::vector<uint32_t> idx;
        // The seam column is made twice because its u is 0 at one end and 1 at the other: 8
        // segments give 9 columns and 18 vertices.
        for (int i = 0; i <= segments; ++i) {
            glm::vec2 r = ring(i);
            glm::vec3 n(r.x, 0, -r.y);
            glm::vec3 p = base + glm::vec3(r.x * radius, 0, -r.y * radius);
            float u = float(i) / float(segments);
            // White, so the multiplication in smooth yields exactly the builder's colour.
            verts.push_back({p, n, {255, 255, 255, 255}, {u, 1}});
            verts.push_back({p + up, n, {255, 255, 255, 255}, {u, 0}});
        }
        for (int i = 0; i < segments; ++i) {
            // Column i has its bottom vertex at 2i and its top at 2i + 1: for i = 1 the triangles
            // are 2, 4, 5 and 2, 5, 3.
            auto a = uint32_t(i * 2);
            idx.insert(idx.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
        }
        smooth(verts, idx);
    } else {
        for (int i = 0; i < segments; ++i) {
            glm::vec2 r0 = ring(i), r1 = ring(i + 1);
            glm::vec3 a = base + glm::vec3(r0.x * radius, 0, -r0.y * radius);
            glm::vec3 b = base + glm::vec3(r1.x * radius, 0, -r1.y * radius);
            quad(a, b, b + up, a + up);
        }
    }
    if (caps) {
        glm::vec3 top = base + up;
        for (int i = 0; i < segments; ++i) {
            glm::vec2 r0 = ring(i), r1 = ring(i + 1);
            glm::vec3 a(r0.x * radius, 0, -r0.y * radius), b(r1.x * radius, 0, -r1.y * radius);
            glm::vec2 ua = r0 * 0.5f + 0.5f, ub = r1 * 0.5f + 0.5f;
            triangle(top, top + a, top + b, {0.5f, 0.5f}, ua, ub);
            // The order is reversed against the top cap so that this one faces down.
            triangle(base, base + b, base + a, {0.5f, 0.5f}, ub, ua);
        }
    }
}

void MeshBuilder::cone(glm::vec3 base, float radius, float height, int segments, float topRadius) {
    segments = std::max(segments, 3);
    glm::vec3 tip = base + glm::vec3(0, height, 0);
    for (int i = 0; i < segments; ++i) {
        float a0 = glm::two_pi<float>() * float(i) / float(segments);
        float a1 = glm::two_pi<float>() * float(i + 1) / float(segments);
        glm::vec3 d0(std::cos(a0), 0, -std::sin(a0)), d1(std::cos(a1), 0, -std::sin(a1));
        glm::vec3 a = base + d0 * radius, b = base + d1 * radius;
        // A positive topRadius makes a cut-off cone with a lid; otherwise the sides meet in a
        // point. The bottom disc is added in both cases.
        if (topRadius > 0.0f) {
            quad(a, b, tip + d1 * topRadius, tip + d0 * topRadius);
            triangle(tip, tip + d0 * topRadius, tip + d1 * topRadius);
        } else {
            triangle(a, b, tip, {0, 1}, {1, 1}, {0.5f, 0});
        }
        triangle(base, b, a);
    }
}

void MeshBuilder::sphere(glm::vec3 center, float radius, int rings, int segments) {
    rings = std::max(rings, 2);
    segments = std::max(segments, 3);
    // Row 0 is the top pole and row `rings` the bottom one.
    auto point = [&](int r, int s) {
        float phi = glm::pi<float>() * float(r) / float(rings);
        float theta = glm::two_pi<float>() * float(s) / float(segments);
        return center + radius * glm::vec3(std::sin(phi) * std::cos(theta), std::cos(phi),
                                           -std::sin(phi) * std::sin(theta));
    };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            glm::vec3 a = point(r, s), b = point(r + 1, s), c = point(r + 1, s + 1),
                      d = point(r, s + 1);
            // At the top pole a and d coincide, and at the bottom b and c, so one triangle is
            // enough there. 4 rings and 8 segments give 8 * (1 + 2 + 2 + 1) = 48 triangles.
            if (r == 0)
                triangle(a, b, c);
            else if (r == rings - 1)
                triangle(a, b, d);
            else
                quad(a, b, c, d);
        }
    }
}

void MeshBuilder::append(const MeshData& mesh, Rgba8 tint) {
    // The tint borrows the builder's colour, which is put back afterwards so later shapes keep
    // theirs.
    Rgba8 saved = color_;
    color_ = tint;
    smooth(mesh.vertices, mesh.indices);
    color_ = saved;
}

MeshData MeshBuilder::take() {
    MeshData out = std::move(mesh_);
    // Resets the mesh explicitly, since a moved-from vector has no promised content. Colour and
    // transform carry over to the next mesh.
    mesh_ = {};
    return out;
}

MeshData makeBox(glm::vec3 h, Rgba8 color) {
    MeshBuilder b;
    // `h` holds half sizes: (1, 1, 1) makes a box 2 wide centred on the origin.
    b.color(color).box(-h, h);
    return b.take();
}

MeshData makeCylinder(float radius, float height, int segments, Rgba8 color) {
    MeshBuilder b;
    // Stands on y = 0 and rises to `height`, unlike the box and sphere, which are centred.
    b.color(color).cylinder({0, 0, 0}, radius, height, segments);
    return b.take();
}

MeshData makeCone(float radius, float height, int segments, Rgba8 color) {
    MeshBuilder b;
    b.color(color).cone({0, 0, 0}, radius, height, segments);
    return b.take();
}

MeshData makeSphere(float radius, int rings, int segments, Rgba8 color) {
    MeshBuilder b;
    b.color(color).sphere({0, 0, 0}, radius, rings, segments);
    return b.take();
}

MeshData makeGrid(glm::vec2 size, glm::ivec2 cells, glm::vec2 uvRepeat) {
    // At least one cell each way, which also keeps the divisions below from dividing by zero.
    cells = glm::max(cells, glm::ivec2(1));
    MeshData m;
    for (int z = 0; z <= cells.y; ++z) {
        for (int x = 0; x <= cells.x; ++x) {
            glm::vec2 t(float(x) / float(cells.x), float(z) / float(cells.y));
            Vertex v;
            // Centred on the origin in the y = 0 plane; normal and colour keep the defaults of
            // Vertex.
            v.position = {(t.x - 0.5f) * size.x, 0.0f, (t.y - 0.5f) * size.y};
            v.uv = t * uvRepeat;
            m.vertices.push_back(v);
        }
    }
    auto row = uint32_t(cells.x + 1);
    for (int z = 0; z < cells.y; ++z) {
        for (int x = 0; x < cells.x; ++x) {
            // For 2 by 2 cells a row has 3 vertices, so the cell at x = 1, z = 0 has a = 1 and
            // triangles 1, 4, 5 and 1, 5, 2, both facing up.
            uint32_t a = uint32_t(z) * row + uint32_t(x);
            m.indices.insert(m.indices.end(), {a, a + row, a + row + 1, a, a + row + 1, a + 1});
        }
    }
    return m;
}

MeshData mergeMeshes(const std::vector<MeshPlacement>& parts) {
    MeshBuilder b;
    for (const MeshPlacement& p : parts) {
        if (!p.mesh)
            continue;
        // Replaces the previous part's transform and does not add to it, so the order of parts
        // affects just the order of vertices.
        b.transform(p.transform);
        b.append(*p.mesh, p.tint);
    }
    return b.take();
}

} // namespace rh::render
