#pragma once

namespace rh {
class Registry;
}

// Registers every component type of this folder.
void registerAdsTypes(rh::Registry& registry);
