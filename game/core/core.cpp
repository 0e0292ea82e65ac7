#include "game/core/roles.h"
#include "game/core/shared_statics.h"
#include "game/core/vehicle_controller.h"

#include "engine/reflect.h"
#include "engine/vehicle_input.h"

void registerCoreTypes(rh::Registry& r) {
    registerGameRoles(r);
    r.addStatic("levelselections", "LevelNo", &levelselectionsStatics::LevelNo);
    r.addStatic("levelselections", "instance", &levelselectionsStatics::instance);
    r.addStatic("MainMenu", "musicCheck", &MainMenuStatics::musicCheck);
    r.addStatic("MainMenu", "instance", &MainMenuStatics::instance);
    r.addStatic("GamePlay1", "isFailed", &GamePlay1Statics::isFailed);
    r.addStatic("GamePlay1", "currentCoins", &GamePlay1Statics::currentCoins);
    r.addStatic("GamePlay1", "failCause", &GamePlay1Statics::failCause);
    r.addStatic("ParkPoint", "isCollided", &ParkPointStatics::isCollided);
    r.addStatic("Health", "hitttt", &HealthStatics::hitttt);
    r.addStatic("Store", "counter", &StoreStatics::counter);
    r.addStatic("Store", "count", &StoreStatics::count);
    r.addStatic("Store", "coin", &StoreStatics::coin);
    r.addStatic("Store", "reward1", &StoreStatics::reward1);
    r.addStatic("Store", "instance", &StoreStatics::instance);
}

void resetSharedStatics() {
    levelselectionsStatics::LevelNo = 0;
    levelselectionsStatics::instance.reset();
    MainMenuStatics::musicCheck = false;
    MainMenuStatics::instance.reset();
    GamePlay1Statics::isFailed = false;
    GamePlay1Statics::currentCoins = 0;
    GamePlay1Statics::failCause = fail::None;
    ParkPointStatics::isCollided = false;
    HealthStatics::hitttt = false;
    StoreStatics::counter = 0;
    StoreStatics::count = 0;
    StoreStatics::coin = 0;
    StoreStatics::reward1 = 0;
    StoreStatics::instance.reset();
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
