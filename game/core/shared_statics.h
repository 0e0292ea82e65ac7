// State that one scene hands to the next, held in class-wide statics of
// the classes that own it. Each owner class derives from its block here, so
// `levelselections::LevelNo` or `Health::hitttt` read the same variable in
// every folder without one game folder including another's headers.
//
// They live for one run of the app, are never saved, and start at zero,
// false or no reference.
#pragma once

#include "engine/object.h"

struct levelselectionsStatics {
    static inline int LevelNo = 0;     // level to play, 1..15
    static inline rh::ObjRef instance; // the level-selection screen
};

struct MainMenuStatics {
    static inline bool musicCheck = false; // music wanted
    static inline rh::ObjRef instance;     // the running main menu
};

// Why a level failed. The trigger that fails a level says why as it raises
// `isFailed`; the first cause raised in a level is the one kept.
namespace fail {
enum Cause : int { None = 0, TimeUp = 1, Water = 2, LoadLost = 3, RockHits = 4, OutOfWorld = 5 };
} // namespace fail

struct GamePlay1Statics {
    static inline bool isFailed = false;      // the running level has failed
    static inline int currentCoins = 0;       // reward of the level just completed
    static inline int failCause = fail::None; // a fail::Cause; None at level start

    // Raises `isFailed` with its cause, keeping an earlier cause.
    static void failWith(fail::Cause cause) {
        if (failCause == fail::None)
            failCause = cause;
        isFailed = true;
    }
};

struct ParkPointStatics {
    static inline bool isCollided = false; // the park sensor is inside the parking target
};

struct HealthStatics {
    static inline bool hitttt = false; // a hit the level has not counted yet
};

struct StoreStatics {
    static inline int counter = 0;     // vehicle shown in the store, 1..3; 0 until the store starts
    static inline int count = 0;       // owned vehicle the store's select saves under "Car"
    static inline int coin = 0;        // balance shown in the store
    static inline int reward1 = 0;     // added to the shown balance; stays 0
    static inline rh::ObjRef instance; // the running store
};

namespace rh {
class Registry;
}

// Makes the statics above readable and writable by name (console, tests).
void registerCoreTypes(rh::Registry& registry);
// Back to the start-of-run values (tests that run several "app runs").
void resetSharedStatics();
