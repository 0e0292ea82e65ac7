// What the game's "GamePlay" scene holds for the levels to be playable: the
// truck's loads as the physics lays them out, and for every level a driving
// line from its start point into its parking target.
#include "level_fixture.h"

#include "app/autopilot.h"
#include "game/art/art_models.h"
#include "game/core/vehicle_controller.h"
#include "game/world/level_triggers.h"
#include "truck/cargo_items.h"
#include "truck/truck_presets.h"

#include <cmath>
#include <fstream>

namespace {

using leveltest::LevelFixture;
using nlohmann::json;

json sceneFile() {
    std::ifstream in(std::string(RH_ASSETS_DIR) + "/scenes/GamePlay.json");
    return json::parse(in);
}

const json* entry(const json& o, const char* list, const char* key, const std::string& value) {
    auto it = o.find(list);
    if (it == o.end())
        return nullptr;
    for (const json& c : *it)
        if (c.value(key, "") == value)
            return &c;
    return nullptr;
}

const json* child(const json& o, const std::string& name) {
    return entry(o, "children", "name", name);
}

const json* component(const json& o, const std::string& type) {
    return entry(o, "components", "type", type);
}

bool near(const json& a, const json& b, float tol) {
    if (a.is_array() != b.is_array())
        return false;
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!near(a[i], b[i], tol))
                return false;
        return true;
    }
    return std::fabs(a.get<float>() - b.get<float>()) <= tol;
}

// Each cargo group is one of the physics module's loads, item for item: the
// same bodies in the same places, so what the physics tests prove about a
// load (it stays on under careful driving) holds for the level's.
TEST(GamePlayScene, CargoGroupsAreThePhysicsLoads) {
    struct Group {
        const char* tag;
        const char* kind;
        int count;
        uint32_t seed;
    };
    const Group groups[] = {
        {"Woods", "Logs", 0, 1},          {"Drums", "Drums", 0, 1},   {"Rocks", "Rocks", 9, 3},
        {"Bales", "Bales", 0, 1},         {"Crates", "Crates", 0, 1}, {"Barrels", "Barrels", 0, 1},
        {"CuttenWoods", "CutWood", 0, 1}, {"Woods1", "Logs", 5, 1},   {"Crates1", "Crates", 8, 1},
    };
    json scene = sceneFile();
    const json* truck = nullptr;
    for (const json& o : scene["objects"])
        if (o["name"] == "Truck")
            truck = &o;
    ASSERT_NE(truck, nullptr);
    const json* cargo = child(*truck, "Cargo");
    ASSERT_NE(cargo, nullptr);
    for (const Group& g : groups) {
        SCOPED_TRACE(g.tag);
        const json* group = child(*cargo, g.tag);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->value("tag", ""), g.tag);
        EXPECT_TRUE(near((*group)["position"], json::array({0.0, 1.45, -1.05}), 1e-4f));
        json want = rh::cargoItemsJson({.kind = *rh::cargoKindNamed(g.kind),
                                        .count = g.count,
                                        .seed = g.seed,
                                        .tag = "Failed"});
        const json& items = (*group)["children"];
        ASSERT_EQ(items.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            const json& got = items[i];
            EXPECT_EQ(got["tag"], "Failed");
            EXPECT_TRUE(near(got["position"], want[i]["position"], 2e-3f)) << got["position"];
            EXPECT_TRUE(near(got.value("euler", json::array({0, 0, 0})),
                             want[i].value("euler", json::array({0, 0, 0})), 1e-2f));
            const json *gc = component(got, "Collider"), *wc = component(want[i], "Collider");
            ASSERT_TRUE(gc && wc);
            EXPECT_EQ((*gc)["shape"], (*wc)["shape"]);
            if (wc->contains("points"))
                EXPECT_TRUE(near((*gc)["points"], (*wc)["points"], 2e-3f));
            else if ((*wc)["shape"] == "box")
                EXPECT_TRUE(near((*gc)["size"], (*wc)["size"], 2e-3f));
            else
                EXPECT_TRUE(near((*gc)["size"][0], (*wc)["size"][0], 2e-3f) &&
                            near((*gc)["size"][1], (*wc)["size"][1], 2e-3f));
            EXPECT_TRUE(near((*gc)["friction"], (*wc)["friction"], 1e-3f));
            EXPECT_TRUE(near((*component(got, "Rigidbody"))["mass"],
                             (*component(want[i], "Rigidbody"))["mass"], 1e-3f));
        }
    }
}

// Each of the truck's three bodies draws the truck its preset builds: its
// bed's floor and inside where the physics bed is, so the load lies on the
// bed that is seen, and a wheel drawn over every wheel of the physics truck.
TEST(GamePlayScene, EachTruckBodyDrawsThePhysicsTrucksBedAndWheels) {
    json scene = sceneFile();
    const json* truck = nullptr;
    for (const json& o : scene["objects"])
        if (o["name"] == "Truck")
            truck = &o;
    ASSERT_NE(truck, nullptr);
    auto vec = [](const json& o, const char* key, float fill) {
        const json v = o.value(key, json::array({fill, fill, fill}));
        return glm::vec3(v[0].get<float>(), v[1].get<float>(), v[2].get<float>());
    };
    for (int n = 1; n <= rh::kTruckPresets; ++n) {
        SCOPED_TRACE(n);
        const json* body = child(*truck, "Truck" + std::to_string(n));
        ASSERT_NE(body, nullptr);
        const json* panels = child(*body, "Panels");
        const json* chassis = child(*body, "Chassis");
        ASSERT_TRUE(panels && chassis);
        // The model's x, y and z are the truck frame's (less the side: the
        // catalogue's half turn and the renderer's +Z meet there).
        const glm::vec3 at = vec(*panels, "position", 0.0f), scale = vec(*panels, "scale", 1.0f);
        EXPECT_EQ(at, vec(*chassis, "position", 0.0f));
        EXPECT_EQ(scale, vec(*chassis, "scale", 1.0f));
        auto place = [&](glm::vec3 p) { return glm::vec3(std::fabs(p.x), p.y, p.z) * scale + at; };

        const rh::render::TruckModel model = rh::render::makeTruck(n);
        const rh::physics::TruckParams params = rh::truckPreset(n);
        const glm::vec3 lo = place(model.bedMin), hi = place(model.bedMax);
        float floor = lo.y;
        if (const json* deck = child(*body, "Deck")) // a deck laid on the model's floor
            floor = vec(*deck, "position", 0.0f).y + 0.5f * vec(*deck, "scale", 1.0f).y;
        EXPECT_NEAR(floor, params.bedCentre.y, 0.02f);
        EXPECT_NEAR(0.5f * (lo.z + hi.z), params.bedCentre.z, 0.06f);
        EXPECT_NEAR(lo.x, params.bedHalfSize.x, 0.04f); // the inside of the side walls
        EXPECT_NEAR(0.5f * (hi.z - lo.z), params.bedHalfSize.y, 0.06f);

        ASSERT_EQ(model.wheelPositions.size(), 2 * params.axles.size());
        for (const rh::physics::AxleParams& axle : params.axles) {
            int drawn = 0;
            for (const glm::vec3 w : model.wheelPositions) {
                const glm::vec3 p = place(w);
                drawn += std::fabs(p.z - axle.z) < 0.07f && std::fabs(p.x - axle.halfTrack) < 0.06f;
            }
            EXPECT_EQ(drawn, 2) << "axle at " << axle.z;
        }
        EXPECT_NEAR(model.wheelRadius * scale.y, params.wheelRadius, 0.03f);
    }
}

using LevelRoutes = LevelFixture;

// Every level's driving line starts where the level puts the truck, keeps
// its waypoints close enough together to steer by, and ends inside the
// level's parking target.
TEST_F(LevelRoutes, EveryLevelHasADrivingLineFromItsStartIntoItsParkingTarget) {
    for (int n = 1; n <= 15; ++n) {
        SCOPED_TRACE("level " + std::to_string(n));
        resetSharedStatics();
        startGameLevel(n);
        DrivingLine* line = nullptr;
        rh::GameObject* park = nullptr;
        for (rh::GameObject* o : engine.objects()) {
            if (!o->activeInHierarchy())
                continue;
            if (auto* l = o->getComponent<DrivingLine>())
                line = l;
            if (o->getComponent<ParkPoint>())
                park = o;
        }
        ASSERT_NE(line, nullptr);
        ASSERT_NE(park, nullptr);
        ASSERT_GE(line->points.size(), 2u);
        ASSERT_EQ(line->speeds.size(), line->points.size());

        glm::vec3 truck = at("Truck").position();
        glm::vec3 first = line->points.front();
        EXPECT_LT(glm::distance(glm::vec2(truck.x, truck.z), glm::vec2(first.x, first.z)), 3.0f);
        for (size_t i = 1; i < line->points.size(); ++i) {
            glm::vec3 d = line->points[i] - line->points[i - 1];
            EXPECT_LT(glm::length(glm::vec2(d.x, d.z)), 30.0f) << "waypoint " << i;
            EXPECT_GT(line->speeds[i], 0.0f);
        }
        // The end of the line lies within the target's trigger box.
        const rh::Collider* box = park->getComponent<rh::Collider>();
        ASSERT_NE(box, nullptr);
        glm::vec3 local =
            glm::inverse(park->rotation()) * (line->points.back() - park->position()) - box->center;
        EXPECT_LT(std::fabs(local.x), box->size.x / 2);
        EXPECT_LT(std::fabs(local.z), box->size.z / 2);
    }
}

using HudLayout = LevelFixture;

// The rects of the UI elements on show under `root`, on a screen of `size`.
std::vector<std::pair<std::string, glm::vec4>>
shownUnder(rh::Engine& engine, const std::string& root, glm::ivec2 size) {
    std::vector<std::pair<std::string, glm::vec4>> out;
    for (rh::GameObject* o : engine.objects()) {
        auto* rect = o->getComponent<rh::UiRect>();
        if (rect && o->activeInHierarchy() && o->path().rfind(root + "/", 0) == 0)
            out.push_back({o->path(), rect->pixels(size)});
    }
    return out;
}

// Every part of the heads-up display lies on the screen and clear of every
// driving control and level button, in every input mode, from 4:3 to 21:9.
TEST_F(HudLayout, TheHudStaysClearOfTheControlsOnEveryScreenShape) {
    startGameLevel(2);
    frames(2);
    ASSERT_TRUE(at("Canvas/controllerbuttons").activeInHierarchy());
    for (const rh::ObjRef& c : at("Canvas/HUD").children())
        c->setActive(true); // the arrow and the parking hint too
    const glm::ivec2 sizes[] = {{1024, 768}, {1280, 720}, {1600, 720}, {2520, 1080}};
    for (int mode : {VehicleController::Buttons, VehicleController::SteeringWheel,
                     VehicleController::Joystick}) {
        VehicleController::SetMobileInputMode(mode);
        frames(2);
        for (glm::ivec2 size : sizes) {
            SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y) + ", mode " +
                         std::to_string(mode));
            auto hud = shownUnder(engine, "Canvas/HUD", size);
            auto controls = shownUnder(engine, "Canvas/driveButtons", size);
            auto buttons = shownUnder(engine, "Canvas/controllerbuttons", size);
            controls.insert(controls.end(), buttons.begin(), buttons.end());
            ASSERT_GE(hud.size(), 10u);
            ASSERT_GE(controls.size(), 5u);
            for (const auto& [path, r] : hud) {
                EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.z <= size.x && r.y + r.w <= size.y)
                    << path << " leaves the screen";
                for (const auto& [other, c] : controls)
                    EXPECT_FALSE(r.x < c.x + c.z && c.x < r.x + r.z && r.y < c.y + c.w &&
                                 c.y < r.y + r.w)
                        << path << " lies under " << other;
            }
        }
    }
    VehicleController::SetMobileInputMode(VehicleController::Buttons);
}

} // namespace
