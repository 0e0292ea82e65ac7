// The keys of the saved key store, in one place. Keys are case-sensitive:
// "Control" (a string) and "control" (an int) are two different keys.
#pragma once

#include "engine/vehicle_input.h"

#include <string>

namespace keys {

inline constexpr const char* TotalScore = "TotalScore"; // int: coin balance
inline constexpr const char* T2 = "T2";                 // int: 1 = second truck bought
inline constexpr const char* T3 = "T3";                 // int: 1 = third truck bought
inline constexpr const char* Car = "Car";             // int: vehicle confirmed in the store (1..3)
inline constexpr const char* Control = "Control";     // string: "Button", "Tilt" or "Steering"
inline constexpr const char* control = "control";     // int: 1 = steering wheel, 0 = buttons
inline constexpr const char* Sound = "Sound";         // int: 0 = sound button shown
inline constexpr const char* RemoveAds = "RemoveAds"; // int: 1 = advertisements off
inline constexpr const char* RemoveAD = "RemoveAD";   // int: 0 = DestroyInterstitial destroys
// string: "low", "normal" or "high" steering (absent: normal); read by the truck kit
inline constexpr const char* SteerSensitivity = rh::kSteerSensitivityKey;

// "lvl1" ... "lvl15": 1 once that level has been completed.
inline std::string level(int n) {
    return "lvl" + std::to_string(n);
}

// "bestTime1" ... "bestTime15": the level's fastest completion, in tenths
// of a second from level start; absent (0) until it is first completed.
inline std::string bestTime(int n) {
    return "bestTime" + std::to_string(n);
}

} // namespace keys
