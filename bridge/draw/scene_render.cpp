/*
 * Turns the engine's scene into one rendered frame and keeps the resources that takes. Recording
 * opens the frame with camera and light, draws the world if there is a camera and no held view to
 * reuse, then lays the UI, the notice and the ads on top; finishing ends the frame. Meshes,
 * textures and materials are made on first use and found again in maps. The table of named meshes
 * is shared by the whole process, and a counter moved by each addition tells caches when their
 * notes on a mesh are out of date.
 */
#include "bridge/draw/scene_render.h"

#include "bridge/draw/draw_parts.h"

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

// The engine's Z points the other way from the renderer's, so the scene is mirrored in Z. Applying
// this twice gives the point back.
glm::vec3 toRenderSpace(const glm::vec3& p) {
    return {p.x, p.y, -p.z};
}

// Mirroring Z reverses turns about X and Y and leaves those about Z alone. A turn of +90 degrees
// about Y becomes -90.
glm::quat toRenderSpace(const glm::quat& q) {
    return glm::quat(q.w, -q.x, -q.y, q.z);
}

// Flips on both sides: the right one takes a mesh from the renderer's space to the engine's, the
// left one brings the placed result back. With only one, the mesh itself would be drawn mirrored.
glm::mat4 toRenderSpace(const glm::mat4& m) {
    static const glm::mat4 flip = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f));
    return flip * m * flip;
}

render::CameraDesc cameraDesc(const GameObject& object, const Camera& camera) {
    render::CameraDesc c;
    // The eye uses drawnPose, as the meshes do, so the camera and what it follows are placed by
    // the same rule and do not shake against each other.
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

std::vector<render::NamedMesh>& builtins() {
    // Made on the first call, so the table is ready whenever addSceneMeshes is first used. It is
    // handed out by reference and changed in place.
    static std::vector<render::NamedMesh> list = [] {
        std::vector<render::NamedMesh> l = {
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
                 // The shaft is one unit long and a half sphere shows beyond each end, so the
                 // capsule reaches from -1 to 1, twice the height of the other shapes.
                 b.cylinder({0, -0.5f, 0}, 0.5f, 1.0f, 12, false, true);
                 b.sphere({0, 0.5f, 0}, 0.5f, 6, 12);
                 b.sphere({0, -0.5f, 0}, 0.5f, 6, 12);
             }},
            {"plane",
             [](MeshBuilder& b) {
                 // A thin slab whose top lies at zero, so an object's position is the height of
                 // the surface.
                 b.box({-0.5f, -0.005f, -0.5f}, {0.5f, 0.0f, 0.5f});
             }},
            {"wedge",
             [](MeshBuilder& b) {
                 // The slope climbs from the low edge at -Z, the front, to full height at +Z. The
                 // corners are named once so that the faces share exactly the same points.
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

// Reads the digits at the end of a name: "Paint 12" gives 12, and a name without any gives 0.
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
    // Anything without the "gen:" prefix is a file for the caller to load, except an empty source,
    // which yields a small image of the texture's plain colour.
    if (s.rfind("gen:", 0) != 0) {
        if (!s.empty()) {
            isFile = true;
            return {};
        }
        return ImageRgba::filled(4, 4, toRgba8(t.color));
    }
    std::string kind = s.substr(4);
    ImageRgba img;
    // Stays true for images made in neutral colours, which are multiplied by the texture's colour
    // at the end. Branches that build the colour into the image turn it off, or it would be
    // applied twice.
    bool tint = true;
    // The number after "paint:" is the index itself, so "gen:paint:2" asks for paint 2. Plain
    // "paint" takes it from the texture's name, counted from one: a name ending in 2 gives index
    // 1.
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
        // An unknown kind is logged and drawn in magenta, so the mistake shows on screen and the
        // drawing goes on.
        logLine("renderer: unknown texture source '" + s + "' of " + t.name);
        img = ImageRgba::filled(4, 4, {255, 0, 255, 255});
    }
    if (tint && !nearlyWhite(t.color))
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                img.set(x, y, toRgba8(toVec4(img.at(x, y)) * t.color));
    return img;
}

// UI images do not repeat, which keeps one edge from bleeding into the opposite one when filtered.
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
            // Divides by coverage so that only the samples that hit decide the colour. Four white
            // hits of 16 sum to 0.25 in each channel, which gives white at alpha 0.25, not a grey
            // edge. Empty pixels stay white for the same reason.
            glm::vec3 rgb = sum.a > 0.0f ? glm::vec3(sum) / sum.a : glm::vec3(1.0f);
            img.set(x, y, render::toRgba8(glm::vec4(rgb, sum.a)));
        }
    return img;
}

// Distance-free test of a point in a five-pointed star of outer radius r.
bool inStar(glm::vec2 p, float r) {
    // Ten corners alternate between the outer and inner radius, beginning at the top. A star
    // reaches up by r but down only by about 0.81 r, so it is moved down a little to look centred.
    const float inner = r * 0.45f;
    glm::vec2 pts[10];
    for (int i = 0; i < 10; ++i) {
        float a = -glm::half_pi<float>() + glm::pi<float>() * float(i) / 5.0f;
        float rad = i % 2 ? inner : r;
        pts[i] = {std::cos(a) * rad, std::sin(a) * rad + r * 0.08f};
    }
    bool in = false;
    // Counts the edges crossed by a ray to the right of the point; an odd number means inside. The
    // first test also rules out level edges, so the division never meets a zero.
    for (int i = 0, j = 9; i < 10; j = i++)
        if ((pts[i].y > p.y) != (pts[j].y > p.y) &&
            p.x < (pts[j].x - pts[i].x) * (p.y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x)
            in = !in;
    return in;
}

// The mesh of that name; null when there is none.
render::NamedMesh* findBuiltin(const std::string& name) {
    for (render::NamedMesh& b : builtins())
        if (b.name == name)
            return &b;
    return nullptr;
}

render::MeshData built(const std::function<void(MeshBuilder&)>& build) {
    MeshBuilder builder;
    build(builder);
    return builder.take();
}

} // namespace

std::vector<std::string> builtinMeshNames() {
    std::vector<std::string> names;
    for (const auto& b : builtins())
        names.push_back(b.name);
    return names;
}

bool buildFarStandIn(const std::string& name, render::MeshData& out) {
    const render::NamedMesh* b = findBuiltin(name);
    if (!b || !b->farStandIn)
        return false;
    out = built(b->farStandIn);
    return true;
}

bool meshGlows(const std::string& name) {
    const render::NamedMesh* b = findBuiltin(name);
    return b && b->glows;
}

namespace {
// Starts at zero and only goes up. Caches store the value they were filled at and compare it to
// see whether they are current.
uint64_t meshesAdded = 0;
} // namespace

uint64_t sceneMeshesAdded() {
    return meshesAdded;
}

// A mesh with a known name replaces the old entry, the bridge's own shapes included, and if a name
// comes twice in the list the later one holds. The counter moves even for an empty list.
void addSceneMeshes(const std::vector<render::NamedMesh>& meshes) {
    ++meshesAdded;
    for (const render::NamedMesh& m : meshes) {
        if (render::NamedMesh* known = findBuiltin(m.name))
            *known = m;
        else
            builtins().push_back(m);
    }
}

bool buildBuiltinMesh(const std::string& name, render::MeshData& out) {
    const render::NamedMesh* b = findBuiltin(name);
    if (!b)
        return false;
    out = built(b->build);
    return true;
}

render::TerrainDesc terrainDesc(Terrain& terrain) {
    render::TerrainDesc d;
    int n = terrain.resolution;
    const std::vector<float>& h = terrain.heights();
    // Fewer than two points a side would divide by zero below, and too few heights would be read
    // past their end. Both cases give an empty description.
    if (n < 2 || h.size() < size_t(n) * size_t(n))
        return d;
    float cell = terrain.size / float(n - 1);
    glm::vec3 o = terrain.gameObject().position();
    render::Heightfield& f = d.field;
    f.columns = f.rows = n;
    f.cellSize = cell;
    // Rows run along the engine's +Z, so they run backwards in the renderer's.
    f.origin = {o.x, -(o.z + float(n - 1) * cell)};
    // Heights become absolute by adding the object's own Y. Dirt paint is taken over only if it
    // has one value per height, and is otherwise left empty.
    f.heights.resize(h.size());
    const std::vector<uint8_t>& paint = terrain.paint();
    if (paint.size() == h.size())
        f.dirtPaint.resize(paint.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Reverses the rows, keeping the columns. With 3 points a side over 20 units, row 0 at
            // the object's Z lands in row 2: the origin is 20 units back, and two cells of 10 lead
            // up to the same place.
            const size_t to = size_t(n - 1 - i) * size_t(n) + size_t(j),
                         from = size_t(i) * size_t(n) + size_t(j);
            f.heights[to] = o.y + h[from];
            if (!f.dirtPaint.empty())
                f.dirtPaint[to] = paint[from];
        }
    return d;
}

SceneRenderer::SceneRenderer(render::RenderDevice& device) : device_(device) {}
SceneRenderer::~SceneRenderer() = default;

render::MeshId SceneRenderer::mesh(const std::string& name) {
    return knownMesh(name).id;
}

// Finds a mesh by name, building and uploading it the first time. Callers such as drawWorld keep a
// pointer to the result, so entries of meshes_ must not move when others are added.
const SceneRenderer::KnownMesh& SceneRenderer::knownMesh(const std::string& name) {
    if (auto it = meshes_.find(name); it != meshes_.end()) {
        if (it->second.glowsAt != meshesAdded)
            it->second = {it->second.id, meshGlows(name), meshesAdded};
        return it->second;
    }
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
        // Noted so that a missing name is logged only once, however many objects ask for it.
        unknownMeshes_.push_back(name);
        logLine("renderer: no mesh named '" + name + "'");
    }
    return meshes_[name] = {id, meshGlows(name), meshesAdded};
}

// Looks in two places before making anything: the last result for this texture and use, then all
// versions made so far. UI and world versions are separate, since only the world's repeat and have
// mipmaps.
render::TextureId SceneRenderer::textureFor(const Texture* texture, bool forUi) {
    if (!texture)
        return {};
    // Most calls ask again for the texture of the frame before: known by its
    // address, source and colour, it costs no formatting and no string keys.
    KnownTexture& known = knownTextures_[{texture, forUi}];
    if (known.made && known.source == texture->source && known.color == texture->color)
        return known.id;
    char color[64];
    // The colour is part of the key because it is worked into generated pixels. Going back to an
    // earlier colour finds its old image. Colours equal to three decimals share one.
    std::snprintf(color, sizeof color, "|%.3f,%.3f,%.3f,%.3f", texture->color.r, texture->color.g,
                  texture->color.b, texture->color.a);
    auto key = std::make_tuple(texture, texture->source + color, forUi);
    if (auto it = textures_.find(key); it != textures_.end()) {
        known = {true, texture->source, texture->color, it->second};
        return it->second;
    }
    render::TextureDesc desc;
    desc.repeat = !forUi;
    desc.mipmaps = !forUi;
    bool isFile = false;
    render::ImageRgba img = generatedImage(*texture, isFile);
    render::TextureId id;
    // Files are looked for under the assets folder that record notes at its start. The texture's
    // colour is not applied to a file's pixels here.
    if (isFile)
        id = device_.loadTexture(assetsDir_ + "/" + texture->source, desc);
    else
        id = device_.uploadTexture(img, desc);
    // Stored whatever the outcome, so a file that could not be loaded is not tried again on each
    // frame.
    textures_[key] = id;
    known = {true, texture->source, texture->color, id};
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
        // The smaller star is tested first, so the brown of the larger one remains only as a rim
        // around it.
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
        // An arrow pointing up (y runs down the image): a broad head on a
        // shaft, with a dark rim so it reads over sky and ground alike. A bare
        // arrowhead turned a little read as pointing the other way at a glance.
        static const glm::vec2 outline[] = {{0.0f, -0.92f},  {0.74f, -0.06f}, {0.27f, -0.06f},
                                            {0.27f, 0.9f},   {-0.27f, 0.9f},  {-0.27f, -0.06f},
                                            {-0.74f, -0.06f}};
        constexpr int n = int(sizeof outline / sizeof outline[0]);
        // Inside the outline, or within `grow` of its edge.
        auto inArrow = [](glm::vec2 p, float grow) {
            bool inside = false;
            float nearest = 1e9f;
            for (int i = 0, j = n - 1; i < n; j = i++) {
                const glm::vec2 a = outline[j], b = outline[i];
                if ((b.y > p.y) != (a.y > p.y) &&
                    p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y))
                    inside = !inside;
                const glm::vec2 e = b - a;
                // The nearest point on the edge, held between its two ends. Without the clamp the
                // distance would be measured to the endless line, and the rim would run on past
                // the corners.
                const float t = glm::clamp(glm::dot(p - a, e) / glm::dot(e, e), 0.0f, 1.0f);
                nearest = std::min(nearest, glm::length(p - (a + e * t)));
            }
            return inside || nearest < grow;
        };
        auto img = maskImage(96, [&](glm::vec2 p) {
            if (inArrow(p, 0.0f))
                return glm::vec4(1.0f);
            if (inArrow(p, 0.08f))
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
            // A ring of radius 0.34 and thickness 0.2. Cutting it at y = -0.1, just below the
            // body's top at -0.14, lets the two overlap and leaves no gap. The body is tested
            // first and wins there.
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

// Finds or makes the device's material for a scene material and its flags, then brings texture and
// colour up to date. The colour is not in the key, so it must be the one belonging to
// key.material: a second colour would repaint the material both share.
render::MaterialId SceneRenderer::materialFor(const MaterialKey& key, const glm::vec4& color) {
    render::MaterialId id;
    if (auto it = materials_.find(key); it != materials_.end())
        id = it->second;
    else {
        render::MaterialDesc d;
        // See-through parts cast no shadow, whatever the renderer asks for.
        d.castShadows = key.castShadows && !key.transparent;
        d.transparent = key.transparent;
        d.emissive = key.emissive ? 1.6f : 0.0f;
        id = device_.createMaterial(d);
        materials_[key] = id;
    }
    // The scene may swap a material's texture or colour at any time (the paint).
    render::TextureId tex =
        key.material ? textureFor(key.material->mainTexture, false) : render::TextureId{};
    // Only what differs is sent to the device, so an unchanged material costs two comparisons. A
    // null answer skips both updates.
    const render::MaterialDesc* now = device_.material(id);
    if (now && !(now->mainTexture == tex))
        device_.setMaterialTexture(id, tex);
    if (now && now->color != color)
        device_.setMaterialColor(id, color);
    return id;
}

render::FrameStats SceneRenderer::render(Engine& engine) {
    record(engine);
    return finish();
}

render::FrameStats SceneRenderer::finish() {
    return device_.endFrame();
}

// Fills in the frame and draws its layers without ending it. Each call must be followed by finish,
// which render does by itself.
void SceneRenderer::record(Engine& engine) {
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
    frame.holdSeconds = float(engine.heldView().seconds);
    frame.heldScale = float(engine.heldView().scale);
    // The frame, with its held view, has to be handed over before the device is asked whether it
    // reuses that view.
    device_.beginFrame(frame);
    // With the held view reused the world is not submitted again. Smoke is advanced inside
    // drawWorld, so it stands still on such frames.
    if (cam && !device_.reusesHeldView())
        drawWorld(engine, frame);
    // Later calls cover earlier ones: the notice lies over the UI, and the ads over both. The UI
    // is drawn on every frame, with or without a world.
    drawUi(engine);
    drawNotice(engine);
    drawAds(engine.screenSize);
}

} // namespace rh
