// The truck's console commands (docs/console.md):
//   drive THROTTLE BRAKE STEER [HANDBRAKE]  the driving program's command,
//       held until the next one: throttle and brake 0..1, steer -1..1
//       (positive right), handbrake 0/1 or true/false; answers "ok";
//   truck  one line "x y z speed_kmh gear items_on_bed" for the first
//       switched-on truck, or an error when there is none.
#pragma once

#include <string>

namespace rh {

class Console;
class Engine;

void addVehicleConsoleCommands(Console& console, Engine& engine);
// The answer of `truck`, for tests and tools.
std::string truckStatusLine(Engine& engine);

} // namespace rh
