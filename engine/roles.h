// The names the engine's systems need from the game, which they cannot know
// themselves: which objects glow as brake lights, which puff exhaust smoke,
// which operations the Back and Camera keys press, and the tags of the
// player's truck and of its park sensor. The game fills them in once, at
// start-up, in the registry that its engines share (Registry::roles()); a
// system with a name left empty simply does without that role.
#pragma once

#include <string>
#include <vector>

namespace rh {

// A component type's operation, as a button's binding names it. An empty
// type matches the operation on any type.
struct OpName {
    std::string type;
    std::string op;
};

struct Roles {
    // Drawn glowing, not lit: objects of these names, and the objects that a
    // component field of one of these names refers to.
    std::vector<std::string> glowObjects;
    std::vector<std::string> glowFields;
    // Puff exhaust smoke while active: objects whose name starts with one of
    // these, and the objects that a component field of one of these names
    // refers to.
    std::vector<std::string> smokePrefixes;
    std::vector<std::string> smokeFields;
    // The buttons that the Back key (Esc, a gamepad's B) and the Camera key
    // (C) press: the first of these on screen, in this order.
    std::vector<OpName> backOps;
    std::vector<OpName> cameraOps;
    // A level is being driven while a button bound to one of these shows
    // (a gamepad's d-pad then drives instead of moving the focus).
    std::vector<OpName> drivingOps;

    // The button the Recover key (R, a gamepad's Y) presses when it is on
    // screen; a gamepad's Y presses the Camera button otherwise.
    std::vector<OpName> recoverOps;
    // The player's truck, followed by a chase camera with no target of its own.
    std::string truckTag;
    // Under a truck: the object whose box is its park sensor.
    std::string parkSensorTag;
};

} // namespace rh
