#include "engine/console.h"

#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"

#include <cmath>
#include <sstream>

namespace rh {

namespace {

struct ConsoleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct EngineContext : ResolveContext {
    Engine& e;
    explicit EngineContext(Engine& engine) : e(engine) {}
    GameObject* object(const std::string& path) override { return e.findPath(path); }
    Material* material(const std::string& name) override { return e.material(name); }
    const Texture* texture(const std::string& name) override { return e.texture(name); }
};

std::string vec(const glm::vec3& v) {
    return formatFloat(v.x) + " " + formatFloat(v.y) + " " + formatFloat(v.z);
}

// "GamePlay1" or "GamePlay1#2": the i-th component of that type, scene order.
Component* findComponent(Engine& e, const std::string& spec) {
    std::string type = spec;
    int index = 0;
    if (auto hash = spec.find('#'); hash != std::string::npos) {
        type = spec.substr(0, hash);
        try {
            index = parseInt(spec.substr(hash + 1));
        } catch (const ReflectError&) {
            throw ConsoleError("bad index in '" + spec + "'");
        }
    }
    const TypeInfo* info = e.registry().type(type);
    if (!info)
        throw ConsoleError("unknown type '" + type + "'");
    int seen = 0;
    for (GameObject* o : e.objects())
        for (auto& c : o->components())
            if (&c->type() == info && seen++ == index)
                return c.get();
    throw ConsoleError("no live " + spec + " in scene '" + e.sceneName() + "'");
}

std::string objectProp(GameObject* o, const std::string& prop) {
    if (!o)
        throw ConsoleError("reference is not set or not live");
    if (prop == "active")
        return o->activeSelf() ? "true" : "false";
    if (prop == "activeInHierarchy")
        return o->activeInHierarchy() ? "true" : "false";
    if (prop == "name")
        return o->name();
    if (prop == "tag")
        return o->tag();
    if (prop == "path")
        return o->path();
    if (prop == "position")
        return vec(o->position());
    if (prop == "rotation")
        return vec(eulerDegreesFromQuat(o->rotation()));
    if (prop == "text") {
        auto* t = o->getComponent<Text>();
        if (!t)
            throw ConsoleError("'" + o->path() + "' has no text");
        return t->text;
    }
    if (prop == "fill") {
        auto* i = o->getComponent<Image>();
        if (!i)
            throw ConsoleError("'" + o->path() + "' has no image");
        return formatFloat(i->fill());
    }
    if (prop == "fov") {
        auto* c = o->getComponent<Camera>();
        if (!c)
            throw ConsoleError("'" + o->path() + "' has no camera");
        return formatFloat(c->fieldOfView);
    }
    throw ConsoleError("unknown property '" + prop + "'");
}

// Splits "Type#i.field[3].prop" into its parts.
struct FieldPath {
    std::string component, field, prop;
    int element = -1;
};

FieldPath parseFieldPath(const std::string& s) {
    FieldPath p;
    auto dot = s.find('.');
    if (dot == std::string::npos)
        throw ConsoleError("expected TYPE.FIELD, got '" + s + "'");
    p.component = s.substr(0, dot);
    std::string rest = s.substr(dot + 1);
    auto dot2 = rest.find('.');
    p.field = rest.substr(0, dot2);
    if (dot2 != std::string::npos)
        p.prop = rest.substr(dot2 + 1);
    if (auto br = p.field.find('['); br != std::string::npos) {
        auto end = p.field.find(']', br);
        if (end == std::string::npos)
            throw ConsoleError("missing ']' in '" + s + "'");
        try {
            p.element = parseInt(p.field.substr(br + 1, end - br - 1));
        } catch (const ReflectError&) {
            throw ConsoleError("bad index in '" + s + "'");
        }
        p.field = p.field.substr(0, br);
    }
    return p;
}

std::string joinFrom(const std::vector<std::string>& a, size_t from) {
    std::string v;
    for (size_t i = from; i < a.size(); ++i)
        v += (i > from ? " " : "") + a[i];
    return v;
}

const char* phaseName(TouchPhase p) {
    switch (p) {
    case TouchPhase::Began:
        return "began";
    case TouchPhase::Moved:
        return "moved";
    case TouchPhase::Stationary:
        return "stationary";
    case TouchPhase::Ended:
        return "ended";
    case TouchPhase::Canceled:
        return "canceled";
    }
    return "?";
}

} // namespace

std::vector<std::string> splitCommand(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, have = false;
    for (char ch : line) {
        if (ch == '"') {
            quoted = !quoted;
            have = true;
        } else if ((ch == ' ' || ch == '\t' || ch == '\r') && !quoted) {
            if (have)
                out.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += ch;
            have = true;
        }
    }
    if (have)
        out.push_back(cur);
    return out;
}

Console::Console(Engine& engine) : engine_(engine) {}

void Console::addCommand(const std::string& name, Handler handler) {
    extra_[name] = std::move(handler);
}

std::string Console::execute(const std::string& line) {
    auto args = splitCommand(line);
    if (args.empty() || args[0][0] == '#')
        return "";
    try {
        return run(args);
    } catch (const ConsoleError& e) {
        return std::string("error: ") + e.what();
    } catch (const ReflectError& e) {
        return std::string("error: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

std::string Console::run(const std::vector<std::string>& a) {
    Engine& e = engine_;
    const std::string& cmd = a[0];
    auto need = [&](size_t n, const char* usage) {
        if (a.size() != n)
            throw ConsoleError(std::string("usage: ") + usage);
    };
    auto number = [](const std::string& s) { return double(parseFloat(s)); };

    if (cmd == "load") {
        need(2, "load SCENE");
        std::string err;
        if (!e.loadSceneNow(a[1], &err))
            throw ConsoleError(err);
        return "ok";
    }
    if (cmd == "scene")
        return e.sceneName();
    if (cmd == "frames") {
        need(2, "frames N");
        int n = parseInt(a[1]);
        if (n < 0)
            throw ConsoleError("frames must be 0 or more");
        for (int i = 0; i < n; ++i)
            e.frame(1.0 / 60.0);
        return "ok";
    }
    if (cmd == "advance") {
        need(2, "advance SECONDS");
        double s = number(a[1]);
        if (s < 0)
            throw ConsoleError("seconds must be 0 or more");
        if (e.timeScale() <= 0.0)
            throw ConsoleError("the time scale is 0: the game clock does not move");
        double from = e.gameTime();
        e.advance(s);
        if (e.gameTime() + 1e-9 < from + s && e.suspended())
            throw ConsoleError("a full-screen ad covers the game after " +
                               formatFloat(e.gameTime() - from) +
                               " s: its clock stands still until the ad closes");
        return "ok";
    }
    if (cmd == "call") {
        need(3, "call TYPE[#i] OPERATION");
        Component* c = findComponent(e, a[1]);
        const OperationInfo* op = c->type().operation(a[2]);
        if (!op)
            throw ConsoleError(c->type().name + " has no operation '" + a[2] + "'");
        e.runAsFrameWork([&] { op->call(*c); });
        return "ok";
    }
    if (cmd == "start") {
        need(3, "start TYPE[#i] SEQUENCE");
        Component* c = findComponent(e, a[1]);
        if (!c->type().sequence(a[2]))
            throw ConsoleError(c->type().name + " has no sequence '" + a[2] + "'");
        e.runAsFrameWork([&] { c->startSequence(a[2]); });
        return "ok";
    }
    if ((cmd == "get" || cmd == "set") && a.size() >= 2 && a[1] == "static") {
        bool get = cmd == "get";
        if (get)
            need(3, "get static OWNER.NAME");
        else if (a.size() < 4)
            throw ConsoleError("usage: set static OWNER.NAME VALUE");
        auto dot = a[2].find('.');
        if (dot == std::string::npos)
            throw ConsoleError("expected OWNER.NAME");
        const FieldInfo* f = e.registry().staticField(a[2].substr(0, dot), a[2].substr(dot + 1));
        if (!f)
            throw ConsoleError("no static '" + a[2] + "'");
        if (get)
            return f->format(nullptr);
        EngineContext ctx(e);
        f->parse(nullptr, joinFrom(a, 3), ctx);
        return "ok";
    }
    if (cmd == "get" || cmd == "set") {
        bool get = cmd == "get";
        if (get)
            need(2, "get TYPE.FIELD[.PROP]");
        else if (a.size() < 3)
            throw ConsoleError("usage: set TYPE.FIELD VALUE");
        FieldPath p = parseFieldPath(a[1]);
        Component* c = findComponent(e, p.component);
        const FieldInfo* f = c->type().field(p.field);
        if (!f)
            throw ConsoleError(c->type().name + " has no field '" + p.field + "'");
        void* self = c->type().self(*c);
        GameObject* target = nullptr;
        bool isRef = false;
        if (p.element >= 0) {
            if (!f->objects)
                throw ConsoleError("'" + p.field + "' is not an array of references");
            auto objs = f->objects(self);
            if (p.element >= int(objs.size()))
                throw ConsoleError("index out of range");
            target = objs[size_t(p.element)];
            isRef = true;
        } else if (!p.prop.empty()) {
            if (!f->object)
                throw ConsoleError("'" + p.field + "' is not a reference");
            target = f->object(self);
            isRef = true;
        }
        if (get) {
            if (isRef)
                return p.prop.empty() ? (target ? target->path() : "null")
                                      : objectProp(target, p.prop);
            return f->format(self);
        }
        std::string value = joinFrom(a, 2);
        if (!isRef) {
            EngineContext ctx(e);
            f->parse(self, value, ctx);
            return "ok";
        }
        if (!target)
            throw ConsoleError("reference is not set or not live");
        if (p.prop == "active")
            target->setActive(parseBool(value));
        else if (p.prop == "text") {
            auto* t = target->getComponent<Text>();
            if (!t)
                throw ConsoleError("no text");
            t->text = value;
        } else if (p.prop == "fill") {
            auto* i = target->getComponent<Image>();
            if (!i)
                throw ConsoleError("no image");
            i->setFill(parseFloat(value));
        } else if (p.prop == "position") {
            glm::vec3 v;
            EngineContext ctx(e);
            FieldTraits<glm::vec3>::parse(v, value, ctx);
            target->setPosition(v);
        } else
            throw ConsoleError("cannot set '" + p.prop + "'");
        return "ok";
    }
    if (cmd == "object") {
        need(3, "object PATH PROP");
        GameObject* o = e.findPath(a[1]);
        if (!o)
            throw ConsoleError("no object '" + a[1] + "'");
        return objectProp(o, a[2]);
    }
    if (cmd == "press") {
        need(2, "press PATH");
        GameObject* o = e.findPath(a[1]);
        if (!o)
            throw ConsoleError("no object '" + a[1] + "'");
        auto* b = o->getComponent<Button>();
        if (!b)
            throw ConsoleError("'" + a[1] + "' is not a button");
        if (!o->activeInHierarchy())
            throw ConsoleError("'" + a[1] + "' is not shown");
        e.runAsFrameWork([&] { b->click(); });
        return "ok";
    }
    if (cmd == "key") {
        if (a.size() < 3)
            throw ConsoleError("usage: key get-int|set-int|get-string|set-string K [V]");
        auto& s = e.store();
        if (a[1] == "get-int")
            return need(3, "key get-int K"), std::to_string(s.getInt(a[2]));
        if (a[1] == "get-string")
            return need(3, "key get-string K"), s.getString(a[2]);
        if (a[1] == "set-int") {
            need(4, "key set-int K V");
            s.setInt(a[2], parseInt(a[3]));
            return "ok";
        }
        if (a[1] == "set-string") {
            if (a.size() < 4)
                throw ConsoleError("usage: key set-string K V");
            s.setString(a[2], joinFrom(a, 3));
            return "ok";
        }
        throw ConsoleError("unknown key command '" + a[1] + "'");
    }
    if (cmd == "timescale") {
        if (a.size() == 2) {
            e.setTimeScale(std::stod(a[1]));
            return "ok";
        }
        return formatFloat(e.timeScale());
    }
    if (cmd == "time")
        return formatFloat(e.gameTime());
    if (cmd == "trigger" || cmd == "collide") {
        bool trig = cmd == "trigger";
        size_t base = trig ? 2 : 1;
        if (a.size() < base + 2 || a.size() > base + 3 ||
            (trig && a[1] != "enter" && a[1] != "exit"))
            throw ConsoleError(trig ? "usage: trigger enter|exit TYPE[#i] TAG [NAME]"
                                    : "usage: collide TYPE[#i] TAG [NAME]");
        Component* c = findComponent(e, a[base]);
        GameObject* body = e.createObject(a.size() > base + 2 ? a[base + 2] : "ConsoleBody");
        body->setTag(a[base + 1]);
        ObjRef ref = body->ref();
        if (!trig)
            c->onCollisionEnter(*body);
        else if (a[1] == "enter")
            c->onTriggerEnter(*body);
        else
            c->onTriggerExit(*body);
        if (GameObject* b = ref.get())
            e.destroyObject(b);
        return "ok";
    }
    if (cmd == "touch") {
        if (a.size() == 1) {
            std::string s;
            for (auto& t : e.input().touches())
                s += (s.empty() ? "" : " ") + std::to_string(t.id) + ":" + phaseName(t.phase);
            return s.empty() ? "none" : s;
        }
        need(4, "touch begin|move|end X Y");
        glm::vec2 p(parseFloat(a[2]), parseFloat(a[3]));
        if (a[1] == "begin")
            e.input().touchBegin(0, p);
        else if (a[1] == "move")
            e.input().touchMove(0, p);
        else if (a[1] == "end")
            e.input().touchEnd(0, p);
        else
            throw ConsoleError("usage: touch begin|move|end X Y");
        return "ok";
    }
    if (cmd == "log") {
        std::string out;
        for (auto& l : log().takeNew())
            out += l + "\n";
        return out + "end";
    }
    if (cmd == "types") {
        std::string out;
        for (auto& n : e.registry().typeNames())
            out += (out.empty() ? "" : " ") + n;
        return out;
    }
    if (cmd == "quit") {
        quit_ = true;
        return "bye";
    }
    if (auto it = extra_.find(cmd); it != extra_.end()) {
        std::vector<std::string> rest(a.begin() + 1, a.end());
        return it->second(rest);
    }
    throw ConsoleError("unknown command '" + cmd + "'");
}

} // namespace rh
