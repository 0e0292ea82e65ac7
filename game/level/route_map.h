// A small top-down map of the level's route, on the pause panel: the road as
// strips, the water beside it, where the route starts, the parking target and
// the truck turned the way it faces.
//
// The routes and their water come with the scene, one list per level (1..15,
// the level played is `levelselections::LevelNo`): road points as world X, Z
// along the middle of the road, water as centre X, Z and size X, Z. The map
// draws with UI elements the scene gives it in pools (`roads`, `waters`)
// beside three markers; when it comes on it lays the pools out for the level
// and switches off what the level does not use. North is up: +Z up the map,
// +X to the right, as a driver facing +Z has +X on the right. The route and
// the target fill the map's rectangle, keeping their shape; the truck's
// marker stays on the map's edge when the truck is beyond it.
#pragma once

#include "engine/builtins.h"
#include "engine/component.h"
#include "engine/reflect.h"

#include <glm/glm.hpp>

#include <vector>

class RouteMap : public rh::Component {
  public:
    rh::ObjRef truck;
    std::vector<std::vector<glm::vec2>> routes;
    std::vector<std::vector<glm::vec4>> ponds;
    std::vector<rh::ObjRef> roads, waters;
    rh::ObjRef start, target, marker;
    float roadWidth = 6.0f;   // reference units
    float margin = 14.0f;     // reference units between the route and the map's edge
    float markerSize = 26.0f; // the truck's marker, reference units

    void onEnable() override;
    void update() override;
    static void bind(rh::TypeBuilder<RouteMap>& b);

    // Where world X, Z lies on the map: reference units from the map's centre,
    // Y down the screen. Meaningful once the map has been laid out.
    glm::vec2 toMap(glm::vec2 world) const;
    int levelShown() const { return level_; }

  private:
    void layOut(int level);
    void placeTruck();

    int level_ = 0;
    glm::vec2 centre_{0.0f};
    float scale_ = 1.0f; // reference units per metre
};
