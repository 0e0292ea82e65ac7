#include "game/level/register_level.h"

#include "game/level/game_play1.h"
#include "engine/reflect.h"

void registerLevelTypes(rh::Registry& registry) {
    registry.add<GamePlay1>("GamePlay1");
}
