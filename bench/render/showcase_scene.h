// A ready-made outdoor scene built from the stock art: hilly terrain with a
// lake, forest and boulders, the truck with smoke at a parking marker, a gate
// with a soldier. The benchmark times it, the tests photograph it, and it
// shows the engine bridge how the pieces fit together.
#pragma once

#include "render/render_device.h"

#include <vector>

namespace rh::render {

struct ShowcaseDesc {
    int trees = 220;
    int rocks = 60;
    int truckVariant = 1;
    int terrainCells = 128; // per side
    float cellSize = 3.0f;
    // Distinct materials the trees and rocks are spread over; 1 lets each kind
    // draw as one instanced call, more makes the draw-call count a load of its own.
    int sceneryMaterials = 1;
};

class ShowcaseScene {
  public:
    ShowcaseScene(RenderDevice& device, const ShowcaseDesc& desc = {});

    // A camera circling the truck `time` seconds in, with the stock sun and fog.
    FrameDesc frame(float time) const;
    // Queues the whole scene for the frame begun on `device`.
    void draw(RenderDevice& device, float time);

    glm::vec3 truckPosition() const { return truckPos_; }
    MaterialId paintMaterial() const { return paint_; }
    const std::vector<TextureId>& paints() const { return paints_; }

  private:
    struct Placed {
        MeshId mesh;
        glm::mat4 model;
        MaterialId material;
    };
    std::vector<Placed> placed_;
    TerrainId terrain_;
    MaterialId paint_, plain_, glass_, brake_, marker_;
    std::vector<MaterialId> scenery_;
    std::vector<TextureId> paints_;
    MeshId wheel_;
    std::vector<glm::vec3> wheelPositions_;
    glm::vec3 truckPos_{0.0f};
    float truckYaw_ = 0.0f;
    glm::vec3 exhaust_{0.0f};
    ParticleEmitter smoke_;
    float lastTime_ = 0.0f;
    std::vector<ParticleBillboard> billboards_;
    WaterDesc water_;
};

} // namespace rh::render
