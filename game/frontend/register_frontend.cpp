/*
 * Ties the string names of the front-end components to their C++ types, so that a component can be
 * asked for by name. Loading shares splash.h with Splash, and PanelSwitch shares scene_link.h with
 * SceneLink, which is why neither has an include named after it.
 */
#include "game/frontend/register_frontend.h"

#include "engine/reflect.h"
#include "game/frontend/choice_mark.h"
#include "game/frontend/level_selection.h"
#include "game/frontend/lock_hint.h"
#include "game/frontend/main_menu.h"
#include "game/frontend/scene_link.h"
#include "game/frontend/splash.h"
#include "game/frontend/steer_setting.h"
#include "game/frontend/store.h"
#include "game/frontend/truck_card_view.h"

void registerFrontendTypes(rh::Registry& registry) {
    registry.add<Splash>("Splash");
    registry.add<Loading>("Loading");
    registry.add<MainMenu>("MainMenu");
    registry.add<levelselections>("levelselections");
    registry.add<LockHint>("LockHint");
    registry.add<Store>("Store");
    registry.add<SceneLink>("SceneLink");
    registry.add<PanelSwitch>("PanelSwitch");
    registry.add<SteerSetting>("SteerSetting");
    registry.add<ChoiceMark>("ChoiceMark");
    registry.add<TruckCardView>("TruckCardView");
}
