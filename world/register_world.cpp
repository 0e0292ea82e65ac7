/*
 * Defines a registration hook that leaves the registry passed in unchanged.
 */
#include "world/register_world.h"

#include "platform/reflect.h"

void registerWorldTypes(rh::Registry& registry) {}
