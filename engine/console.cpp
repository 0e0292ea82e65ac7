/*
 * Turns one line of text into an action on the running engine and a text answer. Console::execute
 * splits the line into words, looks the first up in commands_ and passes the rest to its handler.
 * Handlers reach components through findComponent, objects by path and fields through the
 * registry's type data. They refuse by throwing, and execute turns the exception into an answer
 * that begins with "error: ". Answers are escaped to stay on one line, except the one from log,
 * which escapes each entry itself and closes with "end".
 */
#include "engine/console.h"

#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace rh {

namespace {

// Carries the wording of a refusal up to execute, which catches std::exception and puts "error: "
// in front of what().
struct ConsoleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Lets field parsers resolve names against the live engine. It holds only a reference, so callers
// here build one on the stack for a single parse.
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

// "Text" or "Text#2": the i-th component of that type, scene order.
Component* findComponent(Engine& e, const std::string& selector) {
    std::string type = selector;
    int index = 0;
    // Without '#' the index stays 0, so "Text" and "Text#0" pick the same component and "Text#2"
    // picks the third.
    if (auto hash = selector.find('#'); hash != std::string::npos) {
        type = selector.substr(0, hash);
        try {
            index = parseInt(selector.substr(hash + 1));
        } catch (const ReflectError&) {
            throw ConsoleError("bad index in '" + selector + "'");
        }
    }
    const TypeInfo* info = e.registry().type(type);
    if (!info)
        throw ConsoleError("unknown type '" + type + "'");
    // The increment runs only once the type has matched, so seen counts matching components alone.
    // Types are compared by TypeInfo pointer, and info is not null here, so a component made in
    // code never matches. Callers rely on this when they dereference type() on the result.
    int seen = 0;
    for (GameObject* o : e.objects())
        for (auto& c : o->components())
            if (c->type() == info && seen++ == index)
                return c.get();
    throw ConsoleError("no live " + selector + " in scene '" + e.sceneName() + "'");
}

std::string objectProp(GameObject* o, const std::string& prop) {
    // getOrSet hands over its target unchecked, so a null reference is turned into an error here,
    // before any property is read.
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
    if (prop == "rect") {
        auto* r = o->getComponent<UiRect>();
        if (!r)
            throw ConsoleError("'" + o->path() + "' has no UI rectangle");
        glm::vec4 px = r->pixels(o->engine().screenSize);
        return formatFloat(px.x) + " " + formatFloat(px.y) + " " + formatFloat(px.z) + " " +
               formatFloat(px.w);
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
    // -1 stands for "no index written"; getOrSet takes the array route only for 0 or more.
    int element = -1;
};

// Cuts at the first dot, then at the next one, then strips the brackets from the field.
// "Door#1.parts[3].active" gives component "Door#1", field "parts", element 3 and prop "active";
// the "#1" is left for findComponent to read.
FieldPath parseFieldPath(const std::string& s) {
    FieldPath p;
    auto dot = s.find('.');
    if (dot == std::string::npos)
        throw ConsoleError("expected TYPE.FIELD, got '" + s + "'");
    p.component = s.substr(0, dot);
    std::string rest = s.substr(dot + 1);
    auto dot2 = rest.find('.');
    // With no second dot, dot2 is npos and substr takes all of rest, leaving prop empty.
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

// Puts a value back together from its words, with one space between them. Unquoted runs of spaces
// have already collapsed in splitCommand, while spaces inside quotes survive: the words "a  b" and
// "c" become "a  b c". If from is past the last word the result is empty.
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

using Args = std::vector<std::string>;

// The count must match exactly. Commands with optional or open-ended words check a.size()
// themselves.
void need(const Args& a, size_t n, const char* usage) {
    if (a.size() != n)
        throw ConsoleError(std::string("usage: ") + usage);
}

// A count of frames from the console: a whole number, 0 to the limit.
long frameCount(const std::string& text) {
    long n = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars reports a number too big for long as out of range, so it gets the same answer as
    // one just over the limit.
    if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && n > Console::kMaxFrames))
        throw ConsoleError("frames is at most " + std::to_string(Console::kMaxFrames));
    // The end pointer must reach the end of the text, or "12x" would pass as 12.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw ConsoleError("expected a whole number of frames, got '" + text + "'");
    if (n < 0)
        throw ConsoleError("frames must be 0 or more");
    return n;
}

std::string load(Engine& e, const Args& a) {
    need(a, 1, "load SCENE");
    std::string err;
    if (!e.loadSceneNow(a[0], &err))
        throw ConsoleError(err);
    return "ok";
}

std::string frames(Engine& e, const Args& a) {
    need(a, 1, "frames N");
    long n = frameCount(a[0]);
    for (long i = 0; i < n; ++i)
        e.frame(1.0 / 60.0);
    return "ok";
}

// Moves the game clock by s game seconds in steps of 1/60 s of unscaled time. Each frame is worth
// timeScale / 60 game seconds, so 10 s at scale 0.5 needs 10 / (0.5 / 60) = 1200 frames, and that
// figure is held against kMaxFrames before anything runs.
std::string advance(Engine& e, const Args& a) {
    need(a, 1, "advance SECONDS");
    double s = parseFloat(a[0]);
    if (s < 0)
        throw ConsoleError("seconds must be 0 or more");
    // Must come before the frame estimate below, which divides by the time scale.
    if (e.timeScale() <= 0.0)
        throw ConsoleError("the time scale is 0: the game clock does not move");
    // Refused up front when the time scale in force makes it too long; cut
    // short (an error) when the scale drops meanwhile.
    if (s / (e.timeScale() / 60.0) > double(Console::kMaxFrames))
        throw ConsoleError("advance takes at most " + std::to_string(Console::kMaxFrames) +
                           " frames; " + formatFloat(s) + " s at time scale " +
                           formatFloat(e.timeScale()) + " takes more");
    // Kept so that the ad message can tell how much game time did pass.
    double from = e.gameTime();
    if (e.advance(s, 1.0 / 60.0, uint64_t(Console::kMaxFrames)))
        return "ok";
    // Asked before the time scale, so that an ad is reported as an error even if the scale is 0 as
    // well.
    if (e.suspended())
        throw ConsoleError("a full-screen ad covers the game after " +
                           formatFloat(e.gameTime() - from) +
                           " s: its clock stands still until the ad closes");
    if (e.timeScale() <= 0.0)
        return "ok"; // the game itself stopped its clock (a level's end), as before
    throw ConsoleError("stopped after " + std::to_string(Console::kMaxFrames) +
                       " frames, short of " + formatFloat(s) + " s (time scale " +
                       formatFloat(e.timeScale()) + ")");
}

std::string call(Engine& e, const Args& a) {
    need(a, 2, "call TYPE[#i] OPERATION");
    Component* c = findComponent(e, a[0]);
    const OperationInfo* op = c->type()->operation(a[1]);
    if (!op)
        throw ConsoleError(c->type()->name + " has no operation '" + a[1] + "'");
    e.runAsFrameWork([&] { op->call(*c); });
    return "ok";
}

std::string start(Engine& e, const Args& a) {
    need(a, 2, "start TYPE[#i] SEQUENCE");
    Component* c = findComponent(e, a[0]);
    // Component::startSequence only logs an unknown name and returns, so without this check the
    // command would answer "ok" with nothing started.
    if (!c->type()->sequence(a[1]))
        throw ConsoleError(c->type()->name + " has no sequence '" + a[1] + "'");
    e.runAsFrameWork([&] { c->startSequence(a[1]); });
    return "ok";
}

// get/set static OWNER.NAME [VALUE]; `a` starts after "static".
std::string staticField(Engine& e, bool get, const Args& a) {
    if (get && a.size() != 1)
        throw ConsoleError("usage: get static OWNER.NAME");
    if (!get && a.size() < 2)
        throw ConsoleError("usage: set static OWNER.NAME VALUE");
    auto dot = a[0].find('.');
    if (dot == std::string::npos)
        throw ConsoleError("expected OWNER.NAME");
    const FieldInfo* f = e.registry().staticField(a[0].substr(0, dot), a[0].substr(dot + 1));
    if (!f)
        throw ConsoleError("no static '" + a[0] + "'");
    // A static field belongs to no instance, so its format and parse get a null self, where
    // getOrSet passes the component's own.
    if (get)
        return f->format(nullptr);
    EngineContext ctx(e);
    f->parse(nullptr, joinFrom(a, 1), ctx);
    return "ok";
}

// Reads or writes a field, or something behind a reference field. An index picks one object out of
// an array field and a prop follows a single reference; either sets isRef, and the work then goes
// to the target object. With neither, the field's own format or parse is used on the whole value.
std::string getOrSet(Engine& e, bool get, const Args& a) {
    if (!a.empty() && a[0] == "static")
        return staticField(e, get, Args(a.begin() + 1, a.end()));
    if (get)
        need(a, 1, "get TYPE.FIELD[.PROP]");
    else if (a.size() < 2)
        throw ConsoleError("usage: set TYPE.FIELD VALUE");
    FieldPath p = parseFieldPath(a[0]);
    Component* c = findComponent(e, p.component);
    const TypeInfo& type = *c->type();
    const FieldInfo* f = type.field(p.field);
    if (!f)
        throw ConsoleError(type.name + " has no field '" + p.field + "'");
    void* self = type.self(*c);
    GameObject* target = nullptr;
    bool isRef = false;
    if (p.element >= 0) {
        if (!f->objects)
            throw ConsoleError("'" + p.field + "' is not an array of references");
        auto objs = f->objects(self);
        // The index was found to be 0 or more above, so only the upper end needs a test; an empty
        // array refuses index 0.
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
        // An indexed reference without a prop reads as the object's path, or "null" when it is
        // unset. Once a prop is asked for, a null target is an error from objectProp.
        if (isRef)
            return p.prop.empty() ? (target ? target->path() : "null") : objectProp(target, p.prop);
        return f->format(self);
    }
    std::string value = joinFrom(a, 1);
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
        // Parsed into a local first, so a value that makes the parser throw leaves the object
        // where it was.
        glm::vec3 v;
        EngineContext ctx(e);
        FieldTraits<glm::vec3>::parse(v, value, ctx);
        target->setPosition(v);
    } else
        throw ConsoleError("cannot set '" + p.prop + "'");
    return "ok";
}

std::string object(Engine& e, const Args& a) {
    need(a, 2, "object PATH PROP");
    GameObject* o = e.findPath(a[0]);
    if (!o)
        throw ConsoleError("no object '" + a[0] + "'");
    return objectProp(o, a[1]);
}

std::string press(Engine& e, const Args& a) {
    need(a, 1, "press PATH");
    GameObject* o = e.findPath(a[0]);
    if (!o)
        throw ConsoleError("no object '" + a[0] + "'");
    auto* b = o->getComponent<Button>();
    if (!b)
        throw ConsoleError("'" + a[0] + "' is not a button");
    // Tests the state in the hierarchy, not activeSelf, so a button under an inactive parent is
    // refused too.
    if (!o->activeInHierarchy())
        throw ConsoleError("'" + a[0] + "' is not shown");
    e.runAsFrameWork([&] { b->click(); });
    return "ok";
}

// A write the store could not make durable is an error answer: the value
// is held in memory only and will be gone after a restart.
std::string stored(Engine& e, bool written) {
    if (written)
        return "ok";
    std::string why = e.store().lastError();
    throw ConsoleError("the value is kept in memory only: " +
                       (why.empty() ? std::string("the store cannot write") : why));
}

std::string key(Engine& e, const Args& a) {
    if (a.size() < 2)
        throw ConsoleError("usage: key get-int|set-int|get-string|set-string K [V]");
    auto& s = e.store();
    // The comma operator runs need first, so a wrong word count throws before the store is read.
    if (a[0] == "get-int")
        return need(a, 2, "key get-int K"), std::to_string(s.getInt(a[1]));
    if (a[0] == "get-string")
        return need(a, 2, "key get-string K"), s.getString(a[1]);
    if (a[0] == "set-int") {
        need(a, 3, "key set-int K V");
        return stored(e, s.setInt(a[1], parseInt(a[2])));
    }
    if (a[0] == "set-string") {
        // The value may be several words, so only a minimum is required: "key set-string K two
        // words" stores "two words".
        if (a.size() < 3)
            throw ConsoleError("usage: key set-string K V");
        return stored(e, s.setString(a[1], joinFrom(a, 2)));
    }
    throw ConsoleError("unknown key command '" + a[0] + "'");
}

std::string timescale(Engine& e, const Args& a) {
    if (a.empty())
        return formatFloat(e.timeScale());
    need(a, 1, "timescale [V]");
    double v = parseFloat(a[0]);
    // 0 is accepted and stops the game clock; advance then refuses to run until the scale is
    // raised.
    if (v < 0.0 || v > Console::kMaxTimeScale)
        throw ConsoleError("the time scale is a number from 0 to " +
                           formatFloat(Console::kMaxTimeScale));
    e.setTimeScale(v);
    return "ok";
}

// Calls a component's contact handler directly, with a temporary object standing in for the other
// body. The physics step plays no part.
std::string contact(Engine& e, bool trig, const Args& a) {
    // The enter or exit word shifts the rest by one: TYPE, TAG and NAME are words 1, 2 and 3 for
    // trigger, but 0, 1 and 2 for collide.
    size_t base = trig ? 1 : 0;
    if (a.size() < base + 2 || a.size() > base + 3 || (trig && a[0] != "enter" && a[0] != "exit"))
        throw ConsoleError(trig ? "usage: trigger enter|exit TYPE[#i] TAG [NAME]"
                                : "usage: collide TYPE[#i] TAG [NAME]");
    Component* c = findComponent(e, a[base]);
    GameObject* body = e.createObject(a.size() > base + 2 ? a[base + 2] : "ConsoleBody");
    body->setTag(a[base + 1]);
    // The handler runs game code that may get rid of the body, so the raw pointer is not used
    // after the call. The reference is asked again, and the body is destroyed only if it still
    // resolves.
    ObjRef ref = body->ref();
    if (!trig)
        c->onCollisionEnter(*body);
    else if (a[0] == "enter")
        c->onTriggerEnter(*body);
    else
        c->onTriggerExit(*body);
    if (GameObject* b = ref.get())
        e.destroyObject(b);
    return "ok";
}

std::string touch(Engine& e, const Args& a) {
    if (a.empty()) {
        // Without words it lists the current touches as id:phase, for example "0:began 1:moved",
        // or "none".
        std::string s;
        for (auto& t : e.input().touches())
            s += (s.empty() ? "" : " ") + std::to_string(t.id) + ":" + phaseName(t.phase);
        return s.empty() ? "none" : s;
    }
    need(a, 3, "touch begin|move|end X Y");
    glm::vec2 p(parseFloat(a[1]), parseFloat(a[2]));
    // All three verbs act on touch id 0, so the console drives a single finger: begin, move and
    // end belong to the same touch.
    if (a[0] == "begin")
        e.input().touchBegin(0, p);
    else if (a[0] == "move")
        e.input().touchMove(0, p);
    else if (a[0] == "end")
        e.input().touchEnd(0, p);
    else
        throw ConsoleError("usage: touch begin|move|end X Y");
    return "ok";
}

// Lines and their end, each line escaped on its own.
std::string logLines() {
    // The newlines added here are real separators, while those inside an entry are escaped.
    // Entries "a" and "b" give the lines a, b and end; with nothing new the answer is just "end",
    // so a reader can tell where it stops.
    std::string out;
    for (auto& l : log().takeNew())
        out += escapeAnswer(l) + "\n";
    return out + "end";
}

std::string types(Engine& e) {
    std::string out;
    for (auto& n : e.registry().typeNames())
        out += (out.empty() ? "" : " ") + n;
    return out;
}

// The one command whose answer is several lines, already escaped line by line.
constexpr const char* kLogCommand = "log";

} // namespace

// Splits at spaces, tabs and carriage returns outside quotes. Quotes are dropped and may open in
// mid-word, so a"b c"d is the single word "ab cd". There is no escape for a quote character, and
// an unclosed one runs to the end of the line.
std::vector<std::string> splitCommand(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    // have records that a word has begun even if cur is empty, which is how "" yields an empty
    // word instead of vanishing.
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

// Keeps an answer on one line. The backslash is doubled as well, so a reader can tell an escaped
// newline from a backslash followed by n in the text itself.
std::string escapeAnswer(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (ch == '\\')
            out += "\\\\";
        else if (ch == '\n')
            out += "\\n";
        else if (ch == '\r')
            out += "\\r";
        else
            out += ch;
    }
    return out;
}

Console::Console(Engine& engine) : engine_(engine) {
    addBuiltInCommands();
}

void Console::addBuiltInCommands() {
    // The handlers capture the engine by reference and stay in commands_, so the engine must
    // outlive the console.
    Engine& e = engine_;
    // Commands that need only the engine and their words.
    using Plain = std::string (*)(Engine&, const Args&);
    static const std::pair<const char*, Plain> kPlain[] = {
        {"load", load},           {"frames", frames}, {"advance", advance}, {"call", call},
        {"start", start},         {"object", object}, {"press", press},     {"key", key},
        {"timescale", timescale}, {"touch", touch},
    };
    for (const auto& [name, fn] : kPlain)
        addCommand(name, [&e, fn = fn](const Args& a) { return fn(e, a); });
    addCommand("get", [&e](const Args& a) { return getOrSet(e, true, a); });
    addCommand("set", [&e](const Args& a) { return getOrSet(e, false, a); });
    addCommand("trigger", [&e](const Args& a) { return contact(e, true, a); });
    addCommand("collide", [&e](const Args& a) { return contact(e, false, a); });
    addCommand("scene", [&e](const Args&) { return e.sceneName(); });
    addCommand("time", [&e](const Args&) { return formatFloat(e.gameTime()); });
    addCommand("types", [&e](const Args&) { return types(e); });
    addCommand(kLogCommand, [](const Args&) { return logLines(); });
    // Only raises quit_ and answers; nothing is stopped here. It captures this, so the handler is
    // tied to this very Console object.
    addCommand("quit", [this](const Args&) {
        quit_ = true;
        return std::string("bye");
    });
}

// A name already present has its handler replaced. One registered as "log" must escape its own
// answer, because execute passes that through as it is.
void Console::addCommand(const std::string& name, Handler handler) {
    commands_[name] = std::move(handler);
}

// Uses the same test as execute, so it is false for exactly the lines execute answers with an
// empty string: blank ones and those whose first word begins with '#'. Indexing an empty first
// word is fine, as std::string yields a null character there.
bool Console::isCommand(const std::string& line) {
    auto args = splitCommand(line);
    return !args.empty() && args[0][0] != '#';
}

std::string Console::execute(const std::string& line) {
    auto args = splitCommand(line);
    if (args.empty() || args[0][0] == '#')
        return "";
    std::string answer;
    try {
        auto it = commands_.find(args[0]);
        if (it == commands_.end())
            throw ConsoleError("unknown command '" + args[0] + "'");
        // The handler gets the words after the command name, so its a[0] is the first argument.
        answer = it->second(Args(args.begin() + 1, args.end()));
    } catch (const std::exception& ex) {
        answer = std::string("error: ") + ex.what();
    }
    // Escaping the log answer again would turn its line separators into text.
    return args[0] == kLogCommand ? answer : escapeAnswer(answer);
}

} // namespace rh
