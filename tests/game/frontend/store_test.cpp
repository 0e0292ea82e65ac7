// The vehicle store: stepping through the trucks, buying, selecting.
#include "frontend_fixture.h"

#include "game/frontend/store.h"

#include <cstring>

namespace {

// Opens the Store scene on chosen saved keys, steps to a truck, and compares the switched objects,
// texts and keys with what that truck should give. Stepping moves StoreStatics::counter at once,
// but the objects and texts follow on the next frame, so tests run frame() before reading them or
// tapping a button. TotalScore holds the balance and T2 and T3 the ownership of the paid trucks.
class StoreTest : public FrontendTest {
  protected:
    void open() {
        load("Store");
        frame();
    }
    Store& store() { return *object("Store")->getComponent<Store>(); }
    std::string text(const std::string& path) {
        return object(path)->getComponent<rh::Text>()->text;
    }
    // Which of the screen's switchable objects are shown, as one string.
    std::string layout() {
        // Uses each object's own switch, whatever its parents do, and lists names in the fixed
        // order below, so the expected strings must keep that order. Thanks and LowBalance are
        // left out and checked separately.
        std::string out;
        for (const char* p :
             {"Showroom/Truck1", "Showroom/Truck2", "Showroom/Truck3", "UI/Purchase", "UI/Unlocked",
              "UI/Locked", "UI/Left", "UI/Right", "UI/Select", "UI/Free", "UI/Price"})
            if (object(p)->activeSelf())
                out += std::string(out.empty() ? "" : " ") + (std::strrchr(p, '/') + 1);
        return out;
    }
};

TEST_F(StoreTest, FirstRunOpensOnTheFreeTruck) {
    // Leftovers on purpose: opening the store must bring the truck back to 1 and the time scale
    // back to 1.0.
    StoreStatics::counter = 3;
    MainMenuStatics::musicCheck = false;
    engine.setTimeScale(0.01);
    open();
    EXPECT_EQ(StoreStatics::counter, 1);
    EXPECT_EQ(StoreStatics::count, 1);
    EXPECT_EQ(StoreStatics::instance.get(), object("Store"));
    EXPECT_EQ(engine.timeScale(), 1.0);
    EXPECT_FALSE(shown("Music"));
    EXPECT_EQ(layout(), "Truck1 Unlocked Right Select Free");
    EXPECT_EQ(text("UI/Coins"), "0");
    // The amount is filled in even though the price tag itself is hidden for the free truck.
    EXPECT_EQ(text("UI/Price/Amount"), "0");
}

TEST_F(StoreTest, EachTruckShowsItsOwnershipAndPrice) {
    struct Case {
        int counter;
        bool owned;
        const char* layout;
        const char* price;
        // Moves to the truck on show only if it is owned; otherwise it stays at 1, the free truck
        // shown first.
        int count;
    } cases[] = {
        {2, false, "Truck2 Purchase Locked Left Right Price", "3000", 1},
        {2, true, "Truck2 Unlocked Left Right Select", "", 2},
        {3, false, "Truck3 Purchase Locked Left Price", "5000", 1},
        {3, true, "Truck3 Unlocked Left Select", "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.counter << (c.owned ? " owned" : " not owned"));
        engine.store().setInt("T2", c.owned);
        engine.store().setInt("T3", c.owned);
        open();
        // The store opens on truck 1, so truck 3 takes two steps.
        for (int i = 1; i < c.counter; ++i)
            store().Right();
        frame();
        EXPECT_EQ(layout(), c.layout);
        EXPECT_EQ(text("UI/Price/Amount"), c.price);
        EXPECT_EQ(StoreStatics::count, c.count);
    }
}

TEST_F(StoreTest, ArrowsStepWithoutWrapping) {
    open();
    store().Left();
    EXPECT_EQ(StoreStatics::counter, 1);
    store().Right();
    store().Right();
    // Three steps from 1 would reach 4; the last one must leave it at 3.
    store().Right();
    EXPECT_EQ(StoreStatics::counter, 3);
    // Left is hidden on truck 1, so a frame has to bring the button up before it can be tapped.
    frame();
    tap("UI/Left");
    EXPECT_EQ(StoreStatics::counter, 2);
}

TEST_F(StoreTest, PurchaseTakesThePriceWhenTheBalanceCoversIt) {
    struct Case {
        // The balances sit on both sides of each price: 2999 is one coin short of 3000, 3000 is
        // exactly enough and leaves 0, and 7000 leaves 4000.
        int counter, balance;
        bool buys;
        const char* key;
    } cases[] = {
        {2, 2999, false, "T2"}, {2, 3000, true, "T2"}, {2, 7000, true, "T2"},
        {3, 4999, false, "T3"}, {3, 5000, true, "T3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "truck " << c.counter << " with " << c.balance);
        open();
        engine.store().setInt("TotalScore", c.balance);
        // Earlier cases may have bought a truck, and an owned one has no Purchase button to tap.
        engine.store().setInt("T2", 0);
        engine.store().setInt("T3", 0);
        for (int i = 1; i < c.counter; ++i)
            store().Right();
        frame();
        tap("UI/Purchase");
        int price = c.counter == 2 ? 3000 : 5000;
        EXPECT_EQ(engine.store().getInt("TotalScore"), c.buys ? c.balance - price : c.balance);
        EXPECT_EQ(engine.store().getInt(c.key), c.buys ? 1 : 0);
        EXPECT_EQ(shown("UI/Thanks"), c.buys);
        EXPECT_EQ(shown("UI/LowBalance"), !c.buys);
        if (c.buys) {
            EXPECT_EQ(StoreStatics::count, c.counter) << "owned from the next frame";
            EXPECT_TRUE(shown("UI/Select"));
            EXPECT_EQ(text("UI/Coins"), std::to_string(c.balance - price));
        }
        // 1.9 s and then 0.15 s more put the checks on either side of two seconds, for whichever
        // message came up.
        engine.advance(1.9);
        EXPECT_TRUE(shown(c.buys ? "UI/Thanks" : "UI/LowBalance"));
        engine.advance(0.15);
        EXPECT_FALSE(shown("UI/Thanks"));
        EXPECT_FALSE(shown("UI/LowBalance"));
    }
}

TEST_F(StoreTest, PurchaseOnTheFreeTruckDoesNothing) {
    engine.store().setInt("TotalScore", 9000);
    open();
    // Called directly, since the Purchase button is hidden for truck 1. The 9000 coins would cover
    // either price, so an unchanged balance is not for want of money.
    store().Purchase();
    EXPECT_EQ(engine.store().getInt("TotalScore"), 9000);
    EXPECT_FALSE(shown("UI/Thanks"));
    EXPECT_FALSE(shown("UI/LowBalance"));
}

TEST_F(StoreTest, TwoLowBalancePressesHideTheMessageTwoSecondsAfterTheFirst) {
    open();
    store().Right();
    store().Purchase();
    engine.advance(1.0);
    store().Purchase();
    // This is 2.05 s after the first press but only 1.05 s after the second, so a second press
    // does not extend the message.
    engine.advance(1.05);
    EXPECT_FALSE(shown("UI/LowBalance"));
}

TEST_F(StoreTest, BalanceShownFollowsTheSavedCoins) {
    open();
    // Written while the store is open; one frame must bring both the text, in plain digits, and
    // the static coin value up to date.
    engine.store().setInt("TotalScore", 1234567);
    frame();
    EXPECT_EQ(text("UI/Coins"), "1234567");
    EXPECT_EQ(StoreStatics::coin, 1234567);
}

TEST_F(StoreTest, SelectSavesTheOwnedTruckAndGoesToLevelSelection) {
    engine.store().setInt("T2", 1);
    open();
    store().Right();
    frame();
    tap("UI/Select");
    EXPECT_EQ(engine.store().getInt("Car"), 2);
    EXPECT_EQ(engine.sceneName(), "LevelSelection");
    // The static value outlives the scene, so the truck chosen is still known after the store is
    // gone.
    EXPECT_EQ(StoreStatics::counter, 2);
}

TEST_F(StoreTest, BackKeepsTheTruckOnShowAndWritesNothing) {
    open();
    store().Right();
    store().Right();
    frame();
    tap("UI/Back");
    EXPECT_EQ(engine.sceneName(), "MainMenu");
    EXPECT_EQ(StoreStatics::counter, 3);
    // Opening, stepping and leaving must create no key at all, not even one holding a default.
    EXPECT_TRUE(engine.store().entries().empty());
    // Plain load() without a frame: the return to truck 1 belongs to the start of the screen, not
    // to its first frame() call.
    load("Store");
    EXPECT_EQ(StoreStatics::counter, 1) << "a new start shows truck 1 again";
}

} // namespace
