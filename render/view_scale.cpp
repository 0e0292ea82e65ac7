#include "render/view_scale.h"

#include <algorithm>
#include <cmath>

namespace rh::render {

ViewScale::ViewScale(float ceiling, double budgetSeconds, float floor) {
    ceiling_ = std::isfinite(ceiling) ? std::clamp(ceiling, 0.25f, 1.0f) : 1.0f;
    floor_ = std::isfinite(floor) ? std::clamp(floor, 0.25f, ceiling_) : ceiling_;
    scale_ = ceiling_;
    budget_ = budgetSeconds > 0.0 && std::isfinite(budgetSeconds) ? budgetSeconds : 1.0 / 60.0;
    window_.reserve(kWindow);
}

float ViewScale::frameDrawn(double seconds) {
    if (settling_) {
        settling_ = false;
        return scale_;
    }
    if (!(seconds >= 0.0))
        return scale_;
    window_.push_back(seconds);
    if (int(window_.size()) < kWindow)
        return scale_;
    auto slow = window_.begin() + (kWindow * 9) / 10;
    std::nth_element(window_.begin(), slow, window_.end());
    const double p90 = *slow;
    window_.clear();
    if (holdOff_ > 0)
        --holdOff_;
    // A new scale from the next frame on: the frame after it is not counted,
    // and a slow window before it does not count toward the next step.
    auto stepTo = [this](float next) {
        if (next != scale_) {
            scale_ = next;
            settling_ = true;
            slowWindow_ = 0.0;
        }
        return scale_;
    };
    float next = scale_;
    if (judging_) {
        judging_ = false;
        if (p90 > slowBefore_ * kMustGain) {
            next = judgedFrom_;
            if (judgedFrom_ >= 1.0f) {
                holdOff_ = kHoldOffWindows << failures_;
                failures_ = std::min(failures_ + 1, 3);
            } else {
                holdOff_ = kRetryWindows;
            }
            calm_ = 0;
            slowWindow_ = 0.0;
            return stepTo(next);
        }
        failures_ = 0;
    }
    if (p90 > budget_) {
        calm_ = 0;
        // Two slow windows in a row ask for a step, and it is judged against
        // the faster of them: a window slow by chance is likely to be
        // followed by a faster one whatever the scale.
        if (slowWindow_ > 0.0 && holdOff_ == 0 && scale_ > floor_) {
            next = std::max(floor_, scale_ >= 1.0f ? kFromFull : scale_ * kStep);
            judging_ = true;
            judgedFrom_ = scale_;
            slowBefore_ = std::min(slowWindow_, p90);
        }
        slowWindow_ = p90;
    } else {
        slowWindow_ = 0.0;
        if (p90 < budget_ * kRoomToGrow && scale_ < ceiling_) {
            if (++calm_ >= kCalmWindows) {
                calm_ = 0;
                next = std::min(ceiling_, scale_ / kStep);
            }
        } else {
            calm_ = 0;
        }
    }
    return stepTo(next);
}

} // namespace rh::render
