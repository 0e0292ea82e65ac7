#pragma once

namespace rh {
class Registry;
}

// Registers every component type of this folder.
void registerLevelTypes(rh::Registry& registry);
