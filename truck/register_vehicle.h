// The vehicle controller's component types, for the app's explicit list.
#pragma once

namespace rh {

class Registry;

// TruckController, DriveControls, ChaseCamera.
void registerVehicleTypes(Registry& registry);

} // namespace rh
