// The game's names for the engine's systems: what glows, what smokes, what
// the Back and Camera keys press, and which tags mark the truck and its park
// sensor. The systems look these up in the registry; nothing below the game
// spells them.
#include "game/core/roles.h"

#include "game/core/tags.h"

#include "engine/reflect.h"

void registerGameRoles(rh::Registry& r) {
    rh::Roles& roles = r.roles();
    roles.glowObjects = {"BrackLight", "BrakeLight"};
    roles.glowFields = {"BrackLight"};
    roles.smokePrefixes = {"SmokeEffect"};
    roles.smokeFields = {"SmokeEffect1", "SmokeEffect2", "SmokeEffect3"};
    // Back: resume a paused level, else pause it, else any screen's Back,
    // else answer No to the exit question, else ask it.
    roles.backOps = {{"GamePlay1", "Resume"},
                     {"GamePlay1", "Pause"},
                     {"", "Back"},
                     {"MainMenu", "No"},
                     {"MainMenu", "Exit"}};
    roles.cameraOps = {{"GamePlay1", "Camera"}};
    roles.drivingOps = {{"GamePlay1", "Pause"}};
    roles.truckTag = tags::Player;
    roles.recoverOps = {{"GamePlay1", "Recover"}};
    roles.parkSensorTag = tags::Parkk;
}
