// Scenery of the levels that reacts to the truck but decides nothing: the
// gate barrier that opens when the park sensor ("Parkk") drives into the
// gate's volume, and the soldier figures that start walking with the level.
// Both only ask an Animation component to play a named clip; what the
// barrier and the soldiers then do is the clip's content.
#pragma once

#include "engine/component.h"
#include "engine/reflect.h"

#include <vector>

class BarrierUpDown : public rh::Component {
  public:
    rh::ObjRef Checker;
    // Carries an Animation with the clip "DoorOpen".
    rh::ObjRef BarrierObj;
    // The object tagged "Player" when the scene started; read by nothing else.
    rh::ObjRef Player;
    rh::ObjRef soldier1, soldier2, soldier3;

    static inline bool adee1 = false, adee2 = false, adee3 = false, adee4 = false;

    void start() override;
    // Each entry of the park sensor starts its own GateOpen.
    void onTriggerEnter(rh::GameObject& other) override;
    // One frame after the entry, plays "DoorOpen" on the barrier.
    rh::Sequence GateOpen();

    static void bind(rh::TypeBuilder<BarrierUpDown>& b) {
        b.field("Checker", &BarrierUpDown::Checker)
            .field("BarrierObj", &BarrierUpDown::BarrierObj)
            .field("Player", &BarrierUpDown::Player)
            .field("soldier1", &BarrierUpDown::soldier1)
            .field("soldier2", &BarrierUpDown::soldier2)
            .field("soldier3", &BarrierUpDown::soldier3)
            .staticField("adee1", &adee1)
            .staticField("adee2", &adee2)
            .staticField("adee3", &adee3)
            .staticField("adee4", &adee4)
            .sequence("GateOpen", &BarrierUpDown::GateOpen);
    }

  private:
    rh::ObjRef chk1, chk2, chk3, chk4;
};

class SoldierMove : public rh::Component {
  public:
    // Carries an Animation with the clip "Walk".
    rh::ObjRef Soldier1;

    void start() override;
    // Plays "Walk" at once; whether it repeats is the clip's own setting.
    rh::Sequence ChaljaYr();

    static void bind(rh::TypeBuilder<SoldierMove>& b) {
        b.field("Soldier1", &SoldierMove::Soldier1).sequence("ChaljaYr", &SoldierMove::ChaljaYr);
    }
};

// The way just ahead of a walking soldier, on a child of the soldier that has
// a trigger Collider and a kinematic Rigidbody of its own. Nothing can push a
// soldier (his walk moves a kinematic body), so one walking into a truck
// standing in his way would shove it. While anything the physics moves (a
// truck, a load item) is in this space, the walk of the Animation on the
// parent holds; the soldier walks on once the way is clear.
class WayAhead : public rh::Component {
  public:
    void onTriggerEnter(rh::GameObject& other) override;
    void onTriggerExit(rh::GameObject& other) override;
    void fixedUpdate() override;
    void onDisable() override;

    static void bind(rh::TypeBuilder<WayAhead>&) {}

  private:
    void holdWalk(bool on);
    // What is in the way; an object switched off or gone leaves no exit
    // event, so the list is looked over every step.
    std::vector<rh::ObjRef> inWay_;
};
