// A small level scene with one plain object for every reference the
// level-play component uses, and a fixture that starts levels in it.
//
// Paths: GameManager (GamePlay1), Start/S1..S15 (start points at (10n, 0, 0)
// turned n*10 degrees), Truck with Body1..Body3 (Body2 alone on in the
// scene), Brake, Smoke1..3, Tagged (playerTag), L1..L15 (level groups, off),
// Cam0..Cam2 (cameras, off), UI/... (panels, texts, stars, the health bar),
// Cargo/<tag> for the nine cargo tags.
#pragma once

#include "tests/support/game_test.h"

#include "bridge/physics/physics_bridge.h"
#include "engine/builtins.h"
#include "game/level/game_play1.h"

#include <nlohmann/json.hpp>

#include <string>

namespace leveltest {

using nlohmann::json;

inline const char* const kCargoTags[9] = {"Woods",   "Drums",       "Rocks",  "Bales",  "Crates",
                                          "Barrels", "CuttenWoods", "Woods1", "Crates1"};

inline json node(const std::string& name, bool active = true, json components = json::array()) {
    json o = {{"name", name}, {"components", components}};
    if (!active)
        o["active"] = false;
    return o;
}

inline json uiText(const std::string& name, const std::string& text) {
    return node(name, true, {{{"type", "UiRect"}}, {{"type", "Text"}, {"text", text}}});
}

inline json miniLevelScene() {
    json starts = json::array();
    json startpos = json::array();
    json levels = json::array();
    for (int n = 1; n <= 15; ++n) {
        json s = node("S" + std::to_string(n));
        s["position"] = {10.0 * n, 0.0, 0.0};
        s["euler"] = {0.0, 10.0 * n, 0.0};
        starts.push_back(s);
        startpos.push_back("Start/S" + std::to_string(n));
        levels.push_back(node("L" + std::to_string(n), false));
    }
    json cargo = json::array();
    for (const char* tag : kCargoTags) {
        json g = node(tag);
        g["tag"] = tag;
        cargo.push_back(g);
    }
    json truck = node("Truck");
    truck["tag"] = "Player";
    truck["children"] = {node("Body1", false), node("Body2"),         node("Body3", false),
                         node("Brake", false), node("Smoke1", false), node("Smoke2", false),
                         node("Smoke3", false)};
    json ui = node("UI");
    ui["children"] = {
        node("FailPanel", false),
        node("PausePanel", false),
        node("CompletePanel", false),
        node("DriveButtons"),
        node("ControllerButtons", false),
        node("LoadingAd", false),
        uiText("Time", ""),
        uiText("Coins", ""),
        uiText("LevelText", ""),
        node("Hitt", true,
             {{{"type", "UiRect"}}, {{"type", "Image"}, {"shape", 1}, {"fill", 1.0}}}),
        node("Star1"),
        node("Star2"),
        node("Star3"),
        node("ParkImage"),
    };
    json manager = {
        {"type", "GamePlay1"},
        {"startpos", startpos},
        {"truck", "Truck"},
        {"failPanel", "UI/FailPanel"},
        {"pausePanel", "UI/PausePanel"},
        {"completePanel", "UI/CompletePanel"},
        {"driveButtons", "UI/DriveButtons"},
        {"driveCamera", "Cam0"},
        {"controllerbuttons", "UI/ControllerButtons"},
        {"loadingad", "UI/LoadingAd"},
        {"BrackLight", "Truck/Brake"},
        {"cameras", {"Cam0", "Cam1", "Cam2"}},
        {"TimeDisplay", "UI/Time"},
        {"star1", "UI/Star1"},
        {"star2", "UI/Star2"},
        {"star3", "UI/Star3"},
        {"coins", "UI/Coins"},
        {"Truck1", "Truck/Body1"},
        {"Truck2", "Truck/Body2"},
        {"Truck3", "Truck/Body3"},
        {"SmokeEffect1", "Truck/Smoke1"},
        {"SmokeEffect2", "Truck/Smoke2"},
        {"SmokeEffect3", "Truck/Smoke3"},
        {"playerTag", "Tagged"},
        {"ParkImage", "UI/ParkImage"},
        {"music", "Music"},
        {"Hitt", "UI/Hitt"},
        {"busmaterial", "bus"},
        {"TextureBus", {"red", "yellow", "green"}},
        {"Leveltext", "UI/LevelText"},
    };
    for (int n = 1; n <= 15; ++n)
        manager["lv" + std::to_string(n)] = "Levels/L" + std::to_string(n);

    json start = node("Start");
    start["children"] = starts;
    json levelRoot = node("Levels");
    levelRoot["children"] = levels;
    json cargoRoot = node("Cargo");
    cargoRoot["children"] = cargo;
    return {
        {"textures",
         {{"red", json::object()}, {"yellow", json::object()}, {"green", json::object()}}},
        {"materials", {{"bus", json::object()}}},
        {"objects",
         {node("GameManager", true, {manager}), start, levelRoot, truck, node("Tagged"),
          node("Cam0", false), node("Cam1", false), node("Cam2", false), ui, node("Music", false),
          cargoRoot}},
    };
}

class LevelFixture : public rhtest::GameTest {
  protected:
    LevelFixture() : GameTest("level.json", desc()) {}

    static rh::EngineDesc desc() {
        rh::EngineDesc d = rhtest::assetsDesc();
        d.seed = 7;
        return d;
    }

    // Starts level `n` in `scene` (the small scene unless given).
    void startLevel(int n, const json& scene = miniLevelScene()) {
        levelselectionsStatics::LevelNo = n;
        load(scene.dump());
    }
    // Starts level `n` in the game's own "GamePlay" scene.
    void startGameLevel(int n) {
        levelselectionsStatics::LevelNo = n;
        std::string error;
        ASSERT_TRUE(engine.loadSceneNow("GamePlay", &error)) << error;
    }

    GamePlay1& gp() {
        for (rh::GameObject* o : engine.objects())
            if (auto* g = o->getComponent<GamePlay1>())
                return *g;
        ADD_FAILURE() << "no GamePlay1 in the scene";
        throw std::runtime_error("no GamePlay1");
    }
    bool on(const std::string& path) { return at(path).activeSelf(); }
    std::string text(const std::string& path) { return at(path).getComponent<rh::Text>()->text; }
    rh::SavedStore& store() { return engine.store(); }
};

// Level `n` of the shipped "GamePlay" scene with the real physics, run
// until the load has landed on the bed: the truck, its physics and the
// ground it drives on.
class DrivenLevelFixture : public LevelFixture {
  protected:
    void startDrivenLevel(int n) {
        rh::installPhysics(engine);
        startGameLevel(n);
        frames(90); // the load lands on the bed
        bridge = rh::PhysicsBridge::of(engine);
        truck = &at("Truck");
        for (rh::GameObject* o : engine.objects())
            if (auto* t = o->getComponent<rh::Terrain>())
                terrain = t;
    }

    rh::PhysicsBridge* bridge = nullptr;
    rh::GameObject* truck = nullptr;
    rh::Terrain* terrain = nullptr;
};

} // namespace leveltest
