/*
 * Runs the game without a display and saves its last drawn frame as a PNG. runScreenshot picks
 * SDL's offscreen drivers before it creates the view, sets up the game and its first scene, and
 * has advanceAndDraw carry the clock to the time asked for.
 */
#include "app/screenshot.h"

#include "app/windowed.h"
#include "bridge/draw/scene_render.h"
#include "engine/engine.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Frames drawn one by one at the end of the run.
constexpr int kDrawnFrames = 12;
constexpr double kFrame = 1.0 / 60.0;

} // namespace

void useOffscreenVideo() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

void advanceAndDraw(rh::Engine& engine, GameView& view, double seconds) {
    // Drawing every frame of the tail gives the smoke its history; the
    // frames before it are cheap headless ones.
    double target = engine.gameTime() + seconds;
    // At a time scale of 1 the tail is 12/60 = 0.2 s, so for 5 s the first 4.8 run undrawn.
    double tail = kDrawnFrames * kFrame * engine.timeScale();
    if (seconds > tail)
        engine.advance(seconds - tail, kFrame);
    bool drew = false;
    // Draws at least once, even for 0 seconds, and stops after that one frame when game time
    // stands still. The 1e-9 keeps rounding from adding a frame.
    while (!drew || (engine.gameTime() + 1e-9 < target && engine.timeScale() > 0.0)) {
        engine.frame(kFrame);
        view.followDrawable(engine);
        // Presents the previous frame, so the last one is still unpresented when the caller reads
        // it.
        if (drew)
            view.device->present();
        view.draw(engine);
        drew = true;
    }
}

int runScreenshot(rh::Engine& engine, const Options& o) {
    useOffscreenVideo();
    rh::render::RenderDeviceDesc desc;
    desc.width = o.width;
    desc.height = o.height;
    desc.offscreen = true;
    desc.vsync = false;
    desc.resizable = false;
    desc.fontDir = fontDirFor(engine.desc().assetsDir);
    std::string error;
    auto view = GameView::create(desc, &error);
    if (!view) {
        std::fprintf(stderr, "roughhaul: cannot render offscreen: %s\n", error.c_str());
        return 1;
    }
    view->followDrawable(engine);
    setupGame(engine, o, nullptr);
    if (!startFirstScene(engine, o))
        return 1;

    advanceAndDraw(engine, *view, o.at);
    if (!view->device->screenshot(o.screenshot)) {
        std::fprintf(stderr, "roughhaul: cannot write %s\n", o.screenshot.c_str());
        return 1;
    }
    std::printf("roughhaul: wrote %s (%dx%d, scene %s, %.2f s)\n", o.screenshot.c_str(),
                view->device->drawableSize().x, view->device->drawableSize().y,
                engine.sceneName().c_str(), engine.gameTime());
    return 0;
}
