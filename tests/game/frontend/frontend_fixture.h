// The front end's scenes as the game ships them, run headless with the game's
// own set-up (UI input, house ad kits from the settings file). The assets
// folder is a temporary one linking to the real scenes and settings, with a
// bare "GamePlay" scene in place of the level so that these tests see only
// the front end; each test has its own, removed after it.
#pragma once

#include "tests/support/game_test.h"
#include "tests/support/temp_dir.h"

#include "app/game.h"
#include "engine/builtins.h"
#include "engine/console.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "game/ads/ad_services.h"
#include "game/ads/ads_script.h"
#include "game/core/shared_statics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class FrontendTest : public ::testing::Test {
  protected:
    // Links the real scenes and settings into `dir`, beside a bare "GamePlay" scene.
    static std::string makeAssets(const std::string& dir) {
        namespace fs = std::filesystem;
        fs::path real = RH_ASSETS_DIR;
        fs::create_directories(fs::path(dir) / "scenes");
        for (const char* s : {"Splash", "Loading", "MainMenu", "LevelSelection", "Store"})
            fs::create_symlink(real / "scenes" / (std::string(s) + ".json"),
                               fs::path(dir) / "scenes" / (std::string(s) + ".json"));
        fs::create_directory_symlink(real / "settings", fs::path(dir) / "settings");
        std::ofstream(fs::path(dir) / "scenes" / "GamePlay.json")
            << R"({"objects": [{"name": "Level"}]})";
        return dir;
    }
    rh::EngineDesc desc() const {
        rh::EngineDesc d;
        d.assetsDir = assetsDir;
        return d;
    }

    FrontendTest() {
        rhtest::startClean(registry);
        AdsScript::instance.reset();
        setupGame(engine, Options{}, &console);
    }
    ~FrontendTest() override { AdsScript::instance.reset(); }

    void load(const std::string& scene) {
        std::string error;
        ASSERT_TRUE(engine.loadSceneNow(scene, &error)) << error;
    }
    // From the boot scene to the main menu, with the ad manager of the boot scene.
    void boot() {
        load("Splash");
        engine.advance(8.05);
        ASSERT_EQ(engine.sceneName(), "MainMenu");
    }
    void frame() { engine.frame(1.0 / 60); }

    rh::GameObject* object(const std::string& path) {
        rh::GameObject* o = engine.findPath(path);
        EXPECT_NE(o, nullptr) << path;
        return o;
    }
    bool shown(const std::string& path) {
        rh::GameObject* o = object(path);
        return o && o->activeInHierarchy();
    }
    // A finger down and up again on the middle of the UI element at `path`.
    void tap(const std::string& path) {
        rh::GameObject* o = object(path);
        ASSERT_NE(o, nullptr);
        glm::vec4 r = o->getComponent<rh::UiRect>()->pixels(engine.screenSize);
        glm::vec2 at{r.x + r.z / 2, r.y + r.w / 2};
        engine.input().touchBegin(0, at);
        frame();
        engine.input().touchEnd(0, at);
        frame();
    }

    // What the house ads put on screen: "TopLeft(320x50)" ..., and the full-screen ad.
    std::vector<std::string> banners() const {
        std::vector<std::string> out;
        for (const auto& b : installedPrimaryKit()->screen()->state().banners)
            out.push_back(std::string(rh::adAnchorName(b.anchor)) + "(" +
                          std::to_string(b.size.width) + "x" + std::to_string(b.size.height) + ")");
        return out;
    }
    bool interstitialUp() const {
        return installedPrimaryKit()->screen()->state().fullScreen == rh::AdKind::Interstitial;
    }
    int interstitialRequests() const {
        return installedPrimaryKit()->screen()->state().requests[size_t(rh::AdKind::Interstitial)];
    }

    rhtest::TempDir assets{"rh_frontend_"};
    const std::string assetsDir = makeAssets(assets.path());
    rh::Registry registry;
    rh::Engine engine{registry, desc()};
    rh::Console console{engine};
};

using Strings = std::vector<std::string>;
