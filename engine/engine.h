// The engine: one instance runs the game, the tests and the automation
// console alike; headless is the same engine with no window attached.
//
// The platform calls frame() once per displayed frame (there is no blocking
// main loop, so a browser build can drive it from its own callback). The
// order inside one frame is written once, in Engine::frame.
//
// Time: the time scale is 1 unless set; deltaTime() is the frame's time in
// scaled seconds; physics runs in fixed steps of fixedDeltaTime() scaled
// seconds (1/60 unless set).
//
// Suspension: while the platform covers the app (a full-screen ad is up, as
// a phone pauses an app beneath one), frames still come for drawing, sound
// and the ad kits, but the game stands still: no game time, no fixed steps,
// no component calls, no sequences, no touches for the UI. Whatever the
// suspend source says at the start of a frame holds for that whole frame.
//
// Scenes are JSON files under <assets>/scenes/. loadScene() asked during a
// frame takes effect when the frame's work is done, so the rest of the
// operation that asked still runs; asked between frames it loads at once.
#pragma once

#include "engine/input.h"
#include "engine/object.h"
#include "engine/resources.h"
#include "engine/saved_store.h"
#include "engine/sequence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace rh {

class Registry;
class Camera;

struct EngineDesc {
    std::string assetsDir = "assets";
    std::string dataDir; // empty: the store lives in memory only
    uint64_t seed = 0;   // 0: seeded from the clock
    bool headless = true;
    // Whether outside links are handed to the platform's browser. Off, they
    // are logged as "would open URL <url>" instead: headless, console and
    // screenshot runs (and every test) never start a browser.
    bool launchLinks = false;
};

enum class ContactKind { TriggerEnter, TriggerExit, CollisionBegin };

// One physics event for the component(s) of `self`, about `other`.
struct ContactEvent {
    ContactKind kind;
    ObjRef self;
    ObjRef other;
};

// A subsystem that plugs into the frame: physics, renderer, audio, ad kits.
class EngineSystem {
  public:
    virtual ~EngineSystem() = default;
    // The new scene's objects exist and their fields are set; components have not started.
    virtual void sceneLoaded() {}
    // The scene is about to be torn down (its objects are still live).
    virtual void sceneUnloading() {}
    // One fixed step of `dt` scaled seconds, after the components' fixedUpdate.
    // Physics steps here and reports events with Engine::queueContact.
    virtual void fixedStep(double /*dt*/) {}
    // After the frame's work and any scene change (drawing, sound, ad pumping).
    virtual void frameEnd() {}
};

class Engine {
  public:
    Engine(Registry& registry, EngineDesc desc);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // One frame of `realSeconds` of wall time.
    void frame(double realSeconds);
    // Steps frames of `frameSeconds` wall time until `gameSeconds` of scaled
    // time have passed, at most `maxFrames` of them; stops early at a time
    // scale of 0 or once suspended. False when it stopped short (the clock
    // stood still, the game was suspended, or the frames ran out) or was
    // given a number that is not finite.
    bool advance(double gameSeconds, double frameSeconds = 1.0 / 60.0,
                 uint64_t maxFrames = 50'000'000);

    // Time.
    // Kept in double so that 0.01 is 0.01: a hundred real seconds at that
    // scale must make exactly one game second.
    double timeScale() const { return timeScale_; }
    // The most frames a second the scene asks the window for (FrameRateCap);
    // 0: as many as the display shows. Cleared when the scene unloads.
    double frameRateCap() const { return frameRateCap_; }
    void setFrameRateCap(double perSecond) {
        frameRateCap_ = std::isfinite(perSecond) && perSecond > 0.0 ? perSecond : 0.0;
    }
    // How long the window may hold the 3D view and at which share of the
    // frame's size (HeldView); 0 seconds: drawn every frame. Cleared when
    // the scene unloads.
    struct ViewHold {
        double seconds = 0.0;
        double scale = 0.5;
    };
    const ViewHold& heldView() const { return heldView_; }
    void setHeldView(double seconds, double scale) {
        heldView_.seconds = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
        heldView_.scale = std::isfinite(scale) ? std::clamp(scale, 0.25, 1.0) : 0.5;
    }
    // Negative scales stop the clock; a scale that is not a finite number is ignored.
    void setTimeScale(double scale) {
        if (std::isfinite(scale))
            timeScale_ = scale < 0.0 ? 0.0 : scale;
    }
    float deltaTime() const { return float(deltaTime_); }
    float unscaledDeltaTime() const { return float(unscaledDelta_); }
    float fixedDeltaTime() const { return float(fixedStep_); }
    // A step that is not a positive finite number is ignored.
    void setFixedDeltaTime(double s) {
        if (std::isfinite(s) && s > 0.0)
            fixedStep_ = s;
    }
    double gameTime() const { return gameTime_; }
    // How far the clock has gone past the last fixed step, as a fraction of
    // a step (0..1): drawing blends the last two physics poses by it.
    double fixedAlpha() const {
        return fixedStep_ > 0.0 ? std::min(fixedAccumulator_ / fixedStep_, 1.0) : 0.0;
    }
    double realTime() const { return realTime_; }
    uint64_t frameCount() const { return frame_; }
    bool inFrame() const { return inFrame_; }

    // Asked at the start of every frame: true while the app is covered.
    // Unset: never suspended.
    void setSuspendSource(std::function<bool()> source) { suspendSource_ = std::move(source); }
    // The current frame (or, between frames, the last one) ran suspended;
    // also set when advance() stopped because the game is.
    bool suspended() const { return suspended_; }

    // Scenes.
    void loadScene(const std::string& name);
    // Runs `work` (a console command calling into components) as a frame's
    // work would run: a scene it asks for loads once it returns, so the rest
    // of the operation that asked still runs. Inside a frame it just runs.
    void runAsFrameWork(const std::function<void()>& work);
    // Loads now; on failure keeps the current scene and returns the reason.
    bool loadSceneNow(const std::string& name, std::string* error = nullptr);
    // Builds a scene from JSON text (tests); `file` names it in errors.
    bool loadSceneJson(const std::string& json, const std::string& file,
                       std::string* error = nullptr);
    const std::string& sceneName() const { return sceneName_; }
    std::string scenePath(const std::string& name) const;

    // Objects. The find functions look only at objects active in the hierarchy.
    GameObject* findWithTag(const std::string& tag) const;
    std::vector<GameObject*> findAllWithTag(const std::string& tag) const;
    GameObject* find(const std::string& nameOrPath) const;
    // Any object, active or not, by its path from the scene root.
    GameObject* findPath(const std::string& path) const;
    // This engine's live objects in scene (creation) order. The list holds
    // until an object is made or destroyed: a caller that makes or destroys
    // objects while it walks them walks a copy.
    const std::vector<GameObject*>& objects() const { return liveObjects(); }
    // Moves whenever an object of this engine is made, destroyed or renamed,
    // or gains a component: a system that keeps its own list of the objects
    // it looks at (the sound sources, the exhaust pipes) makes it again only
    // when this has moved. Activity, transforms and fields do not move it.
    // The values are unique across the process, so a list kept for one
    // engine never passes for another's (one made where a gone one stood).
    uint64_t objectsGeneration() const { return objectsGeneration_; }
    GameObject* createObject(const std::string& name);
    void destroyObject(GameObject* object); // deferred to the end of the frame when in one

    // Services.
    Registry& registry() { return registry_; }
    SavedStore& store() { return store_; }
    Input& input() { return input_; }
    Scheduler& scheduler() { return scheduler_; }
    const EngineDesc& desc() const { return desc_; }
    // Uniform integer in [minInclusive, maxExclusive); min when the range is empty.
    int randomRange(int minInclusive, int maxExclusive);
    void seed(uint64_t s) { rng_.seed(s); }
    // Opens an allowed link (platform/url.h) when the engine launches links,
    // else logs it; true when it was accepted.
    bool openUrl(const std::string& url);
    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    // A short line for the player over whatever screen is up, for
    // `seconds` of wall time (the drawing shows it): the store's
    // "Progress cannot be saved" when a write fails.
    void showNotice(std::string text, double seconds = kNoticeSeconds);
    // The notice to show now; empty when there is none.
    std::string notice() const { return realTime_ < noticeUntil_ ? notice_ : std::string(); }
    static constexpr double kNoticeSeconds = 6.0;
    // For a host that cannot end the program (a web page): the quit asked
    // for is answered by the host and forgotten.
    void cancelQuit() { quitRequested_ = false; }
    // The first active camera marked main, or nullptr.
    Camera* mainCamera() const;
    Material* material(const std::string& name);
    Material* defineMaterial(const std::string& name);
    const Texture* texture(const std::string& name) const;
    Texture* defineTexture(const std::string& name);
    const std::map<std::string, std::unique_ptr<Material>>& materials() const { return materials_; }
    const std::map<std::string, std::unique_ptr<Texture>>& textures() const { return textures_; }

    // Subsystems.
    void addSystem(EngineSystem* system);
    void removeSystem(EngineSystem* system);
    // Runs `fn` first thing when the engine is destroyed, latest added first
    // (systems installed by setupGame take themselves away here).
    void onShutdown(std::function<void()> fn) { shutdown_.push_back(std::move(fn)); }
    void queueContact(ContactEvent event);
    // Delivers one event now (the console's trigger and collide commands).
    void deliverContact(const ContactEvent& event);

    // Called by GameObject when activity changes and by the loader.
    void componentActivated(Component& c);
    // Objects or components came, went or changed activity: the frame's
    // lists of components to call are made again before their next use, and
    // the next frame looks for components still to start.
    void componentsChanged() {
        passesDirty_ = true;
        startsPending_ = true;
    }
    uint64_t nextComponentId() { return ++componentIds_; }
    // Called by the object table and by GameObject::setTag: the engine's own
    // list of its objects and its index of them by tag follow.
    void objectCreated(GameObject& object);
    void objectDestroyed(GameObject& object);
    void objectRetagged(GameObject& object, const std::string& was);
    // Called by GameObject when it is renamed or gains a component.
    void objectsChanged() { objectsGeneration_ = ++generationCounter_; }

    // The UI's button handling, called with each of the frame's touches in
    // whatever phase it is (positions in pixels). Installed by the UI module;
    // returns whether a UI element took the touch.
    std::function<bool(const Touch&)> uiTouchHandler;
    // Runs at every button click, before the button's bindings (the audio
    // system plays its click here).
    std::function<void(GameObject&)> buttonClicked;
    // Size of the screen in pixels (the window's drawable, or a headless default).
    glm::ivec2 screenSize{1280, 720};

  private:
    friend struct SceneLoader;
    void dispatchContacts();
    void runPendingStarts();
    enum class Pass { Fixed, Update, Late };
    void forEachActiveComponent(Pass pass);
    void rebuildPasses();
    void unloadScene();
    // Destroys every root object of this engine that `which` picks, with its children.
    void destroyRoots(const std::function<bool(const GameObject&)>& which);
    void flushDestroys();
    // Deferred destroys, then the requested scene: the tail of a frame's work.
    void endFrameWork();

    Registry& registry_;
    EngineDesc desc_;
    SavedStore store_;
    Input input_;
    Scheduler scheduler_;
    std::mt19937_64 rng_;
    std::vector<EngineSystem*> systems_;
    std::vector<std::function<void()>> shutdown_;
    std::vector<ContactEvent> contacts_;
    // Started components on active objects whose type has the hook, scene order.
    std::vector<Component*> fixedPass_, updatePass_, latePass_;
    bool passesDirty_ = true;
    bool startsPending_ = true;
    std::vector<ObjRef> pendingStart_;
    std::vector<ObjRef> pendingDestroy_;
    std::map<std::string, std::unique_ptr<Material>> materials_;
    std::map<std::string, std::unique_ptr<Texture>> textures_;
    std::vector<ObjRef> roots_;
    // This engine's live objects in creation order; a destroyed one leaves a
    // hole that liveObjects() closes, so a scene's teardown stays linear.
    mutable std::vector<GameObject*> objects_;
    mutable bool objectHoles_ = false;
    const std::vector<GameObject*>& liveObjects() const;
    // Objects by tag (the empty tag is not kept), each list in creation order.
    std::unordered_map<std::string, std::vector<GameObject*>> tagged_;
    std::string sceneName_;
    std::string pendingScene_;
    bool hasPendingScene_ = false;
    double timeScale_ = 1.0;
    double frameRateCap_ = 0.0;
    ViewHold heldView_;
    double deltaTime_ = 0.0, unscaledDelta_ = 0.0, fixedStep_ = 1.0 / 60.0;
    double fixedAccumulator_ = 0.0, gameTime_ = 0.0, realTime_ = 0.0;
    uint64_t frame_ = 0;
    uint64_t componentIds_ = 0;
    static inline uint64_t generationCounter_ = 0;
    uint64_t objectsGeneration_ = ++generationCounter_;
    bool inFrame_ = false;
    bool loading_ = false; // inside loadSceneJson: scene requests wait for the frame's end
    bool quitRequested_ = false;
    std::function<bool()> suspendSource_;
    bool suspended_ = false;
    std::string notice_;
    double noticeUntil_ = 0.0;
};

} // namespace rh
