// The level's heads-up display beyond the countdown: the truck's speed and
// gear, its load on the bed against the load it set off with, the rock hits
// taken, and the guidance arrow toward the parking target with the distance
// to it, and a warning while the truck nears the edge of the world heading
// out of it (leaving the world ends the level).
//
// Every frame it reads the truck (a TruckController), the health bar the
// level's rules drive (an Image whose fill loses a third per hit), the main
// camera and the parking target of the level being played (the ParkPoint
// that is switched on), and writes texts and the arrow's turn. It decides
// nothing: the outcome rules stay with GamePlay1. Any reference left unset
// leaves its part of the display alone.
#pragma once

#include "engine/builtins.h"
#include "engine/component.h"
#include "engine/reflect.h"

#include <glm/glm.hpp>

#include <string>

namespace rh::physics {
struct VehicleState;
}

class LevelHud : public rh::Component {
  public:
    rh::ObjRef truck;
    rh::CompRef<rh::Text> speed, gear, load, hits;
    rh::CompRef<rh::Image> health;
    // A UI element pointing up the screen when the target is straight ahead;
    // it is turned about the screen's normal toward the target.
    rh::ObjRef arrow;
    rh::CompRef<rh::Text> distance;
    // Switched on while nearEdge holds for the truck on the world's terrain
    // and the truck is not on its parking target, until the level is lost.
    rh::ObjRef edgeWarning;

    void update() override;
    static void bind(rh::TypeBuilder<LevelHud>& b);

    // The arrow's turn in degrees (positive counter-clockwise on the screen)
    // for a view looking along `forward` from `eye` at a target at `target`:
    // 0 straight ahead, -90 to the right, 90 to the left, 180 behind.
    static float arrowTurn(glm::vec3 eye, glm::vec3 forward, glm::vec3 target);
    // "42 km/h"; "D3", "R" (reverse).
    static std::string speedText(float kmh);
    static std::string gearText(int gear);
    // Whether a truck at `position` (world X, Z) moving along `heading`
    // heads out through a side of the world's square from `lo` to `hi`
    // (more than about 10 degrees off running along it) and would reach it
    // within kEdgeWarnMetres going straight on.
    static constexpr float kEdgeWarnMetres = 80.0f;
    static bool nearEdge(glm::vec2 position, glm::vec2 heading, glm::vec2 lo, glm::vec2 hi);

  private:
    rh::GameObject* findTarget();
    void showEdgeWarning(rh::GameObject* truck, const rh::physics::VehicleState* s);

    rh::ObjRef target_;
    double nextSearch_ = 0.0; // real time of the next look for a target when there is none
    rh::ObjRef ground_;       // the object carrying the world's terrain, once found
    double nextGroundSearch_ = 0.0;
};
