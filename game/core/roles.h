// Hands the engine's systems the game's names (see engine/roles.h).
#pragma once

namespace rh {
class Registry;
}

void registerGameRoles(rh::Registry& r);
