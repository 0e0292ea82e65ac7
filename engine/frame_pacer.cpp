#include "engine/frame_pacer.h"

#include <algorithm>

namespace rh {

FramePacer::FramePacer(double displayHz) {
    // Refresh rates below 20 Hz or above 500 Hz are taken for a misreport.
    const double hz = displayHz >= 20.0 && displayHz <= 500.0 ? displayHz : 60.0;
    period_ = 1.0 / hz;
}

double FramePacer::rest(double startSeconds, double doneSeconds, bool still, double capHz) {
    double interval = still ? std::max(period_, 1.0 / kStillHz) : period_;
    if (capHz > 0.0)
        interval = std::max(interval, 1.0 / capHz);
    // The frame is on the cadence when it began at its due time or up to
    // half an interval after it (an overrun sleep, or the frame before it
    // late); a millisecond early is the clocks' rounding.
    const double late = startSeconds - due_;
    const double base = haveDue_ && late >= -1e-3 && late <= 0.5 * interval ? due_ : startSeconds;
    haveDue_ = true;
    // A frame that took most of the period had its present wait for the
    // display, or the work to fill it: no rest, and the cadence follows it.
    if (capHz <= 0.0 && !still && fills(doneSeconds - startSeconds)) {
        due_ = doneSeconds;
        return 0.0;
    }
    const double next = base + interval;
    if (doneSeconds < next) {
        due_ = next;
        return next - doneSeconds;
    }
    // Late: the next frame starts now and is still due on the cadence when
    // it can make that up, else the cadence starts again from here.
    due_ = doneSeconds - next <= 0.5 * interval ? next : doneSeconds;
    return 0.0;
}

} // namespace rh
