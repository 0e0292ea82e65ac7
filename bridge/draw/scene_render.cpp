#include "bridge/draw/scene_render.h"

#include "bridge/physics/physics_bridge.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "render/mesh_builders.h"
#include "render/texture_gen.h"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace rh {

using render::MeshBuilder;
using render::MeshData;
using render::Rgba8;

glm::vec3 toRenderSpace(const glm::vec3& p) {
    return {p.x, p.y, -p.z};
}

glm::quat toRenderSpace(const glm::quat& q) {
    return glm::quat(q.w, -q.x, -q.y, q.z);
}

glm::mat4 toRenderSpace(const glm::mat4& m) {
    static const glm::mat4 flip = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f));
    return flip * m * flip;
}

render::CameraDesc cameraDesc(const GameObject& object, const Camera& camera) {
    render::CameraDesc c;
    const DrawPose eye = drawnPose(object);
    c.position = toRenderSpace(eye.position);
    c.rotation = toRenderSpace(eye.rotation);
    c.fovY = camera.fieldOfView;
    c.nearPlane = camera.nearClip;
    c.farPlane = camera.farClip;
    return c;
}

namespace {

// The bridge's own meshes, in the renderer's space: front toward -Z (the
// object's +Z once drawn), Y up, metres; shapes fill the unit box centred on
// the origin. The game adds its models with addSceneMeshes.

struct Builtin {
    std::string name;
    std::function<void(MeshBuilder&)> build;
    std::function<void(MeshBuilder&)> farStandIn;
    bool glows = false;
};

std::vector<Builtin>& builtins() {
    static std::vector<Builtin> list = [] {
        std::vector<Builtin> l = {
            {"box", [](MeshBuilder& b) { b.box(glm::vec3(-0.5f), glm::vec3(0.5f)); }},
            {"cube", [](MeshBuilder& b) { b.box(glm::vec3(-0.5f), glm::vec3(0.5f)); }},
            {"cylinder",
             [](MeshBuilder& b) {
                 b.cylinder({0, -0.5f, 0}, 0.5f, 1.0f, 16, true, true);
             }},
            {"sphere",
             [](MeshBuilder& b) {
                 b.sphere({0, 0, 0}, 0.5f, 8, 12);
             }},
            {"cone",
             [](MeshBuilder& b) {
                 b.cone({0, -0.5f, 0}, 0.5f, 1.0f, 12);
             }},
            {"capsule",
             [](MeshBuilder& b) {
                 b.cylinder({0, -0.5f, 0}, 0.5f, 1.0f, 12, false, true);
                 b.sphere({0, 0.5f, 0}, 0.5f, 6, 12);
                 b.sphere({0, -0.5f, 0}, 0.5f, 6, 12);
             }},
            {"plane",
             [](MeshBuilder& b) {
                 b.box({-0.5f, -0.005f, -0.5f}, {0.5f, 0.0f, 0.5f});
             }},
            {"wedge",
             [](MeshBuilder& b) {
                 glm::vec3 a(-0.5f, -0.5f, 0.5f), c(0.5f, -0.5f, 0.5f), d(-0.5f, -0.5f, -0.5f),
                     e(0.5f, -0.5f, -0.5f), f(-0.5f, 0.5f, 0.5f), g(0.5f, 0.5f, 0.5f);
                 b.quad(d, e, g, f);
                 b.quad(a, f, g, c);
                 b.quad(a, c, e, d);
                 b.triangle(a, d, f);
                 b.triangle(c, g, e);
             }},
        };
        return l;
    }();
    return list;
}

bool nearlyWhite(const glm::vec4& c) {
    return c.r > 0.99f && c.g > 0.99f && c.b > 0.99f;
}

// The object's turn about the screen's normal as the UI canvas takes it:
// clockwise positive in Y-down pixels, so a counter-clockwise Z turn is negative.
float screenTurn(const GameObject& o) {
    const glm::vec3 x = o.rotation() * glm::vec3(1.0f, 0.0f, 0.0f);
    if (std::fabs(x.y) < 1e-5f && x.x > 0.0f)
        return 0.0f;
    return -std::atan2(x.y, x.x);
}

int trailingNumber(const std::string& s) {
    size_t i = s.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1])))
        --i;
    return i < s.size() ? std::atoi(s.c_str() + i) : 0;
}

Rgba8 scaled(const glm::vec4& c, float k) {
    return render::toRgba8(glm::vec4(glm::vec3(c) * k, c.a));
}

// The pixels of a texture source; empty when it names a file.
render::ImageRgba generatedImage(const Texture& t, bool& isFile) {
    using namespace render;
    isFile = false;
    const std::string& s = t.source;
    if (s.rfind("gen:", 0) != 0) {
        if (!s.empty()) {
            isFile = true;
            return {};
        }
        return ImageRgba::filled(4, 4, toRgba8(t.color));
    }
    std::string kind = s.substr(4);
    ImageRgba img;
    bool tint = true;
    if (kind.rfind("paint:", 0) == 0) {
        img = makeTruckPaint(std::atoi(kind.c_str() + 6));
        tint = false;
    } else if (kind == "paint") {
        if (nearlyWhite(t.color))
            img = makeTruckPaint(std::max(trailingNumber(t.name) - 1, 0));
        else {
            img = makeNoiseTexture(128, scaled(t.color, 0.9f), scaled(t.color, 1.04f), 4,
                                   uint32_t(trailingNumber(t.name) + 7));
            tint = false;
        }
    } else if (kind == "grass")
        img = makeGrassTexture();
    else if (kind == "dirt")
        img = makeDirtTexture();
    else if (kind == "rock")
        img = makeRockTexture();
    else if (kind == "noise") {
        img = makeNoiseTexture(128, scaled(t.color, 0.8f), scaled(t.color, 1.0f), 6, 5);
        tint = false;
    } else if (kind == "checker")
        img = makeChecker(128, {235, 235, 235, 255}, {40, 40, 40, 255}, 8);
    else if (kind == "stripes")
        img = makeStripes(128, {235, 235, 235, 255}, {40, 40, 40, 255}, 8, false);
    else if (kind == "dot")
        img = makeSoftDot();
    else {
        logLine("renderer: unknown texture source '" + s + "' of " + t.name);
        img = ImageRgba::filled(4, 4, {255, 0, 255, 255});
    }
    if (tint && !nearlyWhite(t.color))
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                img.set(x, y, toRgba8(toVec4(img.at(x, y)) * t.color));
    return img;
}

render::TextureDesc uiTexture(bool mipmaps) {
    render::TextureDesc d;
    d.repeat = false;
    d.mipmaps = mipmaps;
    return d;
}

// Antialiased shape masks: coverage of each pixel from 4x4 samples.
template <class Inside> render::ImageRgba maskImage(int size, Inside inside) {
    render::ImageRgba img = render::ImageRgba::filled(size, size, {255, 255, 255, 0});
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            glm::vec4 sum(0.0f);
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    glm::vec2 p((float(x) + (float(sx) + 0.5f) / 4.0f) / float(size) * 2.0f - 1.0f,
                                (float(y) + (float(sy) + 0.5f) / 4.0f) / float(size) * 2.0f - 1.0f);
                    sum += inside(p) / 16.0f;
                }
            glm::vec3 rgb = sum.a > 0.0f ? glm::vec3(sum) / sum.a : glm::vec3(1.0f);
            img.set(x, y, render::toRgba8(glm::vec4(rgb, sum.a)));
        }
    return img;
}

// Distance-free test of a point in a five-pointed star of outer radius r.
bool inStar(glm::vec2 p, float r) {
    const float inner = r * 0.45f;
    glm::vec2 pts[10];
    for (int i = 0; i < 10; ++i) {
        float a = -glm::half_pi<float>() + glm::pi<float>() * float(i) / 5.0f;
        float rad = i % 2 ? inner : r;
        pts[i] = {std::cos(a) * rad, std::sin(a) * rad + r * 0.08f};
    }
    bool in = false;
    for (int i = 0, j = 9; i < 10; j = i++)
        if ((pts[i].y > p.y) != (pts[j].y > p.y) &&
            p.x < (pts[j].x - pts[i].x) * (p.y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x)
            in = !in;
    return in;
}

} // namespace

std::vector<std::string> builtinMeshNames() {
    std::vector<std::string> names;
    for (const auto& b : builtins())
        names.push_back(b.name);
    return names;
}

bool buildFarStandIn(const std::string& name, render::MeshData& out) {
    for (const auto& b : builtins())
        if (name == b.name && b.farStandIn) {
            MeshBuilder builder;
            b.farStandIn(builder);
            out = builder.take();
            return true;
        }
    return false;
}

static bool meshGlows(const std::string& name) {
    for (const auto& b : builtins())
        if (name == b.name)
            return b.glows;
    return false;
}

void addSceneMeshes(const std::vector<render::NamedMesh>& meshes) {
    for (const render::NamedMesh& m : meshes) {
        Builtin entry{m.name, m.build, m.farStandIn, m.glows};
        auto& list = builtins();
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const Builtin& b) { return b.name == m.name; });
        if (it != list.end())
            *it = std::move(entry);
        else
            list.push_back(std::move(entry));
    }
}

bool buildBuiltinMesh(const std::string& name, render::MeshData& out) {
    for (const auto& b : builtins())
        if (name == b.name) {
            MeshBuilder builder;
            b.build(builder);
            out = builder.take();
            return true;
        }
    return false;
}

float adPixelsPerUnit(glm::ivec2 screen) {
    return uiScale(screen);
}

render::UiRect adBannerRect(glm::ivec2 screen, const VisibleBanner& banner) {
    float k = adPixelsPerUnit(screen);
    glm::vec2 size = banner.size.isSmart() ? glm::vec2(float(screen.x), 50.0f * k)
                                           : glm::vec2(banner.size.width, banner.size.height) * k;
    size.x = std::min(size.x, float(screen.x));
    glm::vec2 s(screen);
    glm::vec2 pos(0.0f);
    switch (banner.anchor) {
    case AdAnchor::TopLeft:
        pos = {0, 0};
        break;
    case AdAnchor::TopCenter:
        pos = {(s.x - size.x) * 0.5f, 0};
        break;
    case AdAnchor::TopRight:
        pos = {s.x - size.x, 0};
        break;
    case AdAnchor::BottomLeft:
        pos = {0, s.y - size.y};
        break;
    case AdAnchor::BottomCenter:
        pos = {(s.x - size.x) * 0.5f, s.y - size.y};
        break;
    case AdAnchor::BottomRight:
        pos = {s.x - size.x, s.y - size.y};
        break;
    }
    return {pos, size};
}

render::UiRect adCloseButtonRect(glm::ivec2 screen) {
    float k = uiScale(screen);
    float d = 64.0f * k;
    return {{float(screen.x) - d - 20.0f * k, 20.0f * k}, {d, d}};
}

render::TerrainDesc terrainDesc(Terrain& terrain) {
    render::TerrainDesc d;
    int n = terrain.resolution;
    const std::vector<float>& h = terrain.heights();
    if (n < 2 || h.size() < size_t(n) * size_t(n))
        return d;
    float cell = terrain.size / float(n - 1);
    glm::vec3 o = terrain.gameObject().position();
    render::Heightfield& f = d.field;
    f.columns = f.rows = n;
    f.cellSize = cell;
    // Rows run along the engine's +Z, so they run backwards in the renderer's.
    f.origin = {o.x, -(o.z + float(n - 1) * cell)};
    f.heights.resize(h.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            f.heights[size_t(n - 1 - i) * size_t(n) + size_t(j)] =
                o.y + h[size_t(i) * size_t(n) + size_t(j)];
    return d;
}

SceneRenderer::SceneRenderer(render::RenderDevice& device) : device_(device) {}
SceneRenderer::~SceneRenderer() = default;

render::MeshId SceneRenderer::mesh(const std::string& name) {
    if (auto it = meshes_.find(name); it != meshes_.end())
        return it->second;
    render::MeshData data;
    render::MeshId id;
    if (buildBuiltinMesh(name, data)) {
        id = device_.uploadMesh(data);
        // Far away, small props are not worth their triangles, and a forest
        // past the fog's start draws its few-triangle stand-ins.
        render::MeshData far;
        if (buildFarStandIn(name, far))
            device_.setMeshLod(id, device_.uploadMesh(far), kFarStandInDistance);
        else if (data.triangleCount() > 200)
            device_.setMeshLod(id, render::MeshId{}, 400.0f);
    } else if (std::find(unknownMeshes_.begin(), unknownMeshes_.end(), name) ==
               unknownMeshes_.end()) {
        unknownMeshes_.push_back(name);
        logLine("renderer: no mesh named '" + name + "'");
    }
    meshes_[name] = id;
    return id;
}

render::TextureId SceneRenderer::textureFor(const Texture* texture, bool forUi) {
    if (!texture)
        return {};
    char color[64];
    std::snprintf(color, sizeof color, "|%.3f,%.3f,%.3f,%.3f", texture->color.r, texture->color.g,
                  texture->color.b, texture->color.a);
    auto key = std::make_tuple(texture, texture->source + color, forUi);
    if (auto it = textures_.find(key); it != textures_.end())
        return it->second;
    render::TextureDesc desc;
    desc.repeat = !forUi;
    desc.mipmaps = !forUi;
    bool isFile = false;
    render::ImageRgba img = generatedImage(*texture, isFile);
    render::TextureId id;
    if (isFile)
        id = device_.loadTexture(assetsDir_ + "/" + texture->source, desc);
    else
        id = device_.uploadTexture(img, desc);
    textures_[key] = id;
    return id;
}

render::TextureId SceneRenderer::whiteTexture() {
    if (!white_)
        white_ = device_.uploadTexture(render::ImageRgba::filled(4, 4, {255, 255, 255, 255}),
                                       uiTexture(false));
    return white_;
}

render::TextureId SceneRenderer::starTexture() {
    if (!star_) {
        auto img = maskImage(96, [](glm::vec2 p) {
            if (inStar(p, 0.8f))
                return glm::vec4(1.0f);
            if (inStar(p, 0.97f))
                return glm::vec4(0.45f, 0.32f, 0.1f, 1.0f);
            return glm::vec4(0.0f);
        });
        star_ = device_.uploadTexture(img, uiTexture(true));
    }
    return star_;
}

render::TextureId SceneRenderer::arrowTexture() {
    if (!arrow_) {
        // A notched arrowhead pointing up (y runs down the image), with a
        // dark rim so it reads over sky and ground alike.
        auto inTriangle = [](glm::vec2 p, glm::vec2 a, glm::vec2 b, glm::vec2 c, float grow) {
            const float turn = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            const glm::vec2 corners[3] = {a, b, c};
            for (int i = 0; i < 3; ++i) {
                glm::vec2 e0 = corners[i], e1 = corners[(i + 1) % 3];
                glm::vec2 e = glm::normalize(e1 - e0);
                float side =
                    (e.x * (p.y - e0.y) - e.y * (p.x - e0.x)) * (turn > 0.0f ? 1.0f : -1.0f);
                if (side < -grow)
                    return false;
            }
            return true;
        };
        auto inArrow = [&](glm::vec2 p, float grow) {
            const glm::vec2 tip(0.0f, -0.92f), left(-0.52f, 0.8f), right(0.52f, 0.8f),
                notch(0.0f, 0.56f);
            return inTriangle(p, tip, left, notch, grow) || inTriangle(p, tip, notch, right, grow);
        };
        auto img = maskImage(96, [&](glm::vec2 p) {
            if (inArrow(p, 0.01f)) // a hair over, so the two halves' seam stays filled
                return glm::vec4(1.0f);
            if (inArrow(p, 0.09f))
                return glm::vec4(0.08f, 0.1f, 0.12f, 1.0f);
            return glm::vec4(0.0f);
        });
        arrow_ = device_.uploadTexture(img, uiTexture(true));
    }
    return arrow_;
}

render::TextureId SceneRenderer::lockTexture() {
    if (!lock_) {
        auto img = maskImage(96, [](glm::vec2 p) {
            // Body: a rounded box; shackle: a ring's upper half.
            glm::vec2 q = glm::abs(p - glm::vec2(0.0f, 0.28f)) - glm::vec2(0.52f, 0.42f) + 0.12f;
            float body =
                glm::length(glm::max(q, 0.0f)) + std::min(std::max(q.x, q.y), 0.0f) - 0.12f;
            float ring = std::fabs(glm::length(p - glm::vec2(0.0f, -0.2f)) - 0.34f) - 0.1f;
            bool shackle = ring < 0.0f && p.y < -0.1f;
            bool hole = glm::length(p - glm::vec2(0.0f, 0.22f)) < 0.1f ||
                        (std::fabs(p.x) < 0.045f && p.y > 0.22f && p.y < 0.46f);
            if (body < 0.0f)
                return hole ? glm::vec4(0.2f, 0.2f, 0.22f, 1.0f) : glm::vec4(1.0f);
            if (shackle)
                return glm::vec4(0.85f, 0.85f, 0.88f, 1.0f);
            return glm::vec4(0.0f);
        });
        lock_ = device_.uploadTexture(img, uiTexture(true));
    }
    return lock_;
}

render::MaterialId SceneRenderer::materialFor(const MaterialKey& key, const glm::vec4& color) {
    render::MaterialId id;
    if (auto it = materials_.find(key); it != materials_.end())
        id = it->second;
    else {
        render::MaterialDesc d;
        d.castShadows = key.castShadows && !key.transparent;
        d.transparent = key.transparent;
        d.emissive = key.emissive ? 1.6f : 0.0f;
        id = device_.createMaterial(d);
        materials_[key] = id;
    }
    // The scene may swap a material's texture or colour at any time (the paint).
    render::TextureId tex =
        key.material ? textureFor(key.material->mainTexture, false) : render::TextureId{};
    const render::MaterialDesc* now = device_.material(id);
    if (now && !(now->mainTexture == tex))
        device_.setMaterialTexture(id, tex);
    if (now && now->color != color)
        device_.setMaterialColor(id, color);
    return id;
}

namespace {

bool contains(const std::vector<GameObject*>& list, const GameObject* o) {
    return std::find(list.begin(), list.end(), o) != list.end();
}

bool underAny(const GameObject* o, const std::vector<GameObject*>& roots) {
    for (; o; o = o->parent())
        if (contains(roots, o))
            return true;
    return false;
}

} // namespace

void SceneRenderer::findRoles(const Roles& roles, const std::vector<GameObject*>& objects,
                              std::vector<GameObject*>& smoke, std::vector<GameObject*>& brake) {
    for (GameObject* o : objects) {
        for (const std::string& prefix : roles.smokePrefixes)
            if (o->name().rfind(prefix, 0) == 0) {
                smoke.push_back(o);
                break;
            }
        if (std::find(roles.glowObjects.begin(), roles.glowObjects.end(), o->name()) !=
            roles.glowObjects.end())
            brake.push_back(o);
        for (const auto& c : o->components()) {
            const TypeInfo* t = c->type();
            if (!t)
                continue;
            auto it = roleFields_.find(t);
            if (it == roleFields_.end()) {
                RoleFields f;
                for (const std::string& n : roles.smokeFields)
                    if (const FieldInfo* fi = t->field(n); fi && fi->object)
                        f.smoke.push_back(fi);
                for (const std::string& n : roles.glowFields)
                    if (const FieldInfo* fi = t->field(n); fi && fi->object && !f.brake)
                        f.brake = fi;
                it = roleFields_.emplace(t, std::move(f)).first;
            }
            if (it->second.smoke.empty() && !it->second.brake)
                continue;
            void* self = t->self(*c);
            for (const FieldInfo* fi : it->second.smoke)
                if (GameObject* r = fi->object(self); r && !contains(smoke, r))
                    smoke.push_back(r);
            if (it->second.brake)
                if (GameObject* r = it->second.brake->object(self); r && !contains(brake, r))
                    brake.push_back(r);
        }
    }
}

void SceneRenderer::drawWorld(Engine& engine, render::FrameDesc& frame) {
    float dt = engine.deltaTime();
    std::vector<GameObject*> objects = engine.objects();
    std::vector<render::ParticleBillboard> puffs;
    for (auto& s : smoke_)
        s.seen = false;
    std::vector<GameObject*> smokeObjects, brakeLights;
    findRoles(engine.registry().roles(), objects, smokeObjects, brakeLights);

    for (GameObject* o : objects) {
        bool active = o->activeInHierarchy();
        if (contains(smokeObjects, o)) {
            auto it = std::find_if(smoke_.begin(), smoke_.end(),
                                   [&](const Smoke& s) { return s.object == o->ref(); });
            const glm::vec3 at = drawnPose(*o).position;
            if (it == smoke_.end() && active) {
                render::ParticleEmitterDesc d;
                d.rate = 18.0f;
                d.lifetime = 2.0f;
                d.startSize = 0.35f;
                d.endSize = 2.2f;
                d.startColor = {0.28f, 0.28f, 0.28f, 0.7f};
                d.velocity = {0.0f, 1.6f, 0.0f};
                d.seed = o->slot() + 1;
                smoke_.push_back(
                    {o->ref(), std::make_unique<render::ParticleEmitter>(d), at, false});
                it = smoke_.end() - 1;
            }
            if (it != smoke_.end()) {
                it->seen = true;
                glm::vec3 p = toRenderSpace(at);
                glm::vec3 v = dt > 0.0f ? (p - toRenderSpace(it->last)) / dt : glm::vec3(0.0f);
                it->last = at;
                it->emitter->setEmitting(active);
                it->emitter->update(dt, p, v);
                it->emitter->billboards(puffs);
            }
        }
        if (!active)
            continue;
        for (const auto& c : o->components()) {
            if (auto* mr = dynamic_cast<MeshRenderer*>(c.get())) {
                render::MeshId m = mesh(mr->mesh);
                if (!m)
                    continue;
                const Material* mat = mr->material;
                glm::vec4 matColor = mat ? mat->color : glm::vec4(1.0f);
                bool emissive =
                    (mat && mat->emissive) || meshGlows(mr->mesh) || underAny(o, brakeLights);
                bool transparent = mr->color.a < 0.999f || matColor.a < 0.999f;
                if (mr->color.a <= 0.0f)
                    continue;
                render::MaterialId id =
                    materialFor({mat, emissive, transparent, mr->castShadows}, matColor);
                device_.drawMesh(m, toRenderSpace(drawnPose(*o).matrix), id, mr->color);
            } else if (auto* t = dynamic_cast<Terrain*>(c.get())) {
                auto it = std::find_if(terrains_.begin(), terrains_.end(),
                                       [&](const TerrainEntry& e) { return e.object == o->ref(); });
                if (it == terrains_.end()) {
                    render::TerrainId id;
                    if (t->load())
                        id = device_.createTerrain(terrainDesc(*t));
                    terrains_.push_back({o->ref(), id});
                    it = terrains_.end() - 1;
                }
                if (it->id)
                    device_.drawTerrain(it->id);
            } else if (auto* w = dynamic_cast<Water*>(c.get())) {
                render::WaterDesc d;
                d.center = toRenderSpace(o->position());
                d.size = w->size;
                device_.drawWater(d);
            } else if (auto* mk = dynamic_cast<Marker*>(c.get()); mk && mk->kind == "water") {
                render::WaterDesc d;
                d.center = toRenderSpace(o->position());
                glm::mat4 wm = o->worldMatrix();
                d.size = {glm::length(glm::vec3(wm[0])), glm::length(glm::vec3(wm[2]))};
                device_.drawWater(d);
            }
        }
    }
    // Emitters whose object is gone, or spent and off, are dropped.
    smoke_.erase(std::remove_if(smoke_.begin(), smoke_.end(),
                                [](const Smoke& s) {
                                    return !s.object.live() ||
                                           (!s.emitter->emitting() && s.emitter->liveCount() == 0);
                                }),
                 smoke_.end());
    terrains_.erase(std::remove_if(terrains_.begin(), terrains_.end(),
                                   [](const TerrainEntry& e) { return !e.object.live(); }),
                    terrains_.end());
    if (!puffs.empty())
        device_.drawParticles(puffs);
    (void)frame;
}

namespace {

glm::vec4 shade(glm::vec4 c, float k) {
    return {glm::vec3(c) * k, c.a};
}

float luminance(const glm::vec4& c) {
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}

render::RectStyle plate(glm::vec4 fill, float radius = 0.0f, float borderWidth = 0.0f,
                        glm::vec4 border = {0, 0, 0, 1}) {
    render::RectStyle s;
    s.fill = fill;
    s.radius = radius;
    s.borderWidth = borderWidth;
    s.border = border;
    return s;
}

render::ImageStyle tinted(glm::vec4 tint, float radius = 0.0f, float fill = 1.0f) {
    render::ImageStyle s;
    s.tint = tint;
    s.radius = radius;
    s.fill = fill;
    return s;
}

// A button's plate with its drop shadow 4 reference pixels below, in one quad.
render::RectStyle shadowed(render::RectStyle s, float k, float alpha) {
    s.shadowOffset = 4.0f * k;
    s.shadowAlpha = alpha;
    return s;
}

render::TextStyle label(float size, glm::vec4 color, bool bold = false,
                        render::Align horizontal = render::Align::Center) {
    render::TextStyle s;
    s.size = size;
    s.color = color;
    s.face = bold ? render::FontFace::Bold : render::FontFace::Regular;
    s.horizontal = horizontal;
    return s;
}

} // namespace

void SceneRenderer::drawUi(Engine& engine) {
    render::UiCanvas& ui = device_.ui();
    glm::ivec2 screen = engine.screenSize;
    float k = uiScale(screen);
    struct Item {
        GameObject* object;
        UiRect* rect;
    };
    std::vector<Item> items;
    for (GameObject* o : engine.objects())
        if (o->activeInHierarchy())
            if (auto* r = o->getComponent<UiRect>())
                items.push_back({o, r});
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.rect->layer < b.rect->layer; });

    for (const Item& it : items) {
        glm::vec4 px = it.rect->pixels(screen);
        render::UiRect r{{px.x, px.y}, {px.z, px.w}};
        auto* img = it.object->getComponent<Image>();
        auto* btn = it.object->getComponent<Button>();
        auto* txt = it.object->getComponent<Text>();
        bool pressed = btn && btn->pressed();
        bool disabled = btn && !btn->interactable;
        ui.setTurn(screenTurn(*it.object), r.center());
        // A pressed button sinks by a few pixels and loses its shadow.
        float sink = pressed ? 3.0f * k : 0.0f;
        render::UiRect face{r.pos + glm::vec2(0.0f, sink), r.size};

        if (img && img->color.a > 0.0f) {
            glm::vec4 c = img->color;
            if (pressed)
                c = shade(c, 0.78f);
            if (disabled)
                c = glm::vec4(glm::vec3(luminance(c) * 0.8f), c.a * 0.6f);
            float radius = img->cornerRadius * k;
            switch (img->shape) {
            case 1: {
                float rr = radius > 0.0f ? radius : r.size.y * 0.5f;
                ui.rect(r, plate({0.05f, 0.06f, 0.08f, 0.75f * c.a}, rr, std::max(1.5f * k, 1.0f),
                                 {1, 1, 1, 0.55f * c.a}));
                glm::vec4 fillColor = c;
                // A plain white bar reads as health: green when full, red when nearly gone.
                if (nearlyWhite(c)) {
                    float f = img->fill();
                    fillColor = f > 0.5f
                                    ? glm::mix(glm::vec4(0.95f, 0.8f, 0.15f, 1),
                                               glm::vec4(0.3f, 0.85f, 0.3f, 1), (f - 0.5f) * 2.0f)
                                    : glm::mix(glm::vec4(0.9f, 0.2f, 0.15f, 1),
                                               glm::vec4(0.95f, 0.8f, 0.15f, 1), f * 2.0f);
                    fillColor.a = c.a;
                }
                float inset = 3.0f * k;
                render::UiRect inner{r.pos + inset, r.size - 2.0f * inset};
                if (img->segments > 1) {
                    const int n = img->segments;
                    const int lit = int(std::floor(img->fill() * float(n) + 0.5f));
                    const float gap = inset;
                    const float w = (inner.size.x - gap * float(n - 1)) / float(n);
                    const float cr = std::max(std::min(rr - inset, w * 0.5f), 0.0f);
                    for (int i = 0; i < n; ++i) {
                        render::UiRect cell{{inner.pos.x + float(i) * (w + gap), inner.pos.y},
                                            {w, inner.size.y}};
                        if (i < lit)
                            ui.rect(cell, plate(fillColor, cr));
                        else
                            ui.rect(cell, plate({1, 1, 1, 0.12f * c.a}, cr));
                    }
                    break;
                }
                ui.image(inner, img->sprite ? textureFor(img->sprite, true) : whiteTexture(),
                         tinted(fillColor, std::max(rr - inset, 0.0f), img->fill()));
                break;
            }
            case 2:
                ui.image(r, starTexture(), tinted(c));
                break;
            case 4:
                ui.image(r, arrowTexture(), tinted(c));
                break;
            case 3: {
                ui.rect(r, plate(c, radius > 0.0f ? radius : 12.0f * k));
                float s = std::min(r.size.x, r.size.y) * 0.55f;
                ui.image({r.center() - s * 0.5f, glm::vec2(s)}, lockTexture(),
                         tinted({1.0f, 0.86f, 0.35f, 1.0f}));
                break;
            }
            default: {
                const bool dropShadow = btn && !pressed;
                if (dropShadow && img->sprite)
                    ui.rect({r.pos + glm::vec2(0.0f, 4.0f * k), r.size},
                            plate({0, 0, 0, 0.3f * c.a}, radius));
                if (img->sprite) {
                    ui.image(face, textureFor(img->sprite, true), tinted(c, radius));
                } else {
                    render::RectStyle s =
                        plate(c, radius, btn ? std::max(2.0f * k, 1.0f) : 0.0f, shade(c, 0.7f));
                    ui.rect(face, dropShadow ? shadowed(s, k, 0.3f * c.a) : s);
                }
                break;
            }
            }
        } else if (btn && !img) {
            glm::vec4 c = btn->color;
            if (pressed)
                c = shade(c, 0.78f);
            if (disabled)
                c = glm::vec4(glm::vec3(luminance(c) * 0.8f), c.a * 0.6f);
            float radius = std::min(16.0f * k, r.size.y * 0.5f);
            render::RectStyle s = plate(c, radius, std::max(2.0f * k, 1.0f), shade(c, 0.65f));
            ui.rect(face, pressed ? s : shadowed(s, k, 0.3f * c.a));
        }

        if (txt && !txt->text.empty()) {
            render::TextStyle ts;
            ts.size = txt->fontSize * k;
            ts.color = txt->color;
            if (disabled)
                ts.color.a *= 0.6f;
            ts.horizontal = txt->align == 0   ? render::Align::Start
                            : txt->align == 2 ? render::Align::End
                                              : render::Align::Center;
            ts.face = txt->bold ? render::FontFace::Bold : render::FontFace::Regular;
            // Light text keeps a soft dark edge so it reads over the 3D world.
            if (luminance(txt->color) > 0.6f) {
                ts.outline = std::max(ts.size * 0.07f, 1.0f);
                ts.outlineColor = {0.0f, 0.0f, 0.0f, 0.55f * txt->color.a};
            }
            ui.text(btn ? face : r, txt->text, ts);
        }

        if (btn && focus_ == it.object->ref())
            ui.rect({face.pos - 5.0f * k, face.size + 10.0f * k},
                    plate({0, 0, 0, 0}, 18.0f * k, std::max(4.0f * k, 2.0f),
                          {1.0f, 0.85f, 0.2f, 1.0f}));
    }
    ui.clearTurn();
}

namespace {

struct HouseAdCopy {
    const char* title;
    const char* line;
    glm::vec4 color;
};

const HouseAdCopy kCopies[] = {
    {"ROUGH HAUL", "Bigger trucks wait in the garage", {0.13f, 0.36f, 0.62f, 1.0f}},
    {"HAUL MORE", "Fifteen routes, one clock", {0.62f, 0.24f, 0.12f, 1.0f}},
    {"OFF ROAD", "Keep the load on the bed", {0.22f, 0.45f, 0.2f, 1.0f}},
};

const HouseAdCopy& copyFor(const std::string& unit, AdAnchor anchor) {
    size_t h = std::hash<std::string>()(unit) + size_t(anchor);
    return kCopies[h % (sizeof kCopies / sizeof kCopies[0])];
}

} // namespace

void SceneRenderer::drawNotice(Engine& engine) {
    std::string text = engine.notice();
    if (text.empty())
        return;
    glm::vec2 screen(engine.screenSize);
    float k = uiScale(engine.screenSize);
    glm::vec2 size(std::min(520.0f * k, screen.x - 16.0f), 44.0f * k);
    // Below the panels' buttons, above a bottom banner.
    render::UiRect r{{(screen.x - size.x) * 0.5f, screen.y * 0.87f - size.y}, size};
    render::UiCanvas& ui = device_.ui();
    ui.clearTurn();
    ui.rect(r, plate({0.45f, 0.08f, 0.06f, 0.92f}, 10.0f * k, std::max(1.5f * k, 1.0f),
                     {1, 1, 1, 0.7f}));
    ui.text(r, text, label(20.0f * k, {1, 1, 1, 1}, true));
}

void SceneRenderer::drawAds(glm::ivec2 screen) {
    if (!adSource_)
        return;
    AdScreenState s = adSource_();
    render::UiCanvas& ui = device_.ui();
    float k = uiScale(screen);
    for (const VisibleBanner& b : s.banners) {
        render::UiRect r = adBannerRect(screen, b);
        const HouseAdCopy& copy = copyFor(b.unitId, b.anchor);
        float u = std::min(r.size.y / 50.0f, r.size.x / 320.0f);
        ui.rect(r, plate(copy.color, 4.0f * u, 2.0f * u, {1, 1, 1, 0.8f}));
        bool large = r.size.y > 120.0f * u;
        render::UiRect badge{r.pos + 4.0f * u, glm::vec2(22.0f, 13.0f) * u};
        ui.rect(badge, plate({0.95f, 0.75f, 0.1f, 1}, 3.0f * u));
        ui.text(badge, "Ad", label(10.0f * u, {0, 0, 0, 1}, true));
        if (large) {
            render::UiRect title{r.pos + glm::vec2(0, r.size.y * 0.12f),
                                 {r.size.x, r.size.y * 0.3f}};
            ui.text(title, copy.title, label(34.0f * u, {1, 1, 1, 1}, true));
            render::UiRect line{r.pos + glm::vec2(0, r.size.y * 0.42f),
                                {r.size.x, r.size.y * 0.2f}};
            ui.text(line, copy.line, label(16.0f * u, {1, 1, 1, 0.9f}));
            render::UiRect play{{r.center().x - 70.0f * u, r.pos.y + r.size.y * 0.68f},
                                glm::vec2(140.0f, 44.0f) * u};
            ui.rect(play, plate({0.98f, 0.78f, 0.12f, 1}, 22.0f * u));
            ui.text(play, "PLAY", label(20.0f * u, {0.1f, 0.1f, 0.1f, 1}, true));
        } else {
            render::UiRect text{r.pos + glm::vec2(30.0f * u, 0), {r.size.x - 36.0f * u, r.size.y}};
            ui.text(text, std::string(copy.title) + "\n" + copy.line,
                    label(15.0f * u, {1, 1, 1, 1}, true));
        }
    }
    if (!s.fullScreen)
        return;
    glm::vec2 sz(screen);
    ui.rect({{0, 0}, sz}, plate({0.02f, 0.03f, 0.05f, 0.94f}));
    const char* title = "ROUGH HAUL";
    const char* line = "Haul heavier loads with a bigger truck";
    if (*s.fullScreen == AdKind::Rewarded) {
        title = "WATCH AND EARN";
        line = "Stay to the end for a reward";
    } else if (*s.fullScreen == AdKind::Video) {
        title = "ROUGH HAUL";
        line = "Fifteen routes. One clock. No spills.";
    }
    render::UiRect panel{sz * 0.5f - glm::vec2(420.0f, 230.0f) * k, glm::vec2(840.0f, 460.0f) * k};
    ui.rect(panel, plate({0.13f, 0.36f, 0.62f, 1}, 24.0f * k, 4.0f * k, {1, 1, 1, 0.85f}));
    ui.text({panel.pos + glm::vec2(0, 60.0f * k), {panel.size.x, 100.0f * k}}, title,
            label(72.0f * k, {1, 1, 1, 1}, true));
    ui.text({panel.pos + glm::vec2(0, 190.0f * k), {panel.size.x, 60.0f * k}}, line,
            label(30.0f * k, {1, 1, 1, 0.92f}));
    render::UiRect play{{panel.center().x - 130.0f * k, panel.pos.y + 300.0f * k},
                        glm::vec2(260.0f, 80.0f) * k};
    ui.rect(play, plate({0.98f, 0.78f, 0.12f, 1}, 40.0f * k));
    ui.text(play, *s.fullScreen == AdKind::Interstitial ? "INSTALL" : "PLAYING...",
            label(32.0f * k, {0.1f, 0.1f, 0.1f, 1}, true));
    ui.text({{20.0f * k, 20.0f * k}, glm::vec2(200.0f, 40.0f) * k}, "Advertisement",
            label(22.0f * k, {1, 1, 1, 0.7f}, false, render::Align::Start));
    render::UiRect close = adCloseButtonRect(screen);
    ui.rect(close,
            plate({0.1f, 0.1f, 0.12f, 0.9f}, close.size.x * 0.5f, 3.0f * k, {1, 1, 1, 0.9f}));
    ui.text(close, "X", label(36.0f * k, {1, 1, 1, 1}, true));
}

render::FrameStats SceneRenderer::render(Engine& engine) {
    assetsDir_ = engine.desc().assetsDir;
    render::FrameDesc frame;
    frame.time = float(engine.gameTime());
    // The sun stands behind and to the right of a camera looking down the
    // scene's +Z (the way the levels run), so what the player faces is lit.
    frame.light.sunDirection = glm::normalize(glm::vec3(-0.45f, -0.75f, -0.5f));
    Camera* cam = engine.mainCamera();
    if (cam)
        frame.camera = cameraDesc(cam->gameObject(), *cam);
    else {
        // A screen with no camera is all UI: a dark backdrop, no world.
        frame.sky.enabled = false;
        frame.clearColor = {0.08f, 0.1f, 0.14f, 1.0f};
    }
    device_.beginFrame(frame);
    if (cam)
        drawWorld(engine, frame);
    drawUi(engine);
    drawNotice(engine);
    drawAds(engine.screenSize);
    return device_.endFrame();
}

} // namespace rh
