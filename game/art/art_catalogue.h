// The game's models under the names its scenes give `MeshRenderer.mesh`: the
// trucks ("truck", "truck_body", "truck_chassis", each also as 1, 2, 3),
// "wheel", the trees ("tree" or "pine", "tree_round", with far stand-ins),
// "rock", "soldier", "gate" (for an 8 m road) with its "barrier" arm (hinged
// at the origin, along +X) and "barrier_post", "marker" (a 4 x 8 m parking
// bay), "hut", "fence" (a 1 m section along +X), and the props "crate",
// "barrel", "drum", "log" (along Z), "bale" (along X), which fill the unit
// box. The app hands them to the drawing bridge (addSceneMeshes).
#pragma once

#include "render/mesh_builders.h"

#include <vector>

namespace rh::render {

std::vector<NamedMesh> artMeshes();

} // namespace rh::render
