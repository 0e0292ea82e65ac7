/*
 * Gives the console two commands: `drive` sends a checked throttle, brake and steering command to
 * the drive hub as a program, and `truck` reports the truck's position, speed, gear and load. Both
 * answer with one line of text, which starts with `error:` on failure.
 */
#include "truck/vehicle_console.h"

#include "bridge/physics/physics_bridge.h"
#include "engine/console.h"
#include "engine/engine.h"
#include "engine/vehicle_input.h"
#include "truck/truck_controller.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace rh {

namespace {

std::optional<float> number(const std::string& s) {
    // strtof() turns an empty string into 0 and leaves `end` on the terminator, so without this
    // check it would pass as a number.
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    // Rejects trailing text such as `0.5x`, and also nan and inf; nan would otherwise slip through
    // the range checks in drive().
    if (*end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string drive(const std::vector<std::string>& a) {
    if (a.size() < 3 || a.size() > 4)
        return "error: usage: drive THROTTLE BRAKE STEER [HANDBRAKE]";
    const auto throttle = number(a[0]), brake = number(a[1]), steer = number(a[2]);
    if (!throttle || *throttle < 0.0f || *throttle > 1.0f)
        return "error: throttle is a number from 0 to 1";
    if (!brake || *brake < 0.0f || *brake > 1.0f)
        return "error: brake is a number from 0 to 1";
    if (!steer || *steer < -1.0f || *steer > 1.0f)
        return "error: steer is a number from -1 to 1";
    bool handbrake = false;
    if (a.size() == 4) {
        if (a[3] == "1" || a[3] == "true")
            handbrake = true;
        else if (a[3] != "0" && a[3] != "false")
            return "error: handbrake is 0, 1, true or false";
    }
    // Reached only once the arguments have passed their checks, so a bad line leaves the earlier
    // command as it was.
    setDriveCommand(
        DriveSource::Program,
        {.throttle = *throttle, .brake = *brake, .steer = *steer, .handbrake = handbrake});
    return "ok";
}

} // namespace

std::string truckStatusLine(Engine& engine) {
    PhysicsBridge* bridge = PhysicsBridge::of(engine);
    if (!bridge)
        return "error: no physics";
    for (GameObject* o : engine.objects()) {
        // The first active truck in the engine's object order is the one reported.
        if (!o->activeInHierarchy() || !o->getComponent<TruckController>())
            continue;
        const physics::VehicleState s = bridge->world().vehicleState(bridge->vehicleOf(*o));
        const glm::vec3 p = o->position();
        char line[160];
        std::snprintf(line, sizeof line, "%.2f %.2f %.2f %.1f %d %d", double(p.x), double(p.y),
                      double(p.z), double(s.speedKmh), s.gear, bridge->itemsOnBed(*o));
        return line;
    }
    return "error: no truck in scene '" + engine.sceneName() + "'";
}

void addVehicleConsoleCommands(Console& console, Engine& engine) {
    console.addCommand("drive", drive);
    // Holds the engine by reference, so the engine must outlive the command.
    console.addCommand("truck", [&engine](const std::vector<std::string>& a) {
        return a.empty() ? truckStatusLine(engine) : std::string("error: usage: truck");
    });
}

} // namespace rh
