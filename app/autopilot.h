// The autopilot: plays a level of the "GamePlay" scene the way a player
// would, through the drive hub's Program source (vehicle_input.h), with the
// real physics and nothing moved by hand.
//
// It follows the level's driving line (a DrivingLine in the level's group:
// waypoints from the start to the parking target, with a target speed at
// each) by pure pursuit: it steers the front wheels onto the arc that joins
// the truck to the point one look-ahead distance further along the line.
// Speed is held by throttle and brake against a target taken from the
// waypoints ahead, so it slows before a slow stretch rather than in it.
//
// Profiles: careful keeps to the target speeds and brakes gently; reckless
// holds full throttle and brakes late and hard, only when far too fast for
// what comes. Both drive with analog commands through the Program source.
// The human profile (human_pilot.h) is a player at the keyboard instead: it
// presses keys through the Keyboard source and sees only what the screen
// shows, never the driving line.
//
// The outcome is read from the level itself, never decided here: the level
// is decided in the frame where GamePlay1 clears `checkcf`; it is completed
// when that frame paid a reward into its balance. The cause of a failure is
// what the level's detectors said in that frame: the park sensor's name in
// the log (water), a load item's name (cargo), an empty health bar (rocks),
// else the countdown (time).
#pragma once

#include "app/game.h"
#include "engine/component.h"
#include "engine/reflect.h"
#include "engine/vehicle_input.h"

#include <glm/glm.hpp>

#include <functional>
#include <string>
#include <vector>

namespace rh {
class Engine;
class GameObject;
} // namespace rh

// A level's driving line: world points from the start point to the middle
// of the parking target, and the target speed (km/h) at each.
class DrivingLine : public rh::Component {
  public:
    std::vector<glm::vec3> points;
    std::vector<float> speeds;

    static void bind(rh::TypeBuilder<DrivingLine>& b) {
        b.field("points", &DrivingLine::points).field("speeds", &DrivingLine::speeds);
    }
};

enum class DrivingProfile { Careful, Reckless, Human };

// What the pilot knows of the truck in one step.
struct TruckPose {
    glm::vec3 position{0.0f};
    glm::vec3 forward{0.0f, 0.0f, 1.0f}; // unit, world
    float speedKmh = 0.0f;               // signed
    float rearAxle = -2.2f;              // along the truck from its position, metres
    float wheelbase = 4.65f;             // from the rear axle to the steered one
    float maxSteerDegrees = 32.0f;       // at standstill
    float highSpeedSteerDegrees = 8.0f;  // at steerFadeKmh and above
    float steerFadeKmh = 80.0f;
};

// The pursuit and speed control, without the engine: one command per step.
class Pilot {
  public:
    Pilot(std::vector<glm::vec3> points, std::vector<float> speedsKmh, DrivingProfile profile);

    rh::DriveCommand step(const TruckPose& truck, float dt);

    // Distance along the line of the truck's nearest point, metres.
    float progress() const { return along_; }
    float length() const { return cumulative_.empty() ? 0.0f : cumulative_.back(); }
    // The speed the pilot is aiming for now, km/h.
    float targetKmh() const { return target_; }

  private:
    glm::vec3 pointAt(float s) const;
    float speedAt(float s) const;
    float plannedKmh(float speedKmh) const;
    void project(const glm::vec3& p);

    std::vector<glm::vec3> points_;
    std::vector<float> speeds_; // km/h
    std::vector<float> cumulative_;
    DrivingProfile profile_;
    size_t segment_ = 0;
    float along_ = 0.0f;
    float target_ = 0.0f;
    float throttleIntegral_ = 0.0f;
};

struct AutoplayResult {
    int level = 0;
    bool completed = false;
    bool interrupted = false; // the frame function asked to stop before the outcome
    std::string cause;        // "" on completion, else "time", "water", "cargo", "rocks"
    double seconds = 0.0;
    double timeLeft = 0.0;
    int hits = 0;
    int recoveries = 0; // times the truck was recovered
    int coins = 0;
};

// {"level":N,"outcome":"completed"|"failed","cause":...,"seconds":...,...}
std::string autoplayJson(const AutoplayResult& result);

// Runs one frame of the game; false when the game is to stop (its window
// was closed). Unset: a headless frame of 1/60 s.
using FrameRunner = std::function<bool()>;

// Plays level `level` in an engine that setupGame has prepared: loads
// "GamePlay" for it and drives until the outcome is decided (or
// `giveUpSeconds` of game time have gone by, a failure by time). The pilot
// takes the wheel after a second of frames for the truck and its load to
// settle, plus `startDelayFrames` more: a level that is won only from one
// exact starting frame is not won by the driving.
AutoplayResult autoplayLevel(rh::Engine& engine, int level, DrivingProfile profile,
                             int startDelayFrames = 0, const FrameRunner& frame = {},
                             double giveUpSeconds = 400.0);

// `roughhaul --autoplay`: level `options.level`, or every level in turn when
// it is 0, each starting `options.startDelay` frames late; one JSON line per
// level on stdout. Exit code 0 only when every level played was completed.
int runAutoplay(rh::Engine& engine, const Options& options, const FrameRunner& frame = {});
