// The settings and level selection show the state in force, whatever set it:
// the marked control scheme, the marked input mode and the music face.
#include "frontend_fixture.h"

#include "game/core/vehicle_controller.h"
#include "game/frontend/main_menu.h"

namespace {

using ChoiceMarks = FrontendTest;

TEST_F(ChoiceMarks, SettingsAndLevelSelectionMarkWhatIsInForce) {
    load("MainMenu");
    tap("MainPanel/Settings");
    // The mode from anywhere (the level's own toggle too) is what is marked.
    for (int mode : {VehicleController::SteeringWheel, VehicleController::Buttons}) {
        VehicleController::SetMobileInputMode(mode);
        frame();
        EXPECT_EQ(shown("SettingsPanel/Steering/Mark"), mode == VehicleController::SteeringWheel);
        EXPECT_EQ(shown("SettingsPanel/Buttons/Mark"), mode == VehicleController::Buttons);
    }
    // The music face follows the switch itself.
    EXPECT_TRUE(shown("SettingsPanel/MusicOff"));
    object("MainMenu")->getComponent<MainMenu>()->Sounds();
    frame();
    EXPECT_TRUE(shown("SettingsPanel/MusicOn"));
    EXPECT_FALSE(shown("SettingsPanel/MusicOff"));

    load("LevelSelection");
    frame();
    for (const char* n : {"CtrlButtons", "CtrlTilt", "CtrlSteer"})
        EXPECT_FALSE(shown(std::string(n) + "/Mark")) << "nothing chosen yet";
    struct Case {
        const char* scheme;
        const char* button;
    } cases[] = {{"Tilt", "CtrlTilt"}, {"Steering", "CtrlSteer"}, {"Button", "CtrlButtons"}};
    for (const Case& c : cases) {
        engine.store().setString("Control", c.scheme);
        frame();
        for (const char* n : {"CtrlButtons", "CtrlTilt", "CtrlSteer"})
            EXPECT_EQ(shown(std::string(n) + "/Mark"), std::string(n) == c.button) << c.scheme;
    }
}

} // namespace
