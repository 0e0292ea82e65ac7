// Components: the behaviour attached to scene objects.
//
// Lifecycle, all on the main thread (the engine's frame order is written out
// in engine.cpp, Engine::frame):
// - created when their scene loads, fields set from the scene data;
// - onEnable each time their object becomes active in the hierarchy, also at
//   scene start when it starts active; onDisable when it stops being active;
// - start once, before the first update after the object is first active;
// - fixedUpdate every physics step, update every frame, lateUpdate after the
//   frame's timed sequences;
// - onTriggerEnter / onTriggerExit / onCollisionEnter with the other object,
//   delivered after the physics step that found them;
// - destroyed with their object; their timed sequences die with them.
//
// Components see the engine through engine(): time, scenes, saved store,
// random numbers, input, log. They never create or destroy scene objects.
#pragma once

#include "engine/object.h"
#include "engine/sequence.h"

#include <string>
#include <string_view>

namespace rh {

struct TypeInfo;

class Component {
  public:
    virtual ~Component();
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    virtual void onEnable() {}
    virtual void onDisable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void fixedUpdate() {}
    virtual void lateUpdate() {}
    virtual void onTriggerEnter(GameObject& /*other*/) {}
    virtual void onTriggerExit(GameObject& /*other*/) {}
    virtual void onCollisionEnter(GameObject& /*other*/) {}

    GameObject& gameObject() const { return *object_; }
    Engine& engine() const { return object_->engine(); }
    // The registered type, or nullptr for a component made in code.
    const TypeInfo* type() const { return type_; }
    bool started() const { return started_; }
    uint64_t id() const { return id_; }

    // Starts a timed sequence: its first step runs now, inside this call.
    void startSequence(Sequence sequence);
    // Starts a sequence this component's type declares by name; an unknown
    // name is logged and nothing starts.
    void startSequence(std::string_view name);

    // For a reference field the operation needs: nullptr after logging
    // "<path> (<Type>): <field> is not set" once per component and field.
    template <class R> auto* need(const R& ref, const char* field) const {
        auto* p = ref.get();
        if (!p)
            reportMissing(field);
        return p;
    }
    void reportMissing(const char* field) const;

  private:
    friend class GameObject;
    friend class Engine;
    friend struct SceneLoader;
    GameObject* object_ = nullptr;
    const TypeInfo* type_ = nullptr;
    bool started_ = false;
    uint64_t id_ = 0;
    mutable std::vector<std::string> reported_;
};

template <class T> T* GameObject::getComponent() const {
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()))
            return t;
    return nullptr;
}

} // namespace rh
