/*
 * Runs the main menu: its operations swap panels, open outside links, set the input mode, flip the
 * music flag and move on to level selection or quit. start must come first, since it publishes the
 * instance, reads the links that the link operations use, and sets panels and flag to matching
 * values. The operations act through show, whose false result ends the multi-step ones early.
 */
#include "frontend/main_menu.h"

#include "ads/ads_script.h"
#include "core/saved_keys.h"
#include "core/scene_names.h"
#include "core/vehicle_controller.h"
#include "frontend/show.h"
#include "platform/engine.h"

bool MainMenu::show(const rh::ObjRef& ref, const char* field, bool shown) {
    return setShown(*this, ref, field, shown);
}

void MainMenu::start() {
    // Replaces any earlier instance without checking whether it is still live, unlike the level
    // selection screen.
    instance = gameObject().ref();
    engine().setTimeScale(1.0);
    links_ = readOutsideLinks(engine().desc().assetsDir);
    if (!show(exitPanel, "exitPanel", false) || !show(off, "off", true) || !show(on, "on", false))
        return;
    // Agrees with the line above, where `off` is shown and `on` hidden; it is reached only when
    // all three calls return true.
    musicCheck = true;
    if (auto* ads = AdsScript::instance.get()) {
        ads->ShowTopLeftBanner();
        ads->ShowTopRighttBanner();
    }
}

void MainMenu::update() {
    // Read from the store every frame, so a changed setting shows without reopening the menu. The
    // object is shown while the stored value is 0.
    show(BtnSound, "BtnSound", engine().store().getInt(keys::Sound) == 0);
}

void MainMenu::PlayButton() {
    engine().loadScene(scenes::LevelSelection);
    show(Loading, "Loading", true);
}

void MainMenu::Rate() {
    engine().openUrl(links_.rate);
}
void MainMenu::PrivacyPolicy() {
    engine().openUrl(links_.privacy);
}
void MainMenu::more() {
    engine().openUrl(links_.more);
}

// Swaps the main panel for the exit panel and adds a banner; No undoes all three steps, so keep
// the two in step.
void MainMenu::Exit() {
    if (!show(mainPanel, "mainPanel", false) || !show(exitPanel, "exitPanel", true))
        return;
    if (auto* ads = AdsScript::instance.get())
        ads->ShowBottomLeftLargeBanner();
}

void MainMenu::Yes() {
    engine().quit();
}

void MainMenu::No() {
    if (!show(mainPanel, "mainPanel", true) || !show(exitPanel, "exitPanel", false))
        return;
    if (auto* ads = AdsScript::instance.get())
        ads->HideBottomLeftLargeBanner();
}

// Touches only the main panel, and Back brings it back.
void MainMenu::Setting() {
    show(mainPanel, "mainPanel", false);
}
void MainMenu::Back() {
    show(mainPanel, "mainPanel", true);
}
// Flips the flag alone; the `on` and `off` objects are not changed here.
void MainMenu::Sounds() {
    musicCheck = !musicCheck;
}
void MainMenu::Steerng() {
    VehicleController::SetMobileInputMode(VehicleController::SteeringWheel);
}
void MainMenu::BtnCntrl() {
    VehicleController::SetMobileInputMode(VehicleController::Buttons);
}

// Operations are registered by string, so a name such as "Steerng" must stay exactly as whoever
// refers to it spells it.
void MainMenu::bind(rh::TypeBuilder<MainMenu>& b) {
    b.field("Loading", &MainMenu::Loading)
        .field("exitPanel", &MainMenu::exitPanel)
        .field("mainPanel", &MainMenu::mainPanel)
        .field("on", &MainMenu::on)
        .field("off", &MainMenu::off)
        .field("BtnSound", &MainMenu::BtnSound)
        .op("PlayButton", &MainMenu::PlayButton)
        .op("Rate", &MainMenu::Rate)
        .op("PrivacyPolicy", &MainMenu::PrivacyPolicy)
        .op("more", &MainMenu::more)
        .op("Exit", &MainMenu::Exit)
        .op("Yes", &MainMenu::Yes)
        .op("No", &MainMenu::No)
        .op("Setting", &MainMenu::Setting)
        .op("Back", &MainMenu::Back)
        .op("Sounds", &MainMenu::Sounds)
        .op("Steerng", &MainMenu::Steerng)
        .op("BtnCntrl", &MainMenu::BtnCntrl);
}
