// `roughhaul --screenshot FILE.png [--scene NAME | --level N] [--at SECONDS]
// [--size WxH]`: the game rendered without a visible window (SDL's offscreen
// video driver) and one frame written as a PNG after SECONDS of game time.
//
// The run is the game's own: setupGame, the first scene, the house ads. The
// engine advances headless up to the last few frames, which are drawn one by
// one so that what moves (smoke) is in motion in the picture. No sound.
#pragma once

#include "app/game.h"

#include <string>

namespace rh {
class Engine;
}
struct GameView;

// Returns the process exit code: 0 with the file written.
int runScreenshot(rh::Engine& engine, const Options& options);

// Forces SDL's offscreen video driver (and silent audio) for this process.
void useOffscreenVideo();

// Runs `seconds` of game time (at least one frame): headless up to the last
// few frames, which are drawn one by one. The last frame stays readable
// (readPixels, screenshot) until the next present.
void advanceAndDraw(rh::Engine& engine, GameView& view, double seconds);
