// The front end's scenes as the game ships them, run headless with the game's
// own set-up (UI input, house ad kits from the settings file). The assets
// folder is a temporary one linking to the real scenes and settings, with a
// bare "GamePlay" scene in place of the level so that these tests see only
// the front end.
#pragma once

#include "tests/support/game_test.h"

#include "ads/ad_services.h"
#include "ads/ads_script.h"
#include "app/game.h"
#include "core/shared_statics.h"
#include "platform/builtins.h"
#include "platform/console.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/reflect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

class FrontendTest : public ::testing::Test {
  protected:
    static std::string makeAssets() {
        namespace fs = std::filesystem;
        fs::path real = RH_ASSETS_DIR;
        fs::path dir = fs::temp_directory_path() / ("rh_frontend_" + std::to_string(::getpid()));
        fs::create_directories(dir / "scenes");
        for (const char* s : {"Splash", "Loading", "MainMenu", "LevelSelection", "Store"}) {
            fs::path link = dir / "scenes" / (std::string(s) + ".json");
            if (!fs::exists(link))
                fs::create_symlink(real / "scenes" / (std::string(s) + ".json"), link);
        }
        if (!fs::exists(dir / "settings"))
            fs::create_directory_symlink(real / "settings", dir / "settings");
        std::ofstream(dir / "scenes" / "GamePlay.json") << R"({"objects": [{"name": "Level"}]})";
        return dir.string();
    }
    static rh::EngineDesc desc() {
        rh::EngineDesc d;
        d.assetsDir = makeAssets();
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

    rh::Registry registry;
    rh::Engine engine{registry, desc()};
    rh::Console console{engine};
};

using Strings = std::vector<std::string>;
