// A screen whose scene leaves its object references unset: each missing one
// is logged once, with the object and field, and the operation that needed
// it goes no further; nothing crashes and no error reaches the player.
#include "frontend_fixture.h"

#include <algorithm>

namespace {

TEST_F(FrontendTest, UnsetReferencesAreLoggedOnceAndTheScreenRunsOn) {
    struct Case {
        const char* type;
        Strings ops; // none of them leaves the scene
        Strings missing;
    } cases[] = {
        {"MainMenu",
         {"Exit", "No", "Setting", "Back", "Sounds", "Steerng", "BtnCntrl", "Exit"},
         {"exitPanel", "BtnSound", "mainPanel"}},
        {"levelselections",
         {"Level03", "Tilt", "Button", "Level07"},
         {"music", "levelsPanel", "loadingad"}},
        {"Store",
         {"Right", "Purchase", "Left", "Right", "Right", "Purchase"},
         {"music", "cointxt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        rh::log().clear();
        std::string error;
        ASSERT_TRUE(engine.loadSceneJson(std::string(R"({"objects": [{"name": "Screen",
            "components": [{"type": ")") + c.type +
                                             R"("}]}]})",
                                         "bare.json", &error))
            << error;
        rh::Component* screen = engine.findPath("Screen")->components().front().get();
        for (int i = 0; i < 3; ++i)
            frame();
        for (const std::string& op : c.ops)
            engine.runAsFrameWork([&] { screen->type()->operation(op)->call(*screen); });
        engine.advance(2.5);
        EXPECT_NE(engine.findPath("Screen"), nullptr) << "still the bare screen";
        EXPECT_EQ(levelselectionsStatics::LevelNo, 0) << "no level is chosen without its panel";

        for (const std::string& field : c.missing) {
            std::string line = "Screen (" + std::string(c.type) + "): " + field + " is not set";
            std::vector<std::string> all = rh::log().all();
            EXPECT_EQ(std::count(all.begin(), all.end(), line), 1) << line;
        }
    }
}

} // namespace
