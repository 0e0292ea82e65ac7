/*
 * Keeps one-shot sounds as counters that a take empties in one atomic step, and the hum as latest
 * values.
 */
#include "bridge/sound/sound_hooks.h"

#include <algorithm>
#include <atomic>

namespace rh {

namespace {

std::atomic<int> gHits{0}, gClicks{0};
std::atomic<bool> gRunning{false};
std::atomic<float> gSpeed{0.0f};

} // namespace

void GameSounds::hit() {
    gHits.fetch_add(1);
}
void GameSounds::click() {
    gClicks.fetch_add(1);
}

void GameSounds::setEngine(bool running, float speed) {
    // Stored before the flag, so a reader that sees this flag gets this speed or a newer one.
    gSpeed.store(std::clamp(speed, 0.0f, 1.0f));
    gRunning.store(running);
}

int GameSounds::takeHits() {
    return gHits.exchange(0);
}
int GameSounds::takeClicks() {
    return gClicks.exchange(0);
}
EngineSound GameSounds::engine() {
    return {gRunning.load(), gSpeed.load()};
}

} // namespace rh
