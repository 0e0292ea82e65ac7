// The boot chain: the splash screen of the boot scene, then the loading
// screen, then the main menu. Each screen sets normal speed, waits its time
// of game time and loads the next scene; neither takes input.
#pragma once

#include "engine/component.h"
#include "engine/reflect.h"

// The boot scene's screen: "Loading" follows 2 s after it starts.
class Splash : public rh::Component {
  public:
    void start() override;
    rh::Sequence Load1();
    static void bind(rh::TypeBuilder<Splash>& b) { b.sequence("Load1", &Splash::Load1); }
};

// The "Loading" scene's screen: "MainMenu" follows 6 s after it starts.
class Loading : public rh::Component {
  public:
    void start() override;
    rh::Sequence Load();
    static void bind(rh::TypeBuilder<Loading>& b) { b.sequence("Load", &Loading::Load); }
};
