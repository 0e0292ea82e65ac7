// The object tags the game's scenes and components agree on. Tags compare by
// exact, case-sensitive equality.
#pragma once

namespace tags {

inline constexpr const char* Player = "Player"; // the player's truck
inline constexpr const char* Parkk = "Parkk";   // the truck's park sensor
inline constexpr const char* Failed = "Failed"; // a load item whose fall fails the level
inline constexpr const char* Rocc = "Rocc";     // a rock whose hit on the truck counts

} // namespace tags
