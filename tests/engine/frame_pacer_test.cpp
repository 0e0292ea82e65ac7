#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/frame_pacer.h"
#include "engine/reflect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(FramePacer, TakesTheDisplaysRateAndSixtyWhenItIsUnknownOrNonsense) {
    struct Case {
        double hz, period;
    } cases[] = {{144.0, 1.0 / 144.0},
                 {50.0, 1.0 / 50.0},
                 {0.0, 1.0 / 60.0},
                 {-30.0, 1.0 / 60.0},
                 {5.0, 1.0 / 60.0},
                 {100000.0, 1.0 / 60.0},
                 {std::numeric_limits<double>::quiet_NaN(), 1.0 / 60.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(rh::FramePacer(c.hz).period(), c.period) << c.hz;
}

TEST(FramePacer, RestsOnlyWhenFramesComeFasterThanTheDisplayShowsThem) {
    rh::FramePacer pacer(60.0);
    const double p = 1.0 / 60.0;
    struct Case {
        double took;
        bool still;
        double rest;
    } cases[] = {
        {0.004, false, p - 0.004},         // a present that did not wait
        {0.0, false, p},                   // no time at all
        {0.95 * p, false, 0.0},            // a present that waited, or work that filled it
        {0.030, false, 0.0},               // slower than the display
        {0.004, true, 1.0 / 30.0 - 0.004}, // a still screen: 30 a second at most
        {p, true, 1.0 / 30.0 - p},         // even when the present waited for the display
        {0.040, true, 0.0},                // a still frame that took longer than that
    };
    for (const Case& c : cases)
        EXPECT_NEAR(pacer.rest(10.0, 10.0 + c.took, c.still), c.rest, 1e-12)
            << c.took << (c.still ? " still" : "");
}

TEST(FramePacer, AStillFrameOnASlowDisplayWaitsForTheDisplaysOwnPeriod) {
    rh::FramePacer pacer(24.0);
    EXPECT_NEAR(pacer.rest(0.0, 0.005, true), 1.0 / 24.0 - 0.005, 1e-12);
}

} // namespace

// A scene's cap holds moving frames too, and a slow frame rests only what
// is left of the capped period; a cap above the display's rate changes nothing.
TEST(FramePacer, ASceneCapSpacesEveryFrame) {
    rh::FramePacer p(60.0);
    EXPECT_NEAR(p.rest(0.0, 0.010, false, 12.0), 1.0 / 12.0 - 0.010, 1e-9);
    EXPECT_NEAR(p.rest(0.0, 0.050, false, 12.0), 1.0 / 12.0 - 0.050, 1e-9);
    EXPECT_EQ(p.rest(0.0, 0.100, false, 12.0), 0.0);
    EXPECT_NEAR(p.rest(0.0, 0.005, false, 240.0), 1.0 / 60.0 - 0.005, 1e-9);
}

TEST(FrameRateCap, AsksTheWindowWhileItsObjectIsOnAndTheSceneLasts) {
    rh::Registry registry;
    rh::registerPlatformTypes(registry);
    rh::Engine engine(registry, {});
    std::string error;
    ASSERT_TRUE(engine.loadSceneJson(
        R"({"objects": [{"name": "C", "components": [{"type": "FrameRateCap", "perSecond": 12}]}]})",
        "cap.json", &error))
        << error;
    EXPECT_EQ(engine.frameRateCap(), 12.0);
    engine.findPath("C")->setActive(false);
    EXPECT_EQ(engine.frameRateCap(), 0.0);
    engine.findPath("C")->setActive(true);
    EXPECT_EQ(engine.frameRateCap(), 12.0);
    ASSERT_TRUE(engine.loadSceneJson(R"({"objects": []})", "none.json", &error)) << error;
    EXPECT_EQ(engine.frameRateCap(), 0.0);
    engine.setFrameRateCap(std::nan(""));
    EXPECT_EQ(engine.frameRateCap(), 0.0);
}
