#include "level/register_level.h"

#include "platform/reflect.h"

void registerLevelTypes(rh::Registry& registry) {}
