// Sound requests from game code that has no sound system of its own: the
// truck's engine hum and the thud of a hit. The audio system (SdlAudio)
// picks them up at the end of every frame; with no audio system, or no
// sound device, they are simply dropped. Safe to call from any thread.
//
//     rh::GameSounds::setEngine(true, speedKmh / 80.0f);   // every frame while driving
//     rh::GameSounds::hit();                               // a rock struck the truck
#pragma once

namespace rh {

struct EngineSound {
    bool running = false;
    // 0 idle .. 1 flat out; the hum's pitch and loudness follow it.
    float speed = 0.0f;
};

class GameSounds {
  public:
    static void hit();
    static void click();
    // `speed` is clamped to 0..1. The hum stops when `running` is false, when
    // the scene changes, and while the game clock is slowed for a panel.
    static void setEngine(bool running, float speed);

    // The audio system's side: the requests since the last call.
    static int takeHits();
    static int takeClicks();
    static EngineSound engine();
    static void stopEngine() { setEngine(false, 0.0f); }
};

} // namespace rh
