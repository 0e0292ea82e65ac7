// SDL's input events as the engine sees them.
//
// - Touch: every SDL finger is an engine finger (ids from 1 up; freed ids are
//   reused), at its place in drawable pixels.
// - Mouse: the left button is finger 0. Mouse events SDL makes up from
//   touches are ignored, so a finger is never counted twice.
// - Keyboard: arrows or WASD drive and space is the handbrake (which also
//   brakes), published as held controls of the Keyboard source of the
//   engine's drive-command hub (engine/vehicle_input.h), which the truck
//   ramps; not as touches. Esc, C and Enter press on-screen
//   buttons the way a finger would, with a touch of their own at the
//   button's centre that ends when the key comes up: Esc the first shown
//   button bound to one of the game's Back operations, C to one of its
//   Camera operations (engine/roles.h);
//   Enter the focused button (with nothing focused, it focuses the first).
//   Tab and Shift+Tab move the focus through the buttons that can be
//   pressed, in reading order. F11 and Alt+Enter ask for
//   full screen, F12 for a screenshot.
// - Game controllers (opened as they are plugged in): right and left
//   trigger for throttle and brake, the left stick to steer (through the
//   dead zone and curve of vehicle/drive_ramp.h), X for the handbrake; A
//   presses the focused button, B is Esc, Start pauses, Y is the camera.
//   While a level is being driven (its pause button is shown) the D-pad
//   steers, drives and brakes as the arrow keys do; elsewhere it moves the
//   focus.
// - An overlay (the full-screen ad) takes every touch and Esc while it is up.
//
// Call pump() once per frame before Engine::frame: it drains SDL's queue,
// then publishes the held keys and sticks to the drive-command hub (sources
// Keyboard and Gamepad). Main thread only.
#pragma once

#include "engine/object.h"
#include "engine/vehicle_input.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

union SDL_Event;
struct _SDL_GameController;

namespace rh {

class Engine;

// Something drawn over the game that answers input itself.
struct InputOverlay {
    std::function<bool()> active;
    // A finger or click came down at this pixel.
    std::function<void(glm::vec2)> tap;
    std::function<void()> back;
};

// A key or pad button that presses an on-screen button.
enum class ButtonAction { Back, Camera, Confirm, Recover };

// The shown, pressable button bound to `type`.`op` (a binding of its
// onClick, or of its onPress for held controls), topmost first; null if none.
GameObject* findButtonFor(Engine& engine, const std::string& type, const std::string& op);
// The button an action presses now, by the rules above; null if none.
GameObject* buttonForAction(Engine& engine, ButtonAction action, ObjRef focused);
// Buttons a touch at their centre would reach, in reading order.
std::vector<GameObject*> focusableButtons(Engine& engine);

class SdlInput {
  public:
    explicit SdlInput(Engine& engine);
    ~SdlInput();
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    // Drains SDL's queue and publishes the drive command; false once the
    // window was closed or the app asked to quit.
    bool pump();
    // One event (pump() calls it; tests may too).
    void handle(const SDL_Event& event);
    // Publishes the held keys and sticks as drive commands.
    void publishDrive();

    bool quitRequested() const { return quit_; }
    // True once per request for full screen (F11, Alt+Enter).
    bool takeFullscreenToggle();
    // True once per request for a screenshot (F12).
    bool takeScreenshotRequest();
    // True once after the window was shown, uncovered or resized: what it
    // showed is gone and the next frame must be drawn, moving or not.
    bool takeRedrawRequest();
    void setOverlay(InputOverlay overlay) { overlay_ = std::move(overlay); }

    ObjRef focused() const { return focus_; }
    void moveFocus(int step);
    // Moves focus to the nearest button in a direction (x, y in -1..1).
    void moveFocusToward(glm::vec2 direction);
    // Ends every finger, key press and drive input (focus lost).
    void releaseAll();

  private:
    glm::vec2 toPixels(uint32_t windowId, float x, float y, bool normalised) const;
    int fingerId(int64_t sdlFinger, bool create);
    void pressAction(int slot, ButtonAction action);
    void releaseAction(int slot);
    void openController(int deviceIndex);
    void padDirection(int button, bool down);

    Engine& engine_;
    InputOverlay overlay_;
    std::map<int64_t, int> fingers_;
    bool mouseDown_ = false;
    // Synthetic touches held by keys and pad buttons: slot -> where.
    std::map<int, glm::vec2> held_;
    std::map<int, bool> keys_;
    std::vector<_SDL_GameController*> controllers_;
    float axisSteer_ = 0.0f, axisThrottle_ = 0.0f, axisBrake_ = 0.0f;
    bool padHandbrake_ = false;
    DigitalDrive pad_;
    ObjRef focus_;
    bool quit_ = false;
    bool fullscreen_ = false;
    bool screenshot_ = false;
    bool redraw_ = false;
};

} // namespace rh
