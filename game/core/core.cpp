/*
 * Walks the shared-static tables twice, once to publish each entry in the registry by owner and
 * name, once to put its start value back. The mobile input mode lives in the engine, not in those
 * tables, so it is passed through here and reset separately.
 */
#include "game/core/roles.h"
#include "game/core/shared_statics.h"
#include "game/core/vehicle_controller.h"

#include "engine/reflect.h"
#include "engine/vehicle_input.h"

void registerCoreTypes(rh::Registry& r) {
    registerGameRoles(r);
// `Owner` and `owner` come from the block the owner macro opens around each table, so LevelNo
// registers as "levelselections", "LevelNo".
#define RH_REGISTER_STATIC(type, name, start) r.addStatic(owner, #name, &Owner::name);
#define RH_REGISTER_OWNER(o)                                                                       \
    {                                                                                              \
        using Owner = o##Statics;                                                                  \
        const char* owner = #o;                                                                    \
        RH_##o##_STATICS(RH_REGISTER_STATIC)                                                       \
    }
    RH_SHARED_STATIC_OWNERS(RH_REGISTER_OWNER)
#undef RH_REGISTER_OWNER
#undef RH_REGISTER_STATIC
}

void resetSharedStatics() {
// The start value carries its own braces, so type and start join into a fresh value: `int {0}`, or
// an empty reference for `rh::ObjRef {}`.
#define RH_RESET_STATIC(type, name, start) Owner::name = type start;
#define RH_RESET_OWNER(o)                                                                          \
    {                                                                                              \
        using Owner = o##Statics;                                                                  \
        RH_##o##_STATICS(RH_RESET_STATIC)                                                          \
    }
    RH_SHARED_STATIC_OWNERS(RH_RESET_OWNER)
#undef RH_RESET_OWNER
#undef RH_RESET_STATIC
    rh::setMobileInputMode(0);
}

namespace VehicleController {
void SetMobileInputMode(int mode) {
    rh::setMobileInputMode(mode);
}
int MobileInputMode() {
    return rh::mobileInputMode();
}
} // namespace VehicleController
