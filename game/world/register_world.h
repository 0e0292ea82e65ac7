#pragma once

namespace rh {
class Registry;
}

// Registers every component type of this folder.
void registerWorldTypes(rh::Registry& registry);
