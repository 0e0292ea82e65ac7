// The world behaviours with a reference they need missing: it is logged
// once, and what comes after it in that event or frame does not happen.
#include "app/game.h"
#include "core/shared_statics.h"
#include "platform/builtins.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/reflect.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class WorldReferences : public ::testing::Test {
  protected:
    WorldReferences() {
        resetSharedStatics();
        rh::log().setEcho(false);
        rh::log().clear();
        registerAllTypes(registry);
    }
    static rh::EngineDesc desc() {
        rh::EngineDesc d;
        d.assetsDir = RH_ASSETS_DIR;
        return d;
    }
    void load(const std::string& json) {
        std::string error;
        ASSERT_TRUE(engine.loadSceneJson(json, "world.json", &error)) << error;
    }
    glm::vec3 position(const std::string& path) { return engine.findPath(path)->position(); }
    size_t logged(const std::string& line) {
        auto lines = rh::log().all();
        return size_t(std::count(lines.begin(), lines.end(), line));
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine.frame(1.0 / 60);
    }

    rh::Registry registry;
    rh::Engine engine{registry, desc()};
};

// The orbit needs the main camera for its zoom: without one it does not turn
// about the truck, and says so once.
TEST_F(WorldReferences, OrbitWithoutAMainCameraStays) {
    load(R"({"objects": [
      {"name": "Truck", "tag": "Player", "position": [10, 0, 0]},
      {"name": "Cam", "position": [10, 3, -10], "components": [{"type": "CamRoate"}]}]})");
    frames(30);
    EXPECT_EQ(position("Cam"), glm::vec3(10, 3, -10));
    EXPECT_EQ(logged("Cam (CamRoate): main camera is not set"), 1u);
}

// Store truck 3 shown, but only two viewing points: the camera stays.
TEST_F(WorldReferences, ShowroomCameraWithoutAViewingPointStays) {
    load(R"({"objects": [
      {"name": "V1", "position": [10, 0, 0]}, {"name": "V2", "position": [0, 0, 10]},
      {"name": "Cam", "components": [{"type": "CameraMove", "target": ["V1", "V2"], "Speed": 0.5}]}]})");
    StoreStatics::counter = 3;
    frames(10);
    EXPECT_EQ(position("Cam"), glm::vec3(0, 0, 0));
    EXPECT_EQ(logged("Cam (CameraMove): target is not set"), 1u);
}

// A soldier with nothing to play ends its walk at once instead of waiting.
TEST_F(WorldReferences, SoldierWithoutAFigureEndsItsWalkAtOnce) {
    load(R"({"objects": [{"name": "Soldier", "components": [{"type": "SoldierMove"}]}]})");
    EXPECT_EQ(engine.scheduler().running(), 0u);
    EXPECT_EQ(logged("Soldier (SoldierMove): Soldier1 is not set"), 1u);
}

} // namespace
