/*
 * Shows and saves the steering choice, with the saved store as the one place that holds it. The
 * three button operations go through choose, which writes the name of the sensitivity and then
 * calls show. show reads the store back through chosen, so what is coloured is what was saved.
 */
#include "game/frontend/steer_setting.h"

#include "engine/builtins.h"
#include "engine/engine.h"
#include "game/core/saved_keys.h"

void SteerSetting::bind(rh::TypeBuilder<SteerSetting>& b) {
    b.field("low", &SteerSetting::low)
        .field("normal", &SteerSetting::normal)
        .field("high", &SteerSetting::high)
        .field("chosenColor", &SteerSetting::chosenColor)
        .field("otherColor", &SteerSetting::otherColor)
        .op("Low", &SteerSetting::Low)
        .op("Normal", &SteerSetting::Normal)
        .op("High", &SteerSetting::High);
}

rh::SteerSensitivity SteerSetting::chosen() const {
    return rh::steerSensitivityNamed(engine().store().getString(keys::SteerSensitivity));
}

void SteerSetting::start() {
    show();
}

void SteerSetting::Low() {
    choose(rh::SteerSensitivity::Low);
}
void SteerSetting::Normal() {
    choose(rh::SteerSensitivity::Normal);
}
void SteerSetting::High() {
    choose(rh::SteerSensitivity::High);
}

void SteerSetting::choose(rh::SteerSensitivity s) {
    engine().store().setString(keys::SteerSensitivity, rh::steerSensitivityName(s));
    show();
}

void SteerSetting::show() {
    const rh::SteerSensitivity now = chosen();
    struct Choice {
        const rh::ObjRef& button;
        const char* field;
        rh::SteerSensitivity sensitivity;
    };
    const Choice choices[] = {{low, "low", rh::SteerSensitivity::Low},
                              {normal, "normal", rh::SteerSensitivity::Normal},
                              {high, "high", rh::SteerSensitivity::High}};
    for (const Choice& choice : choices) {
        // A missing button is logged by need and skipped, so the other two are still coloured.
        rh::GameObject* o = need(choice.button, choice.field);
        if (!o)
            continue;
        const rh::SteerSensitivity s = choice.sensitivity;
        const glm::vec4 c = s == now ? chosenColor : otherColor;
        // The object may carry an Image, a Button or both; whichever is there gets the colour.
        if (auto* image = o->getComponent<rh::Image>())
            image->color = c;
        if (auto* button = o->getComponent<rh::Button>())
            button->color = c;
    }
}
