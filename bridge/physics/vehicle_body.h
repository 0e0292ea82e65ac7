// The physics bridge's view of a truck: a component that makes its object a
// physics vehicle. The bridge builds a vehicle for every object that carries
// one, with the preset the component asks for (whose sizes, wheels and
// engine the component hands in) and a park sensor on the object the
// component names. The truck kit's controller is one.
#pragma once

#include "engine/component.h"
#include "physics/vehicle.h"

#include <string>

namespace rh {

class VehicleBody : public Component {
  public:
    // The truck preset to build, 1..3.
    virtual int wantedPreset() const = 0;
    // What preset `preset` builds.
    virtual physics::TruckParams presetParams(int preset) const = 0;
    // The object whose box collider is the park sensor; null when there is none.
    virtual GameObject* sensorObject() const = 0;
};

} // namespace rh
