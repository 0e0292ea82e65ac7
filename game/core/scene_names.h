// The scenes the game loads by name.
#pragma once

namespace scenes {

inline constexpr const char* Boot = "Splash"; // the app opens here
inline constexpr const char* Loading = "Loading";
inline constexpr const char* MainMenu = "MainMenu";
inline constexpr const char* LevelSelection = "LevelSelection";
inline constexpr const char* GamePlay = "GamePlay";
inline constexpr const char* Store = "Store";

} // namespace scenes
