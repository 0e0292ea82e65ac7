// Procedural mesh building: a builder that emits flat-shaded low-poly faces
// (each face gets its own vertices, so lighting shows the facets), the basic
// shapes, and merging of many placed meshes into one for static batches.
//
// Conventions: Y is up, shapes are built around the origin unless stated,
// faces wind counter-clockwise seen from outside. UVs run 0..1 over each face
// or around each shape, so a main texture (a truck's paint) maps onto them.
#pragma once

#include "render/render_types.h"

#include <functional>
#include <string>
#include <vector>

namespace rh::render {

class MeshBuilder {
  public:
    // Colour and transform apply to everything added after the call.
    MeshBuilder& color(Rgba8 c);
    MeshBuilder& transform(const glm::mat4& m);
    const glm::mat4& currentTransform() const { return transform_; }

    void triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec2 ua = {0, 0},
                  glm::vec2 ub = {1, 0}, glm::vec2 uc = {1, 1});
    // a b c d counter-clockwise seen from the front.
    void quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d);
    // Vertices with their own normals (smooth shading), indices local to `verts`.
    void smooth(const std::vector<Vertex>& verts, const std::vector<uint32_t>& indices);

    // Axis-aligned box from `lo` to `hi`, six flat faces.
    // The faces of a box, for leaving some out.
    enum BoxFace : unsigned {
        kFrontZ = 1,
        kBackZ = 2,
        kRightX = 4,
        kLeftX = 8,
        kTopY = 16,
        kBottomY = 32,
        kAllFaces = 63
    };
    void box(glm::vec3 lo, glm::vec3 hi, unsigned faces = kAllFaces);
    // Upright cylinder from `base` up by `height`; `smoothSides` shares side normals.
    void cylinder(glm::vec3 base, float radius, float height, int segments, bool caps = true,
                  bool smoothSides = false);
    // Upright cone (or frustum when topRadius > 0) from `base` up by `height`.
    void cone(glm::vec3 base, float radius, float height, int segments, float topRadius = 0.0f);
    void sphere(glm::vec3 center, float radius, int rings, int segments);
    // Another mesh, through the current transform; its colours are multiplied by `tint`.
    void append(const MeshData& mesh, Rgba8 tint = {255, 255, 255, 255});

    size_t triangleCount() const { return mesh_.triangleCount(); }
    MeshData take();

  private:
    Vertex make(glm::vec3 p, glm::vec3 n, glm::vec2 uv) const;

    MeshData mesh_;
    Rgba8 color_{255, 255, 255, 255};
    glm::mat4 transform_{1.0f};
    glm::mat3 normalMatrix_{1.0f};
};

MeshData makeBox(glm::vec3 halfExtents, Rgba8 color = {255, 255, 255, 255});
MeshData makeCylinder(float radius, float height, int segments, Rgba8 color = {255, 255, 255, 255});
MeshData makeCone(float radius, float height, int segments, Rgba8 color = {255, 255, 255, 255});
MeshData makeSphere(float radius, int rings, int segments, Rgba8 color = {255, 255, 255, 255});
// A flat grid on the XZ plane centred on the origin, facing +Y; UVs span `uvRepeat`.
MeshData makeGrid(glm::vec2 size, glm::ivec2 cells, glm::vec2 uvRepeat = {1, 1});

struct MeshPlacement {
    const MeshData* mesh = nullptr;
    glm::mat4 transform{1.0f};
    Rgba8 tint{255, 255, 255, 255};
};
// One mesh holding all the placed meshes: static scenery that shares a
// material becomes a single draw.
MeshData mergeMeshes(const std::vector<MeshPlacement>& parts);

// A mesh a scene may ask for by name: what builds it and, for a mesh that has
// one, its few-triangle stand-in for far away.
struct NamedMesh {
    std::string name;
    std::function<void(MeshBuilder&)> build;
    std::function<void(MeshBuilder&)> farStandIn;
    // Drawn glowing, not lit (a painted marking that must read at night).
    bool glows = false;
};

} // namespace rh::render
