/*
 * Turns the watched state into text and compares it with each option's value, repainting the
 * options every frame. Nothing is remembered between frames, so a change made elsewhere shows at
 * the next update.
 */
#include "game/frontend/choice_mark.h"

#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "game/core/saved_keys.h"
#include "game/core/shared_statics.h"
#include "game/core/vehicle_controller.h"

void ChoiceMark::bind(rh::TypeBuilder<ChoiceMark>& b) {
    b.field("state", &ChoiceMark::state)
        .field("options", &ChoiceMark::options)
        .field("values", &ChoiceMark::values)
        .field("onlyChosen", &ChoiceMark::onlyChosen)
        .field("chosenColor", &ChoiceMark::chosenColor)
        .field("otherColor", &ChoiceMark::otherColor);
}

std::string ChoiceMark::current() const {
    // The mode number becomes its digits, so steering wheel mode matches the value "2".
    if (state == "inputMode")
        return std::to_string(VehicleController::MobileInputMode());
    if (state == "control")
        return engine().store().getString(keys::Control);
    if (state == "music")
        return MainMenuStatics::musicCheck ? "true" : "false";
    return {};
}

void ChoiceMark::update() {
    const std::string now = current();
    for (size_t i = 0; i < options.size(); ++i) {
        rh::GameObject* o = options[i].get();
        if (!o)
            continue;
        // An option without a value, or an empty state, counts as not chosen; with values "0" and
        // "2" and mode 2, only the second option matches.
        const bool chosen = i < values.size() && !now.empty() && values[i] == now;
        // Toggle faces are only switched on or off; their colours stay untouched.
        if (onlyChosen) {
            o->setActive(chosen);
            continue;
        }
        const glm::vec4 c = chosen ? chosenColor : otherColor;
        if (auto* image = o->getComponent<rh::Image>())
            image->color = c;
        if (auto* button = o->getComponent<rh::Button>())
            button->color = c;
        if (rh::GameObject* mark = o->findChild("Mark"))
            mark->setActive(chosen);
    }
}
