/*
 * Fills one registry with the types of the platform, the vehicles and each part of the game, then
 * adds DrivingLine itself. main runs it before building the engine on that registry.
 */
#include "app/game.h"

#include "app/autopilot.h"

#include "engine/builtins.h"
#include "engine/reflect.h"
#include "game/ads/register_ads.h"
#include "game/core/shared_statics.h"
#include "game/frontend/register_frontend.h"
#include "game/level/register_level.h"
#include "game/world/register_world.h"
#include "truck/register_vehicle.h"

void registerAllTypes(rh::Registry& r) {
    rh::registerPlatformTypes(r);
    rh::registerVehicleTypes(r);
    registerCoreTypes(r);
    registerAdsTypes(r);
    registerWorldTypes(r);
    registerLevelTypes(r);
    registerFrontendTypes(r);
    r.add<DrivingLine>("DrivingLine");
}
