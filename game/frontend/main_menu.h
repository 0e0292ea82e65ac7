// The main menu of the "MainMenu" scene: play, the music switch, the input
// mode, the three outside links and exit with a confirmation.
//
// It owns `musicCheck`, set true every time the menu starts and flipped by
// Sounds; the screens after it play their music by it. The three panels:
// Main (mainPanel shown), Confirm exit (exitPanel shown) and Settings (both
// hidden; the settings controls live on a panel of their own that the layout
// shows and hides beside Setting and Back).
#pragma once

#include "engine/component.h"
#include "engine/reflect.h"
#include "game/core/shared_statics.h"
#include "game/frontend/links.h"

class MainMenu : public rh::Component, public MainMenuStatics {
  public:
    rh::ObjRef Loading;
    rh::ObjRef exitPanel;
    rh::ObjRef mainPanel;
    rh::ObjRef on;  // toggle face for music switched off
    rh::ObjRef off; // toggle face for music switched on
    rh::ObjRef BtnSound;

    // The running menu (`instance`).
    static const rh::ObjRef& Instance() { return instance; }

    void start() override;
    void update() override;

    void PlayButton();
    void Rate();
    void PrivacyPolicy();
    void more();
    void Exit();
    void Yes();
    void No();
    void Setting();
    void Back();
    void Sounds();
    void Steerng();
    void BtnCntrl();

    static void bind(rh::TypeBuilder<MainMenu>& b);

  private:
    OutsideLinks links_;
};
