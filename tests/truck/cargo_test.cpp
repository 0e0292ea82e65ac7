// Loads on the bed as the scene puts them: switched on with their group, kept
// by careful driving, thrown by a hard stop and seen by a fall detector.
#include "vehicle_fixture.h"

namespace vt {
namespace {

using rh::physics::CargoKind;

class Cargo : public Fixture {
  protected:
    int itemCount() { return int(object("Truck/Load").children().size()); }
    int onBed() { return physics->itemsOnBed(truckObject()); }
    json fallDetectingGround() {
        json g = flatGround();
        g["components"].push_back({{"type", "FallDetector"}});
        return g;
    }
};

TEST_F(Cargo, ItemObjectsCarryTheLayoutAsSceneData) {
    const json items =
        rh::cargoItemsJson({.kind = CargoKind::Logs, .name = "Log", .tag = "Failed"});
    ASSERT_FALSE(items.empty());
    const json& log = items[0];
    EXPECT_EQ(log["name"], "Log1");
    EXPECT_EQ(log["tag"], "Failed");
    EXPECT_EQ(log["euler"][0], 90.0); // upright collider turned to lie along the bed
    EXPECT_EQ(log["components"][1]["shape"], "cylinder");
    EXPECT_EQ(log["components"][2]["type"], "Rigidbody");
    EXPECT_EQ(rh::cargoItemsJson({.kind = CargoKind::Rocks})[0]["components"][1]["shape"], "hull");
    EXPECT_EQ(rh::cargoItemsJson({.kind = CargoKind::Crates, .count = 3}).size(), 3u);
    EXPECT_EQ(rh::cargoKindNamed("CutWood"), CargoKind::CutWood);
    EXPECT_FALSE(rh::cargoKindNamed("logs"));
}

TEST_F(Cargo, AGroupSwitchedOnLaysItsItemsOnTheBedWhereTheSceneSaysAndTheyStay) {
    for (CargoKind kind : {CargoKind::Logs, CargoKind::Drums, CargoKind::Rocks, CargoKind::Bales,
                           CargoKind::Crates, CargoKind::Barrels, CargoKind::CutWood}) {
        SCOPED_TRACE(int(kind));
        load(scene({fallDetectingGround(), truck({cargoGroup(kind, false)})}));
        engine->advance(0.01); // as the level does it: 0.01 s after the start
        EXPECT_EQ(onBed(), 0);
        object("Truck/Load").setActive(true);
        std::vector<glm::vec3> placed;
        for (const rh::ObjRef& item : object("Truck/Load").children())
            placed.push_back(item->position());
        engine->advance(2.0);
        std::vector<glm::vec3> settled;
        for (const rh::ObjRef& item : object("Truck/Load").children())
            settled.push_back(item->position());
        engine->advance(4.0);
        EXPECT_EQ(onBed(), itemCount());
        EXPECT_EQ(FallDetector::caught, 0);
        float moved = 0.0f, drift = 0.0f;
        for (size_t i = 0; i < settled.size(); ++i) {
            const glm::vec3 now = object("Truck/Load").children()[i]->position();
            moved = std::max(moved, glm::length(now - placed[i]));
            drift = std::max(drift, glm::length(now - settled[i]));
        }
        EXPECT_LT(moved, 1.0f); // where the scene put it, give or take a rock rolling into a gap
        EXPECT_LT(drift, 0.05f);
    }
}

TEST_F(Cargo, CarefulDrivingOverABumpKeepsTheLoad) {
    // A smooth hump 0.4 m high across the road, 30 m ahead.
    writeHeightfield("bump.r16", 129, 256.0f, 4.0f, [](float, float z) {
        const float d = (z - 158.0f) / 5.0f;
        return 1.0f + 0.4f * std::exp(-d * d);
    });
    for (CargoKind kind : {CargoKind::Logs, CargoKind::Crates, CargoKind::Barrels}) {
        SCOPED_TRACE(int(kind));
        json ground =
            terrain("bump.r16", 129, 256.0f, 4.0f, {-128, -1, -128}, {{{"type", "FallDetector"}}});
        load(scene({ground, truck({cargoGroup(kind, false)})}));
        engine->advance(0.01);
        object("Truck/Load").setActive(true);
        engine->advance(2.0);
        cruise(15.0f, 0.0f, 14.0);
        ASSERT_GT(truckObject().position().z, 40.0f); // over the bump
        cruise(0.0f, 0.0f, 3.0);
        EXPECT_EQ(FallDetector::caught, 0);
        EXPECT_EQ(onBed(), itemCount());
    }
}

// A careful player on the keys: full lock held through a long corner at
// 35 km/h, and the brake key held from 50 km/h to a stop. The ramp keeps
// both within what every load survives, on every truck.
TEST_F(Cargo, KeysDrivenCarefullyKeepEveryLoad) {
    struct Case {
        CargoKind kind;
        int body;
    };
    const Case cases[] = {{CargoKind::Logs, 1},    {CargoKind::Drums, 1},   {CargoKind::Rocks, 1},
                          {CargoKind::Bales, 1},   {CargoKind::Crates, 1},  {CargoKind::Barrels, 1},
                          {CargoKind::CutWood, 1}, {CargoKind::CutWood, 2}, {CargoKind::Crates, 3}};
    auto keys = [&](rh::DigitalDrive held, double seconds, float holdKmh = 0.0f) {
        for (int i = 0, n = int(std::lround(seconds * 60.0)); i < n; ++i) {
            // The throttle key tapped to hold the speed, as a player does.
            if (holdKmh > 0.0f)
                held.throttle = state().speedKmh < holdKmh;
            rh::setDigitalDrive(rh::DriveSource::Keyboard, held);
            engine->frame(1.0 / 60);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + " on truck " + std::to_string(c.body));
        // Ground wide enough for the circle the corner drives.
        json ground = fallDetectingGround();
        ground["components"][0]["size"] = vec(400, 1, 400);
        load(scene({ground, truck({cargoGroup(c.kind, false)}, c.body, {0, 0, -60})}));
        engine->advance(0.01);
        object("Truck/Load").setActive(true);
        engine->advance(2.0);

        keys({}, 12.0, 35.0f);
        ASSERT_GT(state().speedKmh, 33.0f);
        const float before = heading(truckObject());
        keys({.steer = 1}, 6.0, 35.0f);
        EXPECT_GT(state().speedKmh, 30.0f);
        EXPECT_GT(std::fabs(heading(truckObject()) - before), 0.5f) << "it did turn";
        keys({}, 2.0, 35.0f);
        EXPECT_EQ(onBed(), itemCount()) << "cornering";

        keys({}, 8.0, 50.0f);
        ASSERT_GT(state().speedKmh, 47.0f);
        // Held until the truck stands (held on, it would back away).
        int braking = 0;
        for (; braking < 8 * 60 && state().speedKmh > 0.5f; ++braking)
            keys({.brake = true}, 1.0 / 60);
        EXPECT_LT(braking, 6 * 60) << "it stops";
        EXPECT_GT(braking, 3 * 60) << "no harder than the load allows";
        keys({}, 1.0);
        EXPECT_EQ(onBed(), itemCount()) << "braking";
        EXPECT_EQ(FallDetector::caught, 0);
    }
}

// The top of a log pile rides above the cab roof: a hard stop from speed sends it over.
// Down a 10-degree hill the key's own brake pedal barely slows a loaded
// truck back; held on, the brake keeps slowing it to a stop with the load.
TEST_F(Cargo, BrakeKeyHeldDownASteepHillStopsTheTruckWithItsLoad) {
    constexpr float kGrade = 0.176f; // tan 10 degrees
    writeHeightfield("hill.r16", 129, 512.0f, 140.0f,
                     [](float, float z) { return 100.0f - kGrade * z; });
    for (CargoKind kind : {CargoKind::Logs, CargoKind::Drums, CargoKind::Rocks, CargoKind::Bales,
                           CargoKind::Barrels, CargoKind::CutWood}) {
        SCOPED_TRACE(int(kind));
        json ground = terrain("hill.r16", 129, 512.0f, 140.0f, {-256, -90, -256},
                              {{{"type", "FallDetector"}}});
        load(scene({ground, truck({cargoGroup(kind, false)}, 1, {0, 0.5f, -200})}));
        engine->advance(0.01);
        object("Truck/Load").setActive(true);
        engine->advance(2.0);
        auto keys = [&](rh::DigitalDrive held) {
            rh::setDigitalDrive(rh::DriveSource::Keyboard, held);
            engine->frame(1.0 / 60);
        };
        while (state().speedKmh < 50.0f && truckObject().position().z < 0.0f)
            keys({.throttle = true});
        ASSERT_GE(state().speedKmh, 50.0f);
        int braking = 0;
        for (; braking < 12 * 60 && state().speedKmh > 0.5f; ++braking)
            keys({.brake = true});
        EXPECT_LT(braking, 9 * 60) << "it stops";
        keys({});
        engine->advance(1.0);
        EXPECT_EQ(onBed(), itemCount());
        EXPECT_EQ(FallDetector::caught, 0);
    }
}

TEST_F(Cargo, HardBrakingFromSpeedThrowsAnItemThatTheFallDetectorSees) {
    load(scene({fallDetectingGround(), truck({cargoGroup(CargoKind::Logs, false)})}));
    engine->advance(0.01);
    object("Truck/Load").setActive(true);
    engine->advance(2.0);
    rh::setDriveCommand(rh::DriveSource::Program, {1, 0, 0});
    for (int i = 0; i < 20 * 60 && state().speedKmh < 55.0f; ++i)
        engine->frame(1.0 / 60);
    ASSERT_GE(state().speedKmh, 55.0f);
    EXPECT_EQ(onBed(), itemCount());
    drive(0, 1, 0, 4.0);
    EXPECT_LT(onBed(), itemCount());
    EXPECT_GE(FallDetector::caught, 1);
    // The detector wrote the name of what it caught.
    bool named = false;
    for (const std::string& line : rh::log().all())
        named = named || line.rfind("Item", 0) == 0;
    EXPECT_TRUE(named);
}

} // namespace
} // namespace vt
