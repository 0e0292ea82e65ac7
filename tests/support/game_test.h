// A fixture for tests that run the game's components in a headless engine
// over the real assets: every game type registered, the shared statics and
// the log cleared before each test, and the small helpers most scene tests
// reach for. Test folders derive their own fixtures from it.
#pragma once

#include "app/game.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "game/core/shared_statics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace rhtest {

// The engine description the scene tests use unless they need another.
inline rh::EngineDesc assetsDesc() {
    rh::EngineDesc d;
    d.assetsDir = RH_ASSETS_DIR;
    return d;
}

// What every scene test starts from: the shared statics and the log cleared
// (and the log kept off the terminal), every game type in `registry`.
inline void startClean(rh::Registry& registry) {
    resetSharedStatics();
    rh::log().setEcho(false);
    rh::log().clear();
    registerAllTypes(registry);
}

class GameTest : public ::testing::Test {
  protected:
    // `sceneFile` is the name the loader's errors give the scenes `load` reads.
    explicit GameTest(std::string sceneFile, const rh::EngineDesc& desc = assetsDesc())
        : engine{registry, desc}, sceneFile_(std::move(sceneFile)) {
        startClean(registry);
    }

    // Loads `json` as the scene; a loader error fails the test.
    void load(const std::string& json) {
        std::string error;
        ASSERT_TRUE(engine.loadSceneJson(json, sceneFile_, &error)) << error;
    }
    // The object at `path`; a missing one ends the test with its path.
    rh::GameObject& at(const std::string& path) {
        rh::GameObject* o = engine.findPath(path);
        if (!o)
            throw std::runtime_error("no object " + path);
        return *o;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine.frame(1.0 / 60);
    }
    // How many times `line` stands in the log.
    static size_t logged(const std::string& line) {
        auto lines = rh::log().all();
        return size_t(std::count(lines.begin(), lines.end(), line));
    }

    rh::Registry registry;
    rh::Engine engine;

  private:
    std::string sceneFile_;
};

} // namespace rhtest
