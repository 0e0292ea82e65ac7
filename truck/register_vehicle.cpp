/*
 * Adds the three vehicle components to the app's registry, each under its class name as a string.
 */
#include "truck/register_vehicle.h"

#include "truck/chase_camera.h"
#include "truck/drive_controls.h"
#include "truck/truck_controller.h"

namespace rh {

void registerVehicleTypes(Registry& r) {
    r.add<TruckController>("TruckController");
    r.add<DriveControls>("DriveControls");
    r.add<ChaseCamera>("ChaseCamera");
}

} // namespace rh
