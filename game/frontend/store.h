// The vehicle store: three trucks shown one at a time, trucks 2 and 3 bought
// with coins (3000 and 5000 from "TotalScore", owned once "T2" / "T3" read 1),
// an owned truck confirmed with Select (saved under "Car") before level
// selection.
//
// `counter` is the truck on show and what the next level drives; it is set
// to 1 when the store starts and then moves only with Left and Right, and it
// keeps its value after the store is left. The screen is redrawn from
// `counter`, the ownership keys and the balance every frame, so a purchase
// shows on the next frame. The store makes no advertisement calls.
#pragma once

#include "engine/builtins.h"
#include "engine/component.h"
#include "engine/reflect.h"
#include "game/core/shared_statics.h"

#include <initializer_list>

class Store : public rh::Component, public StoreStatics {
  public:
    rh::ObjRef car1, car2, car3;
    rh::ObjRef purchase;
    rh::ObjRef Unlocked;
    rh::ObjRef locked;
    rh::ObjRef left;
    rh::ObjRef right;
    rh::ObjRef select;
    rh::ObjRef lowbal;
    rh::ObjRef p_thnk;
    rh::ObjRef free;
    rh::CompRef<rh::Text> cointxt;
    rh::CompRef<rh::Text> prize;
    rh::ObjRef price;
    rh::ObjRef music;

    void start() override;
    void update() override;

    void Left();
    void Right();
    void Purchase();
    void Select();
    void Back();

    rh::Sequence LowBalance();
    rh::Sequence PurchaseThnks();

    static void bind(rh::TypeBuilder<Store>& b);

  private:
    // Switch the object fields named (as in the scene); false, with the
    // missing field logged, when one is not set.
    bool set(const char* field, bool shown);
    bool arrange(std::initializer_list<const char*> shown,
                 std::initializer_list<const char*> hidden);
    void buy(int price, const char* key);
};
