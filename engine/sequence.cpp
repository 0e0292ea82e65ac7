#include "engine/sequence.h"

#include <algorithm>

namespace rh {

namespace {
// Game time is summed from frame steps; allow for the rounding of that sum so
// that sixty waits of 1/60 s really make one second.
constexpr double kTimeSlack = 1e-9;
} // namespace

void Wait::await_suspend(Sequence::Handle h) const {
    auto& p = h.promise();
    p.resumeAt = p.scheduler->gameTime + (seconds > 0.0 ? seconds : 0.0);
    p.waitFrame = p.scheduler->frame;
}

Scheduler::~Scheduler() {
    clear();
}

void Scheduler::start(Sequence sequence, uint64_t owner) {
    Sequence::Handle h = sequence.release();
    if (!h)
        return;
    h.promise().scheduler = this;
    entries_.push_back({h, owner});
    h.resume();
    if (h.done()) {
        // It may have been killed meanwhile (its owner destroyed), so look again.
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.handle == h; });
        if (it != entries_.end())
            finish(size_t(it - entries_.begin()));
    }
}

void Scheduler::finish(size_t i) {
    entries_[i].handle.destroy();
    entries_[i].handle = {};
}

void Scheduler::resumeReady(uint64_t frameNo, double time) {
    frame = frameNo;
    gameTime = time;
    resuming_ = true;
    // Sequences started during this pass are appended; they ran their first
    // step already and cannot be due in the frame they waited in.
    for (size_t i = 0; i < entries_.size(); ++i) {
        Sequence::Handle h = entries_[i].handle;
        if (!h || h.done())
            continue;
        auto& p = h.promise();
        if (p.waitFrame >= frameNo || time + kTimeSlack < p.resumeAt)
            continue;
        h.resume();
        if (i < entries_.size() && entries_[i].handle == h && h.done())
            finish(i);
    }
    resuming_ = false;
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.handle; }),
        entries_.end());
}

void Scheduler::killOwner(uint64_t owner) {
    for (auto& e : entries_)
        if (e.owner == owner && e.handle) {
            e.handle.destroy();
            e.handle = {};
        }
    if (!resuming_)
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [](const Entry& e) { return !e.handle; }),
                       entries_.end());
}

void Scheduler::clear() {
    for (auto& e : entries_)
        if (e.handle)
            e.handle.destroy();
    entries_.clear();
}

size_t Scheduler::running() const {
    return size_t(std::count_if(entries_.begin(), entries_.end(),
                                [](const Entry& e) { return bool(e.handle); }));
}

} // namespace rh
