// State that one scene hands to the next, held in class-wide statics of
// the classes that own it. Each owner class derives from its block here, so
// `levelselections::LevelNo` or `Health::hitttt` read the same variable in
// every folder without one game folder including another's headers.
//
// They live for one run of the app, are never saved, and start at zero,
// false or no reference.
#pragma once

#include "engine/object.h"

// The statics, one table per owner: type, name, start value. The structs
// below declare them from these tables, and registerCoreTypes and
// resetSharedStatics walk the same tables, so a static is listed once.
#define RH_levelselections_STATICS(X)                                                              \
    X(int, LevelNo, {0})        /* level to play, 1..15 */                                         \
    X(rh::ObjRef, instance, {}) /* the level-selection screen */
#define RH_MainMenu_STATICS(X)                                                                     \
    X(bool, musicCheck, {false}) /* music wanted */                                                \
    X(rh::ObjRef, instance, {})  /* the running main menu */
#define RH_GamePlay1_STATICS(X)                                                                    \
    X(bool, isFailed, {false})      /* the running level has failed */                             \
    X(int, currentCoins, {0})       /* reward of the level just completed */                       \
    X(int, failCause, {fail::None}) /* a fail::Cause; None at level start */
#define RH_ParkPoint_STATICS(X)                                                                    \
    X(bool, isCollided, {false}) /* the park sensor is inside the parking target */
#define RH_Health_STATICS(X) X(bool, hitttt, {false}) /* a hit the level has not counted yet */
#define RH_Store_STATICS(X)                                                                        \
    X(int, counter, {0})        /* vehicle shown in the store, 1..3; 0 until the store starts */   \
    X(int, count, {0})          /* owned vehicle the store's select saves under "Car" */           \
    X(int, coin, {0})           /* balance shown in the store */                                   \
    X(int, reward1, {0})        /* added to the shown balance; stays 0 */                          \
    X(rh::ObjRef, instance, {}) /* the running store */
// Every owner, for the code that walks all the tables.
#define RH_SHARED_STATIC_OWNERS(X)                                                                 \
    X(levelselections) X(MainMenu) X(GamePlay1) X(ParkPoint) X(Health) X(Store)

#define RH_DECLARE_STATIC(type, name, start) static inline type name start;

// Why a level failed. The trigger that fails a level says why as it raises
// `isFailed`; the first cause raised in a level is the one kept.
namespace fail {
enum Cause : int { None = 0, TimeUp = 1, Water = 2, LoadLost = 3, RockHits = 4, OutOfWorld = 5 };
} // namespace fail

struct levelselectionsStatics {
    RH_levelselections_STATICS(RH_DECLARE_STATIC)
};

struct MainMenuStatics {
    RH_MainMenu_STATICS(RH_DECLARE_STATIC)
};

struct GamePlay1Statics {
    RH_GamePlay1_STATICS(RH_DECLARE_STATIC)

        // Raises `isFailed` with its cause, keeping an earlier cause.
        static void failWith(fail::Cause cause) {
        if (failCause == fail::None)
            failCause = cause;
        isFailed = true;
    }
};

struct ParkPointStatics {
    RH_ParkPoint_STATICS(RH_DECLARE_STATIC)
};

struct HealthStatics {
    RH_Health_STATICS(RH_DECLARE_STATIC)
};

struct StoreStatics {
    RH_Store_STATICS(RH_DECLARE_STATIC)
};

namespace rh {
class Registry;
}

// Makes the statics above readable and writable by name (console, tests).
void registerCoreTypes(rh::Registry& registry);
// Back to the start-of-run values (tests that run several "app runs").
void resetSharedStatics();
