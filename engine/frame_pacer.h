// How long a window's loop rests between frames.
//
// A present that waits for the display paces the loop by itself. Many
// displays never make it wait (a virtual or remote display, a software
// one, vsync refused): the loop would then draw as fast as the processors
// allow, for frames nobody sees. The pacer watches how long each frame took
// apart from its rest; when frames come faster than the display shows them,
// it asks for a rest that starts the next frame one refresh period after the
// last one began. A still frame (nothing on screen moved) is paced to at most
// 30 a second, display or not, since a present that waits would still run
// the loop at the display's rate.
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

    // After frame: it began (after any rest) at `startSeconds`; its present
    // returned at `presentedSeconds`; `still` when nothing on screen moved.
    // Returns the seconds to rest before the next frame begins (0: none).
    // `capHz` above 0 is the most frames a second the scene asks for.
    double rest(double startSeconds, double presentedSeconds, bool still, double capHz = 0.0);

  private:
    double period_;
};

} // namespace rh
