// How long a window's loop rests between frames.
//
// A present that waits for the display paces the loop by itself. Many
// displays never make it wait (a virtual or remote display, a software
// one, vsync refused): the loop would then draw as fast as the processors
// allow, for frames nobody sees. The pacer watches how long each frame took
// apart from its rest; when frames come faster than the display shows them,
// it asks for rests that end on a fixed cadence, one refresh period apart. A
// still frame (nothing on screen moved) is paced to at most 30 a second,
// display or not, since a present that waits would still run the loop at the
// display's rate.
//
// The cadence: each rest is due to end one period after the last one was
// due, not after it did end, so a sleep that overran or a frame a little
// late is made up by the next frame's rest instead of pushing every later
// frame back. A frame more than half a period past its due time starts the
// cadence afresh from its own end, so the frames after it do not come
// bunched to catch up. A frame that took most of the period by itself
// rests not at all and starts the cadence afresh too: its present waited
// for the display, which sets the pace (a rest would only make the next
// present miss its refresh), or its work fills the period, and the loop
// then does best to go straight on.
//
// Plain arithmetic on the times it is handed, so the loop measures and
// sleeps and the tests need no clock.
#pragma once

namespace rh {

class FramePacer {
  public:
    // Still frames come at most this often.
    static constexpr double kStillHz = 30.0;

    // `displayHz` is the display's refresh rate; 0 (unknown) or nonsense means 60.
    explicit FramePacer(double displayHz = 0.0);

    double period() const { return period_; }
    // Whether a frame's work of `seconds` (its present included) fills the
    // period: nine tenths of it or more. Such a frame rests not at all.
    bool fills(double seconds) const { return seconds >= 0.9 * period_; }

    // After a frame: it began (after any rest) at `startSeconds`; its work,
    // and any present made in it, was done at `doneSeconds`; `still` when
    // nothing on screen moved. Returns the seconds to rest from
    // `doneSeconds` before the next frame (0: none). `capHz` above 0 is the
    // most frames a second the scene asks for. A frame that began before the
    // last rest asked to end (the rest was not taken) starts the cadence
    // afresh.
    double rest(double startSeconds, double doneSeconds, bool still, double capHz = 0.0);

  private:
    double period_;
    // When the rest before the frame now ending was due to end.
    double due_ = 0.0;
    bool haveDue_ = false;
};

} // namespace rh
