// Shows which of a screen's choices is in force, every frame, from the state
// itself rather than from the presses that led to it: the button of the
// option that matches is drawn in `chosenColor` (the others in
// `otherColor`) and its child "Mark" is shown; with `onlyChosen` the option
// objects are faces of one toggle and only the matching one is shown.
//
// `state` names what is read:
// - "inputMode": the vehicle controller's mobile input mode, "0" … "3";
// - "control": the saved control scheme "Control" ("Button", "Tilt",
//   "Steering"; empty until chosen, when no option matches);
// - "music": the music switch `musicCheck`, "true" or "false".
// `values[i]` is what option `options[i]` stands for. It presses nothing and
// writes nothing: what the buttons do stays theirs.
#pragma once

#include "engine/component.h"
#include "engine/reflect.h"

#include <glm/glm.hpp>

#include <string>
#include <vector>

class ChoiceMark : public rh::Component {
  public:
    std::string state;
    std::vector<rh::ObjRef> options;
    std::vector<std::string> values;
    bool onlyChosen = false;
    glm::vec4 chosenColor{0.2f, 0.5f, 0.9f, 1.0f};
    glm::vec4 otherColor{0.4f, 0.4f, 0.45f, 1.0f};

    static void bind(rh::TypeBuilder<ChoiceMark>& b);
    void start() override { update(); }
    void update() override;

    // The value of the state now; empty for an unknown `state`.
    std::string current() const;
};
