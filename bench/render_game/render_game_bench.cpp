// Frame time of the game's level scene as the player sees it: the "GamePlay"
// scene with the game's set-up, drawn offscreen at 1280x720 through the scene
// bridge for a few hundred frames. Prints the median and 99th-percentile
// times of the whole frame and of its two halves (the engine's frame, the
// drawing), the processor time the whole process spent per frame (the
// renderer's worker threads included: steadier than wall time on a busy
// machine), and the draw calls and triangles per frame.
//
// The figures come twice when the game's choice of scale for the 3D view is
// below full scale (it is on a software rasterizer with few processors,
// autoRenderScale): at that scale, then at full scale, so neither is mistaken
// for the other.
//
//     rh_render_game_bench [--frames N] [--level N] [--size WxH] [--scale S] [--png FILE]
//
// --scale measures the 3D view at that scale only, instead of the game's choice;
// --png writes the last frame drawn at that scale, to look at.
#include "app/game.h"
#include "app/screenshot.h"
#include "app/windowed.h"
#include "bench/bench_stats.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "game/ads/ads_script.h"
#include "game/core/shared_statics.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

struct Stats {
    double median, p99;
};

Stats stats(const std::vector<double>& v) {
    return {rh::bench::percentile(v, 0.5), rh::bench::percentile(v, 0.99)};
}

void measure(rh::Engine& engine, GameView& view, int frames, bool gameChoice) {
    std::vector<double> total, update, draw;
    long calls = 0, triangles = 0, meshes = 0, shadowTriangles = 0, chunks = 0, ground = 0,
         uiCalls = 0, uiTriangles = 0, shadowCalls = 0, groundCalls = 0;
    double cpuStart = processCpuMs();
    for (int f = 0; f < frames; ++f) {
        auto t0 = Clock::now();
        engine.frame(1.0 / 60.0);
        auto t1 = Clock::now();
        rh::render::FrameStats s = view.draw(engine);
        view.device->present();
        view.device->finish();
        auto t2 = Clock::now();
        update.push_back(ms(t0, t1));
        draw.push_back(ms(t1, t2));
        total.push_back(ms(t0, t2));
        calls += s.drawCalls;
        triangles += s.triangles;
        meshes += s.meshesDrawn;
        shadowTriangles += s.shadowTriangles;
        chunks += s.terrainChunks;
        ground += s.terrainTriangles;
        uiCalls += s.uiDrawCalls;
        uiTriangles += s.uiTriangles;
        shadowCalls += s.shadowDrawCalls;
        groundCalls += s.terrainDrawCalls;
    }
    double cpuPerFrame = (processCpuMs() - cpuStart) / frames;
    Stats t = stats(total), u = stats(update), d = stats(draw);
    const float scale = view.device->renderScale();
    const glm::ivec2 px = view.device->drawableSize();
    std::printf("  3D view at scale %.2f (%dx%d)%s\n", scale, int(float(px.x) * scale + 0.5f),
                int(float(px.y) * scale + 0.5f), gameChoice ? ", the game's choice here" : "");
    std::printf("  frame   median %7.2f ms   p99 %7.2f ms\n", t.median, t.p99);
    std::printf("  engine  median %7.2f ms   p99 %7.2f ms\n", u.median, u.p99);
    std::printf("  drawing median %7.2f ms   p99 %7.2f ms\n", d.median, d.p99);
    std::printf("  processor time per frame %7.2f ms (all threads)\n", cpuPerFrame);
    auto per = [&](long n) { return double(n) / frames; };
    std::printf(
        "  per frame: %.1f draw calls (%.1f in the shadow pass, %.1f of the ground, %.1f of "
        "the UI), %.0f triangles (%.0f, %.0f, %.0f), %.1f meshes drawn, %.1f terrain "
        "chunks\n",
        per(calls), per(shadowCalls), per(groundCalls), per(uiCalls), per(triangles),
        per(shadowTriangles), per(ground), per(uiTriangles), per(meshes), per(chunks));
}

} // namespace

int main(int argc, char** argv) {
    int frames = 300, level = 2, width = 1280, height = 720;
    float scale = 0.0f;
    const char* png = nullptr;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--frames") && k + 1 < argc)
            frames = std::max(1, std::atoi(argv[++k]));
        else if (!std::strcmp(argv[k], "--level") && k + 1 < argc)
            level = std::atoi(argv[++k]);
        else if (!std::strcmp(argv[k], "--size") && k + 1 < argc)
            std::sscanf(argv[++k], "%dx%d", &width, &height);
        else if (!std::strcmp(argv[k], "--scale") && k + 1 < argc)
            scale = float(std::atof(argv[++k]));
        else if (!std::strcmp(argv[k], "--png") && k + 1 < argc)
            png = argv[++k];
    }
    rh::log().setEcho(false);
    useOffscreenVideo();
    rh::Registry registry;
    registerAllTypes(registry);
    rh::EngineDesc desc;
    desc.assetsDir = RH_ASSETS_DIR;
    desc.seed = 1;
    rh::Engine engine(registry, desc);

    rh::render::RenderDeviceDesc rd;
    rd.width = width;
    rd.height = height;
    rd.offscreen = true;
    rd.vsync = false;
    rd.fontDir = fontDirFor(desc.assetsDir);
    rd.renderScale = scale;
    std::string error;
    auto view = GameView::create(rd, &error);
    if (!view) {
        std::printf("render game bench: no context: %s\n", error.c_str());
        return 1;
    }
    view->followDrawable(engine);
    Options o;
    o.level = level;
    setupGame(engine, o, nullptr);
    if (!startFirstScene(engine, o))
        return 1;
    // Past the start of driving, with a few frames drawn to upload what the scene uses.
    advanceAndDraw(engine, *view, 1.0);
    view->device->present();

    const float gameScale = view->device->renderScale();
    std::printf("render game bench: %s, %dx%d, level %d, %d frames\n",
                view->device->glVersion().c_str(), view->device->drawableSize().x,
                view->device->drawableSize().y, level, frames);
    std::vector<float> scales = {gameScale};
    if (gameScale < 1.0f && rd.renderScale == 0.0f)
        scales.push_back(1.0f);
    for (float scale : scales) {
        view->device->setRenderScale(scale);
        // A frame at the new scale first, so its buffers exist before timing.
        engine.frame(1.0 / 60.0);
        view->draw(engine);
        view->device->present();
        view->device->finish();
        measure(engine, *view, frames, scale == gameScale && rd.renderScale == 0.0f);
        if (png && scale == gameScale) {
            engine.frame(1.0 / 60.0);
            view->draw(engine);
            view->device->screenshot(png);
            view->device->present();
        }
    }
    view.reset();
    AdsScript::instance.reset();
    return 0;
}
