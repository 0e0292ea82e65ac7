// No button under an ad in a level: the driving controls of every input mode,
// the level's buttons and every panel it shows, shown or not, lie clear of all
// eleven banner slots on 4:3, 16:9, 20:9 and 21:9 screens; and the heads-up
// display lies clear of the banners a level shows.
#include "level_fixture.h"

#include "tests/support/ad_slots.h"

#include <cstring>

namespace {

using leveltest::LevelFixture;
using LevelAdSlots = LevelFixture;

bool under(rh::GameObject& o, const char* root) {
    return o.path().rfind(std::string(root) + "/", 0) == 0;
}

TEST_F(LevelAdSlots, NoControlButtonOrPanelLiesUnderAnyBannerSlot) {
    startGameLevel(1);
    frames(2);
    int walked = 0;
    EXPECT_EQ(rhtest::underSlots(engine, rhtest::takesTouches, &walked), "");
    // The pedals, the steering buttons, the wheel, the joystick, the four
    // level buttons, the recovery button and the three panels' buttons.
    EXPECT_GE(walked, 20);
}

// Driving, the level shows the top-right banner; with a panel up, the ad
// trigger adds the top-left and the bottom-left large one.
TEST_F(LevelAdSlots, TheHudLiesClearOfTheBannersALevelShows) {
    startGameLevel(1);
    frames(2);
    int walked = 0;
    const std::string faults = rhtest::underSlots(
        engine, [](rh::GameObject& o) { return under(o, "Canvas/HUD"); }, &walked,
        [](const rhtest::AdSlot& s) {
            for (const char* shown : {"TopRightBanner", "TopLeftBanner", "BottomLeftLargeBanner"})
                if (std::strcmp(s.name, shown) == 0)
                    return true;
            return false;
        });
    EXPECT_EQ(faults, "");
    EXPECT_GE(walked, 10);
}

} // namespace
