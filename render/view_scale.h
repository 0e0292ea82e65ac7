// The 3D view's scale on a software rasterizer, following the frame time.
//
// A software rasterizer's frame costs about in proportion to the 3D view's
// pixels, and how many processors it gets depends on what else the machine
// runs: a fixed scale picked from the processor count is too much on a busy
// machine and too little on an idle one. ViewScale watches the time of each
// drawn frame (its rest left out) in windows of kWindow frames: when two
// windows in a row have their slow frames (the 90th percentile) miss the
// frame budget, the view steps down by kStep, to no less than the floor; when kCalmWindows
// windows in a row have them well within it (kRoomToGrow of the budget), it
// steps back up, to no more than the ceiling it started at. Frames right
// after a step (a new buffer for the view) are not counted.
//
// A smaller view is not always a faster one: below full scale the view is
// drawn into a buffer of its own and scaled up, and the driver finishes the
// view before the scaling draw can read it, which on many processors costs
// more than the pixels saved; and frames held up by the loop's own work
// gain nothing from fewer pixels. So a step off full scale goes straight to
// kFromFull, and every step down is judged by the next window: unless its
// slow frames come at least kMustGain faster, the step is taken back. After
// a step off full scale that did not pay no step down is tried for
// kHoldOffWindows windows, twice that after each further one (up to eight
// times). Below full scale one window is too few frames to tell a step's
// gain from the view turning to busier ground, so a step taken back there
// is tried again after kRetryWindows: a machine with few processors, whose
// frames follow the pixels, still comes down to the floor.
//
// Plain arithmetic on the times it is handed, so the loop measures and the
// tests need no clock.
#pragma once

#include <vector>

namespace rh::render {

class ViewScale {
  public:
    static constexpr int kWindow = 20;
    static constexpr int kCalmWindows = 3;
    static constexpr float kStep = 0.9f;
    static constexpr double kRoomToGrow = 0.6;
    static constexpr float kFloor = 0.5f;
    static constexpr float kFromFull = 0.8f;
    static constexpr double kMustGain = 0.95;
    static constexpr int kHoldOffWindows = 30;
    static constexpr int kRetryWindows = 3;

    // `ceiling` is the scale to start at and to come back to (0.25..1);
    // `budgetSeconds` the time a frame may take (the display's period).
    ViewScale(float ceiling, double budgetSeconds, float floor = kFloor);

    float scale() const { return scale_; }

    // After a drawn frame that took `seconds`; returns the scale for the
    // next frames (changed only at the end of a window).
    float frameDrawn(double seconds);

  private:
    float ceiling_, floor_, scale_;
    double budget_;
    std::vector<double> window_;
    int calm_ = 0;
    bool settling_ = false; // the first frame after a step is left out
    bool judging_ = false;  // the window after a step down decides whether it stays
    float judgedFrom_ = 1.0f;
    double slowBefore_ = 0.0; // the 90th percentile that asked for that step
    double slowWindow_ = 0.0; // the last window's, when it was slow (0: it was not)
    int holdOff_ = 0;         // windows before a step down may be tried again
    int failures_ = 0;        // steps down in a row that did not pay
};

} // namespace rh::render
