// Truck loads as scene data: the physics layer's cargo layouts written out as
// the item objects of a cargo group, for scene files (rh_cargo_items prints
// them) and tests.
//
// Each item is a JSON object entry named `<name><n>` (n from 1) with the
// tag `tag`, its place relative to the group, a MeshRenderer of a built-in
// shape stretched to the item's size, a Collider in metres (upright
// cylinders, turned to lie along the bed for logs; hulls for rocks) and a
// Rigidbody with the item's mass. The group object is meant to sit at the
// centre of the bed floor's top surface, in the truck frame kBedFloorCentre
// (the same for the three presets), facing the truck's way.
#pragma once

#include "physics/cargo.h"

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace rh {

inline constexpr glm::vec3 kBedFloorCentre{0.0f, 1.45f, -1.05f};

struct CargoItemsDesc {
    physics::CargoKind kind = physics::CargoKind::Logs;
    int count = 0; // 0: the full load
    uint32_t seed = 1;
    float massScale = 1.0f;
    std::string name = "Item";
    std::string tag; // every item's tag; the game's scenes tag them as load items
    glm::vec4 color{0.55f, 0.4f, 0.25f, 1.0f};
    glm::vec2 bedHalfSize{1.15f, 2.45f};
};

// The "children" array of a cargo group.
nlohmann::json cargoItemsJson(const CargoItemsDesc& desc);
// "Logs", "Drums", "Rocks", "Bales", "Crates", "Barrels", "CutWood".
std::optional<physics::CargoKind> cargoKindNamed(std::string_view name);

} // namespace rh
