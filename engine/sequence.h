// Timed sequences: cooperative routines written as C++20 coroutines.
//
// Contract:
// - The first step runs at once, inside the operation that starts it
//   (Component::startSequence), up to its first wait.
// - `co_await wait(s)` suspends for s seconds of scaled game time: it resumes
//   in the first frame whose game clock has reached the time of the wait plus
//   s. A wait of 0 (or less) resumes on a later frame, never the frame that
//   started the wait.
// - Sequences are resumed once per frame, after the per-frame updates, in the
//   order they were started.
// - A sequence belongs to the component that started it and dies with it (and
//   so with its scene); nothing else stops it. It runs whether or not the
//   component's object is active.
#pragma once

#include "engine/coro.h"

#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

namespace rh {

class Scheduler;

class Sequence {
  public:
    struct promise_type {
        Scheduler* scheduler = nullptr;
        double resumeAt = 0.0;
        uint64_t waitFrame = 0;
        Sequence get_return_object() { return Sequence(Handle::from_promise(*this)); }
        suspend_always initial_suspend() noexcept { return {}; }
        suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    using Handle = coroutine_handle<promise_type>;

    Sequence() = default;
    explicit Sequence(Handle h) : handle_(h) {}
    Sequence(Sequence&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Sequence& operator=(Sequence&& o) noexcept {
        if (this != &o) {
            if (handle_)
                handle_.destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    ~Sequence() {
        if (handle_)
            handle_.destroy();
    }
    Handle release() { return std::exchange(handle_, {}); }
    bool valid() const { return bool(handle_); }

  private:
    Handle handle_;
};

// The awaitable of `co_await wait(seconds)`.
struct Wait {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h) const;
    void await_resume() const noexcept {}
};
inline Wait wait(double seconds) {
    return Wait{seconds};
}

// Owns the running sequences of one engine.
class Scheduler {
  public:
    ~Scheduler();
    // Takes the sequence, runs its first step now; `owner` is the component id.
    void start(Sequence sequence, uint64_t owner);
    // Resumes every sequence whose wait is over (see the contract above).
    void resumeReady(uint64_t frame, double gameTime);
    // Destroys every sequence of the owner (its component is going away).
    void killOwner(uint64_t owner);
    void clear();
    size_t running() const;

    // The clock the waits read; the engine keeps them current.
    uint64_t frame = 0;
    double gameTime = 0.0;

  private:
    struct Entry {
        Sequence::Handle handle;
        uint64_t owner;
    };
    void finish(size_t i);
    std::vector<Entry> entries_;
    bool resuming_ = false;
};

} // namespace rh
