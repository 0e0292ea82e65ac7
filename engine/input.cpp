/*
 * Gathers raw finger events as they arrive and turns them once a frame into touches with a phase
 * and a movement. The events edit a list of fingers that lasts between frames; beginFrame()
 * rebuilds the touches from it and drops the fingers whose end it has just shown.
 */
#include "engine/input.h"

#include <algorithm>

namespace rh {

void Input::touchBegin(int id, glm::vec2 pos) {
    fingers_.erase(std::remove_if(fingers_.begin(), fingers_.end(),
                                  [&](const Finger& f) { return f.id == id; }),
                   fingers_.end());
    fingers_.push_back({id, pos, pos, true, false});
}

void Input::touchMove(int id, glm::vec2 pos) {
    for (auto& f : fingers_)
        if (f.id == id && !f.ended)
            f.pos = pos;
}

void Input::touchEnd(int id, glm::vec2 pos) {
    for (auto& f : fingers_)
        if (f.id == id) {
            f.pos = pos;
            f.ended = true;
        }
}

void Input::beginFrame() {
    touches_.clear();
    std::vector<Finger> keep;
    for (auto& f : fingers_) {
        Touch t;
        t.id = f.id;
        t.position = f.pos;
        // A finger that began at x 10 and is at 25 by now shows Began at 25 with no movement; 25
        // is then the base for its next delta.
        t.delta = f.began ? glm::vec2(0.0f) : f.pos - f.lastPos;
        if (f.began)
            t.phase = TouchPhase::Began;
        else if (f.ended)
            t.phase = TouchPhase::Ended;
        else if (t.delta != glm::vec2(0.0f))
            t.phase = TouchPhase::Moved;
        else
            t.phase = TouchPhase::Stationary;
        touches_.push_back(t);
        // A finger that began and ended before this frame shows Began now and Ended next frame.
        bool wasBegan = f.began;
        f.began = false;
        f.lastPos = f.pos;
        if (!(f.ended && !wasBegan))
            keep.push_back(f);
    }
    fingers_ = std::move(keep);
}

} // namespace rh
