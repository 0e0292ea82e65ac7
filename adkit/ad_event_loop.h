// The timer queue behind each house ad kit: tasks posted with a delay run
// once their time has come, in time order (equal times in posting order).
//
// Threaded, a worker thread of the loop's own runs them, reading the time from
// the clock; after moving an injected clock forward, call wake() so that the
// worker looks again. Not threaded, nothing runs until pump(now) is called
// from the main loop; tasks posted while a pump runs wait for the next pump,
// so a handler that re-requests at once cannot keep a pump going.
//
// stop() (and the destructor) drops the tasks not yet run and ends the
// worker. It never waits on a lock a task may need, so a task still running
// finishes normally; stopped from inside a task, the worker is let go and
// ends on its own once that task returns.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace rh {

// Seconds on some fixed time base. Threaded loops call it from their worker.
using AdClock = std::function<double()>;

// A steady clock reading 0 when it is made.
AdClock makeSteadyAdClock();

class AdEventLoop {
  public:
    AdEventLoop(bool threaded, AdClock clock);
    ~AdEventLoop();
    AdEventLoop(const AdEventLoop&) = delete;
    AdEventLoop& operator=(const AdEventLoop&) = delete;

    bool threaded() const { return threaded_; }
    double now() const;
    // Runs task delaySeconds after now(). Ignored once stopped.
    void post(double delaySeconds, std::function<void()> task);
    // Not threaded: runs every task due at or before nowSeconds (same time
    // base as the clock) that was posted before this call. Threaded: nothing.
    void pump(double nowSeconds);
    void wake();
    void stop();

  private:
    struct Shared;
    static void work(const std::shared_ptr<Shared>& shared);

    bool threaded_;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

} // namespace rh
