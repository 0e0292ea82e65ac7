#include "engine/engine.h"

#include "engine/builtins.h"
#include "engine/component.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "engine/url.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

namespace rh {

namespace {
// A frame longer than this (a debugger stop, a slow load) is cut short, so
// the physics never has to catch up with seconds of backlog.
constexpr double kMaxFrameSeconds = 0.1;
constexpr int kMaxFixedStepsPerFrame = 8;
constexpr double kStepSlack = 1e-9;
} // namespace

Engine::Engine(Registry& registry, EngineDesc desc) : registry_(registry), desc_(std::move(desc)) {
    uint64_t s = desc_.seed ? desc_.seed
                            : uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    rng_.seed(s);
    // The store logs a failed write once; the player hears of it too.
    store_.onWriteFailed = [this](const std::string&) { showNotice("Progress cannot be saved"); };
    if (!desc_.dataDir.empty())
        store_.open(desc_.dataDir + "/store.txt");
}

Engine::~Engine() {
    while (!shutdown_.empty()) {
        auto fn = std::move(shutdown_.back());
        shutdown_.pop_back();
        fn();
    }
    unloadScene();
    destroyRoots([](const GameObject&) { return true; });
    scheduler_.clear();
}

// One frame, in this order:
//  0. Suspended (a full-screen ad covers the app): only the real clock moves
//     and the systems' frame end runs; the game resumes where it stood.
//  1. Clocks: the frame's real and scaled time; the game clock moves on.
//  2. Input: fingers get their phases, and every touch, in whatever phase,
//     goes to the UI (one that begins picks a button, one that ends presses it).
//  3. Fixed steps, as many as the scaled time allows: every active
//     component's fixedUpdate, then the systems' step (physics), then the
//     trigger and collision events that step found.
//  4. Start for components that became active since the last frame.
//  5. Every active component's update.
//  6. Timed sequences whose waits are over.
//  7. Every active component's lateUpdate (cameras that follow).
//  8. Objects destroyed during the frame go; a requested scene loads.
//  9. The systems' frame end (drawing, sound, ad kits).
void Engine::frame(double realSeconds) {
    inFrame_ = true;
    unscaledDelta_ =
        std::isfinite(realSeconds) ? std::clamp(realSeconds, 0.0, kMaxFrameSeconds) : 0.0;
    realTime_ += unscaledDelta_;
    suspended_ = suspendSource_ && suspendSource_();
    if (suspended_) {
        deltaTime_ = 0.0;
        input_.beginFrame(); // fingers on the cover are not the game's
        endFrameWork();
        for (EngineSystem* s : std::vector<EngineSystem*>(systems_))
            s->frameEnd();
        return;
    }
    deltaTime_ = unscaledDelta_ * timeScale_;
    gameTime_ += deltaTime_;
    ++frame_;
    scheduler_.frame = frame_;
    scheduler_.gameTime = gameTime_;

    input_.beginFrame();
    if (uiTouchHandler)
        for (const Touch& t : input_.touches())
            uiTouchHandler(t);

    fixedAccumulator_ += deltaTime_;
    int steps = 0;
    while (fixedStep_ > 0.0 && fixedAccumulator_ + kStepSlack >= fixedStep_) {
        fixedAccumulator_ -= fixedStep_;
        if (++steps > kMaxFixedStepsPerFrame) {
            fixedAccumulator_ = 0.0;
            break;
        }
        forEachActiveComponent(Pass::Fixed);
        for (EngineSystem* s : std::vector<EngineSystem*>(systems_))
            s->fixedStep(fixedStep_);
        dispatchContacts();
    }

    runPendingStarts();
    forEachActiveComponent(Pass::Update);
    scheduler_.resumeReady(frame_, gameTime_);
    forEachActiveComponent(Pass::Late);

    endFrameWork();
    for (EngineSystem* s : std::vector<EngineSystem*>(systems_))
        s->frameEnd();
}

bool Engine::advance(double gameSeconds, double frameSeconds, uint64_t maxFrames) {
    if (!std::isfinite(gameSeconds) || !std::isfinite(frameSeconds) || frameSeconds <= 0.0)
        return false;
    double until = gameTime_ + gameSeconds;
    // Guard against a stopped clock: a time scale of 0 would never get there,
    // nor would a game suspended under a full-screen ad.
    for (uint64_t n = 0; gameTime_ + kStepSlack < until; ++n) {
        if (timeScale_ <= 0.0 || n >= maxFrames)
            return false;
        if (suspendSource_ && suspendSource_()) {
            suspended_ = true;
            return false;
        }
        frame(frameSeconds);
    }
    return true;
}

void Engine::rebuildPasses() {
    fixedPass_.clear();
    updatePass_.clear();
    latePass_.clear();
    for (GameObject* o : ObjectTable::get().all()) {
        if (&o->engine() != this || !o->activeInHierarchy())
            continue;
        for (auto& c : o->components()) {
            if (!c->started_)
                continue;
            const TypeInfo* t = c->type_; // components made in code have no type: call every hook
            if (!t || t->hasFixedUpdate)
                fixedPass_.push_back(c.get());
            if (!t || t->hasUpdate)
                updatePass_.push_back(c.get());
            if (!t || t->hasLateUpdate)
                latePass_.push_back(c.get());
        }
    }
    passesDirty_ = false;
}

void Engine::forEachActiveComponent(Pass pass) {
    if (passesDirty_)
        rebuildPasses();
    // Objects are never destroyed in the middle of a frame (destroys wait for
    // its end), so the pointers stay good for the whole pass. A copy, because
    // a call may switch objects on or off and so remake the lists; activity
    // is checked again before each call.
    std::vector<Component*> list = pass == Pass::Fixed    ? fixedPass_
                                   : pass == Pass::Update ? updatePass_
                                                          : latePass_;
    auto hook = pass == Pass::Fixed    ? &Component::fixedUpdate
                : pass == Pass::Update ? &Component::update
                                       : &Component::lateUpdate;
    for (Component* c : list)
        if (c->gameObject().activeInHierarchy())
            (c->*hook)();
}

void Engine::componentActivated(Component& c) {
    c.onEnable();
}

void Engine::runPendingStarts() {
    if (!startsPending_)
        return;
    startsPending_ = false;
    passesDirty_ = true;
    for (GameObject* o : ObjectTable::get().all()) {
        if (&o->engine() != this || !o->activeInHierarchy())
            continue;
        for (size_t i = 0; i < o->components().size(); ++i) {
            Component* c = o->components()[i].get();
            if (c->started_)
                continue;
            c->started_ = true;
            ObjRef ref = o->ref();
            c->start();
            if (!ref.get())
                break;
        }
    }
}

void Engine::queueContact(ContactEvent event) {
    contacts_.push_back(std::move(event));
}

void Engine::dispatchContacts() {
    std::vector<ContactEvent> events;
    events.swap(contacts_);
    for (auto& e : events)
        deliverContact(e);
}

void Engine::deliverContact(const ContactEvent& e) {
    GameObject* self = e.self.get();
    // Look both up again: an earlier handler may have destroyed either.
    if (!self || !self->activeInHierarchy())
        return;
    for (size_t i = 0; i < self->components().size(); ++i) {
        GameObject* other = e.other.get();
        if (!other || !e.self.get())
            return;
        Component* c = self->components()[i].get();
        switch (e.kind) {
        case ContactKind::TriggerEnter:
            c->onTriggerEnter(*other);
            break;
        case ContactKind::TriggerExit:
            c->onTriggerExit(*other);
            break;
        case ContactKind::CollisionBegin:
            c->onCollisionEnter(*other);
            break;
        }
    }
}

void Engine::destroyObject(GameObject* object) {
    if (!object)
        return;
    if (inFrame_)
        pendingDestroy_.push_back(object->ref());
    else
        ObjectTable::get().destroy(object);
}

void Engine::flushDestroys() {
    auto list = std::move(pendingDestroy_);
    pendingDestroy_.clear();
    for (auto& r : list)
        if (GameObject* o = r.get())
            ObjectTable::get().destroy(o);
}

GameObject* Engine::createObject(const std::string& name) {
    return ObjectTable::get().create(*this, name);
}

void Engine::objectCreated(GameObject& o) {
    o.engineIndex_ = objects_.size();
    objects_.push_back(&o);
    objectsChanged();
}

void Engine::objectDestroyed(GameObject& o) {
    objectsChanged();
    if (o.engineIndex_ < objects_.size() && objects_[o.engineIndex_] == &o) {
        objects_[o.engineIndex_] = nullptr;
        objectHoles_ = true;
    }
    if (auto it = tagged_.find(o.tag()); it != tagged_.end()) {
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), &o), list.end());
        if (list.empty())
            tagged_.erase(it);
    }
}

void Engine::objectRetagged(GameObject& o, const std::string& was) {
    if (auto it = tagged_.find(was); it != tagged_.end()) {
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), &o), list.end());
        if (list.empty())
            tagged_.erase(it);
    }
    if (o.tag().empty())
        return;
    auto& list = tagged_[o.tag()];
    auto at =
        std::upper_bound(list.begin(), list.end(), o.serial_,
                         [](uint64_t serial, const GameObject* g) { return serial < g->serial_; });
    list.insert(at, &o);
}

const std::vector<GameObject*>& Engine::liveObjects() const {
    if (objectHoles_) {
        size_t n = 0;
        for (GameObject* o : objects_)
            if (o) {
                o->engineIndex_ = n;
                objects_[n++] = o;
            }
        objects_.resize(n);
        objectHoles_ = false;
    }
    return objects_;
}

GameObject* Engine::findWithTag(const std::string& tag) const {
    if (auto it = tagged_.find(tag); it != tagged_.end())
        for (GameObject* o : it->second)
            if (o->activeInHierarchy())
                return o;
    return nullptr;
}

std::vector<GameObject*> Engine::findAllWithTag(const std::string& tag) const {
    std::vector<GameObject*> v;
    if (auto it = tagged_.find(tag); it != tagged_.end())
        for (GameObject* o : it->second)
            if (o->activeInHierarchy())
                v.push_back(o);
    return v;
}

GameObject* Engine::find(const std::string& nameOrPath) const {
    if (nameOrPath.find('/') != std::string::npos) {
        GameObject* o = findPath(nameOrPath);
        return o && o->activeInHierarchy() ? o : nullptr;
    }
    for (GameObject* o : liveObjects())
        if (o->name() == nameOrPath && o->activeInHierarchy())
            return o;
    return nullptr;
}

GameObject* Engine::findPath(const std::string& path) const {
    size_t start = 0;
    GameObject* cur = nullptr;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        std::string part =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!cur) {
            for (GameObject* o : liveObjects())
                if (!o->parent() && o->name() == part) {
                    cur = o;
                    break;
                }
        } else {
            cur = cur->findChild(part);
        }
        if (!cur)
            return nullptr;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return cur;
}

int Engine::randomRange(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive)
        return minInclusive;
    std::uniform_int_distribution<int> d(minInclusive, maxExclusive - 1);
    return d(rng_);
}

bool Engine::openUrl(const std::string& url) {
    if (desc_.launchLinks)
        return rh::openUrl(url);
    std::string why = urlRefusal(url);
    if (!why.empty())
        return rh::openUrl(url); // logs the refusal
    logLine("would open URL " + url);
    return true;
}

void Engine::showNotice(std::string text, double seconds) {
    notice_ = std::move(text);
    noticeUntil_ = realTime_ + (std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0);
}

Camera* Engine::mainCamera() const {
    for (GameObject* o : liveObjects())
        if (o->activeInHierarchy())
            if (auto* c = o->getComponent<Camera>(); c && c->main)
                return c;
    return nullptr;
}

Material* Engine::material(const std::string& name) {
    auto it = materials_.find(name);
    return it == materials_.end() ? nullptr : it->second.get();
}

Material* Engine::defineMaterial(const std::string& name) {
    auto& m = materials_[name];
    if (!m) {
        m = std::make_unique<Material>();
        m->name = name;
    }
    return m.get();
}

const Texture* Engine::texture(const std::string& name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : it->second.get();
}

Texture* Engine::defineTexture(const std::string& name) {
    auto& t = textures_[name];
    if (!t) {
        t = std::make_unique<Texture>();
        t->name = name;
    }
    return t.get();
}

void Engine::addSystem(EngineSystem* system) {
    systems_.push_back(system);
}

void Engine::removeSystem(EngineSystem* system) {
    systems_.erase(std::remove(systems_.begin(), systems_.end(), system), systems_.end());
}

void Engine::loadScene(const std::string& name) {
    if (inFrame_ || loading_) {
        pendingScene_ = name;
        hasPendingScene_ = true;
    } else {
        std::string error;
        if (!loadSceneNow(name, &error))
            logLine(error);
    }
}

void Engine::runAsFrameWork(const std::function<void()>& work) {
    if (inFrame_ || loading_) {
        work();
        return;
    }
    inFrame_ = true;
    work();
    endFrameWork();
}

void Engine::endFrameWork() {
    flushDestroys();
    inFrame_ = false;
    if (hasPendingScene_) {
        hasPendingScene_ = false;
        std::string error;
        if (!loadSceneNow(pendingScene_, &error))
            logLine(error);
    }
}

std::string Engine::scenePath(const std::string& name) const {
    return desc_.assetsDir + "/scenes/" + name + ".json";
}

bool Engine::loadSceneNow(const std::string& name, std::string* error) {
    // Scene names are plain words; a name that could climb out of the scene
    // folder is refused.
    bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-';
    });
    std::string file = scenePath(name);
    if (!plain) {
        if (error)
            *error = "scene '" + name + "': not a scene name";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error)
            *error = file + ": cannot open scene '" + name + "'";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return loadSceneJson(ss.str(), file, error) && (sceneName_ = name, true);
}

void Engine::unloadScene() {
    frameRateCap_ = 0.0;
    heldView_ = {};
    for (EngineSystem* s : std::vector<EngineSystem*>(systems_))
        s->sceneUnloading();
    destroyRoots([](const GameObject& o) { return !o.keepAcrossScenes(); });
    pendingDestroy_.clear();
    contacts_.clear();
}

void Engine::destroyRoots(const std::function<bool(const GameObject&)>& which) {
    // Handles first, then the destroys: a root takes its children with it,
    // and a component's destructor may take more, so a list of pointers
    // would soon hold freed objects.
    std::vector<ObjRef> roots;
    for (GameObject* o : objects())
        if (!o->parent() && which(*o))
            roots.push_back(o->ref());
    for (const ObjRef& r : roots)
        if (GameObject* o = r.get())
            ObjectTable::get().destroy(o);
}

} // namespace rh
