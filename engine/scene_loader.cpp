// Builds a scene from its JSON description.
//
//   {"textures": {"paint1": {"source": "gen:paint", "color": [r,g,b,a]}},
//    "materials": {"body": {"texture": "paint1", "color": [..], "emissive": false}},
//    "objects": [{"name": "Truck", "tag": "Hero", "active": true, "keep": false,
//                 "position": [x,y,z], "euler": [x,y,z], "scale": [x,y,z],
//                 "components": [{"type": "Camera", "fieldOfView": 60, ...}],
//                 "children": [...]}]}
//
// A component's fields stand beside its "type", under their declared names.
// Object references are paths from the scene root ("Level/lv1/Park").
// Objects are built first, fields set second (so references may point
// forward); any unknown type, field, object or bad value fails the whole load
// with "<file>: <object path>: <what>", and the current scene stays.
//
// Hostile files are refused before they can exhaust the stack: objects nest
// at most kMaxObjectNesting levels through "children", and the values of one
// entry (its fields, textures, materials) at most kMaxJsonNesting levels.
// A type that allows one component per object refuses a second one.
#include "engine/component.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"

#include <nlohmann/json.hpp>

namespace rh {

namespace {
constexpr int kMaxObjectNesting = 64;
} // namespace

struct SceneLoader : ResolveContext {
    Engine& engine;
    std::string file;
    std::vector<GameObject*> created;
    struct Pending {
        Component* component;
        const nlohmann::json* data;
    };
    std::vector<Pending> pending;

    SceneLoader(Engine& e, std::string f) : engine(e), file(std::move(f)) {}

    GameObject* object(const std::string& path) override { return engine.findPath(path); }
    Material* material(const std::string& name) override { return engine.material(name); }
    const Texture* texture(const std::string& name) override { return engine.texture(name); }

    [[noreturn]] void fail(const std::string& where, const std::string& what) {
        throw ReflectError(file + ": " + (where.empty() ? "" : where + ": ") + what);
    }

    // One number of an entry's vector or colour, finite and within a float.
    float number(const nlohmann::json& j, const std::string& where, const char* key) {
        try {
            return jsonFloat(j);
        } catch (const ReflectError& e) {
            fail(where, std::string(key) + ": " + e.what());
        }
    }

    glm::vec4 color(const nlohmann::json& j, glm::vec4 fallback, const std::string& where) {
        if (!j.is_array() || (j.size() != 3 && j.size() != 4))
            return fallback;
        return {number(j[0], where, "color"), number(j[1], where, "color"),
                number(j[2], where, "color"), j.size() == 4 ? number(j[3], where, "color") : 1.0f};
    }

    // Refuses `value` (at `where`) when it nests deeper than values may.
    void checkNesting(const nlohmann::json& value, const std::string& where) {
        if (!jsonNestsWithin(value, kMaxJsonNesting))
            fail(where, "values nest deeper than " + std::to_string(kMaxJsonNesting) + " levels");
    }

    void resources(const nlohmann::json& root) {
        for (const char* key : {"textures", "materials"})
            if (auto it = root.find(key); it != root.end())
                checkNesting(*it, key);
        if (auto it = root.find("textures"); it != root.end()) {
            if (!it->is_object())
                fail("textures", "expected an object");
            for (auto& [name, t] : it->items()) {
                Texture* tex = engine.defineTexture(name);
                tex->source = t.value("source", std::string());
                tex->color =
                    color(t.value("color", nlohmann::json()), tex->color, "textures/" + name);
            }
        }
        if (auto it = root.find("materials"); it != root.end()) {
            if (!it->is_object())
                fail("materials", "expected an object");
            for (auto& [name, m] : it->items()) {
                Material* mat = engine.defineMaterial(name);
                if (m.contains("texture")) {
                    std::string tn = m["texture"].get<std::string>();
                    mat->mainTexture = engine.texture(tn);
                    if (!mat->mainTexture)
                        fail("materials/" + name, "no texture '" + tn + "'");
                }
                mat->color =
                    color(m.value("color", nlohmann::json()), mat->color, "materials/" + name);
                mat->emissive = m.value("emissive", false);
            }
        }
    }

    glm::vec3 vec3(const nlohmann::json& o, const char* key, glm::vec3 fallback,
                   const std::string& where) {
        auto it = o.find(key);
        if (it == o.end() || !it->is_array() || it->size() != 3)
            return fallback;
        const nlohmann::json& j = *it;
        return {number(j[0], where, key), number(j[1], where, key), number(j[2], where, key)};
    }

    void build(const nlohmann::json& o, GameObject* parent, int nesting) {
        if (!o.is_object())
            fail(parent ? parent->path() : "", "an object entry must be a JSON object");
        if (nesting > kMaxObjectNesting)
            fail(parent->path(),
                 "children nest deeper than " + std::to_string(kMaxObjectNesting) + " levels");
        const nlohmann::json* nameValue = o.contains("name") ? &o["name"] : nullptr;
        std::string name = nameValue && nameValue->is_string() ? nameValue->get<std::string>() : "";
        std::string where = (parent ? parent->path() + "/" : "") + name;
        if (name.empty() || name.find('/') != std::string::npos)
            fail(where, "bad object name '" + name + "'");
        static const char* known[] = {"name",  "tag",   "active",     "keep",     "position",
                                      "euler", "scale", "components", "children", "note"};
        for (auto& [k, v] : o.items()) {
            if (std::find(std::begin(known), std::end(known), k) == std::end(known))
                fail(where, "unknown object key '" + k + "'");
            if (k != "children")
                checkNesting(v, where);
        }
        GameObject* g = engine.createObject(name);
        created.push_back(g);
        if (parent)
            g->setParent(parent);
        g->setTag(o.value("tag", std::string()));
        g->activeSelf_ = o.value("active", true);
        g->refreshActivity();
        g->setKeepAcrossScenes(o.value("keep", false));
        g->local().position = vec3(o, "position", glm::vec3(0.0f), where);
        g->local().rotation = quatFromEulerDegrees(vec3(o, "euler", glm::vec3(0.0f), where));
        g->local().scale = vec3(o, "scale", glm::vec3(1.0f), where);
        if (auto it = o.find("components"); it != o.end())
            for (const auto& c : *it) {
                if (!c.is_object())
                    fail(where, "a component entry must be a JSON object");
                std::string type = c.value("type", std::string());
                const TypeInfo* info = engine.registry().type(type);
                if (!info)
                    fail(where, "unknown component type '" + type + "'");
                if (info->onePerObject)
                    for (const auto& had : g->components())
                        if (had->type() == info)
                            fail(where, "a second " + type + ": one per object");
                auto comp = info->create();
                comp->type_ = info;
                Component* added = g->addComponent(std::move(comp));
                pending.push_back({added, &c});
            }
        if (auto it = o.find("children"); it != o.end()) {
            if (!it->is_array())
                fail(where, "\"children\" must be an array");
            for (const auto& child : *it)
                build(child, g, nesting + 1);
        }
    }

    void setFields() {
        for (auto& p : pending) {
            const TypeInfo& t = *p.component->type();
            std::string where = p.component->gameObject().path() + " (" + t.name + ")";
            void* self = t.self(*p.component);
            for (auto& [key, value] : p.data->items()) {
                if (key == "type")
                    continue;
                const FieldInfo* f = t.field(key);
                if (!f)
                    fail(where, "unknown field '" + key + "'");
                try {
                    f->load(self, value, *this);
                } catch (const ReflectError& e) {
                    fail(where, "field '" + key + "': " + e.what());
                } catch (const nlohmann::json::exception& e) {
                    fail(where, "field '" + key + "': " + e.what());
                }
            }
        }
    }

    void checkBindings() {
        // Button bindings name types and operations: check them now, so a
        // misspelt operation fails the load instead of a later press.
        for (auto& p : pending) {
            if (p.component->type()->name != "Button")
                continue;
            std::string where = p.component->gameObject().path() + " (Button)";
            for (const char* list : {"onClick", "onPress", "onRelease"}) {
                auto it = p.data->find(list);
                if (it == p.data->end())
                    continue;
                if (!it->is_array())
                    fail(where, std::string(list) + ": expected an array");
                for (const auto& b : *it) {
                    std::string target = b.value("target", std::string());
                    std::string type = b.value("type", std::string());
                    std::string op = b.value("op", std::string());
                    GameObject* o =
                        target.empty() ? &p.component->gameObject() : engine.findPath(target);
                    if (!o)
                        fail(where, std::string(list) + ": no object '" + target + "'");
                    const TypeInfo* info = engine.registry().type(type);
                    if (!info)
                        fail(where, std::string(list) + ": unknown component type '" + type + "'");
                    if (!info->operation(op))
                        fail(where,
                             std::string(list) + ": " + type + " has no operation '" + op + "'");
                    bool has = false;
                    for (auto& c : o->components())
                        has = has || c->type() == info;
                    if (!has)
                        fail(where, std::string(list) + ": object '" + target + "' has no " + type);
                }
            }
        }
    }
};

bool Engine::loadSceneJson(const std::string& text, const std::string& file, std::string* error) {
    auto root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        if (error)
            *error = file + ": not valid JSON";
        return false;
    }
    // The old scene's roots step aside under a name no path can reach, so
    // that paths in the new file find only the new objects; if the new file
    // turns out bad, they get their names back and nothing else has changed.
    // Both lists hold handles: destroying a root frees its children, which
    // may stand later in the same list.
    SceneLoader loader(*this, file);
    std::vector<ObjRef> oldRoots;
    std::vector<std::string> oldNames;
    for (GameObject* o : objects())
        if (!o->parent() && !o->keepAcrossScenes()) {
            oldRoots.push_back(o->ref());
            oldNames.push_back(o->name());
            o->setName("<unloading>");
        }
    auto giveNamesBack = [&] {
        for (size_t i = 0; i < oldRoots.size(); ++i)
            if (GameObject* o = oldRoots[i].get())
                o->setName(oldNames[i]);
    };
    auto restore = [&] {
        std::vector<ObjRef> made;
        for (GameObject* o : loader.created)
            made.push_back(o->ref());
        for (const ObjRef& r : made)
            if (GameObject* o = r.get(); o && !o->parent())
                ObjectTable::get().destroy(o);
        giveNamesBack();
    };
    try {
        loader.resources(root);
        auto objs = root.find("objects");
        if (objs == root.end() || !objs->is_array())
            loader.fail("", "missing \"objects\" array");
        for (const auto& o : *objs)
            loader.build(o, nullptr, 1);
        loader.setFields();
        loader.checkBindings();
    } catch (const ReflectError& e) {
        restore();
        if (error)
            *error = e.what();
        return false;
    } catch (const nlohmann::json::exception& e) {
        restore();
        if (error)
            *error = file + ": " + e.what();
        return false;
    }
    giveNamesBack();

    // The old scene goes; the new one starts.
    for (EngineSystem* s : std::vector<EngineSystem*>(systems_))
        s->sceneUnloading();
    for (const ObjRef& r : oldRoots)
        if (GameObject* o = r.get())
            ObjectTable::get().destroy(o);
    pendingDestroy_.clear();
    contacts_.clear();
    hasPendingScene_ = false;
    fixedAccumulator_ = 0.0;
    std::string base = file.substr(file.find_last_of('/') + 1);
    sceneName_ = base.size() > 5 && base.compare(base.size() - 5, 5, ".json") == 0
                     ? base.substr(0, base.size() - 5)
                     : base;

    frameRateCap_ = 0.0;
    heldView_ = {}; // the new scene's caps ask again as they come on
    for (EngineSystem* s : std::vector<EngineSystem*>(systems_))
        s->sceneLoaded();
    struct LoadingFlag {
        bool& flag;
        LoadingFlag(bool& f) : flag(f) { flag = true; }
        ~LoadingFlag() { flag = false; }
    } loading(loading_);
    // Components of active objects hear onEnable, then start, in scene order.
    std::vector<std::pair<ObjRef, Component*>> active;
    for (auto& p : loader.pending)
        if (p.component->gameObject().activeInHierarchy())
            active.push_back({p.component->gameObject().ref(), p.component});
    for (auto& [ref, c] : active)
        if (ref.get())
            c->onEnable();
    for (auto& [ref, c] : active)
        if (ref.get() && !c->started_ && ref->activeInHierarchy()) {
            c->started_ = true;
            c->start();
        }
    return true;
}

} // namespace rh
