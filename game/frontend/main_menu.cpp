/*
 * Runs the menu by showing and hiding panels in answer to button operations, with the visible
 * panel itself as the only record of where the player is. Start puts the screen and the shared
 * music flag into their opening state, and later screens read that flag. The input mode goes to
 * the vehicle controller, and the outside links are read once at start and opened on request.
 */
#include "game/frontend/main_menu.h"

#include "engine/engine.h"
#include "game/ads/ads_script.h"
#include "game/core/saved_keys.h"
#include "game/core/scene_names.h"
#include "game/core/vehicle_controller.h"
#include "game/frontend/show.h"

void MainMenu::start() {
    // Replaced on each start, unlike the level screen, which keeps a live one.
    instance = gameObject().ref();
    engine().setTimeScale(1.0);
    links_ = readOutsideLinks(engine().desc().assetsDir);
    // `off` is the face for music on, so it is the one shown to match the flag set below. If any
    // of these calls returns false, the flag and the banners are left alone.
    if (!setShown(*this, exitPanel, "exitPanel", false) || !setShown(*this, off, "off", true) ||
        !setShown(*this, on, "on", false))
        return;
    musicCheck = true;
    if (auto* ads = AdsScript::instance.get()) {
        ads->ShowTopLeftBanner();
        ads->ShowTopRighttBanner();
    }
}

void MainMenu::update() {
    setShown(*this, BtnSound, "BtnSound", engine().store().getInt(keys::Sound) == 0);
}

// The loading panel is switched on after the load is requested, so this relies on the menu still
// existing when loadScene returns.
void MainMenu::PlayButton() {
    engine().loadScene(scenes::LevelSelection);
    setShown(*this, Loading, "Loading", true);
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

// Swaps the main panel for the confirmation and adds a large banner; No undoes both, so the two
// must change together.
void MainMenu::Exit() {
    if (!setShown(*this, mainPanel, "mainPanel", false) ||
        !setShown(*this, exitPanel, "exitPanel", true))
        return;
    if (auto* ads = AdsScript::instance.get())
        ads->ShowBottomLeftLargeBanner();
}

void MainMenu::Yes() {
    engine().quit();
}

void MainMenu::No() {
    if (!setShown(*this, mainPanel, "mainPanel", true) ||
        !setShown(*this, exitPanel, "exitPanel", false))
        return;
    if (auto* ads = AdsScript::instance.get())
        ads->HideBottomLeftLargeBanner();
}

// Hides only the main panel; Back brings it back.
void MainMenu::Setting() {
    setShown(*this, mainPanel, "mainPanel", false);
}
void MainMenu::Back() {
    setShown(*this, mainPanel, "mainPanel", true);
}
// Flips the flag alone; the level screen picks the change up in its update.
void MainMenu::Sounds() {
    musicCheck = !musicCheck;
}
// Sets the mode for this run without writing a saved key.
void MainMenu::Steerng() {
    VehicleController::SetMobileInputMode(VehicleController::SteeringWheel);
}
void MainMenu::BtnCntrl() {
    VehicleController::SetMobileInputMode(VehicleController::Buttons);
}

// Operations are found by these strings: the Back key's list in the game roles uses "No", "Exit"
// and "Back", so a rename has to be made there too.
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
