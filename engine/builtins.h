// The engine's own components, which scenes place beside the game's:
// layout and widgets of the user interface, the camera, animation clips,
// mesh drawing and sound sources. They hold the state the renderer, the
// audio system and the console read; the game's components drive them.
#pragma once

#include "engine/component.h"
#include "engine/reflect.h"
#include "engine/resources.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace rh {

class Registry;

// Where a UI element sits: an anchor point in 0..1 of the screen (0,0 top-left),
// an offset from it and a size in reference units (a 1280x720 canvas scaled to
// fit the screen's shorter side), and the element's own pivot in 0..1.
// An element at least as large as the whole canvas covers the whole screen.
class UiRect : public Component {
  public:
    glm::vec2 anchor{0.5f, 0.5f};
    glm::vec2 offset{0.0f};
    glm::vec2 size{100.0f, 40.0f};
    glm::vec2 pivot{0.5f, 0.5f};
    // Lower layers draw first; within a layer, scene order.
    int layer = 0;
    static void bind(TypeBuilder<UiRect>& b);

    // The element's rectangle in pixels on a screen of `screen` pixels: x, y, w, h.
    glm::vec4 pixels(glm::ivec2 screen) const;
};

// Reference canvas scale for a screen size.
float uiScale(glm::ivec2 screen);

class Text : public Component {
  public:
    std::string text;
    float fontSize = 28.0f;
    glm::vec4 color{1.0f};
    int align = 1; // 0 left, 1 centre, 2 right
    bool bold = false;
    static void bind(TypeBuilder<Text>& b);
};

// A float kept within 0..1 however it is set (scene data, console, code).
struct Unit01 {
    float value = 1.0f;
    void set(float f) { value = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f); }
};
template <> struct FieldTraits<Unit01> {
    static const char* kind() { return "float"; }
    static void load(Unit01& v, const nlohmann::json& j, ResolveContext& c) {
        float f = 0;
        FieldTraits<float>::load(f, j, c);
        v.set(f);
    }
    static std::string format(Unit01 v) { return formatFloat(v.value); }
    static void parse(Unit01& v, std::string_view t, ResolveContext&) { v.set(parseFloat(t)); }
};

class Image : public Component {
  public:
    glm::vec4 color{1.0f};
    const Texture* sprite = nullptr;
    // Takes the touch so that elements beneath it cannot be pressed (lock covers).
    bool blocksTouch = false;
    float cornerRadius = 0.0f;
    // 0 plain, 1 horizontal fill from the left (health bar), 2 star shape, 3 lock icon,
    // 4 an arrow pointing up the screen (turn the object to point it elsewhere).
    int shape = 0;
    // Shape 1 in this many separate cells, each lit while the fill is nearer
    // to covering it than not; 0 or 1: one continuous bar.
    int segments = 0;
    float fill() const { return fill_.value; }
    // Kept within 0..1.
    void setFill(float f) { fill_.set(f); }
    static void bind(TypeBuilder<Image>& b);

  private:
    Unit01 fill_;
};

// One operation a button calls: the component of `type` on the object at `target`.
struct ButtonBinding {
    std::string target;
    std::string type;
    std::string op;
};

// A button calls its click bindings when a touch that began on it ends on it;
// press and release bindings fire as a finger goes down on it and comes up
// (driving controls held down).
class Button : public Component {
  public:
    glm::vec4 color{0.2f, 0.5f, 0.9f, 1.0f};
    bool interactable = true;
    nlohmann::json onClick = nlohmann::json::array();
    nlohmann::json onPress = nlohmann::json::array();
    nlohmann::json onRelease = nlohmann::json::array();
    static void bind(TypeBuilder<Button>& b);

    bool pressed() const { return pressed_; }
    void setPressed(bool p) { pressed_ = p; }
    // Runs the bindings of one list; a binding whose target or component is
    // gone is logged and skipped.
    void run(const nlohmann::json& bindings);
    // A click: a release over the button, or the console's press. Runs the
    // engine's click hook (the click sound), then the onClick bindings.
    void click();

  private:
    bool pressed_ = false;
};

// Finds the button (or touch-blocking image) under a point, topmost first.
// Returns the object that takes the touch, or nullptr.
GameObject* uiHitTest(Engine& engine, glm::vec2 pixel);
// Installs the engine's touch handler: buttons react on release inside them.
void installUiInput(Engine& engine);

class Camera : public Component {
  public:
    float fieldOfView = 60.0f;
    float nearClip = 0.3f;
    float farClip = 1500.0f;
    bool main = true;
    static void bind(TypeBuilder<Camera>& b);
};

// Keyframed transform clips, given in scene data:
//   "clips": {"DoorOpen": {"length": 1.5, "loop": false,
//             "keys": [{"t": 0, "position": [..], "euler": [..]}, ...]}}
// Positions and rotations are local; a key without one keeps the start value.
// A clip's "length" is a number of seconds, at least 0; "loop" is true or
// false; a key's "t" is a number (0 when left out) and its "position" and
// "euler" three numbers each. Clips that are not so, or carry any other
// name, are refused when set (from a scene or the console), naming the clip,
// the key and the bad name or value; a clip put in by code that is not so is
// logged and does not play, so nothing reads a bad value mid-frame.
// A clip that moves a kinematic body (on the object or below it) runs in the
// fixed steps, so the body moves a step's worth each step whatever the
// display rate; one clip moved once a frame would carry it a whole frame's
// way in the frame's first step, striking what it meets several times too fast.
class Animation : public Component {
  public:
    nlohmann::json clips = nlohmann::json::object();
    std::string playOnStart;
    static void bind(TypeBuilder<Animation>& b);

    // Starts the clip from its beginning; false when there is no such clip
    // or it cannot be played (which is logged).
    bool Play(const std::string& clip);
    bool isPlaying() const { return !current_.empty(); }
    const std::string& current() const { return current_; }
    // A held clip stands where it is, its clock stopped, until let go.
    void hold(bool on) { held_ = on; }
    bool held() const { return held_; }
    void start() override;
    void fixedUpdate() override;
    void update() override;

    // Throws ReflectError naming the first thing in `clips` that cannot be
    // played: "DoorOpen: keys[2]: position: expected three numbers, got ...".
    static void checkClips(const nlohmann::json& clips);

  private:
    // The playing clip read out of its JSON once, when it starts: its keys
    // for each property in the order given.
    struct Track {
        std::vector<std::pair<double, glm::vec3>> keys;
    };
    struct Clip {
        double length = 1.0;
        bool loop = false;
        Track position, euler;
    };
    static Clip readClip(const std::string& name, const nlohmann::json& data);
    void advance(double dt);
    void apply(double t);
    bool movesBody();
    int movesBody_ = -1; // unknown until first asked
    Clip clip_;
    std::string current_;
    double time_ = 0.0;
    bool held_ = false;
};

// Draws a mesh: a built-in shape or a generated asset, by name.
class MeshRenderer : public Component {
  public:
    std::string mesh = "box";
    Material* material = nullptr;
    glm::vec4 color{1.0f};
    bool castShadows = true;
    static void bind(TypeBuilder<MeshRenderer>& b);
};

// Fills its object's Image from 0 to 1 over `seconds` of game time from
// when the object comes on: a progress bar for a wait of known length.
class FillOverTime : public Component {
  public:
    float seconds = 1.0f;
    static void bind(TypeBuilder<FillOverTime>& b);
    void onEnable() override { elapsed_ = 0.0f; }
    void update() override;

  private:
    float elapsed_ = 0.0f;
};

// Asks the window to draw at most `perSecond` frames a second while its
// object is on: a scene whose only motion is slow (a backdrop drifting
// behind a menu) needs few frames, and each costs a phone's battery.
// 0 or less: no cap. The last one switched on is the one that counts.
class FrameRateCap : public Component {
  public:
    float perSecond = 0.0f;
    static void bind(TypeBuilder<FrameRateCap>& b);
    void onEnable() override;
    void onDisable() override;
};

// Asks the window to hold the 3D view while its object is on: the world is
// drawn every `seconds` at `scale` of the frame's size, and the frames
// between show that drawing moved to their camera (a view that drifts
// slowly behind a menu, at a fraction of the cost). 0 or less: drawn every
// frame. The last one switched on is the one that counts.
class HeldView : public Component {
  public:
    float seconds = 0.0f;
    float scale = 0.5f;
    static void bind(TypeBuilder<HeldView>& b);
    void onEnable() override;
    void onDisable() override;
};

// Plays a sound while its object is active (music objects) or on request.
class AudioSource : public Component {
  public:
    std::string clip;
    bool loop = true;
    float volume = 1.0f;
    bool music = false;
    static void bind(TypeBuilder<AudioSource>& b);
};

// A plain marker the level designer can give a name and a radius (start
// points, waypoints, viewing points).
class Marker : public Component {
  public:
    float radius = 1.0f;
    std::string kind;
    static void bind(TypeBuilder<Marker>& b);
};

void registerPlatformTypes(Registry& registry);

} // namespace rh

namespace rh {

// Collision shape of an object, for the physics system. Sizes in metres:
// box: full extents; sphere: size.x radius; cylinder and capsule: size.x
// radius, size.y height (upright); hull: the points in `points`.
class Collider : public Component {
  public:
    std::string shape = "box";
    glm::vec3 size{1.0f};
    glm::vec3 center{0.0f};
    bool isTrigger = false;
    nlohmann::json points = nlohmann::json::array();
    float friction = 0.8f;
    float restitution = 0.0f;
    static void bind(TypeBuilder<Collider>& b);
};

// Makes an object a moving body. Kinematic bodies follow their transform
// (animation clips move them); the others are moved by the physics.
class Rigidbody : public Component {
  public:
    float mass = 1.0f;
    bool kinematic = false;
    float linearDamping = 0.05f;
    float angularDamping = 0.1f;
    static void bind(TypeBuilder<Rigidbody>& b);
};

} // namespace rh

namespace rh {

// Ground from a heightfield: a square grid of `resolution` x `resolution`
// samples, stored as little-endian unsigned 16-bit values row by row (rows
// along +Z, columns along +X) in the file `heightfield` under assets/.
// Sample (i, j) stands at origin + (j * cell, h, i * cell) with
// cell = size / (resolution - 1) and h = value / 65535 * heightScale.
// The object's position is the origin. Physics and the renderer both read it.
// Optionally `dirtPaint` names a file of one byte a sample in the same order:
// the share of dirt painted on the ground there (0 none, 255 all), which only
// the renderer reads.
class Terrain : public Component {
  public:
    // The most samples along a side a heightfield may have.
    static constexpr int kMaxTerrainResolution = 8193;
    std::string heightfield;
    std::string dirtPaint; // under assets/; empty: none
    int resolution = 0;    // 2 to kMaxTerrainResolution
    float size = 0.0f;
    float heightScale = 0.0f;
    static void bind(TypeBuilder<Terrain>& b);

    // Loads the samples (once); false with a log line when the file is bad.
    // A bad paint file is logged and leaves the ground unpainted.
    bool load();
    const std::vector<float>& heights() const { return heights_; } // metres, row-major
    const std::vector<uint8_t>& paint() const { return paint_; }   // empty, or one a sample
    // Height of the ground at world (x, z), bilinear; the origin's height outside.
    float heightAt(float x, float z) const;

  private:
    std::vector<float> heights_;
    std::vector<uint8_t> paint_;
    bool tried_ = false;
};

// A water surface at the object's height, `size` metres along X and Z,
// centred on the object.
class Water : public Component {
  public:
    glm::vec2 size{50.0f};
    static void bind(TypeBuilder<Water>& b);
};

} // namespace rh
