// Truck loads: the item bodies of one load, laid out on a cargo bed.
//
// cargoLayout() only describes the items (shape, mass, friction and place on
// the bed), so the engine can build meshes from the same data; the world's
// loadCargo() creates them on a truck. Logs and drums are cylinders, rocks
// convex hulls, bales and crates boxes, barrels upright cylinders, cut wood
// short cross-laid billets. Stacks rise above the cab roof and friction on the
// bed is below the deceleration of a hard stop: careful driving keeps a load
// on, hard braking from speed, a roll or a bad landing throws items off.
#pragma once

#include "physics/physics_types.h"
#include "physics/vehicle.h"

#include <cstdint>
#include <vector>

namespace rh::physics {

enum class CargoKind { Logs, Drums, Rocks, Bales, Crates, Barrels, CutWood };

struct CargoDesc {
    CargoKind kind = CargoKind::Logs;
    int count = 0;     // 0: the kind's full load; otherwise at most this many, bottom layer first
    uint32_t seed = 1; // shapes of rocks
    float massScale = 1.0f;
    // User ids of the items: firstUserId, firstUserId + 1, ... (the engine may
    // set its own later with PhysicsWorld::setUserId).
    uint64_t firstUserId = 0;
};

// The load's item bodies, placed in the frame of the bed (origin at the centre
// of the floor's top surface, +Z toward the cab), for a bed of this half size.
std::vector<BodyDesc> cargoLayout(const CargoDesc& desc, const glm::vec2& bedHalfSize);

} // namespace rh::physics
