// The window loop's rest: a sleep that ends on time.
//
// A plain sleep wakes late by the system's timer slack and by the time the
// woken thread waits for a processor: a tenth of a millisecond on a quiet
// machine, several on a busy one, and a frame paced by it comes that much
// after its due time. So the rest sleeps until shortly before the time asked
// and waits out the last millisecond on the clock, yielding the processor
// at each turn: a thread that is ready to run there (a software
// rasterizer's, finishing the frame to be presented) gets it first, and on
// an idle processor the loop costs little (at most a millisecond a frame).
#pragma once

#include <chrono>

// Returns at or just after `until`; at once when it has passed.
void sleepUntil(std::chrono::steady_clock::time_point until);
