// The game's own screens, drawn offscreen at 640x360 with the game's set-up:
// each shows something, its key element where its layout puts it, and the
// picture follows the state (the countdown, the health bar, a lock cover once
// its level's predecessor is completed, the truck's paint from the seed).
// The last two go through the roughhaul executable's --screenshot.
#include "app/game.h"
#include "app/screenshot.h"
#include "app/windowed.h"
#include "bridge/draw/scene_render.h"
#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "engine/vehicle_input.h"
#include "game/ads/ads_script.h"
#include "game/core/shared_statics.h"
#include "game/level/game_play1.h"
#include "game/level/route_map.h"
#include "game/world/level_triggers.h"
#include "tests/bridge/draw/offscreen.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using rh::render::ImageRgba;
using rhtest::differing;

// The engine's screen, the offscreen device and the executable's --size all take these two
// numbers, so a rectangle from rectOf can be read straight off a picture as pixels.
constexpr int kWidth = 640, kHeight = 360;

// Averages the square of side 2 * half around the centre, so a half of 6 covers 12x12 = 144
// pixels. Pixels off the picture are left out of the mean, and a square wholly outside gives
// black.
glm::vec3 meanColor(const ImageRgba& img, glm::vec2 centre, int half) {
    glm::vec3 sum(0.0f);
    int n = 0;
    for (int y = int(centre.y) - half; y < int(centre.y) + half; ++y)
        for (int x = int(centre.x) - half; x < int(centre.x) + half; ++x)
            if (x >= 0 && y >= 0 && x < img.width && y < img.height) {
                sum += glm::vec3(glm::u8vec3(img.at(x, y)));
                ++n;
            }
    return n ? sum / float(n) : sum;
}

// Not blank: many colours, none covering nearly everything.
void expectNotBlank(const ImageRgba& img, const std::string& what) {
    std::map<uint32_t, int> counts;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            rh::render::Rgba8 c = img.at(x, y);
            // Keeps the top four bits of each channel, so near-equal shades fall into one bin and
            // slight noise cannot pass for many colours. At 640x360 the fullest bin must stay
            // below 223488 of the 230400 pixels.
            counts[uint32_t(c.r >> 4) << 8 | uint32_t(c.g >> 4) << 4 | uint32_t(c.b >> 4)]++;
        }
    int most = 0;
    for (auto& [k, n] : counts)
        most = std::max(most, n);
    EXPECT_GE(counts.size(), 12u) << what;
    EXPECT_LT(most, img.width * img.height * 97 / 100) << what;
}

ImageRgba readPng(const std::string& path) {
    int w = 0, h = 0, n = 0;
    // Asking for four channels makes the buffer w * h * 4 bytes whatever the file stores. A file
    // that cannot be read gives back the image as it was built, so callers assert the width before
    // comparing.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    ImageRgba img;
    if (!data)
        return img;
    img.width = w;
    img.height = h;
    img.pixels.assign(data, data + size_t(w) * h * 4);
    stbi_image_free(data);
    return img;
}

std::string tempDir(const std::string& name) {
    // The process id keeps test processes running side by side apart. A second call with the same
    // name in one process wipes the first call's folder, so each use needs its own name.
    fs::path d =
        fs::temp_directory_path() / ("rh_screens_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d.string();
}

// The game's set-up on an engine of its own, as every entry point makes it.
struct Game {
    explicit Game(uint64_t seed = 1, std::string dataDir = {}) {
        rh::log().setEcho(false);
        // The shared statics and the ads instance belong to the process, not to an engine. They
        // are cleared before anything is built so that a Game made earlier in the same run cannot
        // colour this one.
        resetSharedStatics();
        AdsScript::instance.reset();
        registerAllTypes(registry);
        rh::EngineDesc d;
        d.assetsDir = RH_ASSETS_DIR;
        d.seed = seed;
        d.dataDir = std::move(dataDir);
        engine = std::make_unique<rh::Engine>(registry, d);
        // Set before any scene starts, because the layout's rectangles are worked out from this
        // size and must match the picture's.
        engine->screenSize = {kWidth, kHeight};
        setupGame(*engine, Options{}, nullptr);
    }
    ~Game() {
        // The view is let go before the engine it draws, and the ads instance is cleared once the
        // engine is gone. The registry is declared ahead of both, so it outlives the engine built
        // on it.
        view.reset();
        engine.reset();
        AdsScript::instance.reset();
    }
    bool openView() {
        // The offscreen video choice comes before the device is created. A false result means that
        // no view could be made, which haveContext turns into a skipped test rather than a failed
        // one.
        useOffscreenVideo();
        rh::render::RenderDeviceDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.offscreen = true;
        desc.vsync = false;
        desc.fontDir = std::string(RH_ASSETS_DIR) + "/fonts";
        desc.shadowMapSize = 1024;
        view = GameView::create(desc, nullptr);
        return view != nullptr;
    }
    void start(const std::string& scene, int level = 0) {
        Options o;
        o.scene = scene;
        o.level = level;
        // ASSERT_TRUE returns from this method only: a scene that does not start marks the test as
        // failed, but the calling test carries on.
        ASSERT_TRUE(startFirstScene(*engine, o));
    }
    ImageRgba shot(double seconds) {
        // Runs the given seconds of game time and then reads the pixels before present, since a
        // swapped back buffer no longer has defined contents.
        advanceAndDraw(*engine, *view, seconds);
        ImageRgba img = view->device->readPixels();
        view->device->present();
        return img;
    }
    ImageRgba redraw() {
        // One frame of 1/60 s lets the engine take in what the test just changed (active flags,
        // text, colours, positions) before it is drawn. Game time moves on by that much too,
        // unless the time scale is 0.
        engine->frame(1.0 / 60);
        view->draw(*engine);
        ImageRgba img = view->device->readPixels();
        view->device->present();
        return img;
    }
    glm::vec4 rectOf(const std::string& path) {
        rh::GameObject* o = engine->findPath(path);
        // The rectangle is x, y, width, height in pixels with Y down. A missing path is reported
        // here and gives an empty rectangle; an object that is found must carry a UiRect.
        EXPECT_NE(o, nullptr) << path;
        return o ? o->getComponent<rh::UiRect>()->pixels(engine->screenSize) : glm::vec4(0);
    }

    rh::Registry registry;
    std::unique_ptr<rh::Engine> engine;
    std::unique_ptr<GameView> view;
};

bool haveContext() {
    // Tried once per process with a throwaway Game, which is destroyed before the answer is
    // returned. Building it resets the shared statics, so the check belongs ahead of the test's
    // own Game.
    static const bool any = [] {
        Game g;
        return g.openView();
    }();
    return any;
}

// A macro and not a function, because GTEST_SKIP returns from the function it is written in, and
// that has to be the test body.
#define REQUIRE_GL()                                                                               \
    if (!haveContext())                                                                            \
    GTEST_SKIP() << "no GL context on this machine"

TEST(GameScreens, EveryScreenShowsItsKeyElementWhereItsLayoutPutsIt) {
    REQUIRE_GL();
    struct Case {
        const char* scene;
        int level;
        const char* element;
    };
    const Case cases[] = {
        {"Splash", 0, "Title"},
        {"Loading", 0, "Text"},
        {"MainMenu", 0, "MainPanel/Play"},
        {"LevelSelection", 0, "LevelsPanel/Level1"},
        {"Store", 0, "UI/Title"},
        {"GamePlay", 2, "Canvas/controllerbuttons/PauseButton"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        Game g;
        ASSERT_TRUE(g.openView());
        g.start(c.scene, c.level);
        ImageRgba shown = g.shot(1.0);
        expectNotBlank(shown, c.scene);
        glm::vec4 r = g.rectOf(c.element);
        // Rules out an empty or tiny rectangle, for which the 2% threshold below would round down
        // to almost nothing.
        ASSERT_GT(r.z * r.w, 100.0f);
        // Switching the element off and drawing again leaves the element as the main difference
        // between the pictures, so changed pixels inside its rectangle show that it was drawn
        // there.
        g.engine->findPath(c.element)->setActive(false);
        ImageRgba hidden = g.redraw();
        EXPECT_GT(differing(shown, hidden, r), int(r.z * r.w * 0.02f)) << c.element;
        // A 40x40 square in the corner opposite the element: one that starts at (100, 50) is
        // checked against the square at (600, 320). Fewer than 40 of its 1600 pixels may change,
        // which leaves room for small movement between the two frames.
        glm::vec4 elsewhere{r.x < kWidth / 2 ? kWidth - 40.0f : 0.0f,
                            r.y < kHeight / 2 ? kHeight - 40.0f : 0.0f, 40, 40};
        EXPECT_LT(differing(shown, hidden, elsewhere), 40) << "far from it the picture stays";
    }
}

TEST(GameScreens, TheLevelsHudShowsTheCountdownAndTheHealthBar) {
    REQUIRE_GL();
    Game g;
    ASSERT_TRUE(g.openView());
    g.start("GamePlay", 3);
    ImageRgba img = g.shot(1.5);
    auto* time = g.engine->findPath("Canvas/HUD/TimeDisplay")->getComponent<rh::Text>();
    ASSERT_EQ(time->text.size(), 5u);
    EXPECT_EQ(time->text[2], ':') << time->text;
    glm::vec4 timeRect = g.rectOf("Canvas/HUD/TimeDisplay");
    EXPECT_LT(timeRect.y, kHeight * 0.2f) << "top of the screen";
    EXPECT_NEAR(timeRect.x + timeRect.z * 0.5f, kWidth * 0.5f, kWidth * 0.05f) << "centred";
    std::string shown = time->text;
    time->text = "";
    ImageRgba blank = g.redraw();
    EXPECT_GT(differing(img, blank, timeRect), int(timeRect.z * timeRect.w * 0.04f))
        << "the digits are drawn";

    // The digits go back before the reference picture is taken, so that the bar's fill is what
    // separates the next two pictures.
    time->text = shown;
    ImageRgba full = g.redraw();
    auto* bar = g.engine->findPath("Canvas/HUD/Hitt")->getComponent<rh::Image>();
    bar->setFill(0.32f);
    ImageRgba hurt = g.redraw();
    glm::vec4 r = g.rectOf("Canvas/HUD/Hitt");
    // The two parts keep clear of the fill's edge at 32% of the width: the right part spans 45% to
    // 95% and must change, the left spans 0% to 25% and must not.
    glm::vec4 rightPart{r.x + r.z * 0.45f, r.y, r.z * 0.5f, r.w};
    glm::vec4 leftPart{r.x, r.y, r.z * 0.25f, r.w};
    EXPECT_GT(differing(full, hurt, rightPart), int(rightPart.z * rightPart.w * 0.3f))
        << "two hits empty the bar's right";
    EXPECT_LT(differing(full, hurt, leftPart), int(leftPart.z * leftPart.w * 0.05f))
        << "what is left stays";
}

// A level that ends while its pause is coming up shows both panels: the
// outcome's hides the pause's whole (no "PAUSED" through "LEVEL COMPLETE").
TEST(GameScreens, AnOutcomePanelHidesThePausePanelUnderIt) {
    REQUIRE_GL();
    Game g;
    ASSERT_TRUE(g.openView());
    g.start("GamePlay", 2);
    g.shot(1.5);
    g.engine->setTimeScale(0.0); // the world stands while the panels are compared
    rh::GameObject* pause = g.engine->findPath("Canvas/pausePanel");
    ASSERT_NE(pause, nullptr);
    for (const char* outcome : {"Canvas/completePanel", "Canvas/failPanel"}) {
        SCOPED_TRACE(outcome);
        rh::GameObject* panel = g.engine->findPath(outcome);
        ASSERT_NE(panel, nullptr);
        panel->setActive(true);
        pause->setActive(false);
        // This first picture is thrown away, so what the panels do in the frame after being
        // switched does not get into the reference.
        g.redraw();
        ImageRgba alone = g.redraw();
        pause->setActive(true);
        ImageRgba both = g.redraw();
        const glm::vec4 r = g.rectOf(std::string(outcome) + "/Back");
        EXPECT_LT(differing(alone, both, r), int(r.z * r.w * 0.002f));
        // Touches reach the outcome's buttons too.
        const glm::vec4 b = g.rectOf("Canvas/pausePanel/Resume");
        // Tests the middle of the pause panel's Resume button while both panels are active. The
        // object hit must have a path that begins with the outcome panel's, which the rfind at
        // position 0 checks.
        rh::GameObject* hit = rh::uiHitTest(*g.engine, {b.x + b.z * 0.5f, b.y + b.w * 0.5f});
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->path().rfind(outcome, 0), 0u) << hit->path();
        // Both panels go off again so that the second outcome starts from the same state as the
        // first.
        panel->setActive(false);
        pause->setActive(false);
    }
}

TEST(GameScreens, ExhaustSmokeStaysAThinTrailNearThePipeWhenAccelerating) {
    REQUIRE_GL();
    Game g;
    ASSERT_TRUE(g.openView());
    g.start("GamePlay", 1);
    g.shot(4.5); // the chase camera comes on after the level's wait
    rh::setDriveCommand(rh::DriveSource::Program, {.throttle = 1.0f});
    ImageRgba smoky = g.shot(3.0);
    // The drive command is set through a free function and not on this engine, so it is cleared by
    // hand. Otherwise full throttle would still be in force for the frames that follow.
    rh::setDriveCommand(rh::DriveSource::Program, {});
    // The same moment without the smoke: the clock stopped, the outlets gone.
    g.engine->setTimeScale(0.0);
    // With the clock stopped the truck and camera stand still, so what differs once the outlets
    // are destroyed is the smoke they gave off.
    for (const char* outlet : {"Truck/Smoke1", "Truck/Smoke2", "Truck/Smoke3"})
        g.engine->destroyObject(g.engine->findPath(outlet));
    g.redraw();
    ImageRgba clear = g.redraw();
    const int covered = differing(smoky, clear, {0, 0, kWidth, kHeight});
    EXPECT_GT(covered, 0) << "the truck smokes as it accelerates";
    // The limit is 4% of the picture, 9216 of 230400 pixels. Together with the check above it
    // fails both for no smoke and for a cloud that hides the view.
    EXPECT_LT(covered, kWidth * kHeight * 4 / 100) << "smoke over " << covered << " pixels";
}

std::string roughhaul() {
    return std::string(RH_BINARY_DIR) + "/app/roughhaul";
}

int run(const std::string& args) {
    // The line goes through the shell unquoted, so paths and arguments must hold no spaces or
    // shell characters. The result is 0 only when the program ran and exited with 0; its output is
    // dropped.
    std::string cmd = roughhaul() + " " + args + " > /dev/null 2>&1";
    return std::system(cmd.c_str());
}

TEST(GameScreens, TheLockCoverOfLevelTwoGoesOnceLevelOneIsCompleted) {
    REQUIRE_GL();
    std::string fresh = tempDir("fresh"), done = tempDir("done");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the run below reads it. That run stores lvl1 = 1 in the `done` folder, while `fresh`
    // stays without it.
    std::ofstream(done + "/set.txt") << "key set-int lvl1 1\nquit\n";
    ASSERT_EQ(run("--console --data-dir " + done + " --script " + done + "/set.txt"), 0);
    std::string size = " --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight);
    // Both runs use the same scene, time and size and differ only in the data folder, so a changed
    // picture comes from the stored progress.
    ASSERT_EQ(run("--screenshot " + fresh + "/a.png --scene LevelSelection --at 0.5" + size +
                  " --data-dir " + fresh),
              0);
    ASSERT_EQ(run("--screenshot " + done + "/b.png --scene LevelSelection --at 0.5" + size +
                  " --data-dir " + done),
              0);
    ImageRgba locked = readPng(fresh + "/a.png"), open = readPng(done + "/b.png");
    ASSERT_EQ(locked.width, kWidth);
    ASSERT_EQ(locked.height, kHeight);
    ASSERT_EQ(open.width, kWidth);

    // Where the covers lie, from the scene itself.
    Game g;
    // This Game needs no view: it is only asked for the covers' rectangles, which match the
    // executable's pictures because the screen size is the same.
    g.start("LevelSelection");
    glm::vec4 two = g.engine->find("2")->getComponent<rh::UiRect>()->pixels(g.engine->screenSize);
    glm::vec4 three = g.engine->find("3")->getComponent<rh::UiRect>()->pixels(g.engine->screenSize);
    EXPECT_GT(differing(locked, open, two), int(two.z * two.w * 0.2f)) << "level 2's cover is gone";
    EXPECT_LT(differing(locked, open, three), int(three.z * three.w * 0.02f)) << "level 3's stays";
}

// Projects a point of the engine's world into the picture of its main camera.
glm::vec2 onScreen(rh::Engine& engine, glm::vec3 world) {
    rh::Camera* cam = engine.mainCamera();
    rh::render::CameraDesc c = rh::cameraDesc(cam->gameObject(), *cam);
    // The view matrix is the inverse of the camera's own placement. The camera description is in
    // render space, so the world point has to go through toRenderSpace before the two are
    // combined.
    glm::mat4 view =
        glm::inverse(glm::translate(glm::mat4(1.0f), c.position) * glm::mat4_cast(c.rotation));
    glm::mat4 proj =
        glm::perspective(glm::radians(c.fovY), float(kWidth) / kHeight, c.nearPlane, c.farPlane);
    glm::vec4 p = proj * view * glm::vec4(rh::toRenderSpace(world), 1.0f);
    // The division by w holds only for points in front of the camera. Then (0, 0) lands on pixel
    // (320, 180), and Y is flipped because the picture's rows count down from the top.
    glm::vec2 ndc = glm::vec2(p) / p.w;
    return {(ndc.x * 0.5f + 0.5f) * kWidth, (0.5f - ndc.y * 0.5f) * kHeight};
}

TEST(GameScreens, TheTrucksPaintFollowsTheSeed) {
    REQUIRE_GL();
    // Two seeds whose level starts draw different paints, found headless.
    auto paintOf = [](uint64_t seed) {
        // A Game of its own for each call resets the shared statics, so the paint depends on the
        // seed and not on the calls before. A material without a texture gives an empty name.
        Game g(seed);
        g.start("GamePlay", 2);
        const rh::Texture* t = g.engine->material("busmaterial")->mainTexture;
        return t ? t->name : std::string();
    };
    uint64_t a = 1, b = 0;
    std::string first = paintOf(a);
    // Tries seeds 2 to 19 and stops at the first whose paint differs from seed 1's. A b of 0 means
    // none was found, which the assertion below reports.
    for (uint64_t s = 2; s < 20 && !b; ++s)
        if (paintOf(s) != first)
            b = s;
    ASSERT_NE(b, 0u) << "every seed drew " << first;

    std::string dir = tempDir("paint");
    std::string common = " --level 2 --at 1.0 --size " + std::to_string(kWidth) + "x" +
                         std::to_string(kHeight) + " --data-dir " + dir;
    ASSERT_EQ(run("--screenshot " + dir + "/a.png --seed " + std::to_string(a) + common), 0);
    ASSERT_EQ(run("--screenshot " + dir + "/b.png --seed " + std::to_string(b) + common), 0);
    ImageRgba pa = readPng(dir + "/a.png"), pb = readPng(dir + "/b.png");
    ASSERT_EQ(pa.width, kWidth);

    Game g(a);
    g.start("GamePlay", 2);
    // Seed, level and time are those of the first screenshot, so this engine's truck and camera
    // tell where the tailgate lies in the saved pictures.
    g.engine->advance(1.0);
    // The tailgate: the painted panel the chase camera sees below the load.
    const rh::GameObject* player = g.engine->findWithTag("Player");
    const glm::vec3 back = player->rotation() * glm::vec3(0, 0, -3.7f);
    glm::vec2 truck = onScreen(*g.engine, player->position() + back + glm::vec3(0, 1.1f, 0));
    glm::vec3 ca = meanColor(pa, truck, 6), cb = meanColor(pb, truck, 6);
    // Takes the largest change in a single channel, so two paints of equal brightness still count
    // as different: (200, 50, 50) against (50, 50, 200) gives 150.
    float change =
        std::max(std::abs(ca.r - cb.r), std::max(std::abs(ca.g - cb.g), std::abs(ca.b - cb.b)));
    EXPECT_GT(change, 25.0f) << "paint " << first << " against another, at " << truck.x << ","
                             << truck.y;
    glm::vec2 sky(kWidth * 0.5f, kHeight * 0.25f);
    EXPECT_LT(glm::distance(meanColor(pa, sky, 6), meanColor(pb, sky, 6)), 12.0f)
        << "the rest of the picture stays";
}

// How an arrow drawn into `with` (and not into `without`) points: across the
// axis `toward`, the pixels it adds are wider halfway toward its tip (its
// head) than halfway toward its back (its shaft). Returns head width over
// shaft width (above 1 when it points along `toward`); `count` is the number
// of pixels it adds.
float headWidening(const ImageRgba& with, const ImageRgba& without, glm::vec4 r, glm::vec2 toward,
                   int& count) {
    const glm::vec2 centre(r.x + r.z * 0.5f, r.y + r.w * 0.5f);
    // The direction turned by a quarter: for a tip pointing up, (0, -1), this is (1, 0), so widths
    // are measured sideways. Lengths are scaled by half the rectangle's width alone, which suits a
    // square one.
    const glm::vec2 across(-toward.y, toward.x);
    const float half = r.z * 0.5f;
    // Both extents start with min above max, so the first pixel sets both ends. A slice that gets
    // no pixel stays negative and is clamped at the end.
    glm::vec2 head(1e9f, -1e9f), shaft(1e9f, -1e9f); // the extent across, min and max
    count = 0;
    for (int y = std::max(0, int(r.y)); y < std::min(with.height, int(r.y + r.w)); ++y)
        for (int x = std::max(0, int(r.x)); x < std::min(with.width, int(r.x + r.z)); ++x) {
            glm::ivec3 d = glm::abs(glm::ivec3(glm::u8vec3(with.at(x, y))) -
                                    glm::ivec3(glm::u8vec3(without.at(x, y))));
            // A pixel counts as the arrow's only if some channel moved by more than 40, which
            // drops faint edge blending and slight changes behind it.
            if (std::max(d.x, std::max(d.y, d.z)) <= 40)
                continue;
            ++count;
            glm::vec2 p = glm::vec2(float(x) + 0.5f, float(y) + 0.5f) - centre;
            float along = glm::dot(p, toward) / half, side = glm::dot(p, across);
            // Each slice covers 30% to 60% of the way from the centre to the edge. In a rectangle
            // 100 pixels wide that is 15 to 30 pixels out, ahead of the centre for the head and
            // behind it for the shaft.
            glm::vec2* slice = along > 0.3f && along < 0.6f     ? &head
                               : along < -0.3f && along > -0.6f ? &shaft
                                                                : nullptr;
            if (slice)
                *slice = {std::min(slice->x, side), std::max(slice->y, side)};
        }
    // The shaft counts as at least one pixel wide, so the division is always defined. A head 30
    // wide over a shaft 10 wide gives 3; measured the opposite way, the same arrow gives about
    // 0.33.
    float headWidth = std::max(head.y - head.x, 0.0f),
          shaftWidth = std::max(shaft.y - shaft.x, 1.0f);
    return headWidth / shaftWidth;
}

// The guidance arrow points, on the picture, toward wherever the parking
// target lies from the camera's view, and the distance under it follows.
TEST(GameScreens, TheGuidanceArrowPointsTowardTheTarget) {
    REQUIRE_GL();
    Game g;
    ASSERT_TRUE(g.openView());
    g.start("GamePlay", 2);
    g.shot(1.5);
    rh::GameObject* target = nullptr;
    for (rh::GameObject* o : g.engine->objects())
        if (o->activeInHierarchy() && o->getComponent<ParkPoint>())
            target = o;
    ASSERT_NE(target, nullptr);
    rh::GameObject* arrow = g.engine->findPath("Canvas/HUD/Arrow");
    ASSERT_NE(arrow, nullptr);
    auto* image = arrow->getComponent<rh::Image>();
    // Kept because each case ends with the arrow's alpha at 0; the next one puts this colour back
    // before drawing.
    const glm::vec4 colour = image->color;

    const rh::GameObject& eye = g.engine->mainCamera()->gameObject();
    glm::vec3 ahead = eye.forward();
    // Flattens the camera's view direction onto the ground, so its downward tilt does not enter
    // into the four directions. The result has length 1, which makes the 80 below a true distance.
    ahead = glm::normalize(glm::vec3(ahead.x, 0.0f, ahead.z));
    const glm::vec3 right(ahead.z, 0.0f, -ahead.x); // facing +Z, +X is to the right
    const glm::vec3 truck = g.engine->findWithTag("Player")->position();
    struct Case {
        const char* where;
        glm::vec3 direction;
        glm::vec2 onScreen; // which way the arrow's tip should point, Y down
    } cases[] = {
        {"ahead", ahead, {0, -1}},
        {"right", right, {1, 0}},
        {"left", -right, {-1, 0}},
        {"behind", -ahead, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        target->setPosition(truck + c.direction * 80.0f);
        image->color = colour;
        ImageRgba shown = g.redraw();
        EXPECT_EQ(g.engine->findPath("Canvas/HUD/Distance")->getComponent<rh::Text>()->text,
                  "80 m");
        // Alpha 0 hides the arrow but leaves its object active, so the two pictures differ by the
        // arrow's pixels while the rest of the HUD keeps working.
        image->color.a = 0.0f;
        ImageRgba hidden = g.redraw();
        glm::vec4 r = g.rectOf("Canvas/HUD/Arrow");
        int n = 0;
        float widening = headWidening(shown, hidden, r, c.onScreen, n);
        ASSERT_GT(n, int(r.z * r.w * 0.1f)) << "the arrow is drawn";
        EXPECT_GT(widening, 1.5f) << "its head is that way";
        EXPECT_LT(headWidening(shown, hidden, r, -c.onScreen, n), 0.8f) << "its shaft the other";
    }
}

// The HUD's readings are drawn where the layout puts them, and the rock hits
// show as three marks that go out one by one as the bar's fill drops.
TEST(GameScreens, TheHudShowsSpeedGearLoadAndHitsAsMarks) {
    REQUIRE_GL();
    Game g;
    ASSERT_TRUE(g.openView());
    g.start("GamePlay", 3);
    ImageRgba full = g.shot(1.5);
    auto textOf = [&](const char* path) {
        return g.engine->findPath(path)->getComponent<rh::Text>();
    };
    EXPECT_EQ(textOf("Canvas/HUD/Speed")->text, "0 km/h");
    EXPECT_EQ(textOf("Canvas/HUD/Gear")->text, "D1");
    EXPECT_EQ(textOf("Canvas/HUD/Load")->text, "LOAD 5/5");
    EXPECT_EQ(textOf("Canvas/HUD/HitsLabel")->text, "HITS 0/3");
    for (const char* path : {"Canvas/HUD/Speed", "Canvas/HUD/Load", "Canvas/HUD/HitsLabel"}) {
        SCOPED_TRACE(path);
        glm::vec4 r = g.rectOf(path);
        textOf(path)->color.a = 0.0f;
        ImageRgba blank = g.redraw();
        // Made visible again before the next label is tried, because every label is compared
        // against the same full picture.
        textOf(path)->color.a = 1.0f;
        EXPECT_GT(differing(full, blank, r), int(r.z * r.w * 0.03f)) << "drawn";
    }

    auto* bar = g.engine->findPath("Canvas/HUD/Hitt")->getComponent<rh::Image>();
    glm::vec4 r = g.rectOf("Canvas/HUD/Hitt");
    auto third = [&](int i) {
        // Each third is narrowed by 4 pixels on both sides, so a neighbour's edge does not count.
        // On a bar 120 wide, mark 1 runs from 44 to 76.
        return glm::vec4{r.x + r.z * float(i) / 3 + 4, r.y, r.z / 3 - 8, r.w};
    };
    struct Step {
        float fill;
        const char* label;
        bool lit[3];
    } steps[] = {{0.66f, "HITS 1/3", {true, true, false}},
                 {0.32f, "HITS 2/3", {true, false, false}},
                 {0.0f, "HITS 3/3", {false, false, false}}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        bar->setFill(s.fill);
        ImageRgba hurt = g.redraw();
        EXPECT_EQ(textOf("Canvas/HUD/HitsLabel")->text, s.label);
        for (int i = 0; i < 3; ++i) {
            glm::vec4 cell = third(i);
            int changed = differing(full, hurt, cell);
            if (s.lit[i])
                EXPECT_LT(changed, int(cell.z * cell.w * 0.05f)) << "mark " << i << " stays lit";
            else
                EXPECT_GT(changed, int(cell.z * cell.w * 0.3f)) << "mark " << i << " goes out";
        }
    }
}

// The pause panel's map: the road of the level being played runs from the
// truck's start to the parking target, and the truck's marker stands where
// the truck is, pointing the way it faces.
TEST(GameScreens, ThePausePanelMapsTheRouteTheTruckAndTheTarget) {
    REQUIRE_GL();
    Game g;
    ASSERT_TRUE(g.openView());
    g.start("GamePlay", 5);
    g.shot(1.0);
    GamePlay1* level = nullptr;
    rh::GameObject* goal = nullptr;
    for (rh::GameObject* o : g.engine->objects()) {
        // The level script is taken from any object, active or not, but the goal must be active,
        // since that marks the parking target in use.
        if (auto* c = o->getComponent<GamePlay1>())
            level = c;
        if (o->activeInHierarchy() && o->getComponent<ParkPoint>())
            goal = o;
    }
    ASSERT_NE(level, nullptr);
    ASSERT_NE(goal, nullptr);
    rh::GameObject* truck = g.engine->findWithTag("Player");
    ASSERT_NE(truck, nullptr);
    level->Pause();
    // The panel comes up over time, so the game runs for 1.5 s after Pause before the map is
    // looked at.
    ImageRgba paused = g.shot(1.5);
    const std::string base = "Canvas/pausePanel/RouteMap";
    rh::GameObject* mapObject = g.engine->findPath(base);
    ASSERT_TRUE(mapObject && mapObject->activeInHierarchy());
    RouteMap* map = mapObject->getComponent<RouteMap>();
    ASSERT_EQ(map->levelShown(), 5);
    auto centre = [&](const std::string& path) {
        glm::vec4 r = g.rectOf(path);
        return glm::vec2(r.x + r.z * 0.5f, r.y + r.w * 0.5f);
    };
    const glm::vec4 frame = g.rectOf(base);
    // Turns layout units into pixels, so the distance limits below keep their meaning at another
    // picture size.
    const float k = rh::uiScale(g.engine->screenSize);

    // The road is drawn, inside the map, from the start to the target.
    std::vector<rh::GameObject*> roads;
    // Only the active pieces belong to the road being shown. Their order in the list matters too:
    // the checks below take the first as nearest the start and the last as ending at the target.
    for (const rh::ObjRef& r : map->roads)
        if (r->activeSelf())
            roads.push_back(r.get());
    ASSERT_GE(roads.size(), 10u);
    for (rh::GameObject* r : roads)
        r->setActive(false);
    ImageRgba bare = g.redraw();
    for (rh::GameObject* r : roads)
        r->setActive(true);
    float area = 0.0f;
    for (rh::GameObject* r : roads) {
        glm::vec4 q = g.rectOf(r->path());
        // Sums the rectangles of all pieces, so overlaps are counted twice; the check asks for
        // changes over only 40% of that area.
        area += q.z * q.w;
        EXPECT_TRUE(q.x >= frame.x && q.y >= frame.y && q.x + q.z <= frame.x + frame.z &&
                    q.y + q.w <= frame.y + frame.w)
            << r->path() << " leaves the map";
    }
    EXPECT_GT(differing(paused, bare, frame), int(area * 0.4f)) << "the road shows";
    EXPECT_LT(glm::distance(centre(base + "/Start"), centre(roads.front()->path())),
              glm::distance(centre(base + "/Target"), centre(roads.front()->path())));
    EXPECT_LT(glm::distance(centre(base + "/Target"), centre(roads.back()->path())), 30 * k)
        << "the route ends at the parking target";
    EXPECT_LT(glm::distance(centre(base + "/TruckMark"), centre(base + "/Start")), 20 * k)
        << "the truck is at the start";

    // Moved to the target and turned, its marker follows, pointing its way.
    truck->setPosition(goal->position());
    // The map has to follow the truck while the game is paused: a single frame must bring the
    // marker to within 4 layout units of the target.
    g.redraw();
    EXPECT_LT(glm::distance(centre(base + "/TruckMark"), centre(base + "/Target")), 4 * k);
    map->markerSize = 90.0f; // large enough to read its tip on a small picture
    struct Case {
        const char* facing;
        float yaw; // degrees about +Y; 0 faces +Z, north on the map
        glm::vec2 onScreen;
    } cases[] = {{"north", 0, {0, -1}}, {"east", 90, {1, 0}}, {"south", 180, {0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.facing);
        truck->setEulerDegrees({0, c.yaw, 0});
        auto* marker = g.engine->findPath(base + "/TruckMark")->getComponent<rh::Image>();
        marker->color.a = 1.0f;
        ImageRgba shown = g.redraw();
        marker->color.a = 0.0f;
        ImageRgba hidden = g.redraw();
        marker->color.a = 1.0f;
        int n = 0;
        float widening = headWidening(shown, hidden, g.rectOf(base + "/TruckMark"), c.onScreen, n);
        // The ratio of widths means little over a handful of pixels, so the marker must first be
        // seen to cover more than 100.
        ASSERT_GT(n, 100) << "the marker is drawn";
        EXPECT_GT(widening, 1.5f) << "its head is that way";
    }
}

} // namespace
