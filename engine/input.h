// Touch input as the game sees it: the fingers on the screen this frame.
//
// The platform (SDL events, the mouse as one finger, the console's `touch`
// command) reports raw begin/move/end events at any time; at the start of
// each frame the engine turns them into one Touch per finger with its phase
// and its movement in pixels since the last frame. A finger that ended is
// reported once with phase Ended and then forgotten.
#pragma once

#include <glm/glm.hpp>

#include <vector>

namespace rh {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int id = 0;
    TouchPhase phase = TouchPhase::Began;
    glm::vec2 position{0.0f}; // pixels, origin top-left
    glm::vec2 delta{0.0f};    // pixels moved since the last frame
};

class Input {
  public:
    // Raw events from the platform, in screen pixels.
    void touchBegin(int id, glm::vec2 pos);
    void touchMove(int id, glm::vec2 pos);
    void touchEnd(int id, glm::vec2 pos);

    // Called by the engine once at the start of each frame.
    void beginFrame();
    const std::vector<Touch>& touches() const { return touches_; }
    int touchCount() const { return int(touches_.size()); }

  private:
    struct Finger {
        int id;
        glm::vec2 pos, lastPos;
        bool began = true, ended = false;
    };
    std::vector<Finger> fingers_;
    std::vector<Touch> touches_;
};

} // namespace rh
