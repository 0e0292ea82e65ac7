// The one reflection registry.
//
// Every component type declares, once, in a static `bind(TypeBuilder<T>&)`
// beside the class, its scene-facing fields, its public operations (button
// commands), the timed sequences that can be started by name, and its
// class-wide statics, each under its exact game name. The scene loader, the
// UI button bindings and the automation console read only this.
//
// Types are registered from explicit lists (registerPlatformTypes,
// registerCoreTypes, registerLevelTypes ...), never by static initialisers.
//
// Field values travel as JSON in scene files and as text in the console.
// Errors are reported as ReflectError with a message naming the bad value.
#pragma once

#include "engine/component.h"
#include "engine/roles.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace rh {

class GameObject;
struct Material;
struct Texture;

struct ReflectError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a field value needs from its surroundings: scene objects by path,
// materials and textures by name. Implemented by the scene loader and the console.
class ResolveContext {
  public:
    virtual ~ResolveContext() = default;
    virtual GameObject* object(const std::string& path) = 0;
    virtual Material* material(const std::string& name) = 0;
    virtual const Texture* texture(const std::string& name) = 0;
};

// How one C++ field type is read from JSON / text and printed.
template <class V, class = void> struct FieldTraits;

// A field or a static, type-erased. `self` is the component (nullptr for statics).
struct FieldInfo {
    std::string name;
    std::string kind;
    std::function<void(void* self, const nlohmann::json&, ResolveContext&)> load;
    std::function<std::string(const void* self)> format;
    std::function<void(void* self, std::string_view, ResolveContext&)> parse;
    // For object and component references: the object referred to, or nullptr.
    std::function<GameObject*(const void* self)> object;
    // For arrays of references: the objects referred to (nullptr where unset).
    std::function<std::vector<GameObject*>(const void* self)> objects;
};

struct OperationInfo {
    std::string name;
    std::function<void(Component&)> call;
};

struct SequenceInfo {
    std::string name;
    std::function<Sequence(Component&)> make;
};

struct TypeInfo {
    std::string name;
    std::function<std::unique_ptr<Component>()> create;
    std::vector<FieldInfo> fields;
    std::vector<OperationInfo> operations;
    std::vector<SequenceInfo> sequences;
    // Casts a Component of this type to the address its fields are relative to.
    std::function<void*(Component&)> self;
    // Which per-frame hooks the type overrides; the frame skips the others.
    bool hasFixedUpdate = true, hasUpdate = true, hasLateUpdate = true;
    // At most one of these on an object: a scene with two is refused.
    bool onePerObject = false;

    const FieldInfo* field(std::string_view n) const;
    const OperationInfo* operation(std::string_view n) const;
    const SequenceInfo* sequence(std::string_view n) const;
};

template <class T> class TypeBuilder {
  public:
    explicit TypeBuilder(TypeInfo& info, std::map<std::string, FieldInfo>& statics)
        : info_(info), statics_(statics) {}

    template <class V> TypeBuilder& field(const char* name, V T::*member) {
        using Tr = FieldTraits<V>;
        FieldInfo f;
        f.name = name;
        f.kind = Tr::kind();
        f.load = [member](void* s, const nlohmann::json& j, ResolveContext& c) {
            Tr::load(static_cast<T*>(s)->*member, j, c);
        };
        f.format = [member](const void* s) {
            return Tr::format(static_cast<const T*>(s)->*member);
        };
        f.parse = [member](void* s, std::string_view t, ResolveContext& c) {
            Tr::parse(static_cast<T*>(s)->*member, t, c);
        };
        if constexpr (requires(const V& v) { Tr::object(v); })
            f.object = [member](const void* s) {
                return Tr::object(static_cast<const T*>(s)->*member);
            };
        if constexpr (requires(const V& v) { Tr::objects(v); })
            f.objects = [member](const void* s) {
                return Tr::objects(static_cast<const T*>(s)->*member);
            };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A field whose values `check` must accept: it throws ReflectError naming
    // what is wrong, and a scene or a console `set` with such a value fails
    // with that error while the field keeps what it had.
    template <class V> TypeBuilder& field(const char* name, V T::*member, void (*check)(const V&)) {
        using Tr = FieldTraits<V>;
        field(name, member);
        FieldInfo& f = info_.fields.back();
        f.load = [member, check](void* s, const nlohmann::json& j, ResolveContext& c) {
            V v = static_cast<T*>(s)->*member;
            Tr::load(v, j, c);
            check(v);
            static_cast<T*>(s)->*member = std::move(v);
        };
        f.parse = [member, check](void* s, std::string_view t, ResolveContext& c) {
            V v = static_cast<T*>(s)->*member;
            Tr::parse(v, t, c);
            check(v);
            static_cast<T*>(s)->*member = std::move(v);
        };
        return *this;
    }

    // The type allows one component per object (it finds itself with
    // getComponent, or owns something of its object's alone).
    TypeBuilder& onePerObject() {
        info_.onePerObject = true;
        return *this;
    }

    TypeBuilder& op(const char* name, void (T::*fn)()) {
        info_.operations.push_back({name, [fn](Component& c) { (static_cast<T&>(c).*fn)(); }});
        return *this;
    }

    TypeBuilder& sequence(const char* name, Sequence (T::*fn)()) {
        info_.sequences.push_back(
            {name, [fn](Component& c) { return (static_cast<T&>(c).*fn)(); }});
        return *this;
    }

    template <class V> TypeBuilder& staticField(const char* name, V* ptr) {
        statics_[name] = makeStatic(name, ptr);
        return *this;
    }

    template <class V> static FieldInfo makeStatic(const char* name, V* ptr) {
        using Tr = FieldTraits<V>;
        FieldInfo f;
        f.name = name;
        f.kind = Tr::kind();
        f.load = [ptr](void*, const nlohmann::json& j, ResolveContext& c) { Tr::load(*ptr, j, c); };
        f.format = [ptr](const void*) { return Tr::format(*ptr); };
        f.parse = [ptr](void*, std::string_view t, ResolveContext& c) { Tr::parse(*ptr, t, c); };
        if constexpr (requires(const V& v) { Tr::object(v); })
            f.object = [ptr](const void*) { return Tr::object(*ptr); };
        return f;
    }

  private:
    TypeInfo& info_;
    std::map<std::string, FieldInfo>& statics_;
};

class Registry {
  public:
    // Registers T under `name`; T declares itself in `static void bind(TypeBuilder<T>&)`.
    template <class T> void add(const std::string& name) {
        auto info = std::make_unique<TypeInfo>();
        info->name = name;
        info->create = [] { return std::unique_ptr<Component>(new T()); };
        info->self = [](Component& c) -> void* { return static_cast<T*>(&c); };
        // `&T::update` names Component's own (empty) hook unless T or a base
        // between overrides it.
        using Hook = void (Component::*)();
        info->hasFixedUpdate = !std::is_same_v<decltype(&T::fixedUpdate), Hook>;
        info->hasUpdate = !std::is_same_v<decltype(&T::update), Hook>;
        info->hasLateUpdate = !std::is_same_v<decltype(&T::lateUpdate), Hook>;
        TypeBuilder<T> b(*info, statics_[name]);
        T::bind(b);
        types_[name] = std::move(info);
    }
    // A class-wide static owned by a class that is not itself a component type here.
    template <class V> void addStatic(const std::string& owner, const char* name, V* ptr) {
        statics_[owner][name] = TypeBuilder<Component>::makeStatic(name, ptr);
    }

    const TypeInfo* type(std::string_view name) const;
    const FieldInfo* staticField(std::string_view owner, std::string_view name) const;
    std::vector<std::string> typeNames() const;

    // The game's names for the engine's systems, filled in at start-up.
    Roles& roles() { return roles_; }
    const Roles& roles() const { return roles_; }

  private:
    Roles roles_;
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> types_;
    std::map<std::string, std::map<std::string, FieldInfo>, std::less<>> statics_;
};

// Parsing helpers shared by the traits; throw ReflectError on bad text.
bool parseBool(std::string_view text);
int32_t parseInt(std::string_view text);
// A finite number that fits a float; NaN, infinities and overflows are refused.
float parseFloat(std::string_view text);
std::string formatFloat(double v);
// A JSON number as a finite float; anything else throws ReflectError.
float jsonFloat(const nlohmann::json& j);

// How deep arrays and objects may nest in a value from outside (a scene
// entry's fields, console JSON). Copying, printing and destroying JSON
// recurse, so hostile nesting is refused before any of that happens.
constexpr int kMaxJsonNesting = 32;
// Whether `j` nests no deeper than `limit` levels (a scalar is 0, [] is 1);
// walks without recursion.
bool jsonNestsWithin(const nlohmann::json& j, int limit);
// Console JSON text: ReflectError when it is not JSON or nests too deep.
nlohmann::json parseJsonText(std::string_view text, const char* what);

template <> struct FieldTraits<bool> {
    static const char* kind() { return "bool"; }
    static void load(bool& v, const nlohmann::json& j, ResolveContext&) {
        if (!j.is_boolean())
            throw ReflectError("expected true or false");
        v = j.get<bool>();
    }
    static std::string format(bool v) { return v ? "true" : "false"; }
    static void parse(bool& v, std::string_view t, ResolveContext&) { v = parseBool(t); }
};

template <> struct FieldTraits<int> {
    static const char* kind() { return "int"; }
    static void load(int& v, const nlohmann::json& j, ResolveContext&) {
        if (!j.is_number_integer())
            throw ReflectError("expected an integer");
        auto x = j.get<int64_t>();
        if (x < INT32_MIN || x > INT32_MAX)
            throw ReflectError("integer out of range");
        v = int(x);
    }
    static std::string format(int v) { return std::to_string(v); }
    static void parse(int& v, std::string_view t, ResolveContext&) { v = parseInt(t); }
};

template <> struct FieldTraits<float> {
    static const char* kind() { return "float"; }
    static void load(float& v, const nlohmann::json& j, ResolveContext&) {
        if (!j.is_number())
            throw ReflectError("expected a number");
        v = jsonFloat(j);
    }
    static std::string format(float v) { return formatFloat(v); }
    static void parse(float& v, std::string_view t, ResolveContext&) { v = parseFloat(t); }
};

template <> struct FieldTraits<std::string> {
    static const char* kind() { return "string"; }
    static void load(std::string& v, const nlohmann::json& j, ResolveContext&) {
        if (!j.is_string())
            throw ReflectError("expected a string");
        v = j.get<std::string>();
    }
    static std::string format(const std::string& v) { return v; }
    static void parse(std::string& v, std::string_view t, ResolveContext&) { v = std::string(t); }
};

template <int N> struct VecTraits {
    using V = glm::vec<N, float>;
    static const char* kind() { return N == 2 ? "vec2" : N == 3 ? "vec3" : "vec4"; }
    static void load(V& v, const nlohmann::json& j, ResolveContext&) {
        if (!j.is_array() || j.size() != N)
            throw ReflectError(std::string("expected ") + kind());
        for (int i = 0; i < N; ++i) {
            if (!j[i].is_number())
                throw ReflectError(std::string("expected ") + kind());
            v[i] = jsonFloat(j[i]);
        }
    }
    static std::string format(const V& v) {
        std::string s;
        for (int i = 0; i < N; ++i)
            s += (i ? " " : "") + formatFloat(v[i]);
        return s;
    }
    static void parse(V& v, std::string_view t, ResolveContext&);
};
template <> struct FieldTraits<glm::vec2> : VecTraits<2> {};
template <> struct FieldTraits<glm::vec3> : VecTraits<3> {};
template <> struct FieldTraits<glm::vec4> : VecTraits<4> {};

template <> struct FieldTraits<ObjRef> {
    static const char* kind() { return "object"; }
    static void load(ObjRef& v, const nlohmann::json& j, ResolveContext& c);
    static std::string format(const ObjRef& v);
    static void parse(ObjRef& v, std::string_view t, ResolveContext& c);
    static GameObject* object(const ObjRef& v) { return v.get(); }
};

template <class T> struct FieldTraits<CompRef<T>> {
    static const char* kind() { return "component"; }
    static void load(CompRef<T>& v, const nlohmann::json& j, ResolveContext& c) {
        ObjRef o;
        FieldTraits<ObjRef>::load(o, j, c);
        set(v, o);
    }
    static std::string format(const CompRef<T>& v) {
        return FieldTraits<ObjRef>::format(v.object());
    }
    static void parse(CompRef<T>& v, std::string_view t, ResolveContext& c) {
        ObjRef o;
        FieldTraits<ObjRef>::parse(o, t, c);
        set(v, o);
    }
    static GameObject* object(const CompRef<T>& v) { return v.object().get(); }

  private:
    static void set(CompRef<T>& v, const ObjRef& o) {
        if (!o.get()) {
            v.reset();
            return;
        }
        T* t = o->template getComponent<T>();
        if (!t)
            throw ReflectError("object '" + o->path() + "' has no such component");
        v = CompRef<T>(t);
    }
};

template <> struct FieldTraits<Material*> {
    static const char* kind() { return "material"; }
    static void load(Material*& v, const nlohmann::json& j, ResolveContext& c);
    static std::string format(Material* v);
    static void parse(Material*& v, std::string_view t, ResolveContext& c);
};

template <> struct FieldTraits<const Texture*> {
    static const char* kind() { return "texture"; }
    static void load(const Texture*& v, const nlohmann::json& j, ResolveContext& c);
    static std::string format(const Texture* v);
    static void parse(const Texture*& v, std::string_view t, ResolveContext& c);
};

// Free-form data kept as JSON (animation clips, mesh descriptions).
template <> struct FieldTraits<nlohmann::json> {
    static const char* kind() { return "data"; }
    static void load(nlohmann::json& v, const nlohmann::json& j, ResolveContext&) { v = j; }
    static std::string format(const nlohmann::json& v) { return v.dump(); }
    static void parse(nlohmann::json& v, std::string_view t, ResolveContext&);
};

template <class E> struct FieldTraits<std::vector<E>> {
    static std::string kindName() { return std::string(FieldTraits<E>::kind()) + "[]"; }
    static const char* kind() {
        static const std::string k = kindName();
        return k.c_str();
    }
    static void load(std::vector<E>& v, const nlohmann::json& j, ResolveContext& c) {
        if (!j.is_array())
            throw ReflectError("expected an array");
        v.clear();
        v.resize(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            try {
                FieldTraits<E>::load(v[i], j[i], c);
            } catch (const ReflectError& e) {
                throw ReflectError("[" + std::to_string(i) + "]: " + e.what());
            }
        }
    }
    static std::string format(const std::vector<E>& v) {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); ++i)
            s += (i ? ", " : "") + FieldTraits<E>::format(v[i]);
        return s + "]";
    }
    static std::vector<GameObject*> objects(const std::vector<E>& v) requires requires(const E& e) {
        FieldTraits<E>::object(e);
    }
    {
        std::vector<GameObject*> out;
        for (auto& e : v)
            out.push_back(FieldTraits<E>::object(e));
        return out;
    }
    // Console text: a JSON array.
    static void parse(std::vector<E>& v, std::string_view t, ResolveContext& c) {
        load(v, parseJsonText(t, "a JSON array"), c);
    }
};

} // namespace rh
