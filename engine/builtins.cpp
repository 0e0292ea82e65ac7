/*
 * Gives the engine's own components their field names and, for those that act by themselves, their
 * behaviour. A touch goes through the installed handler to the hit test, which measures the pixel
 * rectangles UiRect computes, and the button it finds runs JSON bindings resolved through the
 * registry at that moment. An animation is parsed from JSON once when played, then advanced by
 * either the fixed step or the frame, never both, and written to the object's local transform.
 * Terrain reads its files at the first load(), and until that succeeds heightAt can only give the
 * origin's height.
 */
#include "engine/builtins.h"

#include "engine/engine.h"
#include "engine/log.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>

namespace rh {

// The smaller ratio wins so that the whole canvas fits: 2400x1080 gives min(1.875, 1.5) = 1.5, and
// the spare width is left for the anchors to spread over.
float uiScale(glm::ivec2 screen) {
    return std::min(screen.x / 1280.0f, screen.y / 720.0f);
}

glm::vec4 UiRect::pixels(glm::ivec2 screen) const {
    // An element as large as the whole reference canvas is a backdrop or an
    // overlay: it covers the screen, whatever the screen's shape, for touches
    // as for drawing.
    if (size.x >= 1280.0f && size.y >= 720.0f)
        return {0.0f, 0.0f, float(screen.x), float(screen.y)};
    float s = uiScale(screen);
    glm::vec2 sz = size * s;
    // The anchor is a share of the screen, while offset and size scale with the canvas. On
    // 1920x1080 (scale 1.5), anchor and pivot (1, 1), offset (-20, -20) and size (200, 80) give x
    // = 1920 - 30 - 300 = 1590 and y = 1080 - 30 - 120 = 930.
    glm::vec2 at = anchor * glm::vec2(screen) + offset * s - pivot * sz;
    return {at.x, at.y, sz.x, sz.y};
}

void UiRect::bind(TypeBuilder<UiRect>& b) {
    b.onePerObject()
        .field("anchor", &UiRect::anchor)
        .field("offset", &UiRect::offset)
        .field("size", &UiRect::size)
        .field("pivot", &UiRect::pivot)
        .field("layer", &UiRect::layer);
}

void Text::bind(TypeBuilder<Text>& b) {
    b.onePerObject()
        .field("text", &Text::text)
        .field("fontSize", &Text::fontSize)
        .field("color", &Text::color)
        .field("align", &Text::align)
        .field("bold", &Text::bold);
}

void Image::bind(TypeBuilder<Image>& b) {
    b.onePerObject()
        .field("color", &Image::color)
        .field("sprite", &Image::sprite)
        .field("blocksTouch", &Image::blocksTouch)
        .field("cornerRadius", &Image::cornerRadius)
        .field("shape", &Image::shape)
        .field("segments", &Image::segments)
        .field("fill", &Image::fill_);
}

void Button::bind(TypeBuilder<Button>& b) {
    b.onePerObject()
        .field("color", &Button::color)
        .field("interactable", &Button::interactable)
        .field("onClick", &Button::onClick)
        .field("onPress", &Button::onPress)
        .field("onRelease", &Button::onRelease);
}

void Button::click() {
    if (engine().buttonClicked)
        engine().buttonClicked(gameObject());
    run(onClick);
}

void Button::run(const nlohmann::json& bindings) {
    Engine& e = engine();
    for (const auto& b : bindings) {
        // Each binding must be a JSON object, as value() throws on anything else; a missing key
        // reads as an empty string.
        std::string target = b.value("target", std::string());
        std::string type = b.value("type", std::string());
        std::string op = b.value("op", std::string());
        GameObject* o = target.empty() ? &gameObject() : e.findPath(target);
        const TypeInfo* t = e.registry().type(type);
        const OperationInfo* info = t ? t->operation(op) : nullptr;
        Component* c = nullptr;
        // There is no break, so among several components of the type the last one is called. An
        // unknown type leaves info null and ends in the log line below.
        if (o)
            for (auto& comp : o->components())
                if (comp->type() == t)
                    c = comp.get();
        if (!o || !info || !c) {
            logLine(gameObject().path() + " (Button): cannot call " + type + "." + op + " on '" +
                    target + "'");
            continue;
        }
        info->call(*c);
    }
}

namespace {

// A button that is not interactable lets the touch through to whatever lies beneath, unless an
// Image on the same object blocks it.
bool takesTouch(GameObject* o) {
    if (auto* b = o->getComponent<Button>(); b && b->interactable)
        return true;
    if (auto* i = o->getComponent<Image>(); i && i->blocksTouch)
        return true;
    return false;
}

} // namespace

GameObject* uiHitTest(Engine& engine, glm::vec2 p) {
    GameObject* best = nullptr;
    // The lowest int, so that an element on a negative layer can still be found.
    int bestLayer = INT32_MIN;
    for (GameObject* o : engine.objects()) {
        if (!o->activeInHierarchy())
            continue;
        auto* r = o->getComponent<UiRect>();
        if (!r || !takesTouch(o))
            continue;
        glm::vec4 px = r->pixels(engine.screenSize);
        // All four edges count as inside, so a point on the border between two touching elements
        // hits both, and layer, then object order, settles it.
        if (p.x < px.x || p.y < px.y || p.x > px.x + px.z || p.y > px.y + px.w)
            continue;
        // Later objects draw over earlier ones within a layer.
        if (r->layer >= bestLayer) {
            best = o;
            bestLayer = r->layer;
        }
    }
    return best;
}

void installUiInput(Engine& engine) {
    struct State {
        // The object each finger went down on, by touch id. It is held as an ObjRef because the
        // object may be gone before the finger lifts; the handler checks for null then.
        std::map<int, ObjRef> down;
    };
    auto state = std::make_shared<State>();
    engine.uiTouchHandler = [&engine, state](const Touch& t) {
        if (t.phase == TouchPhase::Began) {
            GameObject* o = uiHitTest(engine, t.position);
            if (!o)
                return false;
            // Recorded for a blocking image without a Button too, so the rest of that touch is
            // taken as well.
            state->down[t.id] = o->ref();
            if (auto* b = o->getComponent<Button>()) {
                b->setPressed(true);
                b->run(b->onPress);
            }
            return true;
        }
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
            auto it = state->down.find(t.id);
            if (it == state->down.end())
                return false;
            GameObject* o = it->second.get();
            // Erased before any binding runs and before the null check, so the finger is forgotten
            // even when its object is gone.
            state->down.erase(it);
            if (!o)
                return true;
            auto* b = o->getComponent<Button>();
            if (!b)
                return true;
            b->setPressed(false);
            b->run(b->onRelease);
            // Tested after onRelease has run, because its bindings may have hidden the object or
            // put something over it. A finger that slid off, or a canceled touch, gets the release
            // but no click.
            if (t.phase == TouchPhase::Ended && o->activeInHierarchy() &&
                uiHitTest(engine, t.position) == o)
                b->click();
            return true;
        }
        // Other phases belong to the UI as long as the finger went down on it, even after it has
        // slid off the element.
        return state->down.count(t.id) > 0;
    };
}

void Camera::bind(TypeBuilder<Camera>& b) {
    b.onePerObject()
        .field("fieldOfView", &Camera::fieldOfView)
        .field("nearClip", &Camera::nearClip)
        .field("farClip", &Camera::farClip)
        .field("main", &Camera::main);
}

void Animation::bind(TypeBuilder<Animation>& b) {
    b.field("clips", &Animation::clips, &Animation::checkClips)
        .field("playOnStart", &Animation::playOnStart);
}

namespace {

// A short form of a bad value for an error line.
std::string shown(const nlohmann::json& j) {
    std::string s = j.dump();
    return s.size() > 40 ? s.substr(0, 37) + "..." : s;
}

double clipNumber(const nlohmann::json& j, const std::string& where) {
    if (!j.is_number())
        throw ReflectError(where + ": expected a number, got " + shown(j));
    double v = j.get<double>();
    // Positions and angles are narrowed to float afterwards, and converting a double beyond
    // float's range is undefined behaviour.
    if (!std::isfinite(v) || std::abs(v) > double(std::numeric_limits<float>::max()))
        throw ReflectError(where + ": number out of range, got " + shown(j));
    return v;
}

glm::vec3 clipVector(const nlohmann::json& j, const std::string& where) {
    // The element types are tested here so that a wrong one is reported with the whole array;
    // clipNumber then only has the range left to refuse.
    if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() ||
        !j[2].is_number())
        throw ReflectError(where + ": expected three numbers, got " + shown(j));
    return {float(clipNumber(j[0], where)), float(clipNumber(j[1], where)),
            float(clipNumber(j[2], where))};
}

} // namespace

// Both the check and the parser: checkClips drops the result and Play keeps it, so the two cannot
// disagree on what is valid. Whatever is left out keeps the defaults of Clip, a length of 1 second
// and no loop.
Animation::Clip Animation::readClip(const std::string& name, const nlohmann::json& c) {
    Clip clip;
    if (!c.is_object())
        throw ReflectError(name + ": expected an object, got " + shown(c));
    for (const auto& [key, value] : c.items()) {
        const std::string where = name + ": " + key;
        if (key == "length") {
            clip.length = clipNumber(value, where);
            if (clip.length < 0.0)
                throw ReflectError(where + ": expected at least 0, got " + shown(value));
        } else if (key == "loop") {
            if (!value.is_boolean())
                throw ReflectError(where + ": expected true or false, got " + shown(value));
            clip.loop = value.get<bool>();
        } else if (key != "keys")
            throw ReflectError(name + ": unknown name '" + key + "'");
    }
    const auto keys = c.find("keys");
    // A clip without keys is valid: it runs for its length and moves nothing.
    if (keys == c.end())
        return clip;
    if (!keys->is_array())
        throw ReflectError(name + ": keys: expected an array, got " + shown(*keys));
    for (size_t i = 0; i < keys->size(); ++i) {
        const nlohmann::json& k = (*keys)[i];
        const std::string where = name + ": keys[" + std::to_string(i) + "]";
        if (!k.is_object())
            throw ReflectError(where + ": expected an object, got " + shown(k));
        // The time needs a pass of its own, since nlohmann's default json walks names
        // alphabetically and would give euler and position before t.
        double t = 0.0;
        for (const auto& [key, value] : k.items())
            if (key == "t")
                t = clipNumber(value, where + ": t");
            else if (key != "position" && key != "euler")
                throw ReflectError(where + ": unknown name '" + key + "'");
        // A key that lacks a property adds nothing to that property's track, which is then
        // interpolated straight across it between the keys that have one.
        if (auto p = k.find("position"); p != k.end())
            clip.position.keys.emplace_back(t, clipVector(*p, where + ": position"));
        if (auto e = k.find("euler"); e != k.end())
            clip.euler.keys.emplace_back(t, clipVector(*e, where + ": euler"));
    }
    return clip;
}

void Animation::checkClips(const nlohmann::json& clips) {
    if (!clips.is_object())
        throw ReflectError("expected an object of clips, got " + shown(clips));
    for (const auto& [name, clip] : clips.items())
        readClip(name, clip);
}

bool Animation::Play(const std::string& clip) {
    if (!clips.is_object())
        return false;
    const auto it = clips.find(clip);
    if (it == clips.end())
        return false;
    try {
        // readClip throws before the assignment happens, so a refused clip leaves the one now
        // playing untouched, as the early returns above do.
        clip_ = readClip(clip, *it);
    } catch (const ReflectError& e) {
        logLine(gameObject().path() + " (Animation): clip not played: " + e.what());
        return false;
    }
    current_ = clip;
    time_ = 0.0;
    // Poses the object at once instead of at the next step. A hold is not lifted here, so a clip
    // started while held stays at its first pose until let go.
    apply(0.0);
    return true;
}

void Animation::start() {
    if (!playOnStart.empty())
        Play(playOnStart);
}

namespace {

// Searches the object and everything below it, skipping children whose reference has gone null.
bool hasKinematicBody(const GameObject& o) {
    if (const auto* rb = o.getComponent<Rigidbody>(); rb && rb->kinematic)
        return true;
    for (const ObjRef& c : o.children())
        if (const GameObject* child = c.get(); child && hasKinematicBody(*child))
            return true;
    return false;
}

} // namespace

// Answered once and remembered, so a body that is added or made kinematic later does not move the
// clip to the other clock. fixedUpdate and update ask the same question, so exactly one of them
// advances the time.
bool Animation::movesBody() {
    if (movesBody_ < 0)
        movesBody_ = hasKinematicBody(gameObject()) ? 1 : 0;
    return movesBody_ == 1;
}

void Animation::fixedUpdate() {
    if (movesBody())
        advance(engine().fixedDeltaTime());
}

void Animation::update() {
    if (!movesBody())
        advance(engine().deltaTime());
}

void Animation::advance(double dt) {
    if (current_.empty() || held_)
        return;
    time_ += dt;
    const double length = clip_.length;
    const bool loop = clip_.loop;
    // With length 1.5, time 1.4 and a step of 0.2, a looping clip wraps 1.6 to 0.1, keeping the
    // overshoot; one that does not loop is posed at exactly 1.5 and stops. A looping clip of
    // length 0 stops too, as fmod by zero gives NaN.
    if (time_ >= length) {
        if (loop && length > 0.0)
            time_ = std::fmod(time_, length);
        else {
            apply(length);
            current_.clear();
            return;
        }
    }
    apply(time_);
}

void Animation::apply(double t) {
    // Each property takes the last of its keys at or before `t` and the
    // first after it, and goes between them.
    auto sample = [t](const Track& track, glm::vec3& out) {
        // The keys must be listed in rising time, since they are kept in the order given. Of two
        // keys at the same time the later one is taken from that time on, which makes a jump.
        const std::pair<double, glm::vec3>* prev = nullptr;
        const std::pair<double, glm::vec3>* next = nullptr;
        for (const auto& k : track.keys) {
            if (k.first <= t)
                prev = &k;
            else if (!next)
                next = &k;
        }
        if (!prev && !next)
            return false;
        // Before the first key its value holds, and after the last key the last one does.
        if (!prev)
            out = next->second;
        else if (!next)
            out = prev->second;
        else {
            const double t0 = prev->first, t1 = next->first;
            // Keys at 0.5 and 1.5 sampled at 0.75 give u = 0.25, a quarter of the way.
            const float u = float(t1 > t0 ? (t - t0) / (t1 - t0) : 1.0);
            out = glm::mix(prev->second, next->second, u);
        }
        return true;
    };
    // Left unset on purpose: sample returns false for an empty track, and the object then keeps
    // its own position or rotation.
    glm::vec3 pos, euler;
    if (sample(clip_.position, pos))
        gameObject().local().position = pos;
    if (sample(clip_.euler, euler))
        gameObject().local().rotation = quatFromEulerDegrees(euler);
}

void FrameRateCap::bind(TypeBuilder<FrameRateCap>& b) {
    b.field("perSecond", &FrameRateCap::perSecond);
}

void FrameRateCap::onEnable() {
    engine().setFrameRateCap(perSecond);
}

void FrameRateCap::onDisable() {
    engine().setFrameRateCap(0.0);
}

void HeldView::bind(TypeBuilder<HeldView>& b) {
    b.field("seconds", &HeldView::seconds);
    b.field("scale", &HeldView::scale);
}

void HeldView::onEnable() {
    engine().setHeldView(seconds, scale);
}

void HeldView::onDisable() {
    // Zero seconds is what ends the hold; the scale only goes along because the call takes both.
    engine().setHeldView(0.0, scale);
}

void FillOverTime::bind(TypeBuilder<FillOverTime>& b) {
    b.field("seconds", &FillOverTime::seconds);
}

void FillOverTime::update() {
    elapsed_ += engine().deltaTime();
    // With seconds 4 the bar stands at 0.25 after one second. Time runs on past the end, where
    // setFill clamps to 1, and a length of 0 or less shows a full bar without dividing by it.
    if (auto* image = gameObject().getComponent<Image>())
        image->setFill(seconds > 0.0f ? elapsed_ / seconds : 1.0f);
}

void MeshRenderer::bind(TypeBuilder<MeshRenderer>& b) {
    b.field("mesh", &MeshRenderer::mesh)
        .field("material", &MeshRenderer::material)
        .field("color", &MeshRenderer::color)
        .field("castShadows", &MeshRenderer::castShadows);
}

void AudioSource::bind(TypeBuilder<AudioSource>& b) {
    b.field("clip", &AudioSource::clip)
        .field("loop", &AudioSource::loop)
        .field("volume", &AudioSource::volume)
        .field("music", &AudioSource::music);
}

void Marker::bind(TypeBuilder<Marker>& b) {
    b.field("radius", &Marker::radius).field("kind", &Marker::kind);
}

void Collider::bind(TypeBuilder<Collider>& b) {
    b.field("shape", &Collider::shape)
        .field("size", &Collider::size)
        .field("center", &Collider::center)
        .field("isTrigger", &Collider::isTrigger)
        .field("points", &Collider::points)
        .field("friction", &Collider::friction)
        .field("restitution", &Collider::restitution);
}

void Rigidbody::bind(TypeBuilder<Rigidbody>& b) {
    b.onePerObject()
        .field("mass", &Rigidbody::mass)
        .field("kinematic", &Rigidbody::kinematic)
        .field("linearDamping", &Rigidbody::linearDamping)
        .field("angularDamping", &Rigidbody::angularDamping);
}

void Terrain::bind(TypeBuilder<Terrain>& b) {
    b.onePerObject()
        .field("heightfield", &Terrain::heightfield)
        .field("dirtPaint", &Terrain::dirtPaint)
        .field("resolution", &Terrain::resolution)
        .field("size", &Terrain::size)
        .field("heightScale", &Terrain::heightScale);
}

namespace {

// Exactly `bytes` bytes from the start of `path`, which must be a regular
// file at least that long (a pipe could block for ever); empty otherwise.
std::vector<unsigned char> readPrefix(const std::string& path, size_t bytes) {
    std::error_code ec;
    // Zero bytes counts as a failure, which is how load() turns down a resolution out of range.
    bool regular = bytes != 0 && std::filesystem::is_regular_file(path, ec);
    uintmax_t size = regular ? std::filesystem::file_size(path, ec) : 0;
    std::ifstream in;
    // On an error file_size returns the largest uintmax_t, which would pass the size test, so ec
    // has to be checked as well.
    if (regular && !ec && size >= bytes)
        in.open(path, std::ios::binary);
    std::vector<unsigned char> raw(in.is_open() ? bytes : 0);
    if (!in.is_open() || !in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size())))
        raw.clear();
    return raw;
}

} // namespace

bool Terrain::load() {
    // A failure is remembered like a success, so repeated calls neither read the disk nor log
    // again. Changes to the fields after the first call have no effect on the samples.
    if (tried_)
        return !heights_.empty();
    tried_ = true;
    std::string path = engine().desc().assetsDir + "/" + heightfield;
    // The size comes from the scene: checked, and against the file, before
    // anything is allocated for it.
    size_t n = resolution > 1 && resolution <= kMaxTerrainResolution
                   ? size_t(resolution) * size_t(resolution)
                   : 0;
    std::vector<unsigned char> raw = readPrefix(path, n * 2);
    if (raw.empty()) {
        logLine(gameObject().path() + " (Terrain): cannot read " + std::to_string(resolution) +
                "x" + std::to_string(resolution) + " heights from " + path);
        return false;
    }
    heights_.resize(n);
    // The low byte comes first whatever the machine's own byte order. Bytes 0x00 0x80 make 32768,
    // which at a heightScale of 100 is about 50 metres.
    for (size_t i = 0; i < n; ++i)
        heights_[i] = float(raw[2 * i] | (raw[2 * i + 1] << 8)) / 65535.0f * heightScale;
    if (!dirtPaint.empty()) {
        std::string paintPath = engine().desc().assetsDir + "/" + dirtPaint;
        paint_ = readPrefix(paintPath, n);
        if (paint_.empty())
            logLine(gameObject().path() + " (Terrain): cannot read " + std::to_string(resolution) +
                    "x" + std::to_string(resolution) + " dirt paint from " + paintPath +
                    "; the ground is drawn unpainted");
    }
    return true;
}

float Terrain::heightAt(float x, float z) const {
    // Only the object's position is used here; its rotation and scale do not turn or stretch the
    // grid.
    glm::vec3 o = gameObject().position();
    if (heights_.empty() || resolution < 2)
        return o.y;
    float cell = size / float(resolution - 1);
    float fx = (x - o.x) / cell, fz = (z - o.z) / cell;
    // Written so that NaN (a point from a broken camera or body) falls
    // outside too: it must never become an index.
    if (!(fx >= 0 && fz >= 0 && fx <= float(resolution - 1) && fz <= float(resolution - 1)))
        return o.y;
    // On the far edge fx equals resolution - 1, and the min keeps column j + 1 inside the grid:
    // with resolution 5 and fx = 4, j is 3 and u is 1, which picks column 4 exactly.
    int j = std::min(int(fx), resolution - 2), i = std::min(int(fz), resolution - 2);
    float u = fx - float(j), v = fz - float(i);
    auto h = [&](int r, int c) { return heights_[size_t(r) * size_t(resolution) + size_t(c)]; };
    float top = h(i, j) * (1 - u) + h(i, j + 1) * u;
    float bottom = h(i + 1, j) * (1 - u) + h(i + 1, j + 1) * u;
    return o.y + top * (1 - v) + bottom * v;
}

void Water::bind(TypeBuilder<Water>& b) {
    b.field("size", &Water::size);
}

// Button bindings find their component type by the names given here, so changing one cuts off the
// bindings that use it.
void registerPlatformTypes(Registry& r) {
    r.add<Terrain>("Terrain");
    r.add<Water>("Water");
    r.add<UiRect>("UiRect");
    r.add<Text>("Text");
    r.add<Image>("Image");
    r.add<Button>("Button");
    r.add<Camera>("Camera");
    r.add<Animation>("Animation");
    r.add<MeshRenderer>("MeshRenderer");
    r.add<FillOverTime>("FillOverTime");
    r.add<FrameRateCap>("FrameRateCap");
    r.add<HeldView>("HeldView");
    r.add<AudioSource>("AudioSource");
    r.add<Marker>("Marker");
    r.add<Collider>("Collider");
    r.add<Rigidbody>("Rigidbody");
}

} // namespace rh
