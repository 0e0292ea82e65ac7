// No button under an ad: every button of every front-end screen, shown or
// not, lies clear of every banner slot's rectangle, at the kit's sizes and
// anchors, on 4:3, 16:9, 20:9 and 21:9 screens. Banners keep their places;
// the buttons make room. (The level's own walk is in tests/game/level.)
#include "frontend_fixture.h"

#include "tests/support/ad_slots.h"

namespace {

using AdSlotLayout = FrontendTest;

TEST_F(AdSlotLayout, NoButtonOfAnyScreenLiesUnderAnyBannerSlotAtAnyShape) {
    const struct {
        const char* scene;
        bool buttons; // the splash and the loading screen take no touches
    } screens[] = {{"Splash", false},
                   {"Loading", false},
                   {"MainMenu", true},
                   {"LevelSelection", true},
                   {"Store", true}};
    for (const auto& s : screens) {
        SCOPED_TRACE(s.scene);
        load(s.scene);
        int walked = 0;
        EXPECT_EQ(rhtest::underSlots(engine, rhtest::takesTouches, &walked), "");
        if (s.buttons) {
            EXPECT_GT(walked, 0);
        }
    }
}

} // namespace
