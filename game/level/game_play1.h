// Level play: the component that runs one level of the "GamePlay" scene.
//
// At scene start it sets up the level chosen by levelselections::LevelNo
// (truck at the start point, the level's object group, truck body and paint,
// time limit, banners) and starts the start of driving, the countdown and
// the cargo. Every frame it reads the flags the level's triggers raise
// (ParkPoint::isCollided, GamePlay1::isFailed, Health::hitttt) and its own
// countdown's TimeOver, and decides once per level between failure and
// completion; both end with the clock slowed to 0.01 behind their panel.
// The failure panel names the cause (GamePlay1Statics::failCause) and the
// completion panel the time left and the best time, kept under "bestTime1"
// ... "bestTime15" in tenths of a second. The scene's buttons call its
// commands.
//
// What differs between the fifteen levels (time limit, reward, cargo, the
// wait before driving starts, extra steps) is one table in game_play1.cpp.
//
// Rules beyond the plain per-frame checks:
// - The countdown stops once the outcome is decided (checkcf cleared), so a
//   late TimeOver can neither fail a completed level nor fail a failed one
//   twice; the display keeps the time it stood at.
// - A LevelNo outside 1..15 (a scene loaded straight from the command line)
//   plays level 1, with LevelNo set to 1 and the reason logged.
// - A reference that is not set is logged once, and the operation needing
//   it (level start, one frame's rules, a sequence, a command) stops there.
//   Level start only logs a missing start point, an empty TextureBus or a
//   cargo tag with nothing switched on, and goes on.
#pragma once

#include "engine/builtins.h"
#include "engine/component.h"
#include "engine/reflect.h"
#include "engine/resources.h"
#include "game/core/shared_statics.h"

#include <string>
#include <vector>

class GamePlay1 : public rh::Component, public GamePlay1Statics {
  public:
    // Entry LevelNo - 1 gives the start position and rotation of that level.
    std::vector<rh::ObjRef> startpos;
    rh::ObjRef truck;
    rh::ObjRef failPanel, pausePanel, completePanel;
    rh::ObjRef driveButtons;
    rh::ObjRef driveCamera;
    rh::ObjRef controllerbuttons;
    rh::ObjRef loadingad;
    rh::ObjRef BrackLight;
    rh::ObjRef lv1, lv2, lv3, lv4, lv5, lv6, lv7, lv8, lv9, lv10, lv11, lv12, lv13, lv14, lv15;
    // Must hold at least one entry for Camera.
    std::vector<rh::ObjRef> cameras;
    rh::CompRef<rh::Text> TimeDisplay;
    rh::ObjRef star1, star2, star3;
    rh::CompRef<rh::Text> coins;
    rh::ObjRef Truck1, Truck2, Truck3;
    rh::ObjRef SmokeEffect1, SmokeEffect2, SmokeEffect3;
    rh::ObjRef playerTag;
    rh::ObjRef ParkImage;
    rh::ObjRef music;
    // Fill 0..1 is the truck's remaining health; the scene starts it full.
    rh::CompRef<rh::Image> Hitt;
    rh::Material* busmaterial = nullptr;
    std::vector<const rh::Texture*> TextureBus;
    rh::CompRef<rh::Text> Leveltext;
    // What the panels tell the player, each written only when set: on the
    // failure panel its cause and a line of advice, on the completion panel
    // the time that was left and the level's best time.
    rh::CompRef<rh::Text> failReason, failAdvice, timeLeft, bestTime;
    // Shown while the truck can be recovered (see Recover).
    rh::ObjRef recoverButton;

    bool checkcf = false; // the outcome is still open
    int ind = 0;          // index into cameras of the camera last switched on
    int targetTime = 0;   // time limit in whole seconds
    int coinBalance = 0;  // "TotalScore" as read at level start
    bool TimeOver = false;
    bool check = false;     // completed; the level key is still to be written
    bool dropBool = false;  // parked; the completion is still to be paid
    double startedAt = 0.0; // game time at level start
    int takenTenths = 0;    // the completed level's time, tenths of a second; 0 before
    int recoveries = 0;     // times the truck was recovered in this level
    rh::ObjRef Wood, Drum, Rock, Bale, Crate, Barrel, CuttenWood, Wood1, Crate1;

    void start() override;
    void update() override;

    // The countdown from `time` whole seconds: shows the time left as
    // "0M:SS" at once and every second of game time, then "00:00", and sets
    // TimeOver one second after "00:00" (at once for a limit of 0 or less).
    rh::Sequence LevelTimeDisplay(int time);

    void Pause();
    void Resume();
    void Replay();
    void Home();
    void Next();
    void Camera();
    void ControlChange();
    void ChangeControl();
    void SmokeTrue();
    void SmokeFalse();
    void Button();
    void Button1();
    // Once the truck has lain on its side or its roof for 2 s, or has not
    // moved 1 m in 5 s with the throttle held, recovery is offered: it puts
    // the truck upright and at rest at the last place it stood on its wheels
    // at least 6 m back (its start, when there is none), with whatever load
    // still lies on its bed; the countdown runs on. Does nothing while not
    // offered.
    void Recover();
    bool canRecover() const { return canRecover_; }
    // Why the running level failed, once it has: a fail::Cause, None before.
    // A truck outside the terrain, 3 m under it, or in the air for more than
    // 3 s fails it at once with fail::OutOfWorld.
    static int failure() { return failCause; }

    static void bind(rh::TypeBuilder<GamePlay1>& b);

    // The failure panel's two lines for a fail::Cause.
    struct FailureText {
        const char* reason;
        const char* advice;
    };
    static FailureText failureText(int cause);

  private:
    rh::Sequence DropBool();
    rh::Sequence GameFail();
    rh::Sequence Stars();
    rh::Sequence Compp();
    rh::Sequence Objects();
    rh::Sequence Pausee();
    // Lvl1_Start ... Lvl15_Start: the wait of the level's table row, then
    // the chase camera and the level buttons on.
    rh::Sequence startOfDriving(int level);
    template <int N> rh::Sequence LvlStart() { return startOfDriving(N); }
    // LevelTimeDisplay started by name counts down from targetTime.
    rh::Sequence countdownFromTarget() { return LevelTimeDisplay(targetTime); }
    template <int... N> static void bindStarts(rh::TypeBuilder<GamePlay1>& b);

    // Switch an object or set a text; false, after logging the unset
    // reference once, when the operation needing it has to stop there.
    bool setOn(const rh::ObjRef& ref, const char* field, bool on);
    bool setText(const rh::CompRef<rh::Text>& ref, const char* field, const std::string& text);
    // False when busmaterial is not set; an empty TextureBus is logged and passed over.
    bool pickPaint();
    void setSmoke(bool on);
    void showFailure();
    // Watches the truck each frame: out of the world, on its side, stuck,
    // and where it last stood on its wheels.
    void watchTruck();
    struct Stood {
        glm::vec3 position;
        glm::quat rotation;
    };
    std::vector<Stood> stood_;
    float onSide_ = 0.0f, stuck_ = 0.0f, airborne_ = 0.0f;
    rh::ObjRef ground_; // the terrain's object, as found last
    glm::vec3 stuckFrom_{0.0f};
    bool canRecover_ = false;
    // The completion panel's time left and best time; a new best is saved.
    void showCompletion(int level);
};
