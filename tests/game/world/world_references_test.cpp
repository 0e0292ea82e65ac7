// The world behaviours with a reference they need missing: it is logged
// once, and what comes after it in that event or frame does not happen.
#include "tests/support/game_test.h"

#include "engine/builtins.h"

namespace {

class WorldReferences : public rhtest::GameTest {
  protected:
    WorldReferences() : GameTest("world.json") {}
    glm::vec3 position(const std::string& path) { return engine.findPath(path)->position(); }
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
