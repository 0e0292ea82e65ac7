/*
 * Delayed tasks wait in an ordered map behind one mutex and are drained either by the worker in
 * work() or by the main loop through pump(). The mutable state sits in a Shared block that the
 * loop object and its worker own jointly, so a worker can finish its task after the loop object is
 * gone. Tasks are moved out of the map under the lock and run after it is released, which lets a
 * task post to, stop or destroy the loop. stop() sets a flag that post(), pump() and work() read
 * under that same lock.
 */
#include "adkit/ad_event_loop.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace rh {

AdClock makeSteadyAdClock() {
    auto start = std::chrono::steady_clock::now();
    return [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
}

struct AdEventLoop::Shared {
    AdClock clock;
    std::mutex mutex;
    std::condition_variable changed;
    // Keyed by (due time, posting number): time order, ties in posting order.
    std::map<std::pair<double, std::uint64_t>, std::function<void()>> tasks;
    std::uint64_t posted = 0;
    bool stopping = false;
};

AdEventLoop::AdEventLoop(bool threaded, AdClock clock)
    : threaded_(threaded), shared_(std::make_shared<Shared>()) {
    shared_->clock = clock ? std::move(clock) : makeSteadyAdClock();
    // The thread stores its own copy of shared_, so the reference work() receives stays valid
    // after this object is destroyed.
    if (threaded_)
        worker_ = std::thread(&AdEventLoop::work, shared_);
}

AdEventLoop::~AdEventLoop() {
    stop();
}

double AdEventLoop::now() const {
    return shared_->clock();
}

void AdEventLoop::post(double delaySeconds, std::function<void()> task) {
    // A negative delay counts as zero, and so does NaN, because the comparison is then false.
    double due = now() + (delaySeconds > 0.0 ? delaySeconds : 0.0);
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping)
            return;
        shared_->tasks.emplace(std::make_pair(due, shared_->posted++), std::move(task));
    }
    shared_->changed.notify_all();
}

void AdEventLoop::pump(double nowSeconds) {
    if (threaded_)
        return;
    // A task may destroy this loop (its kit): keep the shared part by value.
    std::shared_ptr<Shared> shared = shared_;
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(shared->mutex);
        auto& tasks = shared->tasks;
        // Pairing the time with the largest posting number includes tasks due exactly at
        // nowSeconds: for 2.0, key (2.0, 7) is taken and (2.1, 3) stays.
        auto end = tasks.upper_bound({nowSeconds, UINT64_MAX});
        for (auto it = tasks.begin(); it != end; ++it)
            due.push_back(std::move(it->second));
        tasks.erase(tasks.begin(), end);
    }
    for (auto& task : due) {
        {
            // Checked again before each task, since an earlier one in the batch may have stopped
            // the loop; the rest of the batch is then dropped.
            std::lock_guard lock(shared->mutex);
            if (shared->stopping)
                return;
        }
        task();
    }
}

void AdEventLoop::wake() {
    shared_->changed.notify_all();
}

void AdEventLoop::stop() {
    // Dropped tasks are destroyed outside the lock: they own ads whose
    // destructors may call back into this loop.
    std::map<std::pair<double, std::uint64_t>, std::function<void()>> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        dropped.swap(shared_->tasks);
    }
    shared_->changed.notify_all();
    dropped.clear();
    if (!worker_.joinable())
        return;
    if (worker_.get_id() == std::this_thread::get_id())
        worker_.detach();
    else
        worker_.join();
}

void AdEventLoop::work(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    while (!shared->stopping) {
        if (shared->tasks.empty()) {
            shared->changed.wait(lock);
            continue;
        }
        auto first = shared->tasks.begin();
        // The clock is read with the mutex held, so an injected clock must not call post() or
        // stop() on this loop.
        double wait = first->first.first - shared->clock();
        if (wait > 0.0) {
            // A wait can end early, through a spurious wake, an earlier task, wake() or stop(), so
            // the loop goes round and looks at everything afresh.
            shared->changed.wait_for(lock, std::chrono::duration<double>(wait));
            continue;
        }
        std::function<void()> task = std::move(first->second);
        shared->tasks.erase(first);
        lock.unlock();
        task();
        // Whatever the task captured is destroyed before the lock is taken again; a destructor
        // calling back into this loop would otherwise block on a mutex its own thread holds.
        task = nullptr;
        lock.lock();
    }
}

} // namespace rh
