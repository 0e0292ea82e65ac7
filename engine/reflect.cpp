/*
 * Finds registered types, members and statics by name, and converts field values between C++, JSON
 * and console text. A lookup by name that finds nothing returns null and leaves the decision to
 * the caller, while a value that cannot be read throws ReflectError. Objects, materials and
 * textures are resolved through the caller's ResolveContext, so the traits keep no scene state of
 * their own.
 */
#include "engine/reflect.h"

#include "engine/resources.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace rh {

// The first match in bind order wins. The pointer is into the vector, so adding another field can
// invalidate it.
const FieldInfo* TypeInfo::field(std::string_view n) const {
    for (auto& f : fields)
        if (f.name == n)
            return &f;
    return nullptr;
}

const OperationInfo* TypeInfo::operation(std::string_view n) const {
    for (auto& o : operations)
        if (o.name == n)
            return &o;
    return nullptr;
}

const SequenceInfo* TypeInfo::sequence(std::string_view n) const {
    for (auto& s : sequences)
        if (s.name == n)
            return &s;
    return nullptr;
}

const TypeInfo* Registry::type(std::string_view name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second.get();
}

const FieldInfo* Registry::staticField(std::string_view owner, std::string_view name) const {
    auto it = statics_.find(owner);
    if (it == statics_.end())
        return nullptr;
    // The inner map has no std::less<>, so its find needs a std::string; the outer one takes the
    // view as it is.
    auto f = it->second.find(std::string(name));
    return f == it->second.end() ? nullptr : &f->second;
}

std::vector<std::string> Registry::typeNames() const {
    std::vector<std::string> v;
    for (auto& [k, _] : types_)
        v.push_back(k);
    return v;
}

bool parseBool(std::string_view t) {
    if (t == "true" || t == "1")
        return true;
    if (t == "false" || t == "0")
        return false;
    throw ReflectError("expected true or false, got '" + std::string(t) + "'");
}

int32_t parseInt(std::string_view t) {
    int32_t v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars stops at the first character it cannot use, so "12x" parses as 12 and only the
    // end check refuses it; overflow shows up in ec.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size())
        throw ReflectError("expected a 32-bit integer, got '" + std::string(t) + "'");
    return v;
}

float parseFloat(std::string_view t) {
    std::string s(t);
    char* end = nullptr;
    // strtod follows the C locale, which the engine never changes.
    double v = std::strtod(s.c_str(), &end);
    // Empty text needs its own test: strtod consumes nothing, so end already equals the end of the
    // string. The isfinite test refuses "nan", "inf" and overflows such as "1e999".
    if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v))
        throw ReflectError("expected a number, got '" + s + "'");
    // Checked while still a double: 1e39 is finite here but beyond a float's maximum of about
    // 3.4e38, and narrowing it would be undefined.
    if (std::abs(v) > double(std::numeric_limits<float>::max()))
        throw ReflectError("number out of range: '" + s + "'");
    return float(v);
}

float jsonFloat(const nlohmann::json& j) {
    if (!j.is_number())
        throw ReflectError("expected a number");
    double v = j.get<double>();
    if (!std::isfinite(v) || std::abs(v) > double(std::numeric_limits<float>::max()))
        throw ReflectError("number out of range");
    return float(v);
}

bool jsonNestsWithin(const nlohmann::json& j, int limit) {
    struct Item {
        const nlohmann::json* value;
        int depth;
    };
    // An explicit stack replaces recursion; depth counts the containers around a value. With limit
    // 1, [[1]] passes at the outer array (0 + 1) and fails at the inner one (1 + 1 > 1).
    std::vector<Item> todo{{&j, 0}};
    while (!todo.empty()) {
        Item it = todo.back();
        todo.pop_back();
        if (!it.value->is_structured())
            continue;
        if (it.depth + 1 > limit)
            return false;
        for (const auto& child : *it.value)
            if (child.is_structured())
                todo.push_back({&child, it.depth + 1});
    }
    return true;
}

nlohmann::json parseJsonText(std::string_view text, const char* what) {
    // The false turns exceptions off, so bad text comes back as a discarded value and callers see
    // only ReflectError.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded())
        throw ReflectError(std::string("expected ") + what);
    if (!jsonNestsWithin(j, kMaxJsonNesting))
        throw ReflectError("nests deeper than " + std::to_string(kMaxJsonNesting) + " levels");
    return j;
}

std::string formatFloat(double v) {
    char buf[32];
    // Tiny values print as plain 0, which also avoids "-0"; others keep six significant digits, so
    // 1234567 becomes 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%.6g", std::abs(v) < 5e-7 ? 0.0 : v);
    return buf;
}

// Spaces and commas both separate, in runs too, so "1, 2" and "1 2" give the same vec2. Numbers
// collect in out, and v changes only once the whole text is accepted.
template <int N> void VecTraits<N>::parse(V& v, std::string_view t, ResolveContext&) {
    V out;
    size_t pos = 0;
    for (int i = 0; i < N; ++i) {
        while (pos < t.size() && (t[pos] == ' ' || t[pos] == ','))
            ++pos;
        size_t end = pos;
        while (end < t.size() && t[end] != ' ' && t[end] != ',')
            ++end;
        if (pos == end)
            throw ReflectError(std::string("expected ") + kind());
        out[i] = parseFloat(t.substr(pos, end - pos));
        pos = end;
    }
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == ','))
        ++pos;
    // Text left after N numbers is an error: "1 2 3" is no vec2.
    if (pos != t.size())
        throw ReflectError(std::string("expected ") + kind());
    v = out;
}
// The header only declares parse, so each size used elsewhere must be instantiated here or it will
// not link.
template struct VecTraits<2>;
template struct VecTraits<3>;
template struct VecTraits<4>;

void FieldTraits<ObjRef>::load(ObjRef& v, const nlohmann::json& j, ResolveContext& c) {
    if (j.is_null()) {
        v.reset();
        return;
    }
    if (!j.is_string())
        throw ReflectError("expected an object path");
    GameObject* o = c.object(j.get<std::string>());
    if (!o)
        throw ReflectError("no object '" + j.get<std::string>() + "'");
    v = o->ref();
}

std::string FieldTraits<ObjRef>::format(const ObjRef& v) {
    GameObject* o = v.get();
    return o ? o->path() : "null";
}

void FieldTraits<ObjRef>::parse(ObjRef& v, std::string_view t, ResolveContext& c) {
    // Mirrors what format prints for an unset reference, so printed text can be entered again.
    if (t == "null") {
        v.reset();
        return;
    }
    GameObject* o = c.object(std::string(t));
    if (!o)
        throw ReflectError("no object '" + std::string(t) + "'");
    v = o->ref();
}

// Unlike an object reference, JSON null is refused here. A failed lookup throws with v already set
// to null.
void FieldTraits<Material*>::load(Material*& v, const nlohmann::json& j, ResolveContext& c) {
    if (!j.is_string())
        throw ReflectError("expected a material name");
    v = c.material(j.get<std::string>());
    if (!v)
        throw ReflectError("no material '" + j.get<std::string>() + "'");
}

std::string FieldTraits<Material*>::format(Material* v) {
    return v ? v->name : "null";
}

// Wrapping the text as a JSON string lets load do the lookup and report errors; "null" is looked
// up like any other name.
void FieldTraits<Material*>::parse(Material*& v, std::string_view t, ResolveContext& c) {
    load(v, nlohmann::json(std::string(t)), c);
}

void FieldTraits<const Texture*>::load(const Texture*& v, const nlohmann::json& j,
                                       ResolveContext& c) {
    if (!j.is_string())
        throw ReflectError("expected a texture name");
    v = c.texture(j.get<std::string>());
    if (!v)
        throw ReflectError("no texture '" + j.get<std::string>() + "'");
}

std::string FieldTraits<const Texture*>::format(const Texture* v) {
    return v ? v->name : "null";
}

void FieldTraits<const Texture*>::parse(const Texture*& v, std::string_view t, ResolveContext& c) {
    load(v, nlohmann::json(std::string(t)), c);
}

// The text must be valid JSON, so a plain string needs its quotes.
void FieldTraits<nlohmann::json>::parse(nlohmann::json& v, std::string_view t, ResolveContext&) {
    v = parseJsonText(t, "JSON");
}

} // namespace rh
