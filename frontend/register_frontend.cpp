/*
 * Registers the front end's types with the caller's registry in one call, each under a string that
 * matches its C++ class name exactly, including the lower-case levelselections.
 */
#include "frontend/register_frontend.h"

#include "frontend/level_selection.h"
#include "frontend/main_menu.h"
#include "frontend/scene_link.h"
#include "frontend/splash.h"
#include "frontend/store.h"
#include "platform/reflect.h"

void registerFrontendTypes(rh::Registry& registry) {
    registry.add<Splash>("Splash");
    registry.add<Loading>("Loading");
    registry.add<MainMenu>("MainMenu");
    registry.add<levelselections>("levelselections");
    registry.add<Store>("Store");
    registry.add<SceneLink>("SceneLink");
    registry.add<PanelSwitch>("PanelSwitch");
}
