#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/frame_pacer.h"
#include "engine/reflect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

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

// A run of frames on a fake clock: each frame begins where the last one's
// rest ended (plus how late the sleep woke), works for its time and asks the
// pacer for its rest. Returns the rests asked.
struct Frame {
    double work;
    double overslept = 0.0; // the rest after it ended this much late
    bool still = false;
};

std::vector<double> restsOver(rh::FramePacer& pacer, const std::vector<Frame>& frames) {
    std::vector<double> rests;
    double t = 100.0;
    for (const Frame& f : frames) {
        const double done = t + f.work;
        const double r = pacer.rest(t, done, f.still);
        rests.push_back(r);
        t = done + r + (r > 0.0 ? f.overslept : 0.0);
    }
    return rests;
}

// The rests keep a fixed cadence: a rest that woke late, or a frame a
// little late for it, is made up by the next rest rather than pushing the
// later frames back; a frame that began more than half a period late, or
// one that filled the period by itself, starts the cadence afresh without
// bunching the next frames.
TEST(FramePacer, RestsEndOnAFixedCadence) {
    const double p = 1.0 / 60.0, s = 1.0 / 30.0;
    struct Case {
        const char* what;
        std::vector<Frame> frames;
        std::vector<double> rests;
    } cases[] = {
        {"on time", {{0.005}, {0.005}, {0.005}}, {p - 0.005, p - 0.005, p - 0.005}},
        {"sleeps that wake 2 ms late",
         {{0.005, 0.002}, {0.005, 0.002}, {0.005, 0.002}},
         {p - 0.005, p - 0.007, p - 0.007}},
        {"a sleep 8 ms late, its frame then 3.3 ms late, caught up by the next",
         {{0.005, 0.008}, {0.012}, {0.005}},
         {p - 0.005, 0.0, 2 * p - 0.025}},
        {"a sleep 14 ms late: the cadence starts from that frame",
         {{0.005, 0.014}, {0.005}, {0.005}},
         {p - 0.005, p - 0.005, p - 0.005}},
        {"a frame that filled the period: the cadence starts from its end",
         {{0.005}, {0.95 * p}, {0.005}},
         {p - 0.005, 0.0, p - 0.005}},
        {"still frames, their sleeps 3 ms late",
         {{0.004, 0.003, true}, {0.004, 0.003, true}, {0.004, 0.003, true}},
         {s - 0.004, s - 0.007, s - 0.007}},
        {"a still frame 10 ms late, caught up by the next",
         {{0.004, 0.0, true}, {0.043, 0.0, true}, {0.004, 0.0, true}},
         {s - 0.004, 0.0, 2 * s - 0.047}},
        {"a still frame 20 ms late: the cadence starts from its end",
         {{0.004, 0.0, true}, {0.053, 0.0, true}, {0.004, 0.0, true}},
         {s - 0.004, 0.0, s - 0.004}},
        {"moving, then still, then moving again",
         {{0.005}, {0.004, 0.0, true}, {0.005}},
         {p - 0.005, s - 0.004, p - 0.005}},
    };
    for (const Case& c : cases) {
        rh::FramePacer pacer(60.0);
        const std::vector<double> rests = restsOver(pacer, c.frames);
        ASSERT_EQ(rests.size(), c.rests.size()) << c.what;
        for (size_t i = 0; i < rests.size(); ++i)
            EXPECT_NEAR(rests[i], c.rests[i], 1e-9) << c.what << ", frame " << i;
    }
}

// A frame that began before its rest was due to end (the loop did not take
// the rest) is measured from its own start.
TEST(FramePacer, ARestNotTakenStartsTheCadenceAfresh) {
    rh::FramePacer pacer(60.0);
    const double p = 1.0 / 60.0;
    EXPECT_NEAR(pacer.rest(0.0, 0.005, false), p - 0.005, 1e-12);
    EXPECT_NEAR(pacer.rest(0.006, 0.010, false), p - 0.004, 1e-12);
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
