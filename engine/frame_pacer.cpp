#include "engine/frame_pacer.h"

#include <algorithm>

namespace rh {

FramePacer::FramePacer(double displayHz) {
    // Refresh rates below 20 Hz or above 500 Hz are taken for a misreport.
    const double hz = displayHz >= 20.0 && displayHz <= 500.0 ? displayHz : 60.0;
    period_ = 1.0 / hz;
}

double FramePacer::rest(double startSeconds, double presentedSeconds, bool still, double capHz) {
    const double took = presentedSeconds - startSeconds;
    double target = still ? std::max(period_, 1.0 / kStillHz) : period_;
    if (capHz > 0.0) {
        target = std::max(target, 1.0 / capHz);
        return std::max(0.0, target - took);
    }
    // A frame that took most of the period had its present wait for the
    // display, or the work to fill it: no rest. Otherwise the display did not
    // make it wait, and the rest fills the period.
    if (!still && took >= 0.9 * period_)
        return 0.0;
    return std::max(0.0, target - took);
}

} // namespace rh
