// The game's three trucks, as the physics layer builds them: a light
// flatbed, a four-wheel drive on big wheels and a heavy six-wheeler. Their
// frames, beds, axles and wheels are those of the models the level draws
// (game/art's makeTruck, placed by the scene's truck bodies), so the load
// lies on the bed that is seen and the wheels turn where they are drawn.
//
// Every truck frame has its bed floor's top at the same place (1.45 m up,
// 1.05 m behind the frame's origin), so one load laid out on it fits each.
#pragma once

#include "physics/vehicle.h"

namespace rh {

constexpr int kTruckPresets = 3;

// Truck `n`, 1..3 (others are clamped).
physics::TruckParams truckPreset(int n);

// From the steered axle to the middle of the others, and the z of that
// middle (a tandem turns about the point between its two axles); the
// wheelbase is 0 when the truck has no steered or no fixed axle.
struct SteerAxles {
    float wheelbase = 0.0f;
    float rearAxle = 0.0f;
};
SteerAxles steerAxles(const physics::TruckParams& params);

} // namespace rh
