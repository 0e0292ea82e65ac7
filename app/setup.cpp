#include "app/game.h"

#include "game/ads/ad_services.h"
#include "engine/builtins.h"
#include "engine/console.h"
#include "engine/engine.h"
#include "bridge/physics/physics_bridge.h"
#include "truck/vehicle_console.h"

void setupGame(rh::Engine& engine, const Options& options, rh::Console* console) {
    (void)options;
    rh::installUiInput(engine);
    rh::installPhysics(engine);

    installAds(engine, engine.desc().assetsDir + "/settings");
    engine.onShutdown([] { uninstallAds(); });
    if (console)
        console->addCommand("ads", [](const std::vector<std::string>& a) { return adsCommand(a); });
    if (console)
        rh::addVehicleConsoleCommands(*console, engine);
}
