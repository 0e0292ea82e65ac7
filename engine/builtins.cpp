#include "engine/builtins.h"

#include "engine/engine.h"
#include "engine/log.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace rh {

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
        std::string target = b.value("target", std::string());
        std::string type = b.value("type", std::string());
        std::string op = b.value("op", std::string());
        GameObject* o = target.empty() ? &gameObject() : e.findPath(target);
        const TypeInfo* t = e.registry().type(type);
        const OperationInfo* info = t ? t->operation(op) : nullptr;
        Component* c = nullptr;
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
    int bestLayer = INT32_MIN;
    for (GameObject* o : engine.objects()) {
        if (!o->activeInHierarchy())
            continue;
        auto* r = o->getComponent<UiRect>();
        if (!r || !takesTouch(o))
            continue;
        glm::vec4 px = r->pixels(engine.screenSize);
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
        std::map<int, ObjRef> down;
    };
    auto state = std::make_shared<State>();
    engine.uiTouchHandler = [&engine, state](const Touch& t) {
        if (t.phase == TouchPhase::Began) {
            GameObject* o = uiHitTest(engine, t.position);
            if (!o)
                return false;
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
            state->down.erase(it);
            if (!o)
                return true;
            auto* b = o->getComponent<Button>();
            if (!b)
                return true;
            b->setPressed(false);
            b->run(b->onRelease);
            if (t.phase == TouchPhase::Ended && o->activeInHierarchy() &&
                uiHitTest(engine, t.position) == o)
                b->click();
            return true;
        }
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
    b.field("clips", &Animation::clips).field("playOnStart", &Animation::playOnStart);
}

bool Animation::Play(const std::string& clip) {
    if (!clips.is_object() || !clips.contains(clip))
        return false;
    if (!haveBase_) {
        base_ = gameObject().local();
        haveBase_ = true;
    }
    current_ = clip;
    time_ = 0.0;
    readClip();
    apply(0.0);
    return true;
}

void Animation::readClip() {
    clip_ = Clip{};
    auto& c = clips[current_];
    try {
        clip_.length = c.value("length", 1.0);
        clip_.loop = c.value("loop", false);
        const auto& keys = c["keys"];
        clip_.hasKeys = keys.is_array() && !keys.empty();
        if (!clip_.hasKeys) {
            clip_.regular = true;
            return;
        }
        auto read = [](const nlohmann::json& k, const char* prop, Track& track) {
            if (!k.contains(prop))
                return true;
            const auto& a = k[prop];
            const auto t = k.find("t");
            if (t != k.end() && !t->is_number())
                return false;
            if (!a.is_array() || a.size() < 3 || !a[0].is_number() || !a[1].is_number() ||
                !a[2].is_number())
                return false;
            track.keys.emplace_back(
                k.value("t", 0.0),
                glm::vec3(a[0].get<float>(), a[1].get<float>(), a[2].get<float>()));
            return true;
        };
        for (const auto& k : keys)
            if (!read(k, "position", clip_.position) || !read(k, "euler", clip_.euler))
                return;
        clip_.regular = true;
    } catch (const nlohmann::json::exception&) {
        // Left irregular: sampled from the JSON, which reports the fault as it always did.
    }
}

void Animation::start() {
    if (!playOnStart.empty())
        Play(playOnStart);
}

namespace {

bool hasKinematicBody(const GameObject& o) {
    if (const auto* rb = o.getComponent<Rigidbody>(); rb && rb->kinematic)
        return true;
    for (const ObjRef& c : o.children())
        if (const GameObject* child = c.get(); child && hasKinematicBody(*child))
            return true;
    return false;
}

} // namespace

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
    if (current_.empty())
        return;
    time_ += dt;
    double length = clip_.length;
    bool loop = clip_.loop;
    if (!clip_.regular) {
        const auto& c = clips[current_];
        length = c.value("length", 1.0);
        loop = c.value("loop", false);
    }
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
    if (!clip_.regular)
        return applyFromJson(t);
    if (!clip_.hasKeys)
        return;
    // The same choice of keys and the same sums as applyFromJson.
    auto sample = [t](const Track& track, glm::vec3& out) {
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
        if (!prev)
            out = next->second;
        else if (!next)
            out = prev->second;
        else {
            const double t0 = prev->first, t1 = next->first;
            const float u = float(t1 > t0 ? (t - t0) / (t1 - t0) : 1.0);
            out = glm::mix(prev->second, next->second, u);
        }
        return true;
    };
    glm::vec3 pos, euler;
    if (sample(clip_.position, pos))
        gameObject().local().position = pos;
    if (sample(clip_.euler, euler))
        gameObject().local().rotation = quatFromEulerDegrees(euler);
}

void Animation::applyFromJson(double t) {
    const auto& keys = clips[current_]["keys"];
    if (!keys.is_array() || keys.empty())
        return;
    auto sample = [&](const char* prop, glm::vec3 fallback, glm::vec3& out) {
        const nlohmann::json* prev = nullptr;
        const nlohmann::json* next = nullptr;
        for (const auto& k : keys) {
            if (!k.contains(prop))
                continue;
            if (k.value("t", 0.0) <= t)
                prev = &k;
            else if (!next)
                next = &k;
        }
        auto vec = [&](const nlohmann::json& k) {
            const auto& a = k[prop];
            return glm::vec3(a[0].get<float>(), a[1].get<float>(), a[2].get<float>());
        };
        if (!prev && !next) {
            out = fallback;
            return false;
        }
        if (!prev)
            out = vec(*next);
        else if (!next)
            out = vec(*prev);
        else {
            double t0 = prev->value("t", 0.0), t1 = next->value("t", 0.0);
            float u = float(t1 > t0 ? (t - t0) / (t1 - t0) : 1.0);
            out = glm::mix(vec(*prev), vec(*next), u);
        }
        return true;
    };
    glm::vec3 pos, euler;
    if (sample("position", base_.position, pos))
        gameObject().local().position = pos;
    if (sample("euler", glm::vec3(0.0f), euler))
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
    engine().setHeldView(0.0, scale);
}

void FillOverTime::bind(TypeBuilder<FillOverTime>& b) {
    b.field("seconds", &FillOverTime::seconds);
}

void FillOverTime::update() {
    elapsed_ += engine().deltaTime();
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
    bool regular = bytes != 0 && std::filesystem::is_regular_file(path, ec);
    uintmax_t size = regular ? std::filesystem::file_size(path, ec) : 0;
    std::ifstream in;
    if (regular && !ec && size >= bytes)
        in.open(path, std::ios::binary);
    std::vector<unsigned char> raw(in.is_open() ? bytes : 0);
    if (!in.is_open() || !in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size())))
        raw.clear();
    return raw;
}

} // namespace

bool Terrain::load() {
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
    glm::vec3 o = gameObject().position();
    if (heights_.empty() || resolution < 2)
        return o.y;
    float cell = size / float(resolution - 1);
    float fx = (x - o.x) / cell, fz = (z - o.z) / cell;
    // Written so that NaN (a point from a broken camera or body) falls
    // outside too: it must never become an index.
    if (!(fx >= 0 && fz >= 0 && fx <= float(resolution - 1) && fz <= float(resolution - 1)))
        return o.y;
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
