// Scene objects and the weak handles that refer to them.
//
// A GameObject has a name, a tag, its own active flag, a parent and children,
// a transform (position, rotation as a quaternion, scale; all local to the
// parent) and the components attached to it. Objects live in one process-wide
// table of slots; an ObjRef names a slot and the generation it was issued for,
// so a reference to an object that was destroyed (or unloaded with its scene)
// reads as not live, even after the slot is reused. ObjRef is what "the ad
// manager is live" is tested with.
//
// Activity: an object is active in the hierarchy when it and every ancestor
// have their own flag on. Switching an object on or off tells the components
// of every object whose activity in the hierarchy changes (onEnable/onDisable).
//
// Change stamps: every object carries the value a process-wide counter had
// when its transform last changed. The mutable local() counts as a change
// (what it hands out may be written), as do the setters and setParent;
// reading through the const local() does not. changedSince(s) tells whether
// the object or any ancestor changed after stamp s, and subtreeChangedSince(s)
// whether it or anything below it did, so a system that follows objects'
// world poses (the physics bridge) reads them only for the objects that may
// have moved since it last looked. A second counter, hierarchyStamp(), moves
// whenever an object's activity in the hierarchy changes, an object is
// reparented or one is destroyed: while it stands still, every object that
// was live is still live, in the same place in the tree and equally active.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rh {

class Component;
class GameObject;
class Engine;

// A weak reference to a scene object: slot index plus generation.
class ObjRef {
  public:
    ObjRef() = default;
    explicit ObjRef(const GameObject* object);

    // The object, or nullptr when it is unset, destroyed or unloaded.
    inline GameObject* get() const;
    bool live() const { return get() != nullptr; }
    explicit operator bool() const { return live(); }
    GameObject* operator->() const { return get(); }
    bool isSet() const { return generation_ != 0; }
    void reset() { *this = ObjRef(); }

    bool operator==(const ObjRef&) const = default;

  private:
    uint32_t index_ = 0;
    uint32_t generation_ = 0; // 0 = never set
};

// A weak reference to a component of type T on some object. It is live while
// the object is live and still carries the component.
template <class T> class CompRef {
  public:
    CompRef() = default;
    CompRef(const T* component);
    T* get() const;
    bool live() const { return get() != nullptr; }
    explicit operator bool() const { return live(); }
    T* operator->() const { return get(); }
    ObjRef object() const { return object_; }
    bool isSet() const { return object_.isSet(); }
    void reset() { object_.reset(); }

  private:
    ObjRef object_;
};

struct Transform {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

// Rotation from Euler angles in degrees, applied as the usual game-engine order:
// about Z, then X, then Y (yaw last), with Y up.
glm::quat quatFromEulerDegrees(const glm::vec3& degrees);
glm::vec3 eulerDegreesFromQuat(const glm::quat& q);

class GameObject {
  public:
    GameObject(Engine& engine, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string name);
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag);
    // "Parent/Child/Grandchild" from the scene root.
    std::string path() const;

    bool activeSelf() const { return activeSelf_; }
    // Kept up to date as flags and parents change, so asking costs nothing.
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Switches the object's own flag; components whose activity changes hear of it.
    void setActive(bool on);

    GameObject* parent() const { return parent_.get(); }
    const std::vector<ObjRef>& children() const { return children_; }
    void setParent(GameObject* parent);
    GameObject* findChild(const std::string& name) const;

    // Whether the object survives scene loads (the ad manager does).
    bool keepAcrossScenes() const { return keep_; }
    void setKeepAcrossScenes(bool keep) { keep_ = keep; }

    // Local transform (relative to the parent). The mutable one stamps the
    // object as changed.
    Transform& local() {
        touch();
        return local_;
    }
    const Transform& local() const { return local_; }
    // The counter's value at the object's own last transform change, and
    // whether it or an ancestor changed after `stamp`.
    uint64_t changeStamp() const { return stamp_; }
    bool changedSince(uint64_t stamp) const;
    // Whether it or a descendant changed after `stamp`.
    bool subtreeChangedSince(uint64_t stamp) const { return treeStamp_ > stamp; }
    // The counter's value now: a stamp that everything changed so far is at or below.
    static uint64_t currentStamp() { return stampCounter_; }
    static uint64_t hierarchyStamp() { return hierarchyCounter_; }
    // World-space position and rotation; setting them keeps the parent where it is.
    glm::vec3 position() const;
    glm::quat rotation() const;
    void setPosition(const glm::vec3& p);
    void setRotation(const glm::quat& q);
    void setEulerDegrees(const glm::vec3& degrees) { setRotation(quatFromEulerDegrees(degrees)); }
    glm::mat4 worldMatrix() const;
    glm::vec3 forward() const; // +Z of the object in world space
    // Rotates position and orientation about the vertical axis through `point`;
    // positive degrees turn clockwise seen from above.
    void rotateAround(const glm::vec3& point, float degrees);
    // Moves toward `target` by at most `maxStep`, stopping exactly on it.
    void moveTowards(const glm::vec3& target, float maxStep);
    void lookAt(const glm::vec3& point);

    template <class T> T* getComponent() const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    Component* addComponent(std::unique_ptr<Component> component);

    Engine& engine() const { return engine_; }
    ObjRef ref() const { return ObjRef(this); }
    uint32_t slot() const { return slot_; }

  private:
    friend class ObjRef;
    friend class ObjectTable;
    friend struct SceneLoader;
    void notifyActivity(bool wasActive);
    // Recomputes the cached activity of this object and everything below it.
    void refreshActivity();
    // Stamps the object, and the subtrees of its ancestors, as changed.
    void touch();

    Engine& engine_;
    std::string name_;
    std::string tag_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool keep_ = false;
    ObjRef parent_;
    std::vector<ObjRef> children_;
    Transform local_;
    uint64_t stamp_ = ++stampCounter_;
    uint64_t treeStamp_ = stamp_; // the latest stamp of it and its descendants
    static inline uint64_t stampCounter_ = 0;
    static inline uint64_t hierarchyCounter_ = 0;
    std::vector<std::unique_ptr<Component>> components_;
    uint32_t slot_ = 0;
    uint32_t generation_ = 0;
    // Creation order across the process, and where the object stands in its
    // engine's list (Engine::liveObjects).
    uint64_t serial_ = 0;
    size_t engineIndex_ = 0;
    static inline uint64_t serialCounter_ = 0;
    friend class Engine;
};

// The process-wide table of object slots. Objects are created and destroyed
// by the engine (scene loads, console helpers); game code never does.
class ObjectTable {
  public:
    // Inline, as is lookup: every parent() and ObjRef::get() comes through here.
    static ObjectTable& get() {
        static ObjectTable table;
        return table;
    }
    GameObject* create(Engine& engine, std::string name);
    void destroy(GameObject* object); // and its children
    GameObject* lookup(uint32_t index, uint32_t generation) const {
        if (index >= slots_.size())
            return nullptr;
        const Slot& s = slots_[index];
        return (s.object && s.object->generation_ == generation) ? s.object.get() : nullptr;
    }
    // Live objects in creation order (scene order).
    std::vector<GameObject*> all();

  private:
    struct Slot {
        std::unique_ptr<GameObject> object;
        uint32_t generation = 0;
        size_t orderIndex = 0; // where the object stands in order_
    };
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    // Live objects in creation order; a destroyed object leaves a hole that
    // the next all() closes, so destroying a whole scene stays linear.
    std::vector<GameObject*> order_;
    bool holes_ = false;
};

GameObject* ObjRef::get() const {
    return generation_ ? ObjectTable::get().lookup(index_, generation_) : nullptr;
}

template <class T> CompRef<T>::CompRef(const T* component) {
    if (component)
        object_ = component->gameObject().ref();
}

template <class T> T* CompRef<T>::get() const {
    GameObject* o = object_.get();
    return o ? o->template getComponent<T>() : nullptr;
}

} // namespace rh
