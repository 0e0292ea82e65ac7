// Frame time of the showcase scene rendered offscreen at 1280x720: about 25k
// triangles in about 150 draw calls, the budget a level is built to. Prints
// the median and 99th-percentile frame time and the per-frame counts.
//
//     rh_render_bench [--frames N] [--gles] [--materials N] [--no-shadows]
#include "bench/bench_stats.h"
#include "bench/render/showcase_scene.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace rh::render;

// Draws one fixed scene for a set number of frames and reduces the timings to percentiles. It
// returns 1 only when no render device could be made. Unknown arguments are ignored, and so is a
// value option given last with nothing after it.
int main(int argc, char** argv) {
    int frames = 300;
    bool gles = false, shadows = true;
    int materials = 24;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--frames") && k + 1 < argc)
            frames = std::max(1, std::atoi(argv[++k]));
        else if (!std::strcmp(argv[k], "--materials") && k + 1 < argc)
            materials = std::max(1, std::atoi(argv[++k]));
        else if (!std::strcmp(argv[k], "--gles"))
            gles = true;
        else if (!std::strcmp(argv[k], "--no-shadows"))
            shadows = false;
    }
    RenderDeviceDesc desc;
    desc.offscreen = true;
    desc.gles = gles;
    // With vsync on, a present could wait for the display, and that wait would be counted as frame
    // time.
    desc.vsync = false;
    desc.fontDir = std::string(RH_ASSETS_DIR) + "/fonts";
    std::string error;
    auto device = RenderDevice::create(desc, &error);
    if (!device) {
        std::printf("render bench: no context: %s\n", error.c_str());
        return 1;
    }
    ShowcaseScene scene(*device, {.sceneryMaterials = materials});

    std::vector<double> ms;
    FrameStats last;
    long drawSum = 0, triSum = 0;
    // The first ten frames are drawn but not recorded, which keeps start-up costs out of the
    // percentiles. Since frames is at least 1, ms ends up with exactly that many entries and the
    // divisions by its size below are never by zero.
    const int warmup = 10;
    for (int f = 0; f < frames + warmup; ++f) {
        // Time comes from the frame index, not the clock, so a slow machine draws the same camera
        // path as a fast one. The first recorded frame, f = 10, is at t = 0.167 s.
        float t = float(f) / 60.0f;
        auto start = std::chrono::steady_clock::now();
        FrameDesc fd = scene.frame(t);
        fd.light.shadows = shadows;
        device->beginFrame(fd);
        scene.draw(*device, t);
        UiCanvas& ui = device->ui();
        const UiLayout& l = ui.layout();
        // A small HUD of panel, two texts and a bar, so that the canvas work is part of the timed
        // frame.
        ui.rect(l.place({0, 0}, {20, 20}, {300, 60}), {.fill = {0, 0, 0, 0.5f}, .radius = 12});
        ui.text(l.place({0, 0}, {20, 20}, {300, 60}), "Level No:  7",
                {.size = l.units(30), .horizontal = Align::Center});
        ui.text(l.place({0.5f, 0}, {0, 20}, {200, 60}), "01:40",
                {.size = l.units(40), .horizontal = Align::Center, .face = FontFace::Bold});
        ui.image(l.place({0.5f, 1}, {0, -30}, {400, 28}), {},
                 {.tint = {0.2f, 0.8f, 0.2f, 1}, .fill = 0.7f, .radius = 14});
        last = device->endFrame();
        device->present();
        device->finish();
        // The clock stops after present() and finish() have returned, so both count towards the
        // frame.
        auto end = std::chrono::steady_clock::now();
        if (f >= warmup) {
            ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            drawSum += last.drawCalls;
            triSum += last.triangles;
        }
    }
    auto pct = [&](double p) { return rh::bench::percentile(ms, p); };
    std::printf("render bench: %s, %dx%d, %d frames, shadows %s\n", device->glVersion().c_str(),
                device->drawableSize().x, device->drawableSize().y, frames, shadows ? "on" : "off");
    std::printf("  frame time   median %.2f ms   p99 %.2f ms   (%.0f fps at the median)\n",
                pct(0.5), pct(0.99), 1000.0 / pct(0.5));
    // The first two figures are averages over the recorded frames, while the shadow figures in
    // brackets come from the last frame alone.
    std::printf(
        "  per frame    draw calls %.1f   triangles %.0f   (shadow pass %d calls, %d triangles)\n",
        double(drawSum) / double(ms.size()), double(triSum) / double(ms.size()),
        last.shadowDrawCalls, last.shadowTriangles);
    std::printf("  last frame   meshes drawn %d   culled %d   too small %d   terrain chunks %d   "
                "ui calls %d\n",
                last.meshesDrawn, last.meshesCulled, last.meshesTooSmall, last.terrainChunks,
                last.uiDrawCalls);
    return 0;
}
