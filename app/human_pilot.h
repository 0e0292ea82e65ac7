// The autopilot's third profile: a player at the keyboard.
//
// It presses only what a player presses (steer left, right or neither;
// throttle and brake on or off) and goes through the keyboard's path, so
// the truck ramps its keys as it ramps a person's. It looks every 0.1 s and
// what it decides from a look is pressed 0.25 s later, the time a person
// takes to see and react. It steers only by what the screen shows: the road
// (the dirt of the tracks drawn on the ground, within `sight` metres), the
// parking target the guidance arrow marks, the ground's bumps and its own
// truck. It never reads the level's driving line.
//
// At every look it takes the way along the roads in sight, from where it is
// and onward (not turning round), that reaches the target, or else comes
// nearest it; where every road in sight leads away for now, it keeps to
// the road. It follows that road's centre by pursuit; its speed comes from
// how sharply the road bends, how narrow and how rough it is ahead and how
// hard it is steering, slowing in time with the brake a held key gives.
// Stuck with the throttle held for 3 s, it backs out (the brake held at a
// standstill reverses) for 3 s with the wheels the other way.
#pragma once

#include "engine/vehicle_input.h"
#include "truck/drive_ramp.h"

#include <glm/glm.hpp>

#include <deque>
#include <functional>
#include <vector>

// The road as the screen shows it: points along the centre of every strip
// of dirt, about 3 m apart, joined to their neighbours.
class RoadMap {
  public:
    // A strip of road: its centre, the vector from its back edge to its
    // front edge, its width (metres, on the ground).
    void addStrip(glm::vec3 centre, glm::vec3 along, float width);
    // Joins the points; call once after the last strip.
    void finish();
    bool empty() const { return nodes_.empty(); }

    // The centre of the road from `from` (facing `facing`) toward `target`,
    // over the road within `sight` metres: the shortest way to the target
    // when there is one, else the way to where the road comes nearest it;
    // never back along `cameBy` (where the truck has been). Starts at
    // `from`; empty when no road is near.
    std::vector<glm::vec2> plan(glm::vec2 from, glm::vec2 facing, glm::vec2 target, float sight,
                                const std::vector<glm::vec2>& cameBy = {}) const;
    // Half the width of the road nearest `p`; 0 when none is within 6 m.
    float halfWidthAt(glm::vec2 p) const;

  private:
    struct Node {
        glm::vec2 p;
        float halfWidth;
        std::vector<int> links;
    };
    std::vector<int> near(glm::vec2 p, float radius) const;
    long long cellKey(int cx, int cz) const { return (long long)cx * 1000003LL + cz; }

    std::vector<Node> nodes_;
    std::vector<std::pair<long long, int>> cells_; // sorted by cell
    static constexpr float kCell = 4.0f;
};

// What a player sees of the truck and the level in one look.
struct HumanView {
    double time = 0.0; // game seconds
    glm::vec3 position{0.0f};
    glm::vec3 forward{0.0f, 0.0f, 1.0f};
    float speedKmh = 0.0f;
    glm::vec3 target{0.0f}; // the parking target
};

class HumanPilot {
  public:
    static constexpr double kLookEvery = 0.1; // seconds between looks
    static constexpr double kReaction = 0.25; // from a look to its keys

    // `ground` gives the height of the ground (what the screen shows of its
    // bumps); `geometry` the truck's steering, as its driver knows it.
    HumanPilot(RoadMap road, std::function<float(float, float)> ground, rh::SteerGeometry geometry,
               rh::RampTuning ramp, float rearAxle);

    // The keys held in the frame at `view.time`, `dt` seconds long.
    rh::DigitalDrive frame(const HumanView& view, float dt);

    float sight = 350.0f;   // metres: about as far as the fog lets the road be seen
    float sideAccel = 1.3f; // m/s^2 it allows in a bend
    float planDecel = 1.6f; // m/s^2 it plans to slow down at
    float topKmh = 42.0f;

  private:
    struct Pending {
        double at;
        rh::DigitalDrive keys;
    };
    rh::DigitalDrive decide(const HumanView& view);
    float plannedKmh(const std::vector<glm::vec2>& path, float speedKmh) const;

    RoadMap road_;
    std::function<float(float, float)> ground_;
    rh::SteerGeometry geometry_;
    rh::DriveRamp model_; // how its keys have turned the wheels, as it feels them
    float rearAxle_;
    std::deque<Pending> pending_;
    std::vector<glm::vec2> trail_; // where it has driven, the last 80 m
    rh::DigitalDrive held_;
    double nextLook_ = -1.0;
    bool haveLast_ = false;
    float lastHeading_ = 0.0f;
    double lastTime_ = 0.0;
    float yawRate_ = 0.0f;
    double stuckSince_ = -1.0, backUntil_ = -1.0;
    int backSteer_ = 0;
};
