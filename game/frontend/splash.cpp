/*
 * Runs two timed screens, each setting the time scale before its sequence, since a slowed clock
 * would stretch the game-time wait before the next scene.
 */
#include "game/frontend/splash.h"

#include "engine/engine.h"
#include "game/core/scene_names.h"

void Splash::start() {
    engine().setTimeScale(1.0);
    startSequence("Load1");
}

rh::Sequence Splash::Load1() {
    co_await rh::wait(2.0);
    engine().loadScene(scenes::Loading);
}

void Loading::start() {
    engine().setTimeScale(1.0);
    startSequence("Load");
}

rh::Sequence Loading::Load() {
    co_await rh::wait(6.0);
    engine().loadScene(scenes::MainMenu);
}
