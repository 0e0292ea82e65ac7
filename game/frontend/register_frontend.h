#pragma once

namespace rh {
class Registry;
}

// Registers every component type of this folder.
void registerFrontendTypes(rh::Registry& registry);
