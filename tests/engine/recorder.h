// Test components that write what happens to them into one shared list.
#pragma once

#include "engine/builtins.h"
#include "engine/component.h"
#include "engine/reflect.h"

#include <string>
#include <vector>

// The static local of an inline function is one list for the whole program. Nothing here empties
// it, so entries pile up until a caller clears it.
inline std::vector<std::string>& calls() {
    static std::vector<std::string> v;
    return v;
}

class Recorder : public rh::Component {
  public:
    std::string label = "r";
    int counter = 0;
    float speed = 1.0f;
    bool flag = false;
    rh::ObjRef other;
    std::vector<rh::ObjRef> list;
    rh::CompRef<rh::Text> text;
    // Belongs to the class, so its value carries over from one scene or test to the next.
    static inline int shared = 0;

    // With the default label, Poke adds "r:poke".
    void note(const std::string& what) { calls().push_back(label + ":" + what); }
    void onEnable() override { note("enable"); }
    void onDisable() override { note("disable"); }
    void start() override { note("start"); }
    void update() override { note("update"); }
    void fixedUpdate() override { note("fixed"); }
    void lateUpdate() override { note("late"); }
    void onTriggerEnter(rh::GameObject& o) override { note("enter " + o.tag()); }
    void onTriggerExit(rh::GameObject& o) override { note("exit " + o.tag()); }
    void onCollisionEnter(rh::GameObject& o) override { note("collide " + o.tag()); }

    void Poke() {
        note("poke");
        ++counter;
    }
    // Notes on both sides of each wait show how far the coroutine has got.
    rh::Sequence Steps() {
        note("seq step 1");
        co_await rh::wait(0);
        note("seq step 2");
        co_await rh::wait(1.0);
        note("seq step 3");
    }

    // These strings are the names that scene JSON uses. A member left out here cannot be set by
    // the loader, which reports an unknown field instead.
    static void bind(rh::TypeBuilder<Recorder>& b) {
        b.field("label", &Recorder::label)
            .field("counter", &Recorder::counter)
            .field("speed", &Recorder::speed)
            .field("flag", &Recorder::flag)
            .field("other", &Recorder::other)
            .field("list", &Recorder::list)
            .field("text", &Recorder::text)
            .op("Poke", &Recorder::Poke)
            .sequence("Steps", &Recorder::Steps)
            .staticField("shared", &Recorder::shared);
    }
};
