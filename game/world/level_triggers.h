// The level objects that turn physics events into the flags a level's
// outcome is decided by. None of them calls the level-play component: they
// only raise class-wide flags (or switch one object on), which the level
// reads every frame and lowers itself when it acts on them.
//
// Tags are compared by exact, case-sensitive equality: "Parkk" is the
// truck's park sensor, "Failed" a load item whose fall fails the level,
// "Rocc" a rock whose collision with the truck is a hit.
#pragma once

#include "engine/component.h"
#include "engine/reflect.h"
#include "game/core/shared_statics.h"

// The parking target: `isCollided` is true while the park sensor is inside it.
class ParkPoint : public rh::Component, public ParkPointStatics {
  public:
    // Normal speed again (a level left paused keeps the clock slowed), and
    // no parking carried over from the previous level.
    void start() override;
    void onTriggerEnter(rh::GameObject& other) override;
    void onTriggerExit(rh::GameObject& other) override;
    static void bind(rh::TypeBuilder<ParkPoint>&) {}
};

// A water volume: the truck driving in fails the level.
class FallWaterFail : public rh::Component {
  public:
    void start() override;
    void onTriggerEnter(rh::GameObject& other) override;
    static void bind(rh::TypeBuilder<FallWaterFail>&) {}
};

// A fall detector: a load item ("Failed") touching it, by a solid contact
// or by entering its trigger volume, fails the level.
class Object_Fall_Fail : public rh::Component {
  public:
    void onCollisionEnter(rh::GameObject& other) override;
    void onTriggerEnter(rh::GameObject& other) override;
    static void bind(rh::TypeBuilder<Object_Fall_Fail>&) {}

  private:
    void caught(rh::GameObject& other);
};

// A rock trip: the truck passing through switches its rock on; how the rock
// then moves belongs to the rock object.
class Rock_Fall : public rh::Component {
  public:
    rh::ObjRef Rock;

    void start() override;
    void onTriggerEnter(rh::GameObject& other) override;
    static void bind(rh::TypeBuilder<Rock_Fall>& b) { b.field("Rock", &Rock_Fall::Rock); }
};

// The truck's hit detector: a collision with a rock raises `hitttt`. Several
// collisions before the level looks count as one hit.
class Health : public rh::Component, public HealthStatics {
  public:
    // The object of the level-play component; the hit detection does not read it.
    rh::ObjRef _GamePlay1;

    void onCollisionEnter(rh::GameObject& other) override;
    static void bind(rh::TypeBuilder<Health>& b) { b.field("_GamePlay1", &Health::_GamePlay1); }
};
