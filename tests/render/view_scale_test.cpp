#include "render/view_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

using rh::render::ViewScale;

constexpr double kBudget = 1.0 / 60.0;

// A window of frames: `slow` of them at `slowSeconds`, the rest at `seconds`.
float window(ViewScale& v, double seconds, int slow = 0, double slowSeconds = 0.0) {
    float s = v.scale();
    for (int k = 0; k < ViewScale::kWindow; ++k)
        s = v.frameDrawn(k < slow ? slowSeconds : seconds);
    return s;
}

// A window of frames whose time goes with the view's pixels: `fullSeconds`
// at full scale.
float pixelBound(ViewScale& v, double fullSeconds) {
    for (int k = 0; k < ViewScale::kWindow; ++k)
        v.frameDrawn(fullSeconds * double(v.scale()) * double(v.scale()));
    return v.scale();
}

TEST(ViewScale, StepsDownOnSlowWindowsToTheFloorAndLeavesOutTheFrameAfterAStep) {
    ViewScale v(1.0f, kBudget);
    EXPECT_FLOAT_EQ(window(v, 0.012), 1.0f);
    EXPECT_FLOAT_EQ(window(v, 0.100), 1.0f) << "one slow window is not enough";
    EXPECT_FLOAT_EQ(window(v, 0.100), ViewScale::kFromFull); // off full scale at once
    // The frame after the step is not counted: one more makes the window,
    // faster at the smaller view (the step stays), still slow; the next slow
    // one steps again.
    for (int k = 0; k < ViewScale::kWindow; ++k)
        EXPECT_FLOAT_EQ(v.frameDrawn(0.064), ViewScale::kFromFull) << k;
    EXPECT_FLOAT_EQ(v.frameDrawn(0.064), ViewScale::kFromFull);
    EXPECT_FLOAT_EQ(window(v, 0.064), ViewScale::kFromFull * ViewScale::kStep);
    for (int k = 0; k < 30; ++k)
        pixelBound(v, 0.100);
    EXPECT_FLOAT_EQ(v.scale(), ViewScale::kFloor);
}

// Where the driver's scaling costs more than the pixels save, the frames
// stay as slow: the step is taken back and tried again ever more rarely.
TEST(ViewScale, TakesBackAStepDownThatDidNotMakeTheFramesFaster) {
    ViewScale v(1.0f, kBudget);
    window(v, 0.030);
    EXPECT_FLOAT_EQ(window(v, 0.030), ViewScale::kFromFull);
    v.frameDrawn(0.0); // the frame after the step
    EXPECT_FLOAT_EQ(window(v, 0.029), 1.0f) << "not faster by enough: back";
    v.frameDrawn(0.0);
    auto windowsToNextTry = [&] {
        int n = 0;
        while (window(v, 0.030) == 1.0f && n < 1000)
            ++n;
        v.frameDrawn(0.0);
        window(v, 0.030); // judged: no faster, back again
        v.frameDrawn(0.0);
        return n;
    };
    EXPECT_EQ(windowsToNextTry(), ViewScale::kHoldOffWindows - 1);
    EXPECT_EQ(windowsToNextTry(), 2 * ViewScale::kHoldOffWindows - 1);
    EXPECT_EQ(windowsToNextTry(), 4 * ViewScale::kHoldOffWindows - 1);
    EXPECT_EQ(windowsToNextTry(), 8 * ViewScale::kHoldOffWindows - 1);
    EXPECT_EQ(windowsToNextTry(), 8 * ViewScale::kHoldOffWindows - 1) << "no longer than that";
    // A step that pays stays, and two more slow windows step again.
    while (window(v, 0.030) == 1.0f) {
    }
    v.frameDrawn(0.0);
    EXPECT_FLOAT_EQ(pixelBound(v, 0.040), ViewScale::kFromFull);
    EXPECT_FLOAT_EQ(pixelBound(v, 0.040), ViewScale::kFromFull * ViewScale::kStep);
}

// Below full scale a step that did not pay is taken back but tried again
// soon: the window after it may have been slower for what came into view.
// Frames that follow the pixels still come down to the floor; frames that do
// not stay where they are.
TEST(ViewScale, BelowFullScaleRetriesAStepTakenBackSoon) {
    ViewScale v(0.8f, kBudget);
    const float down = 0.8f * ViewScale::kStep;
    window(v, 0.030);
    EXPECT_FLOAT_EQ(window(v, 0.030), down);
    v.frameDrawn(0.0); // the frame after the step
    EXPECT_FLOAT_EQ(window(v, 0.031), 0.8f) << "busier ground: back";
    v.frameDrawn(0.0);
    for (int k = 0; k + 1 < ViewScale::kRetryWindows; ++k)
        EXPECT_FLOAT_EQ(window(v, 0.030), 0.8f) << k;
    EXPECT_FLOAT_EQ(window(v, 0.030), down) << "tried again";
    v.frameDrawn(0.0);
    for (int k = 0; k < 40; ++k)
        pixelBound(v, 0.100);
    EXPECT_FLOAT_EQ(v.scale(), ViewScale::kFloor);

    ViewScale bound(0.8f, kBudget);
    for (int k = 0; k < 40; ++k)
        window(bound, 0.030);
    EXPECT_GE(bound.scale(), down) << "frames that do not follow the pixels";
}

TEST(ViewScale, TakesTheSlowFramesOfAWindowNotOneHitch) {
    ViewScale one(1.0f, kBudget), two(1.0f, kBudget);
    window(one, 0.010, 1, 0.500);
    EXPECT_FLOAT_EQ(window(one, 0.010, 1, 0.500), 1.0f); // one hitch in a window
    window(two, 0.010, 2, 0.020);
    EXPECT_FLOAT_EQ(window(two, 0.010, 2, 0.020), ViewScale::kFromFull); // a tenth of it slow
}

TEST(ViewScale, ComesBackUpOnlyAfterCalmWindowsInARowAndNoHigherThanItStarted) {
    ViewScale v(0.8f, kBudget);
    window(v, 0.030);
    window(v, 0.030);
    v.frameDrawn(0.0); // the frame after the step
    const float down = 0.8f * ViewScale::kStep;
    ASSERT_FLOAT_EQ(v.scale(), down);
    const double calm = kBudget * ViewScale::kRoomToGrow * 0.9;
    const double fair = kBudget * 0.8; // within the budget, not room to grow
    for (int k = 0; k + 1 < ViewScale::kCalmWindows; ++k)
        EXPECT_FLOAT_EQ(window(v, calm), down);
    EXPECT_FLOAT_EQ(window(v, fair), down); // the calm run is broken
    for (int k = 0; k + 1 < ViewScale::kCalmWindows; ++k)
        EXPECT_FLOAT_EQ(window(v, calm), down);
    EXPECT_FLOAT_EQ(window(v, calm), 0.8f);
    for (int k = 0; k < 10; ++k)
        window(v, 0.001);
    EXPECT_FLOAT_EQ(v.scale(), 0.8f);
}

TEST(ViewScale, NonsenseSettingsAndTimesFallBackToSafeOnes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FLOAT_EQ(ViewScale(std::numeric_limits<float>::quiet_NaN(), kBudget).scale(), 1.0f);
    EXPECT_FLOAT_EQ(ViewScale(3.0f, kBudget).scale(), 1.0f);
    EXPECT_FLOAT_EQ(ViewScale(0.1f, kBudget).scale(), 0.25f);
    // A floor above the ceiling: the scale stays where it started.
    ViewScale pinned(0.6f, kBudget, 0.9f);
    EXPECT_FLOAT_EQ(window(pinned, 0.100), 0.6f);
    // No budget or a nonsense one: the 60 Hz frame.
    for (double budget : {0.0, -1.0, nan}) {
        ViewScale v(1.0f, budget);
        EXPECT_FLOAT_EQ(window(v, 0.015), 1.0f) << budget;
        window(v, 0.018);
        EXPECT_FLOAT_EQ(window(v, 0.018), ViewScale::kFromFull) << budget;
    }
    // Times that are no times are not counted.
    ViewScale v(1.0f, kBudget);
    for (int k = 0; k < 3 * ViewScale::kWindow; ++k) {
        v.frameDrawn(nan);
        v.frameDrawn(-1.0);
    }
    EXPECT_FLOAT_EQ(v.scale(), 1.0f);
}

} // namespace
