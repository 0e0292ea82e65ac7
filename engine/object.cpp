/*
 * Keeps scene objects in a table of reusable slots and looks after their tree, activity,
 * transforms and change stamps. The table owns the objects; parents and children know each other
 * by weak handles that are looked up at each use. Activity is cached on each object and recomputed
 * from the top down, while world poses are worked out on demand by walking up the parents. Changes
 * to the tree, the components and the transforms move counters or notify the engine, so that what
 * depends on them can tell.
 */
#include "engine/object.h"

#include "engine/component.h"
#include "engine/engine.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>

#include <algorithm>

namespace rh {

ObjRef::ObjRef(const GameObject* object) {
    if (object) {
        index_ = object->slot_;
        generation_ = object->generation_;
    }
}

glm::quat quatFromEulerDegrees(const glm::vec3& d) {
    glm::vec3 r = glm::radians(d);
    // Z first, then X, then Y: q = Y * X * Z.
    return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
           glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

glm::vec3 eulerDegreesFromQuat(const glm::quat& q) {
    glm::mat4 m = glm::mat4_cast(q);
    float x, y, z;
    glm::extractEulerAngleYXZ(m, y, x, z);
    glm::vec3 d = glm::degrees(glm::vec3(x, y, z));
    // Negative angles go up by a full turn, so -90 reads as 270.
    for (int i = 0; i < 3; ++i)
        if (d[i] < 0.0f)
            d[i] += 360.0f;
    return d;
}

GameObject* ObjectTable::create(Engine& engine, std::string name) {
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = uint32_t(slots_.size());
        slots_.emplace_back();
    }
    Slot& s = slots_[index];
    // Generations move on at create and at destroy: a new slot issues 1, goes to 2 when its object
    // dies and issues 3 on reuse, so handles holding 1 stay dead. On wrapping, 0 is skipped
    // because ObjRef takes it for unset.
    s.generation++;
    if (s.generation == 0)
        s.generation = 1;
    s.object = std::make_unique<GameObject>(engine, std::move(name));
    s.object->slot_ = index;
    s.object->generation_ = s.generation;
    s.orderIndex = order_.size();
    order_.push_back(s.object.get());
    s.object->serial_ = ++GameObject::serialCounter_;
    engine.objectCreated(*s.object);
    return s.object.get();
}

void ObjectTable::destroy(GameObject* object) {
    if (!object)
        return;
    uint32_t index = object->slot_;
    // An object that the table does not hold in that slot is left alone.
    if (index >= slots_.size() || slots_[index].object.get() != object)
        return;
    // Loops over a copy, since each child's destroy() erases it from children_. Children are gone
    // before their parent is taken out of the table.
    for (auto& child : std::vector<ObjRef>(object->children_))
        if (GameObject* c = child.get())
            destroy(c);
    if (GameObject* p = object->parent())
        p->children_.erase(std::remove(p->children_.begin(), p->children_.end(), object->ref()),
                           p->children_.end());
    ++GameObject::hierarchyCounter_;
    // Bump the generation before the components go, so nothing reaches a half-destroyed object.
    std::unique_ptr<GameObject> dying = std::move(slots_[index].object);
    // Leaving a hole keeps the orderIndex of the other objects valid.
    order_[slots_[index].orderIndex] = nullptr;
    holes_ = true;
    slots_[index].generation++;
    if (slots_[index].generation == 0)
        slots_[index].generation = 1;
    free_.push_back(index);
    // The engine can still read the object here, though handles to it no longer resolve.
    dying->engine_.objectDestroyed(*dying);
    dying.reset();
}

// Closes the holes in place, keeping the order: A, hole, C becomes A, C, and C's orderIndex goes
// from 2 to 1. Without that update destroy() would clear the wrong entry. The caller gets a copy
// of the list, which later creates and destroys do not alter.
std::vector<GameObject*> ObjectTable::all() {
    if (holes_) {
        size_t n = 0;
        for (GameObject* o : order_)
            if (o) {
                slots_[o->slot_].orderIndex = n;
                order_[n++] = o;
            }
        order_.resize(n);
        holes_ = false;
    }
    return order_;
}

GameObject::GameObject(Engine& engine, std::string name)
    : engine_(engine), name_(std::move(name)) {}

void GameObject::setName(std::string name) {
    if (name == name_)
        return;
    name_ = std::move(name);
    engine_.objectsChanged();
}

void GameObject::setTag(std::string tag) {
    if (tag == tag_)
        return;
    // The old tag is kept for the engine, which is told both the object and what it was tagged
    // before.
    std::string was = std::move(tag_);
    tag_ = std::move(tag);
    engine_.objectRetagged(*this, was);
}

GameObject::~GameObject() {
    engine_.componentsChanged();
    // Components go last-added first; each kills its own sequences.
    while (!components_.empty())
        components_.pop_back();
}

std::string GameObject::path() const {
    std::string p = name_;
    for (GameObject* a = parent(); a; a = a->parent())
        p = a->name_ + "/" + p;
    return p;
}

void GameObject::refreshActivity() {
    GameObject* p = parent();
    const bool was = activeInHierarchy_;
    // Reads the parent's cached flag, so the parent must be settled first; the recursion below
    // goes downwards for that reason.
    activeInHierarchy_ = activeSelf_ && (!p || p->activeInHierarchy_);
    if (activeInHierarchy_ != was)
        ++hierarchyCounter_;
    for (auto& ref : children_)
        if (GameObject* child = ref.get())
            child->refreshActivity();
}

void GameObject::setActive(bool on) {
    if (activeSelf_ == on)
        return;
    bool was = activeInHierarchy_;
    activeSelf_ = on;
    // Every flag below is settled before any component hears of the change.
    refreshActivity();
    // Under an inactive parent only the object's own flag changes, and the components are not
    // told.
    if (activeInHierarchy_ != was) {
        engine_.componentsChanged();
        notifyActivity(was);
    }
}

void GameObject::notifyActivity(bool wasActive) {
    // Parents hear first, then children, in order; a child with its own flag
    // off stays inactive and hears nothing.
    bool now = !wasActive;
    for (auto& c : components_) {
        if (now)
            engine_.componentActivated(*c);
        else
            c->onDisable();
    }
    // A child with its own flag on was active exactly when this object was, so the same wasActive
    // holds for it. The copy keeps the loop valid if a component changes the children.
    for (auto& ref : std::vector<ObjRef>(children_))
        if (GameObject* child = ref.get(); child && child->activeSelf_)
            child->notifyActivity(wasActive);
}

// The local transform is kept, so the object's world pose follows the new parent. The parent must
// not be this object or one below it, or the walks up the tree would not end.
void GameObject::setParent(GameObject* parent) {
    if (GameObject* old = this->parent())
        old->children_.erase(std::remove(old->children_.begin(), old->children_.end(), ref()),
                             old->children_.end());
    parent_ = parent ? parent->ref() : ObjRef();
    ++hierarchyCounter_;
    // Comes after parent_ is set, so that the new ancestors get the subtree stamp.
    touch();
    if (parent)
        parent->children_.push_back(ref());
    refreshActivity();
    engine_.componentsChanged();
}

GameObject* GameObject::findChild(const std::string& name) const {
    for (auto& ref : children_)
        if (GameObject* c = ref.get(); c && c->name_ == name)
            return c;
    return nullptr;
}

glm::mat4 GameObject::worldMatrix() const {
    // Applied right to left: scale, rotation, then translation.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), local_.position) *
                  glm::mat4_cast(local_.rotation) * glm::scale(glm::mat4(1.0f), local_.scale);
    return parent() ? parent()->worldMatrix() * m : m;
}

glm::vec3 GameObject::position() const {
    // An object's own rotation and scale do not move its origin, so the parent's matrix is enough.
    return parent() ? glm::vec3(parent()->worldMatrix() * glm::vec4(local_.position, 1.0f))
                    : local_.position;
}

glm::quat GameObject::rotation() const {
    return parent() ? parent()->rotation() * local_.rotation : local_.rotation;
}

void GameObject::touch() {
    stamp_ = ++stampCounter_;
    // The counter only grows, so the new stamp is the latest for every ancestor too, and
    // subtreeChangedSince() needs no walk.
    for (GameObject* o = this; o; o = o->parent())
        o->treeStamp_ = stamp_;
}

bool GameObject::changedSince(uint64_t stamp) const {
    // Ancestors count because moving one moves this object in the world. A stamp equal to `stamp`
    // counts as already seen.
    for (const GameObject* o = this; o; o = o->parent())
        if (o->stamp_ > stamp)
            return true;
    return false;
}

void GameObject::setPosition(const glm::vec3& p) {
    touch();
    // Takes the world point into the parent's space: under an unrotated parent at x 10 with scale
    // 2, world x 14 becomes local 2. The parent's matrix must be invertible, so no scale on the
    // way up may be 0.
    local_.position =
        parent() ? glm::vec3(glm::inverse(parent()->worldMatrix()) * glm::vec4(p, 1.0f)) : p;
}

void GameObject::setRotation(const glm::quat& q) {
    touch();
    local_.rotation = parent() ? glm::inverse(parent()->rotation()) * q : q;
}

glm::vec3 GameObject::forward() const {
    return rotation() * glm::vec3(0, 0, 1);
}

void GameObject::rotateAround(const glm::vec3& point, float degrees) {
    // With +X right and +Z forward, a positive turn about +Y takes +Z toward
    // +X: clockwise seen from above.
    glm::quat turn = glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0));
    // For example, an object at +Z 1 from the point, turned by 90 degrees, ends at +X 1.
    setPosition(point + turn * (position() - point));
    setRotation(turn * rotation());
}

void GameObject::moveTowards(const glm::vec3& target, float maxStep) {
    glm::vec3 p = position();
    glm::vec3 d = target - p;
    float len = glm::length(d);
    // With a step of 3, a target 10 away is approached by 3 and one 2 away is reached exactly. The
    // zero test keeps the division below valid even for a negative step.
    if (len <= maxStep || len == 0.0f)
        setPosition(target);
    else
        setPosition(p + d / len * maxStep);
}

void GameObject::lookAt(const glm::vec3& point) {
    glm::vec3 d = point - position();
    // Too close to give a direction, so the rotation stays as it is.
    if (glm::length(d) < 1e-6f)
        return;
    d = glm::normalize(d);
    float yaw = std::atan2(d.x, d.z);
    // A positive turn about +X tips +Z downwards, hence the minus for a point above. The clamp
    // keeps rounding from taking asin out of its range.
    float pitch = -std::asin(glm::clamp(d.y, -1.0f, 1.0f));
    setRotation(glm::angleAxis(yaw, glm::vec3(0, 1, 0)) *
                glm::angleAxis(pitch, glm::vec3(1, 0, 0)));
}

Component* GameObject::addComponent(std::unique_ptr<Component> component) {
    // The owner and id are set before the engine hears of the component. The object owns it from
    // here on, and the returned pointer lasts only as long as the component does.
    component->object_ = this;
    component->id_ = engine_.nextComponentId();
    components_.push_back(std::move(component));
    engine_.componentsChanged();
    engine_.objectsChanged();
    return components_.back().get();
}

} // namespace rh
