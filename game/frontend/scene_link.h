// Two small button helpers for the screens' layouts, so that moving between
// screens and showing a panel need no operation of the screen components:
// SceneLink loads a scene by name (the main menu's garage opens "Store"),
// PanelSwitch shows or hides one object (the settings panel, the music
// toggle's faces).
#pragma once

#include "engine/component.h"
#include "engine/reflect.h"

#include <string>

class SceneLink : public rh::Component {
  public:
    std::string scene;

    // Requests `scene`; an empty name is logged and nothing loads.
    void Open();
    static void bind(rh::TypeBuilder<SceneLink>& b) {
        b.field("scene", &SceneLink::scene).op("Open", &SceneLink::Open);
    }
};

class PanelSwitch : public rh::Component {
  public:
    // The object switched; unset means the object carrying this component.
    rh::ObjRef target;

    void Show();
    void Hide();
    void Toggle();
    static void bind(rh::TypeBuilder<PanelSwitch>& b) {
        b.field("target", &PanelSwitch::target)
            .op("Show", &PanelSwitch::Show)
            .op("Hide", &PanelSwitch::Hide)
            .op("Toggle", &PanelSwitch::Toggle);
    }

  private:
    rh::GameObject* object() const;
};
