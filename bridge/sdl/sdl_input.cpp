/*
 * Feeds SDL events into the engine as touches and drive commands. pump() drains the queue through
 * handle(), then publishDrive() sends the state that is left, so driving follows what is held
 * while the UI reacts to each press and release. Action keys and pad buttons look up a shown
 * button by its bound operation and touch its centre, taking the same path as a finger; held_
 * remembers each such touch until its release. focus_ is the button that Confirm presses, moved by
 * Tab and the D-pad. While an overlay is active, new taps and Back go to it instead.
 */
#include "bridge/sdl/sdl_input.h"

#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/vehicle_input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace rh {

namespace {

// Touch ids of the presses made by keys and pad buttons.
constexpr int kActionTouchBase = 1000;
// Starts at 1 because handle() uses 0 for a key with no action. Each key or button has its own
// slot and so its own touch id (Esc 1001, pad B 1005), and two held together cannot end each
// other's touch.
enum Slot {
    kSlotEsc = 1,
    kSlotCamera,
    kSlotEnter,
    kSlotPadA,
    kSlotPadB,
    kSlotPadStart,
    kSlotPadY,
    kSlotRecover
};

// An empty `type` matches a binding of any type; a list that is not an array binds nothing.
bool bindsTo(const nlohmann::json& list, const std::string& type, const std::string& op) {
    if (!list.is_array())
        return false;
    for (const auto& b : list)
        if (b.is_object() && b.value("op", std::string()) == op &&
            (type.empty() || b.value("type", std::string()) == type))
            return true;
    return false;
}

glm::vec2 centreOf(Engine& engine, GameObject* o) {
    glm::vec4 px = o->getComponent<UiRect>()->pixels(engine.screenSize);
    return {px.x + px.z * 0.5f, px.y + px.w * 0.5f};
}

// Shown, interactable, and what a finger at its centre would reach.
bool pressable(Engine& engine, GameObject* o) {
    auto* b = o->getComponent<Button>();
    auto* r = o->getComponent<UiRect>();
    if (!b || !r || !b->interactable || !o->activeInHierarchy())
        return false;
    // A button covered by something else fails here, so keys cannot press what a finger could not.
    return uiHitTest(engine, centreOf(engine, o)) == o;
}

// SDL's range is -32768..32767, so the far negative end gives just under -1 and needs the clamp.
float axis(int16_t value) {
    float v = float(value) / 32767.0f;
    return std::clamp(v, -1.0f, 1.0f);
}

} // namespace

GameObject* findButtonFor(Engine& engine, const std::string& type, const std::string& op) {
    GameObject* best = nullptr;
    int bestLayer = INT32_MIN;
    for (GameObject* o : engine.objects()) {
        auto* b = o->getComponent<Button>();
        if (!b || !bindsTo(b->onClick, type, op) || !pressable(engine, o))
            continue;
        int layer = o->getComponent<UiRect>()->layer;
        // The highest layer wins; `>=` gives a tie to the later object in scene order.
        if (layer >= bestLayer) {
            best = o;
            bestLayer = layer;
        }
    }
    return best;
}

// The first shown button bound to one of `ops`, in their order; null when none shows.
static GameObject* firstButtonFor(Engine& engine, const std::vector<OpName>& ops) {
    for (const OpName& n : ops)
        if (GameObject* o = findButtonFor(engine, n.type, n.op))
            return o;
    return nullptr;
}

GameObject* buttonForAction(Engine& engine, ButtonAction action, ObjRef focused) {
    const Roles& roles = engine.registry().roles();
    switch (action) {
    case ButtonAction::Back:
        return firstButtonFor(engine, roles.backOps);
    case ButtonAction::Recover:
        return firstButtonFor(engine, roles.recoverOps);
    case ButtonAction::Camera:
        return firstButtonFor(engine, roles.cameraOps);
    case ButtonAction::Confirm: {
        GameObject* o = focused.get();
        // The focused button may have been hidden or covered since it was chosen, so it is tested
        // again at the press.
        return o && pressable(engine, o) ? o : nullptr;
    }
    }
    return nullptr;
}

std::vector<GameObject*> focusableButtons(Engine& engine) {
    std::vector<GameObject*> list;
    for (GameObject* o : engine.objects())
        if (o->getComponent<Button>() && pressable(engine, o))
            list.push_back(o);
    // Reading order: rows of about a button's height, then left to right.
    float row = 40.0f * uiScale(engine.screenSize);
    // Whole rows are compared rather than a distance, which keeps the order consistent for the
    // sort. At scale 1, centres at y 85 and 110 share row 2 and go by x, while y 125 is in row 3.
    std::stable_sort(list.begin(), list.end(), [&](GameObject* a, GameObject* b) {
        glm::vec2 ca = centreOf(engine, a), cb = centreOf(engine, b);
        float ra = std::floor(ca.y / row), rb = std::floor(cb.y / row);
        return ra != rb ? ra < rb : ca.x < cb.x;
    });
    return list;
}

SdlInput::SdlInput(Engine& engine) : engine_(engine) {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0)
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    // Opens the pads plugged in before now; if SDL also reports them as added, openController
    // finds them by id and skips them.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        openController(i);
}

SdlInput::~SdlInput() {
    for (auto* c : controllers_)
        SDL_GameControllerClose(c);
    // The drive state lives outside this object, so it is cleared here or the last throttle could
    // stay on.
    setDriveCommand(DriveSource::Keyboard, {});
    setDriveCommand(DriveSource::Gamepad, {});
    setDigitalDrive(DriveSource::Keyboard, {});
    setDigitalDrive(DriveSource::Gamepad, {});
}

void SdlInput::openController(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex))
        return;
    // A device index shifts as pads come and go; the instance id stays with one connected pad, so
    // duplicates are found by it.
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (auto* c : controllers_)
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id)
            return;
    if (auto* c = SDL_GameControllerOpen(deviceIndex))
        controllers_.push_back(c);
}

bool SdlInput::pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        handle(e);
    // Sent once after the whole queue, so a key pressed and released within one pump does not
    // drive.
    publishDrive();
    return !quit_;
}

bool SdlInput::takeFullscreenToggle() {
    bool t = fullscreen_;
    fullscreen_ = false;
    return t;
}

bool SdlInput::takeRedrawRequest() {
    bool t = redraw_;
    redraw_ = false;
    return t;
}

bool SdlInput::takeScreenshotRequest() {
    bool t = screenshot_;
    screenshot_ = false;
    return t;
}

glm::vec2 SdlInput::toPixels(uint32_t windowId, float x, float y, bool normalised) const {
    glm::vec2 drawable(engine_.screenSize);
    if (normalised)
        return glm::vec2(x, y) * drawable;
    // Mouse positions come in window units, which on a scaled display differ from pixels: (400,
    // 300) in an 800x600 window drawing 1600x1200 becomes (800, 600). With no known window size
    // the two are taken as equal.
    glm::vec2 window = drawable;
    if (SDL_Window* w = windowId ? SDL_GetWindowFromID(windowId) : nullptr) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(w, &ww, &wh);
        if (ww > 0 && wh > 0)
            window = {float(ww), float(wh)};
    }
    return glm::vec2(x, y) * drawable / window;
}

int SdlInput::fingerId(int64_t sdlFinger, bool create) {
    if (auto it = fingers_.find(sdlFinger); it != fingers_.end())
        return it->second;
    if (!create)
        return -1;
    // Finds the lowest free id from 1 up, as 0 is the mouse's: with 1 and 3 in use the new finger
    // gets 2.
    int id = 1;
    for (bool taken = true; taken; ++id) {
        taken = false;
        for (const auto& [k, v] : fingers_)
            taken = taken || v == id;
        if (!taken)
            break;
    }
    fingers_[sdlFinger] = id;
    return id;
}

void SdlInput::pressAction(int slot, ButtonAction action) {
    if (held_.count(slot))
        return;
    // An active overlay takes Back itself. No touch is stored, so the later release finds nothing
    // to end.
    if (action == ButtonAction::Back && overlay_.active && overlay_.active()) {
        if (overlay_.back)
            overlay_.back();
        return;
    }
    GameObject* o = buttonForAction(engine_, action, focus_);
    if (!o && action == ButtonAction::Confirm) {
        // Nothing focused yet: the first press shows where the focus starts.
        moveFocus(1);
        return;
    }
    if (!o)
        return;
    glm::vec2 at = centreOf(engine_, o);
    // The position is kept so that the release lands where the press did, even if the button has
    // moved or gone.
    held_[slot] = at;
    engine_.input().touchBegin(kActionTouchBase + slot, at);
}

void SdlInput::releaseAction(int slot) {
    auto it = held_.find(slot);
    if (it == held_.end())
        return;
    engine_.input().touchEnd(kActionTouchBase + slot, it->second);
    held_.erase(it);
}

void SdlInput::moveFocus(int step) {
    auto list = focusableButtons(engine_);
    if (list.empty()) {
        focus_.reset();
        return;
    }
    auto it = std::find(list.begin(), list.end(), focus_.get());
    int n = int(list.size());
    // A focus not in the list starts at the first button going forward, or the last going back.
    // Otherwise it wraps: of 3 buttons, step -1 from 0 gives (0 - 1 + 3) % 3 = 2.
    int i = it == list.end() ? (step > 0 ? 0 : n - 1) : (int(it - list.begin()) + step % n + n) % n;
    focus_ = list[size_t(i)]->ref();
}

void SdlInput::moveFocusToward(glm::vec2 dir) {
    auto list = focusableButtons(engine_);
    GameObject* from = focus_.get();
    if (!from || std::find(list.begin(), list.end(), from) == list.end()) {
        if (!list.empty())
            focus_ = list.front()->ref();
        return;
    }
    glm::vec2 c0 = centreOf(engine_, from);
    GameObject* best = nullptr;
    float bestScore = 1e30f;
    for (GameObject* o : list) {
        if (o == from)
            continue;
        glm::vec2 d = centreOf(engine_, o) - c0;
        float along = glm::dot(d, dir);
        if (along <= 1.0f)
            continue;
        // `dir` must point along one axis; the other axis is the sideways offset, which counts
        // double. Going right, a button 100 away in line scores 100 and beats one 60 right and 30
        // down, at 120. With no candidate the focus stays.
        float across = std::fabs(dir.x != 0.0f ? d.y : d.x);
        float score = along + across * 2.0f;
        if (score < bestScore) {
            bestScore = score;
            best = o;
        }
    }
    if (best)
        focus_ = best->ref();
}

void SdlInput::releaseAll() {
    // Fingers and the mouse end off the screen, so that losing the window is not taken for a
    // release over a button. With their state forgotten, a late lift is ignored.
    for (const auto& [sdl, id] : fingers_)
        engine_.input().touchEnd(id, glm::vec2(-1.0f));
    fingers_.clear();
    if (mouseDown_)
        engine_.input().touchEnd(0, glm::vec2(-1.0f));
    mouseDown_ = false;
    // releaseAction erases the entry, so the iterator steps on before the call.
    for (auto it = held_.begin(); it != held_.end();)
        releaseAction((it++)->first);
    // Within a pump, publishDrive still runs after this, so the state it reads has to be cleared
    // as well as the commands already sent.
    keys_.clear();
    axisSteer_ = axisThrottle_ = axisBrake_ = 0.0f;
    padHandbrake_ = false;
    pad_ = {};
    setDriveCommand(DriveSource::Keyboard, {});
    setDriveCommand(DriveSource::Gamepad, {});
    setDigitalDrive(DriveSource::Keyboard, {});
    setDigitalDrive(DriveSource::Gamepad, {});
}

void SdlInput::handle(const SDL_Event& e) {
    bool overlayUp = overlay_.active && overlay_.active();
    switch (e.type) {
    case SDL_QUIT:
        quit_ = true;
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            releaseAll();
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
            e.window.event == SDL_WINDOWEVENT_RESTORED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            redraw_ = true;
        break;
    case SDL_FINGERDOWN: {
        glm::vec2 p = toPixels(0, e.tfinger.x, e.tfinger.y, true);
        // A tap on the overlay gets no finger id, so its later motion and lift do not reach the
        // game.
        if (overlayUp) {
            if (overlay_.tap)
                overlay_.tap(p);
            break;
        }
        engine_.input().touchBegin(fingerId(e.tfinger.fingerId, true), p);
        break;
    }
    case SDL_FINGERMOTION:
        if (int id = fingerId(e.tfinger.fingerId, false); id >= 0)
            engine_.input().touchMove(id, toPixels(0, e.tfinger.x, e.tfinger.y, true));
        break;
    case SDL_FINGERUP:
        if (int id = fingerId(e.tfinger.fingerId, false); id >= 0) {
            engine_.input().touchEnd(id, toPixels(0, e.tfinger.x, e.tfinger.y, true));
            fingers_.erase(e.tfinger.fingerId);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        // SDL can also make mouse events out of touches; without this check one finger would press
        // twice.
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
            break;
        if (overlayUp) {
            if (overlay_.tap)
                overlay_.tap(
                    toPixels(e.button.windowID, float(e.button.x), float(e.button.y), false));
            break;
        }
        mouseDown_ = true;
        engine_.input().touchBegin(
            0, toPixels(e.button.windowID, float(e.button.x), float(e.button.y), false));
        break;
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_)
            break;
        engine_.input().touchMove(
            0, toPixels(e.motion.windowID, float(e.motion.x), float(e.motion.y), false));
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT ||
            !mouseDown_)
            break;
        mouseDown_ = false;
        engine_.input().touchEnd(
            0, toPixels(e.button.windowID, float(e.button.x), float(e.button.y), false));
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        bool down = e.type == SDL_KEYDOWN;
        SDL_Scancode sc = e.key.keysym.scancode;
        // Recorded before the exits below, since publishDrive reads the held keys from here.
        keys_[int(sc)] = down;
        // Auto-repeat would otherwise ask for fullscreen or step the focus again and again while a
        // key is held.
        if (e.key.repeat)
            break;
        bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        // Alt+Enter leaves here, so it does not confirm the focused button too.
        if (down && (sc == SDL_SCANCODE_F11 || (alt && sc == SDL_SCANCODE_RETURN))) {
            fullscreen_ = true;
            break;
        }
        if (down && sc == SDL_SCANCODE_F12) {
            screenshot_ = true;
            break;
        }
        int slot = sc == SDL_SCANCODE_ESCAPE                                    ? kSlotEsc
                   : sc == SDL_SCANCODE_C                                       ? kSlotCamera
                   : sc == SDL_SCANCODE_R                                       ? kSlotRecover
                   : (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) ? kSlotEnter
                                                                                : 0;
        if (slot) {
            ButtonAction a = slot == kSlotEsc       ? ButtonAction::Back
                             : slot == kSlotCamera  ? ButtonAction::Camera
                             : slot == kSlotRecover ? ButtonAction::Recover
                                                    : ButtonAction::Confirm;
            if (down)
                pressAction(slot, a);
            else
                releaseAction(slot);
        } else if (down && sc == SDL_SCANCODE_TAB) {
            moveFocus((e.key.keysym.mod & KMOD_SHIFT) ? -1 : 1);
        }
        break;
    }
    case SDL_CONTROLLERDEVICEADDED:
        openController(e.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        // `which` is an instance id here, though it is a device index in the added event.
        for (auto it = controllers_.begin(); it != controllers_.end(); ++it)
            if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == e.cdevice.which) {
                SDL_GameControllerClose(*it);
                controllers_.erase(it);
                // All pads share one set of values, and the lost pad will send nothing to bring
                // its own back to zero.
                axisSteer_ = axisThrottle_ = axisBrake_ = 0.0f;
                pad_ = {};
                break;
            }
        break;
    case SDL_CONTROLLERAXISMOTION: {
        float v = axis(e.caxis.value);
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
            axisSteer_ = v;
        else if (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
            axisThrottle_ = std::max(v, 0.0f);
        else if (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT)
            axisBrake_ = std::max(v, 0.0f);
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A:
            down ? pressAction(kSlotPadA, ButtonAction::Confirm) : releaseAction(kSlotPadA);
            break;
        case SDL_CONTROLLER_BUTTON_B:
            down ? pressAction(kSlotPadB, ButtonAction::Back) : releaseAction(kSlotPadB);
            break;
        case SDL_CONTROLLER_BUTTON_START:
            down ? pressAction(kSlotPadStart, ButtonAction::Back) : releaseAction(kSlotPadStart);
            break;
        // Both actions use one slot, so letting go ends whichever touch was begun, even if Recover
        // is no longer offered.
        case SDL_CONTROLLER_BUTTON_Y:
            // Recover while that is offered, else change the camera.
            down ? pressAction(kSlotPadY, buttonForAction(engine_, ButtonAction::Recover, {})
                                              ? ButtonAction::Recover
                                              : ButtonAction::Camera)
                 : releaseAction(kSlotPadY);
            break;
        case SDL_CONTROLLER_BUTTON_X:
            padHandbrake_ = down;
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            padDirection(e.cbutton.button, down);
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
}

void SdlInput::padDirection(int button, bool down) {
    // The D-pad drives while a button bound to a driving operation is shown, and moves the focus
    // otherwise.
    const bool driving = firstButtonFor(engine_, engine_.registry().roles().drivingOps) != nullptr;
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        pad_.throttle = down && driving;
        if (down && !driving)
            moveFocusToward({0, -1});
        break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        pad_.brake = down && driving;
        if (down && !driving)
            moveFocusToward({0, 1});
        break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: {
        const int dir = button == SDL_CONTROLLER_BUTTON_DPAD_LEFT ? -1 : 1;
        // A release clears the steering only if it still points that way: left down, right down,
        // left up stays at 1.
        if (down && driving)
            pad_.steer = dir;
        else if (!down && pad_.steer == dir)
            pad_.steer = 0;
        if (down && !driving)
            moveFocusToward({float(dir), 0});
        break;
    }
    default:
        break;
    }
}

void SdlInput::publishDrive() {
    auto held = [&](SDL_Scancode a, SDL_Scancode b) {
        auto on = [&](SDL_Scancode s) {
            auto it = keys_.find(int(s));
            return it != keys_.end() && it->second;
        };
        return on(a) || on(b);
    };
    DigitalDrive k;
    k.throttle = held(SDL_SCANCODE_UP, SDL_SCANCODE_W);
    k.brake = held(SDL_SCANCODE_DOWN, SDL_SCANCODE_S);
    k.steer = (held(SDL_SCANCODE_RIGHT, SDL_SCANCODE_D) ? 1 : 0) -
              (held(SDL_SCANCODE_LEFT, SDL_SCANCODE_A) ? 1 : 0);
    k.handbrake = held(SDL_SCANCODE_SPACE, SDL_SCANCODE_SPACE);
    // Space brakes as well as setting the handbrake; the pad's X button sets the handbrake alone.
    k.brake = k.brake || k.handbrake;
    setDigitalDrive(DriveSource::Keyboard, k);
    // Looked up at every pump, so a changed setting takes hold without a restart.
    const float exponent =
        analogExponent(steerSensitivityNamed(engine_.store().getString(kSteerSensitivityKey)));
    DriveCommand g;
    g.throttle = axisThrottle_;
    g.brake = axisBrake_;
    g.steer = shapeAnalog(axisSteer_, 0.15f, exponent);
    g.handbrake = padHandbrake_;
    setDriveCommand(DriveSource::Gamepad, g);
    // The D-pad goes out as its own digital state beside the command made from the stick and
    // triggers.
    setDigitalDrive(DriveSource::Gamepad, pad_);
}

} // namespace rh
