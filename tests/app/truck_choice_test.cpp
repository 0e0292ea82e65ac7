// The store's three trucks: each card tells the truck's name and its speed,
// grip and load as the truck kit's presets have them, and the level spawns
// the truck the store had on show.
#include "app/game.h"

#include "bridge/physics/physics_bridge.h"
#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "game/core/shared_statics.h"
#include "game/core/truck_cards.h"
#include "game/frontend/store.h"
#include "physics/vehicle.h"
#include "truck/truck_controller.h"
#include "truck/truck_presets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The store's choice and the level number are statics that outlive a test, so they are reset
// before each one. The engine member already exists when the constructor body runs; the types are
// registered after that, but before setupGame builds on them.
class TruckChoice : public ::testing::Test {
  protected:
    TruckChoice() {
        rh::log().setEcho(false);
        resetSharedStatics();
        registerAllTypes(registry);
        setupGame(engine, Options{}, nullptr);
    }
    // Uses EXPECT because gtest's ASSERT macros return without a value and so can't be used in a
    // function that returns one.
    rh::GameObject& at(const std::string& path) {
        rh::GameObject* o = engine.findPath(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
    float fill(const std::string& path) { return at(path).getComponent<rh::Image>()->fill(); }

    // The order of these three members matters: the engine is initialised from the registry and
    // the description, so both must be declared before it.
    rh::Registry registry;
    rh::EngineDesc desc = [] {
        rh::EngineDesc d;
        d.assetsDir = RH_ASSETS_DIR;
        d.seed = 1;
        return d;
    }();
    rh::Engine engine{registry, desc};
};

rh::physics::TruckFigures figures(int truck) {
    namespace ph = rh::physics;
    return ph::truckFigures(rh::truckPreset(truck));
}

TEST_F(TruckChoice, TheStoreShowsEachTrucksNameAndItsPresetsSpeedGripAndLoad) {
    // Each truck leads in one way: the flatbed is fastest, the four-wheel
    // drive grips best, the six-wheeler carries most.
    EXPECT_GT(figures(1).topSpeedKmh, figures(2).topSpeedKmh);
    // Each pair of checks chains into a full order: speed runs 1, 2, 3 from best to worst, grip 2,
    // 3, 1 and load 3, 2, 1.
    EXPECT_GT(figures(2).topSpeedKmh, figures(3).topSpeedKmh);
    EXPECT_GT(figures(2).drivenGrip, figures(3).drivenGrip);
    EXPECT_GT(figures(3).drivenGrip, figures(1).drivenGrip);
    EXPECT_GT(figures(3).payloadKg, figures(2).payloadKg);
    EXPECT_GT(figures(2).payloadKg, figures(1).payloadKg);

    ASSERT_TRUE(engine.loadSceneNow("Store"));
    auto* store = at("Store").getComponent<Store>();
    const char* names[] = {"LIGHT FLATBED", "4X4 TRUCK", "SIX-WHEELER"};
    // Starts on truck 1 and steps right at the end of each pass, so the frame at the top runs
    // between the step and the reading of the card.
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("truck " + std::to_string(n));
        engine.frame(1.0 / 60);
        ASSERT_EQ(StoreStatics::counter, n);
        EXPECT_EQ(at("UI/Card/Name").getComponent<rh::Text>()->text, names[n - 1]);
        const TruckCard& card = truckCard(n);
        EXPECT_FLOAT_EQ(fill("UI/Card/SpeedBar"), card.speed);
        EXPECT_FLOAT_EQ(fill("UI/Card/GripBar"), card.grip);
        EXPECT_FLOAT_EQ(fill("UI/Card/LoadBar"), card.load);
        // The bars would also match a card whose figures were all zero, so the figures are checked
        // on their own.
        EXPECT_GT(card.speed, 0.0f);
        EXPECT_GT(card.grip, 0.0f);
        EXPECT_GT(card.load, 0.0f);
        store->Right();
    }
    // Ties the cards to the presets: the bars were compared only with the cards, so the cards must
    // also show the leads that figures() gave above.
    EXPECT_GT(truckCard(1).speed, truckCard(3).speed);
    EXPECT_GT(truckCard(2).grip, truckCard(1).grip);
    EXPECT_GT(truckCard(3).load, truckCard(1).load);
}

TEST_F(TruckChoice, TheLevelSpawnsTheTruckTheStoreHadOnShow) {
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("truck " + std::to_string(n));
        // Stands in for browsing the store. It has to be set before the scene loads, and the next
        // pass loads the level afresh with another truck.
        StoreStatics::counter = n;
        levelselectionsStatics::LevelNo = 2;
        std::string error;
        ASSERT_TRUE(engine.loadSceneNow("GamePlay", &error)) << error;
        engine.frame(1.0 / 60);
        engine.frame(1.0 / 60);
        rh::GameObject& truck = at("Truck");
        // Exactly one of the three bodies may be active: for truck 2, Truck2 is on while Truck1
        // and Truck3 are off.
        for (int body = 1; body <= 3; ++body)
            EXPECT_EQ(at("Truck/Truck" + std::to_string(body)).activeSelf(), body == n);
        // The visible body, the physics truck and the controller's wanted preset are read
        // separately, so a choice that reached only one of them fails here.
        auto* bridge = rh::PhysicsBridge::of(engine);
        ASSERT_NE(bridge, nullptr);
        EXPECT_EQ(bridge->truckPreset(truck), n) << "the physics truck is built from its preset";
        EXPECT_EQ(truck.getComponent<rh::TruckController>()->wantedPreset(), n);
    }
}

} // namespace
