#include "app/game.h"

#include "bridge/physics/physics_bridge.h"
#include "engine/builtins.h"
#include "engine/console.h"
#include "engine/engine.h"
#include "game/ads/ad_services.h"
#include "game/core/shared_statics.h"
#include "game/core/truck_cards.h"
#include "physics/vehicle.h"
#include "truck/truck_presets.h"
#include "truck/vehicle_console.h"

namespace {

// The store's ratings of the three trucks, from the truck kit's presets: top
// speed from 60 to 110 km/h, grip on the driven wheels up to 1.3, load
// carried up to 50 t.
void rateTrucks() {
    for (int n = 1; n <= 3; ++n) {
        namespace ph = rh::physics;
        const ph::TruckFigures f = ph::truckFigures(rh::truckPreset(n));
        setTruckRatings(n, (f.topSpeedKmh - 60.0f) / 50.0f, f.drivenGrip / 1.3f,
                        f.payloadKg / 50000.0f);
    }
}

} // namespace

void setupGame(rh::Engine& engine, const Options& options, rh::Console* console) {
    rateTrucks();
    if (options.truck != 0)
        StoreStatics::counter = options.truck;
    rh::installUiInput(engine);
    rh::installPhysics(engine);

    installAds(engine, engine.desc().assetsDir + "/settings");
    engine.onShutdown([] { uninstallAds(); });
    if (console)
        console->addCommand("ads", [](const std::vector<std::string>& a) { return adsCommand(a); });
    if (console)
        rh::addVehicleConsoleCommands(*console, engine);
}
