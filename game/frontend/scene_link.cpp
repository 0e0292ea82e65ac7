/*
 * Carries out button operations that act at once: SceneLink checks its scene name before asking
 * the engine to load it, and PanelSwitch routes its three operations through object().
 */
#include "game/frontend/scene_link.h"

#include "engine/engine.h"
#include "engine/log.h"

void SceneLink::Open() {
    if (scene.empty()) {
        reportMissing("scene");
        return;
    }
    engine().loadScene(scene);
}

rh::GameObject* PanelSwitch::object() const {
    if (target.isSet())
        return need(target, "target");
    return &gameObject();
}

void PanelSwitch::Show() {
    if (auto* o = object())
        o->setActive(true);
}

void PanelSwitch::Hide() {
    if (auto* o = object())
        o->setActive(false);
}

void PanelSwitch::Toggle() {
    if (auto* o = object())
        o->setActive(!o->activeSelf());
}
