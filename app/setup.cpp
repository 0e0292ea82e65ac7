#include "app/game.h"

#include "ads/ad_services.h"
#include "platform/builtins.h"
#include "platform/console.h"
#include "platform/engine.h"
#include "platform/physics_bridge.h"
#include "platform/vehicle/vehicle_console.h"

void setupGame(rh::Engine& engine, const Options& options, rh::Console* console) {
    (void)options;
    rh::installUiInput(engine);
    rh::installPhysics(engine);

    installAds(engine, engine.desc().assetsDir + "/settings");
    engine.onShutdown([] { uninstallAds(); });
    if (console)
        console->addCommand("ads", [](const std::vector<std::string>&) { return adsStatusLine(); });
    if (console) rh::addVehicleConsoleCommands(*console, engine);
}
