/*
 * Adds the level components to the registry, each under the same name as its class.
 */
#include "game/level/register_level.h"

#include "engine/reflect.h"
#include "game/level/game_play1.h"
#include "game/level/level_hud.h"
#include "game/level/route_map.h"

void registerLevelTypes(rh::Registry& registry) {
    registry.add<GamePlay1>("GamePlay1");
    registry.add<LevelHud>("LevelHud");
    registry.add<RouteMap>("RouteMap");
}
