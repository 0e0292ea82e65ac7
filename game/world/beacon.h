// A column of light over the parking target that reads from the far end of
// the route: its width grows with its distance from the main camera, so it
// never looks narrower than `angle` (a share of the distance), nor is ever
// narrower than `minWidth` metres up close. Its height is the object's own.
#pragma once

#include "engine/component.h"
#include "engine/reflect.h"

class Beacon : public rh::Component {
  public:
    float minWidth = 5.0f;
    float angle = 0.03f; // width per metre of distance

    void update() override;

    static void bind(rh::TypeBuilder<Beacon>& b) {
        b.field("minWidth", &Beacon::minWidth).field("angle", &Beacon::angle);
    }
};
