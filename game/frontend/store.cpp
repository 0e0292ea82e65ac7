/*
 * Runs the truck store by redrawing it from saved data instead of tracking changes. Left and Right
 * move counter, Purchase alters the saved balance and ownership keys, and update reads all of
 * these each frame and switches the screen objects to match through arrange and set. count follows
 * behind counter: it moves to the truck on show once that truck is owned and its screen is
 * complete, and Select saves count. start has to run first, as it puts counter back to 1 and sets
 * up the screen of truck 1.
 */
#include "game/frontend/store.h"

#include "engine/engine.h"
#include "game/core/saved_keys.h"
#include "game/core/scene_names.h"
#include "game/frontend/show.h"

#include <cstring>
#include <string>

namespace {
// The same prices stand as text in update ("3000" and "5000"), so a change here needs one there
// too.
constexpr int kTruck2Price = 3000;
constexpr int kTruck3Price = 5000;

// The object fields by their scene names, so that the screen tables below
// read as lists of names and a missing reference is logged under its name.
struct NamedObject {
    // The string that set compares; it has to match the literals passed to set and arrange letter
    // for letter, as in "Unlocked" beside "locked".
    const char* name;
    rh::ObjRef Store::*member;
};
constexpr NamedObject kObjects[] = {
    {"car1", &Store::car1},         {"car2", &Store::car2},         {"car3", &Store::car3},
    {"purchase", &Store::purchase}, {"Unlocked", &Store::Unlocked}, {"locked", &Store::locked},
    {"left", &Store::left},         {"right", &Store::right},       {"select", &Store::select},
    {"free", &Store::free},         {"price", &Store::price},
};

} // namespace

bool Store::set(const char* field, bool shown) {
    for (const NamedObject& o : kObjects)
        if (std::strcmp(o.name, field) == 0)
            return setShown(*this, this->*o.member, field, shown);
    // A name that is not in the table answers false without a log line, unlike an unset reference.
    return false;
}

bool Store::arrange(std::initializer_list<const char*> shown,
                    std::initializer_list<const char*> hidden) {
    // Stops at the first field that fails, leaving the switches already made as they are.
    for (const char* field : shown)
        if (!set(field, true))
            return false;
    for (const char* field : hidden)
        if (!set(field, false))
            return false;
    return true;
}

void Store::start() {
    instance = gameObject().ref();
    if (!setShown(*this, music, "music", MainMenuStatics::musicCheck))
        return;
    engine().setTimeScale(1.0);
    counter = 1;
    if (!set("car1", true) || !set("car2", false) || !set("purchase", false) ||
        !set("left", false) || !set("right", true) || !set("free", true) ||
        !set("Unlocked", true) || !set("locked", false) || !set("select", true))
        return;
    count = 1;
    set("price", false);
}

void Store::update() {
    coin = engine().store().getInt(keys::TotalScore) + reward1;
    auto* coins = need(cointxt, "cointxt");
    if (!coins)
        return;
    coins->text = std::to_string(coin);

    const char* prizeText = nullptr;
    bool ok = true;
    // count is set in the branches of owned trucks alone: stepping from an owned truck 2 to an
    // unowned truck 3 leaves it at 2, so Select does not save the truck on show before it is
    // bought.
    switch (counter) {
    case 1:
        ok = arrange({"car1", "right", "free", "Unlocked", "select"},
                     {"car2", "car3", "purchase", "left", "locked", "price"});
        prizeText = "0";
        if (ok)
            count = 1;
        break;
    case 2:
        if (engine().store().getInt(keys::T2) == 1) {
            ok = arrange({"car2", "left", "right", "Unlocked", "select"},
                         {"car1", "car3", "purchase", "free", "locked", "price"});
            prizeText = "";
            if (ok)
                count = 2;
        } else {
            ok = arrange({"car2", "purchase", "left", "right", "locked", "price"},
                         {"car1", "car3", "free", "Unlocked", "select"});
            prizeText = "3000";
        }
        break;
    case 3:
        if (engine().store().getInt(keys::T3) == 1) {
            ok = arrange({"car3", "left", "Unlocked", "select"},
                         {"car1", "car2", "purchase", "right", "free", "locked", "price"});
            prizeText = "";
            if (ok)
                count = 3;
        } else {
            ok = arrange({"car3", "purchase", "left", "locked", "price"},
                         {"car1", "car2", "right", "free", "Unlocked", "select"});
            prizeText = "5000";
        }
        break;
    default:
        // Any other counter leaves the screen and the price text as they were.
        return;
    }
    if (!ok)
        return;
    if (auto* p = need(prize, "prize"))
        p->text = prizeText;
}

// Left and Right keep counter within 1..3: Left does nothing at truck 1, Right nothing at truck 3.
void Store::Left() {
    if (counter == 2 || counter == 3)
        --counter;
}

void Store::Right() {
    if (counter == 1 || counter == 2)
        ++counter;
}

// Pays and marks the truck as owned in one go. A balance equal to the cost is enough: 3000 coins
// buy truck 2 and leave 0. With 2999 nothing is written and the low-balance message is shown
// instead.
void Store::buy(int cost, const char* key) {
    int balance = engine().store().getInt(keys::TotalScore);
    if (balance >= cost) {
        engine().store().setInt(keys::TotalScore, balance - cost);
        engine().store().setInt(key, 1);
        startSequence("PurchaseThnks");
    } else {
        if (!setShown(*this, lowbal, "lowbal", true))
            return;
        startSequence("LowBalance");
    }
}

// With counter at 1 nothing happens, as truck 1 has no price.
void Store::Purchase() {
    if (counter == 2)
        buy(kTruck2Price, keys::T2);
    else if (counter == 3)
        buy(kTruck3Price, keys::T3);
}

void Store::Select() {
    engine().store().setInt(keys::Car, count);
    engine().loadScene(scenes::LevelSelection);
}

void Store::Back() {
    engine().loadScene(scenes::MainMenu);
}

// Just hides the message, which buy has already shown; PurchaseThnks does both itself.
rh::Sequence Store::LowBalance() {
    co_await rh::wait(2.0);
    setShown(*this, lowbal, "lowbal", false);
}

rh::Sequence Store::PurchaseThnks() {
    setShown(*this, p_thnk, "p_thnk", true);
    co_await rh::wait(2.0);
    setShown(*this, p_thnk, "p_thnk", false);
}

void Store::bind(rh::TypeBuilder<Store>& b) {
    b.field("car1", &Store::car1)
        .field("car2", &Store::car2)
        .field("car3", &Store::car3)
        .field("purchase", &Store::purchase)
        .field("Unlocked", &Store::Unlocked)
        .field("locked", &Store::locked)
        .field("left", &Store::left)
        .field("right", &Store::right)
        .field("select", &Store::select)
        .field("lowbal", &Store::lowbal)
        .field("p_thnk", &Store::p_thnk)
        .field("free", &Store::free)
        .field("cointxt", &Store::cointxt)
        .field("prize", &Store::prize)
        .field("price", &Store::price)
        .field("music", &Store::music)
        .op("Left", &Store::Left)
        .op("Right", &Store::Right)
        .op("Purchase", &Store::Purchase)
        .op("Select", &Store::Select)
        .op("Back", &Store::Back)
        .sequence("LowBalance", &Store::LowBalance)
        .sequence("PurchaseThnks", &Store::PurchaseThnks);
}
