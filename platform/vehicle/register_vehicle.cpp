/*
 * Adds three vehicle types to the caller's Registry, each under a string equal to its class name.
 */
#include "platform/vehicle/register_vehicle.h"

#include "platform/vehicle/chase_camera.h"
#include "platform/vehicle/drive_controls.h"
#include "platform/vehicle/truck_controller.h"

namespace rh {

void registerVehicleTypes(Registry& r) {
    r.add<TruckController>("TruckController");
    r.add<DriveControls>("DriveControls");
    r.add<ChaseCamera>("ChaseCamera");
}

} // namespace rh
