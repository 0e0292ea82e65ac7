/*
 * Sleeps to a millisecond before the deadline, then spins; a wait shorter than that margin skips
 * the sleep altogether.
 */
#include "app/pace_sleep.h"

#include <thread>

void sleepUntil(std::chrono::steady_clock::time_point until) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kWakeEarly = std::chrono::milliseconds(1);
    if (Clock::now() + kWakeEarly < until)
        std::this_thread::sleep_until(until - kWakeEarly);
    while (Clock::now() < until)
        std::this_thread::yield();
}
