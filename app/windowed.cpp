#include "app/windowed.h"

#include "app/frame_stats.h"
#include "app/host.h"
#include "app/pace_sleep.h"

#include "bridge/draw/scene_render.h"
#include "bridge/sdl/sdl_audio.h"
#include "bridge/sdl/sdl_input.h"
#include "engine/builtins.h"
#include "engine/console.h"
#include "engine/engine.h"
#include "engine/frame_pacer.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "game/ads/ad_services.h"
#include "game/art/art_catalogue.h"
#include "game/core/scene_names.h"
#include "game/core/shared_statics.h"
#include "render/view_scale.h"

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>

bool startFirstScene(rh::Engine& engine, const Options& o) {
    std::string scene = o.scene.empty() ? scenes::Boot : o.scene;
    if (o.level != 0) {
        levelselectionsStatics::LevelNo = o.level;
        scene = scenes::GamePlay;
    }
    std::string error;
    if (!engine.loadSceneNow(scene, &error)) {
        std::fprintf(stderr, "roughhaul: %s\n", error.c_str());
        return false;
    }
    return true;
}

std::string fontDirFor(const std::string& assetsDir) {
    std::string own = assetsDir + "/fonts";
    if (std::ifstream(own + "/DejaVuSans.ttf").good())
        return own;
    return "/usr/share/fonts/truetype/dejavu";
}

namespace {

rh::HouseAdScreen* adScreen() {
    rh::HouseAdKit* kit = installedPrimaryKit();
    return kit ? kit->screen().get() : nullptr;
}

} // namespace

std::unique_ptr<GameView> GameView::create(const rh::render::RenderDeviceDesc& desc,
                                           std::string* error) {
    auto view = std::make_unique<GameView>();
    view->device = rh::render::RenderDevice::create(desc, error);
    if (!view->device)
        return nullptr;
    rh::addSceneMeshes(rh::render::artMeshes());
    view->scene = std::make_unique<rh::SceneRenderer>(*view->device);
    view->scene->setAdSource([] {
        rh::HouseAdScreen* s = adScreen();
        return s ? s->state() : rh::AdScreenState{};
    });
    return view;
}

GameView::~GameView() {
    // The bridge holds the device's resources: it goes first.
    scene.reset();
    device.reset();
}

void GameView::followDrawable(rh::Engine& engine) {
    glm::ivec2 px = device->drawableSize();
    if (px.x > 0 && px.y > 0)
        engine.screenSize = px;
    if (rh::HouseAdScreen* s = adScreen()) {
        float k = rh::adPixelsPerUnit(engine.screenSize);
        s->setSize(int(float(engine.screenSize.x) / k), int(float(engine.screenSize.y) / k));
    }
}

rh::render::FrameStats GameView::draw(rh::Engine& engine) {
    return scene->render(engine);
}

struct WindowedGame::Impl {
    rh::Engine& engine;
    std::unique_ptr<GameView> view;
    std::unique_ptr<rh::SdlInput> input;
    std::unique_ptr<rh::SdlAudio> audio;
    uint64_t last = 0;
    uint64_t lastPresent = 0;
    int shots = 0;
    FrameStatsFile stats;
    rh::FramePacer pacer;
    bool paced = true;
    // The 3D view's scale following the frame time, on a software rasterizer.
    std::optional<rh::render::ViewScale> viewScale;
    uint64_t created = 0;
    long frames = 0;
    bool soundAsked = false;
    double restSeconds = 0.0;    // asked by the last frame, from its end
    uint64_t restFrom = 0;       // the last frame's end
    bool workFitted = false;     // the last frame's work left time in the display's period
    double restedMs = 0.0;       // taken before this one
    bool presentPending = false; // the last frame is drawn and waits for its present
    uint64_t presentedAt = 0;    // when the last present returned
    double restSwapMs = 0.0;     // a present made after the rest, for the next row

    explicit Impl(rh::Engine& e) : engine(e) {}
};

WindowedGame::WindowedGame(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WindowedGame::~WindowedGame() {
    if (!impl_)
        return;
    impl_->audio.reset();
    impl_->input.reset();
    impl_->view.reset();
}

std::unique_ptr<WindowedGame> WindowedGame::create(rh::Engine& engine, const Options& o,
                                                   std::string* error, rh::Console* console) {
    auto impl = std::make_unique<Impl>(engine);
    if (!o.frameStats.empty() && !impl->stats.open(o.frameStats, error))
        return nullptr;
    rh::render::RenderDeviceDesc desc;
    desc.width = o.width;
    desc.height = o.height;
    desc.fontDir = fontDirFor(engine.desc().assetsDir);
    desc.iconFile = engine.desc().assetsDir + "/icon.png";
    desc.renderScale = 0.0f; // by driver: fewer 3D pixels on a software rasterizer,
                             // then by frame time (viewScale)
    std::string why;
    impl->view = GameView::create(desc, &why);
    if (!impl->view) {
        if (error)
            *error = "window: " + why;
        return nullptr;
    }
    rh::logLine("renderer: " + impl->view->device->glVersion());
    impl->view->device->setKeepUnchangedFrames(true);
    impl->view->device->setHeldViews(true);
    impl->pacer = rh::FramePacer(impl->view->device->refreshRate());
    if (impl->view->device->isSoftware())
        impl->viewScale.emplace(impl->view->device->renderScale(), impl->pacer.period());
    impl->paced = !o.uncapped;
    impl->view->followDrawable(engine);

    setupGame(engine, o, console);
    rh::installClickSound(engine);
    // Its device opens after the first frame (runOneFrame).
    impl->audio = std::make_unique<rh::SdlAudio>(engine, engine.desc().assetsDir + "/sounds");
    impl->input = std::make_unique<rh::SdlInput>(engine);
    impl->input->setOverlay({
        [] {
            rh::HouseAdScreen* s = adScreen();
            return s && s->state().fullScreen.has_value();
        },
        [&engine](glm::vec2 p) {
            if (rh::adCloseButtonRect(engine.screenSize).contains(p))
                if (rh::HouseAdScreen* s = adScreen())
                    s->dismiss();
        },
        [] {
            if (rh::HouseAdScreen* s = adScreen())
                s->dismiss();
        },
    });
    if (console)
        console->addCommand("adclose", [&engine](const std::vector<std::string>&) {
            rh::HouseAdScreen* s = adScreen();
            if (!s || !s->state().fullScreen)
                return std::string("error: no full-screen ad is shown");
            rh::render::UiRect r = rh::adCloseButtonRect(engine.screenSize);
            auto n = [](float v) { return std::to_string(int(std::lround(v))); };
            return n(r.pos.x) + " " + n(r.pos.y) + " " + n(r.size.x) + " " + n(r.size.y);
        });
    if (!startFirstScene(engine, o)) {
        if (error)
            *error = "the first scene did not load";
        return nullptr;
    }
    impl->last = SDL_GetPerformanceCounter();
    impl->lastPresent = impl->last;
    impl->created = impl->last;
    return std::unique_ptr<WindowedGame>(new WindowedGame(std::move(impl)));
}

namespace {

double msBetween(uint64_t a, uint64_t b) {
    return double(b - a) * 1000.0 / double(SDL_GetPerformanceFrequency());
}

// Presents the frame drawn last; returns the milliseconds it took.
double presentFrame(WindowedGame::Impl& d) {
    uint64_t before = SDL_GetPerformanceCounter();
    d.view->device->present();
    d.presentedAt = SDL_GetPerformanceCounter();
    d.presentPending = false;
    return msBetween(before, d.presentedAt);
}

} // namespace

bool WindowedGame::runOneFrame() {
    Impl& d = *impl_;
    // The sound device opens once the first frame is on screen (both hosts
    // have shown the frame presented last when they ask for the next): a
    // browser takes a tenth of a second or more to start its audio, which
    // the splash does not wait for. The music and sounds the scene has on by
    // then start with the device.
    if (d.frames > 0 && !d.soundAsked) {
        d.soundAsked = true;
        d.audio->open();
    }
    uint64_t start = SDL_GetPerformanceCounter();
    if (!d.input->pump() || d.engine.quitRequested())
        return false;
    if (d.input->takeFullscreenToggle())
        d.view->device->toggleFullscreen();
    // A window's first frames are always drawn: the display may map it only
    // after the first present, and what was presented before is not kept.
    bool young = ++d.frames <= 3 || msBetween(d.created, start) < 500.0;
    if (d.input->takeRedrawRequest() || young)
        d.view->device->redrawNextFrame();
    d.view->followDrawable(d.engine);

    uint64_t now = SDL_GetPerformanceCounter();
    double dt = double(now - d.last) / double(SDL_GetPerformanceFrequency());
    d.last = now;
    d.engine.frame(dt);
    uint64_t simmed = SDL_GetPerformanceCounter();

    bool shot = d.input->takeScreenshotRequest();
    if (shot)
        d.view->device->redrawNextFrame();
    d.view->scene->setFocus(d.input->focused());
    d.view->scene->record(d.engine);
    // The last frame is presented now, once this one's simulation and walk
    // of the scene are done: on a software rasterizer its present waits for
    // the driver's threads to finish drawing it, and they have had that time.
    double swapMs = 0.0;
    if (d.presentPending) {
        // This frame's shadows go first, into buffers the last frame's
        // drawing does not read: the present waits for them as well, and
        // this frame's drawing finds them done.
        d.view->device->prepareFrame();
        swapMs += presentFrame(d);
    }
    rh::render::FrameStats drawn = d.view->scene->finish();
    if (shot) {
        std::string path =
            d.engine.desc().dataDir + "/screenshot-" + std::to_string(++d.shots) + ".png";
        if (d.view->device->screenshot(path))
            rh::logLine("screenshot: " + path);
    }
    // A young window's frames go up at once (the first one is the splash),
    // as do frames where the present does not wait for this process.
    if (d.view->device->presentWaitsForDrawing() && !young && !shot && !drawn.unchanged) {
        d.view->device->flush();
        d.presentPending = true;
    } else {
        swapMs += presentFrame(d);
    }
    uint64_t done = SDL_GetPerformanceCounter();
    // The present made this time round (the last frame's or this one's).
    const uint64_t presented = d.presentedAt > d.lastPresent ? d.presentedAt : done;
    const float drawnScale = d.view->device->renderScale();
    // Frames that are no measure of the view's cost are left out: still
    // ones, a young window's, and one that wrote a screenshot.
    if (d.viewScale && !drawn.unchanged && !young && !shot) {
        float next = d.viewScale->frameDrawn(msBetween(start, done) * 1e-3);
        if (next != drawnScale)
            d.view->device->setRenderScale(next);
    }
    d.restSeconds = d.paced ? d.pacer.rest(msBetween(0, start) * 1e-3, msBetween(0, done) * 1e-3,
                                           drawn.unchanged, d.engine.frameRateCap())
                            : 0.0;
    d.restFrom = done;
    d.workFitted = !d.pacer.fills(msBetween(start, done) * 1e-3);
    if (d.stats.isOpen()) {
        FrameStatsFile::Frame f;
        f.intervalMs = msBetween(d.lastPresent, presented);
        f.simMs = msBetween(now, simmed);
        f.drawMs = msBetween(simmed, done) - swapMs;
        f.swapMs = swapMs + d.restSwapMs;
        f.sleepMs = d.restedMs;
        f.drawn = !drawn.unchanged;
        f.atMs = msSinceProcessStart();
        f.viewScale = drawnScale;
        d.stats.write(f);
    }
    d.lastPresent = presented;
    d.restSwapMs = 0.0;
    return !d.engine.quitRequested();
}

void WindowedGame::restBeforeNextFrame() {
    Impl& d = *impl_;
    d.restedMs = 0.0;
    if (d.restSeconds <= 0.0) {
        // A frame late on the pacer's cadence only for having begun late
        // goes up at once; one whose work fills the period is presented
        // after the next frame's simulation.
        if (d.paced && d.presentPending && d.workFitted)
            d.restSwapMs = presentFrame(d);
        return;
    }
    const uint64_t from = SDL_GetPerformanceCounter();
    const double left = d.restSeconds - msBetween(d.restFrom, from) * 1e-3;
    sleepUntil(std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(left)));
    d.restedMs = msBetween(from, SDL_GetPerformanceCounter());
    d.restSeconds = 0.0;
    // A drawn frame with time to spare goes up when the rest ends, on the
    // pacer's cadence; the driver's threads have finished it by then, so
    // the present does not wait for them.
    if (d.presentPending)
        d.restSwapMs = presentFrame(d);
}

GameSession::GameSession() = default;

GameSession::~GameSession() {
    game.reset();
    console.reset();
    engine.reset();
    registry.reset();
}

int runWindowed(const std::shared_ptr<GameSession>& session, const Options& o) {
    std::string error;
    rh::Engine& engine = *session->engine;
    session->console = std::make_unique<rh::Console>(engine);
    session->game = WindowedGame::create(engine, o, &error, session->console.get());
    if (!session->game) {
        std::fprintf(stderr, "roughhaul: %s\n", error.c_str());
        return error.rfind("window: ", 0) == 0 ? 3 : 1;
    }
    connectHost(session->console.get());
    runFrameLoop([session] {
        if (session->game->runOneFrame()) {
            if (!hostPacesFrames())
                session->game->restBeforeNextFrame();
            return true;
        }
        if (!session->engine->quitRequested() || !quitLeavesPageOpen())
            return false;
        session->engine->cancelQuit();
        session->engine->loadScene(scenes::Boot);
        return true;
    });
    return 0;
}
