// The steering-sensitivity choice on the settings panel: three buttons,
// `low`, `normal` and `high`, whose Low, Normal and High save the choice
// under its own key (engine/vehicle_input.h) for the trucks of the levels
// after it. The chosen button is drawn in `chosenColor`, the others in
// `otherColor`; the saved choice is shown when the screen starts.
#pragma once

#include "engine/component.h"
#include "engine/reflect.h"
#include "engine/vehicle_input.h"

#include <glm/glm.hpp>

class SteerSetting : public rh::Component {
  public:
    rh::ObjRef low, normal, high;
    glm::vec4 chosenColor{0.2f, 0.5f, 0.9f, 1.0f};
    glm::vec4 otherColor{0.4f, 0.4f, 0.45f, 1.0f};

    static void bind(rh::TypeBuilder<SteerSetting>& b);
    void start() override;

    void Low();
    void Normal();
    void High();

    rh::SteerSensitivity chosen() const;

  private:
    void choose(rh::SteerSensitivity s);
    void show();
};
