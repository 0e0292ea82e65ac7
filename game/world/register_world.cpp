/*
 * Adds the world component types to the registry, each under a string that repeats its class name
 * letter for letter. The string is separate from the type, so renaming a class leaves its
 * registered name as it was.
 */
#include "game/world/register_world.h"

#include "engine/reflect.h"
#include "game/world/beacon.h"
#include "game/world/cameras.h"
#include "game/world/gate.h"
#include "game/world/level_triggers.h"

void registerWorldTypes(rh::Registry& registry) {
    registry.add<ParkPoint>("ParkPoint");
    registry.add<FallWaterFail>("FallWaterFail");
    registry.add<Object_Fall_Fail>("Object_Fall_Fail");
    registry.add<Rock_Fall>("Rock_Fall");
    registry.add<Health>("Health");
    registry.add<BarrierUpDown>("BarrierUpDown");
    registry.add<SoldierMove>("SoldierMove");
    registry.add<WayAhead>("WayAhead");
    registry.add<CamRoate>("CamRoate");
    registry.add<CameraMove>("CameraMove");
    registry.add<CameraaaRotatee>("CameraaaRotatee");
    registry.add<Beacon>("Beacon");
}
