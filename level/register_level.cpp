/*
 * Adds the level-play component type to the registry by name.
 */
#include "level/register_level.h"

#include "level/game_play1.h"
#include "platform/reflect.h"

void registerLevelTypes(rh::Registry& registry) {
    registry.add<GamePlay1>("GamePlay1");
}
