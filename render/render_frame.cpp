#include "render/render_device_impl.h"

#include "engine/log.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rh::render {

namespace {

// Points the per-instance attributes of the bound VAO at `offset` in the bound buffer.
void pointInstances(size_t offset) {
    for (unsigned c = 0; c < 4; ++c) {
        glEnableVertexAttribArray(attrib::kModel0 + c);
        glVertexAttribPointer(attrib::kModel0 + c, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                              reinterpret_cast<void*>(offset + sizeof(glm::vec4) * c));
        glVertexAttribDivisor(attrib::kModel0 + c, 1);
    }
    glEnableVertexAttribArray(attrib::kTint);
    glVertexAttribPointer(attrib::kTint, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                          reinterpret_cast<void*>(offset + offsetof(InstanceData, tint)));
    glVertexAttribDivisor(attrib::kTint, 1);
}

// Room for a run of `count` instances: some to spare, so that a run a few
// instances longer next frame keeps its place.
uint32_t roomFor(uint32_t count) {
    return std::max<uint32_t>(4, count + count / 2);
}

// Calls `f(begin, end)` for each run of equal keys in `list` (sorted by key).
template <class F> void forEachRun(std::vector<Visible>& list, F&& f) {
    size_t k = 0;
    while (k < list.size()) {
        size_t end = k + 1;
        while (end < list.size() && list[end].key == list[k].key)
            ++end;
        f(k, end);
        k = end;
    }
}

} // namespace

Frustum frustumFrom(const glm::mat4& m) {
    Frustum f;
    glm::vec4 r0 = glm::vec4(m[0][0], m[1][0], m[2][0], m[3][0]);
    glm::vec4 r1 = glm::vec4(m[0][1], m[1][1], m[2][1], m[3][1]);
    glm::vec4 r2 = glm::vec4(m[0][2], m[1][2], m[2][2], m[3][2]);
    glm::vec4 r3 = glm::vec4(m[0][3], m[1][3], m[2][3], m[3][3]);
    f.planes[0] = r3 + r0;
    f.planes[1] = r3 - r0;
    f.planes[2] = r3 + r1;
    f.planes[3] = r3 - r1;
    f.planes[4] = r3 + r2;
    f.planes[5] = r3 - r2;
    for (glm::vec4& p : f.planes)
        p /= glm::length(glm::vec3(p));
    return f;
}

float maxScale(const glm::mat4& m) {
    return std::sqrt(std::max({glm::dot(glm::vec3(m[0]), glm::vec3(m[0])),
                               glm::dot(glm::vec3(m[1]), glm::vec3(m[1])),
                               glm::dot(glm::vec3(m[2]), glm::vec3(m[2]))}));
}

void RenderDevice::beginFrame(const FrameDesc& frame) {
    Impl& d = *impl_;
    d.inFrame = true;
    d.decided = false;
    d.stats = {};
    d.frame = frame;
    d.items.clear();
    d.terrainDraws.clear();
    d.waters.clear();
    d.particles.clear();
    d.particleRuns.clear();
    d.frameSize = drawableSize();
    d.fitFrameTarget(d.frameSize);
    d.canvas.begin(glm::vec2(d.frameSize));
    d.reuseHeld = d.heldViewFits();
    d.bakeFontsBetweenFrames();
}

bool RenderDevice::reusesHeldView() const {
    return impl_->inFrame && impl_->reuseHeld;
}

void RenderDevice::setHeldViews(bool on) {
    impl_->heldViews = on;
    impl_->held.valid = false;
}

namespace {

// The held view covers this many times the frame's view across and down, so
// a camera that turns a little still finds the held image all round it.
constexpr float kHeldMargin = 1.15f;
// A camera farther than this from where the view was held sees the world
// from too far off for its re-projection: the world is drawn again.
constexpr float kHeldMoveMetres = 10.0f;
// The re-projection's grid: cells across, and as many down as make them square.
constexpr int kHeldCellsAcross = 24;

// The far plane a camera's view ends at: past the fog's end everything is
// the fog's colour, which is the sky's at the horizon.
float viewFar(const FrameDesc& frame) {
    const CameraDesc& cam = frame.camera;
    return frame.fog.enabled && frame.fog.end > cam.nearPlane
               ? std::min(cam.farPlane, frame.fog.end)
               : cam.farPlane;
}

glm::vec3 forwardOf(const glm::quat& rotation) {
    return rotation * glm::vec3(0.0f, 0.0f, -1.0f);
}

} // namespace

bool RenderDevice::Impl::heldViewFits() const {
    const CameraDesc& cam = frame.camera;
    if (!heldViews || !(frame.holdSeconds > 0.0f) || !held.valid)
        return false;
    const float age = frame.time - held.time;
    if (!(age >= 0.0f && age < frame.holdSeconds))
        return false;
    if (held.frameSize != frameSize || held.scale != frame.heldScale ||
        held.resources != resourceGeneration ||
        held.lens != glm::vec3(cam.fovY, cam.nearPlane, viewFar(frame)))
        return false;
    // The margin, in degrees, above and below the view: a turn of more than
    // half of it would soon show the held image's edge.
    const float half = glm::radians(cam.fovY) * 0.5f;
    const float margin = std::atan(kHeldMargin * std::tan(half)) - half;
    if (glm::dot(forwardOf(cam.rotation), held.forward) < std::cos(margin * 0.5f))
        return false;
    return glm::distance(cam.position, held.position) <= kHeldMoveMetres;
}

void RenderDevice::drawMesh(MeshId mesh, const glm::mat4& model, MaterialId material,
                            const glm::vec4& tint) {
    if (impl_->mesh(mesh))
        impl_->items.push_back({mesh, material, model, tint});
}

void RenderDevice::drawTerrain(TerrainId terrain) {
    if (terrain.value > 0 && terrain.value < impl_->terrains.size())
        impl_->terrainDraws.push_back(terrain);
}

void RenderDevice::drawWater(const WaterDesc& water) {
    impl_->waters.push_back(water);
}

void RenderDevice::drawParticles(const std::vector<ParticleBillboard>& particles,
                                 TextureId texture) {
    if (particles.empty())
        return;
    if (!texture)
        impl_->ensureStockTextures();
    ParticleRun run{texture ? texture : impl_->softDot, impl_->particles.size(), particles.size()};
    impl_->particles.insert(impl_->particles.end(), particles.begin(), particles.end());
    impl_->particleRuns.push_back(run);
}

UiCanvas& RenderDevice::ui() {
    return impl_->canvas;
}
const UiLayout& RenderDevice::uiLayout() const {
    return impl_->canvas.layout();
}

void RenderDevice::Impl::setLighting(GlProgram& p, const glm::mat4& lightViewProj, bool shadowsOn) {
    const LightDesc& l = frame.light;
    glm::vec3 toSun = -glm::normalize(l.sunDirection);
    p.set("uSunDir", toSun);
    p.set("uSunColor", l.sunColor);
    p.set("uAmbientSky", l.ambientSky);
    p.set("uAmbientGround", l.ambientGround);
    p.set("uFogColor", frame.fog.color);
    p.set("uFogRange",
          frame.fog.enabled ? glm::vec2(frame.fog.start, frame.fog.end) : glm::vec2(1e9f, 2e9f));
    p.set("uCameraPos", frame.camera.position);
    p.set("uLightViewProj", lightViewProj);
    p.set("uShadowOn", shadowsOn ? 1.0f : 0.0f);
}

// Draws `list` (sorted by key) as one instanced call per run of equal mesh
// and material, each run's vertex array reading its instances where
// uploadInstances put them. The shadow pass draws with the shadow program in
// use; the others pick the mesh program each material needs and set a
// material's state only when it differs from the run before.
void RenderDevice::Impl::drawInstanced(const std::vector<Visible>& list, MeshPass pass) {
    const bool shadowPass = pass == MeshPass::Shadow;
    const bool transparent = pass == MeshPass::Transparent;
    GlProgram* current = nullptr;
    uint32_t currentMaterial = 0;
    bool haveMaterial = false, textureUnitSet = false;
    GLuint boundTexture = 0;
    int culling = -1; // unknown
    size_t k = 0;
    while (k < list.size()) {
        size_t end = k + 1;
        while (end < list.size() && list[end].key == list[k].key)
            ++end;
        const DrawItem& first = items[list[k].item];
        const MaterialDesc& mat = materialOf(first.material);
        if (mat.transparent != transparent) {
            k = end;
            continue;
        }
        const MeshSlot* m = mesh(list[k].mesh);
        glBindVertexArray(list[k].vao);
        if (!shadowPass && (!haveMaterial || first.material.value != currentMaterial)) {
            haveMaterial = true;
            currentMaterial = first.material.value;
            GlProgram& p =
                mat.doubleSided || mat.alphaCutoff > 0.0f ? meshDetailProgram : meshProgram;
            if (&p != current) {
                p.use();
                current = &p;
            }
            if (!textureUnitSet) {
                glActiveTexture(GL_TEXTURE0 + kUnitMain);
                textureUnitSet = true;
                boundTexture = 0;
            }
            GLuint texture = glTexture(mat.mainTexture);
            if (texture != boundTexture) {
                glBindTexture(GL_TEXTURE_2D, texture);
                boundTexture = texture;
            }
            p.set("uMaterialColor", mat.color);
            p.set("uEmissive", mat.emissive);
            p.set("uReceiveShadows", mat.receiveShadows ? 1.0f : 0.0f);
            p.set("uAlphaCutoff", mat.alphaCutoff);
            p.set("uUvScale", mat.uvScale);
            const int cull = mat.doubleSided ? 0 : 1;
            if (cull != culling) {
                if (cull)
                    glEnable(GL_CULL_FACE);
                else
                    glDisable(GL_CULL_FACE);
                culling = cull;
            }
        }
        glDrawElementsInstanced(GL_TRIANGLES, m->indexCount, GL_UNSIGNED_INT, nullptr,
                                GLsizei(end - k));
        int tris = int(m->indexCount / 3) * int(end - k);
        ++stats.drawCalls;
        stats.triangles += tris;
        if (shadowPass) {
            ++stats.shadowDrawCalls;
            stats.shadowTriangles += tris;
        }
        k = end;
    }
}

namespace {

// A 64-bit digest of the frame's inputs, word by word: a frame that shows
// something new differs from the last one in at least one of them.
struct Digest {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    void word(uint64_t w) {
        h ^= w + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
    }
    // Plain data with no padding between its members.
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        size_t k = 0;
        for (; k + 8 <= size; k += 8) {
            uint64_t w;
            std::memcpy(&w, p + k, 8);
            word(w);
        }
        uint64_t tail = 0;
        std::memcpy(&tail, p + k, size - k);
        word(tail ^ (uint64_t(size) << 56));
    }
    template <class T> void value(const T& v) { bytes(&v, sizeof v); }
    template <class T> void list(const std::vector<T>& v) {
        word(v.size());
        if (!v.empty())
            bytes(v.data(), v.size() * sizeof(T));
    }
};

} // namespace

uint64_t RenderDevice::Impl::frameSignature() const {
    static_assert(sizeof(DrawItem) == 2 * sizeof(uint32_t) + sizeof(glm::mat4) + sizeof(glm::vec4));
    static_assert(sizeof(UiBatch) == 4 * sizeof(uint32_t));
    static_assert(sizeof(ParticleBillboard) == 9 * sizeof(float));
    static_assert(sizeof(WaterDesc) == 14 * sizeof(float));
    Digest d;
    d.word(resourceGeneration);
    d.value(frameSize);
    d.value(renderScale);
    // The frame's description member by member (a struct's padding is not data).
    const FrameDesc& f = frame;
    d.value(f.camera.position);
    d.value(f.camera.rotation);
    d.value(glm::vec3(f.camera.fovY, f.camera.nearPlane, f.camera.farPlane));
    d.value(f.light.sunDirection);
    d.value(f.light.sunColor);
    d.value(f.light.ambientSky);
    d.value(f.light.ambientGround);
    d.value(glm::vec2(f.light.shadows ? 1.0f : 0.0f, f.light.shadowDistance));
    d.value(glm::vec4(f.fog.color, f.fog.enabled ? 1.0f : 0.0f));
    d.value(glm::vec2(f.fog.start, f.fog.end));
    d.value(glm::vec4(f.sky.zenith, f.sky.enabled ? 1.0f : 0.0f));
    d.value(glm::vec4(f.sky.horizon, f.sky.sunDisk ? 1.0f : 0.0f));
    d.value(f.sky.ground);
    d.value(f.clearColor);
    d.value(glm::vec2(f.minPixelSize, f.lodScale));
    // Water moves with the clock; nothing else drawn does.
    if (!waters.empty())
        d.value(f.time);
    d.list(items);
    d.list(terrainDraws);
    d.list(waters);
    d.list(particles);
    for (const ParticleRun& r : particleRuns) {
        d.word(r.texture.value);
        d.word(r.count);
    }
    d.list(canvas.vertices());
    d.list(canvas.indices());
    d.list(canvas.batches());
    // A frame re-projecting the held view shows that drawing of the world.
    d.word(reuseHeld ? held.generation : 0);
    return d.h;
}

// Whether this frame is drawn: not when it would show just what the screen
// shows. Decided once a frame, before anything of it is drawn.
void RenderDevice::Impl::decide() {
    decided = true;
    keepThis = false;
    if (keepUnchanged) {
        uint64_t signature = frameSignature();
        keepThis = !forceRedraw && signature == lastSignature;
        lastSignature = signature;
    }
}

void RenderDevice::prepareFrame() {
    Impl& d = *impl_;
    if (!d.inFrame || d.decided)
        return;
    d.decide();
    if (!d.keepThis)
        d.prepare(d.worldBeforePresent);
}

void RenderDevice::setWorldBeforePresent(bool on) {
    impl_->worldBeforePresent = on;
}

FrameStats RenderDevice::endFrame() {
    Impl& d = *impl_;
    d.lastKept = false;
    if (d.inFrame) {
        if (!d.decided)
            d.decide();
        if (d.keepThis) {
            d.stats.unchanged = true;
            d.lastKept = true;
        } else {
            d.render();
        }
        d.forceRedraw = false;
    }
    d.decided = false;
    d.inFrame = false;
    return d.stats;
}

void RenderDevice::setKeepUnchangedFrames(bool on) {
    impl_->keepUnchanged = on;
    impl_->forceRedraw = true;
}

void RenderDevice::redrawNextFrame() {
    impl_->forceRedraw = true;
}

// One frame, pass by pass. Every pass reads the plan; the lists of what is
// seen (visible, casters) and the instance buffer are made once, before the
// first draw, so no draw waits for another to let go of a buffer.
void RenderDevice::Impl::render() {
    if (!prepared)
        prepare(false);
    finishRender();
}

// The passes that draw nothing the last frame's drawing reads: the plan, the
// culling, the instances into this frame's buffer and the shadows into this
// frame's map. Alternating the two, a frame may go this far while the one
// before is still being drawn, and its own drawing then finds the shadows
// done rather than waiting for them.
//
// Early, a scaled world goes as well, into the scaled view's buffer the
// last frame's scale-up does not read, looking its shadows up in the map
// the last frame drew: on a software rasterizer a draw that samples a map
// still being drawn waits for it, so the world would otherwise wait for
// the last frame's passes to be done. The last frame drew its moving
// casters where they would be in this one (aheadOf), so their shadows
// keep to them.
void RenderDevice::Impl::prepare(bool early) {
    prepared = true;
    worldDrawn = false;
    sceneSide = 0;
    drawSide = 1 - drawSide;
    ++framesPrepared;
    preparedPlan.reset();
    if (reuseHeld)
        return;
    if (!terrainDraws.empty())
        ensureStockTextures();  // the ground's stock layers
    preparedPlan = planFrame(); // the camera's and the light's views
    cullMeshes(*preparedPlan);  // which draws are seen or cast shadows, at which detail
    const FramePlan& plan = *preparedPlan;
    const DrawnShadows& last = drawnShadows[1 - drawSide];
    const bool worldNow =
        early && plan.scaled && (!plan.shadowsOn || (last.on && last.frame + 1 == framesPrepared));
    uploadInstances(worldNow); // every run's models and tints, in one upload
    shadowPass(plan);          // the casters' depth from the sun
    drawnShadows[drawSide] = {plan.shadowsOn, plan.lightViewProj, framesPrepared};
    if (early)
        rememberModels(); // for the next frame's aheadOf; no other frame reads them
    if (worldNow) {
        sceneSide = drawSide;
        drawWorld(plan, 1 - drawSide, last.lightViewProj);
        worldDrawn = true;
    }
}

// Where a caster will be next frame if it moves on as it did since the last
// one: moved and turned by its last step once more. A caster that was not in
// the last frame, or jumped, stays where it is.
glm::mat4 RenderDevice::Impl::aheadOf(uint32_t item) const {
    const DrawItem& it = items[item];
    if (modelsFrame + 1 != framesPrepared || item >= lastModels.size() ||
        lastModels[item].mesh != it.mesh || lastModels[item].model == it.model)
        return it.model;
    const glm::mat4 step = it.model * glm::inverse(lastModels[item].model);
    // Not finite when the last model was flattened to nothing (scaled to 0).
    if (!(glm::length(glm::vec3(step[3])) <= kMaxCasterStep))
        return it.model;
    return step * it.model;
}

void RenderDevice::Impl::rememberModels() {
    lastModels.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        lastModels[i] = {items[i].mesh, items[i].model};
    modelsFrame = framesPrepared;
}

void RenderDevice::Impl::drawWorld(const FramePlan& plan, int shadowSide,
                                   const glm::mat4& lightViewProj) {
    FramePlan p = plan;
    p.lightViewProj = lightViewProj;
    beginSceneTarget(p, shadowSide); // the frame's (or the scaled 3D view's) buffer, cleared
    opaqueMeshPass(p);  // opaque meshes first: they hide ground that then skips shading
    terrainPass(p);     // the ground, near to far
    skyPass(p);         // the sky, only where nothing else was drawn
    transparentPass(p); // water and see-through meshes
    particlePass(p);    // smoke and dust, far ones first
}

void RenderDevice::Impl::finishRender() {
    prepared = false;
    uploadChangedGlyphs(); // glyphs baked since the last frame, for the UI
    if (reuseHeld) {
        // The world as held, moved to this frame's camera, under the UI.
        const FramePlan plan = planFrame();
        reprojectPass(plan);
        uiPass(plan);
        reportGlErrors();
        return;
    }
    const FramePlan plan = *preparedPlan;
    if (!worldDrawn)
        drawWorld(plan, drawSide, plan.lightViewProj);
    upscalePass(plan); // the scaled 3D view up to the frame's size
    if (plan.held) {   // the held view, kept for later frames, into this one
        const CameraDesc& cam = frame.camera;
        held = {true,
                plan.viewProj,
                cam.position,
                forwardOf(cam.rotation),
                frame.time,
                frameSize,
                glm::vec3(cam.fovY, cam.nearPlane, viewFar(frame)),
                frame.heldScale,
                resourceGeneration,
                held.generation + 1};
        reprojectPass(plan);
    }
    uiPass(plan); // the UI over everything, at full resolution
    reportGlErrors();
}

RenderDevice::Impl::FramePlan RenderDevice::Impl::planFrame() {
    FramePlan p;
    const CameraDesc& cam = frame.camera;
    p.full = glm::max(frameSize, glm::ivec2(1));
    // The 3D view's pixels: the frame's, or fewer to be scaled up before the
    // UI; a held view's at its own scale, its margin round it.
    p.held = heldViews && frame.holdSeconds > 0.0f && !reuseHeld;
    p.scaled = !p.held && renderScale < 1.0f;
    const float scale = p.held ? std::clamp(frame.heldScale, 0.25f, 1.0f) * kHeldMargin
                               : (p.scaled ? renderScale : 1.0f);
    p.size = scale == 1.0f ? p.full
                           : glm::max(glm::ivec2(glm::vec2(p.full) * scale + 0.5f), glm::ivec2(1));
    p.aspect = float(p.full.x) / float(p.full.y);
    p.tanHalf = std::tan(glm::radians(cam.fovY) * 0.5f);
    p.camWorld = glm::translate(glm::mat4(1.0f), cam.position) * glm::mat4_cast(cam.rotation);
    glm::mat4 view = glm::inverse(p.camWorld);
    // The view ends where the fog is total, and what lies beyond is culled.
    const float farPlane = viewFar(frame);
    glm::mat4 proj = glm::perspective(glm::radians(cam.fovY), p.aspect, cam.nearPlane, farPlane);
    p.frameViewProj = proj * view;
    p.viewProj = p.frameViewProj;
    if (p.held)
        p.viewProj = glm::perspective(2.0f * std::atan(kHeldMargin * p.tanHalf), p.aspect,
                                      cam.nearPlane, farPlane) *
                     view;
    p.frustum = frustumFrom(p.viewProj);
    p.forward = glm::normalize(glm::vec3(p.camWorld[2]) * -1.0f);
    // Culling by size on screen counts the frame's pixels, so the scale does
    // not change what is drawn.
    p.pixelsPerUnitAtOne = float(p.full.y) * 0.5f / p.tanHalf;
    p.lodScale = std::max(frame.lodScale, 0.01f);
    p.shadowsOn = frame.light.shadows;
    p.sunDir = glm::normalize(frame.light.sunDirection);
    if (p.shadowsOn) {
        float dist = std::max(frame.light.shadowDistance, 1.0f);
        float hh = dist * p.tanHalf, hw = hh * p.aspect;
        p.shadowRadius = std::sqrt(dist * dist * 0.25f + hh * hh + hw * hw);
        glm::vec3 center = cam.position + p.forward * (dist * 0.5f);
        glm::vec3 up = std::abs(p.sunDir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
        p.lightRot = glm::lookAt(glm::vec3(0.0f), p.sunDir, up);
        p.lightCenter = glm::vec3(p.lightRot * glm::vec4(center, 1.0f));
        // Snap to whole texels so the shadow edges hold still while the camera moves.
        float texel = 2.0f * p.shadowRadius / float(desc.shadowMapSize);
        p.lightCenter.x = std::floor(p.lightCenter.x / texel) * texel;
        p.lightCenter.y = std::floor(p.lightCenter.y / texel) * texel;
        p.lightNear = -p.lightCenter.z - p.shadowRadius - kShadowBackReach;
        p.lightFar = -p.lightCenter.z + p.shadowRadius;
        glm::mat4 ortho =
            glm::ortho(p.lightCenter.x - p.shadowRadius, p.lightCenter.x + p.shadowRadius,
                       p.lightCenter.y - p.shadowRadius, p.lightCenter.y + p.shadowRadius,
                       p.lightNear, p.lightFar);
        p.lightViewProj = ortho * p.lightRot;
    }
    return p;
}

void RenderDevice::Impl::cullMeshes(const FramePlan& p) {
    const CameraDesc& cam = frame.camera;
    visible.clear();
    casters.clear();
    shadowDiscs.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        const DrawItem& it = items[i];
        const MeshSlot* m = mesh(it.mesh);
        float scale = maxScale(it.model);
        glm::vec3 c = glm::vec3(it.model * glm::vec4(m->center, 1.0f));
        float dist = glm::distance(c, cam.position);
        MeshId use = it.mesh;
        while (m && m->lodDistance >= 0.0f && dist > m->lodDistance * p.lodScale) {
            use = m->lower;
            m = mesh(use);
        }
        if (!m)
            continue;
        float r = m->radius * scale;
        const MaterialDesc& mat = materialOf(it.material);
        uint64_t key = (uint64_t(mat.transparent) << 63) | (uint64_t(it.material.value) << 32) |
                       uint64_t(use.value);
        // A caster in the light's box whose shadow can fall in the view.
        if (p.shadowsOn && mat.castShadows && !mat.transparent &&
            p.frustum.sweptSphereVisible(c, r, p.sunDir)) {
            glm::vec3 lp = glm::vec3(p.lightRot * glm::vec4(c, 1.0f));
            if (std::abs(lp.x - p.lightCenter.x) <= p.shadowRadius + r &&
                std::abs(lp.y - p.lightCenter.y) <= p.shadowRadius + r &&
                -lp.z >= p.lightNear - r && -lp.z <= p.lightFar + r) {
                casters.push_back({key, uint32_t(i), use, dist});
                shadowDiscs.push_back({lp.x, lp.y, r});
            }
        }
        if (!p.frustum.sphereVisible(c, r)) {
            ++stats.meshesCulled;
            continue;
        }
        float depth = std::max(glm::dot(c - cam.position, p.forward), cam.nearPlane);
        if (2.0f * r * p.pixelsPerUnitAtOne / depth < frame.minPixelSize) {
            ++stats.meshesTooSmall;
            continue;
        }
        visible.push_back({key, uint32_t(i), use, dist});
    }
    stats.meshesDrawn = int(visible.size());
    auto byKey = [](const Visible& a, const Visible& b) {
        return a.key != b.key ? a.key < b.key : a.distance < b.distance;
    };
    std::sort(visible.begin(), visible.end(), byKey);
    std::sort(casters.begin(), casters.end(), byKey);
}

// Gives `slot` its place at `first`, making its vertex array on first use,
// and points the instance columns there.
void RenderDevice::Impl::placeInstanceSlot(InstanceSlot& slot, uint32_t first) {
    slot.first = first;
    slot.capacity = roomFor(slot.count);
    for (int side = 0; side < 2; ++side) {
        if (!slot.vao[side]) {
            const MeshSlot* m = mesh(slot.mesh);
            glGenVertexArrays(1, &slot.vao[side]);
            glBindVertexArray(slot.vao[side]);
            glBindBuffer(GL_ARRAY_BUFFER, m->vbo);
            setupMeshAttributes();
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->ibo);
        } else {
            glBindVertexArray(slot.vao[side]);
        }
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbos[side]);
        pointInstances(size_t(first) * sizeof(InstanceData));
    }
}

// Every run drawn this frame gets a new place, side by side from the
// buffer's start; runs not drawn this frame are let go. Places may then grow
// to twice what they take now before this happens again.
void RenderDevice::Impl::layOutInstanceSlots() {
    uint32_t end = 0;
    for (auto& slots : instanceSlots)
        for (auto it = slots.begin(); it != slots.end();) {
            InstanceSlot& slot = it->second;
            if (slot.lastFrame != instanceFrame) {
                glDeleteVertexArrays(2, slot.vao);
                it = slots.erase(it);
                continue;
            }
            placeInstanceSlot(slot, end);
            end += slot.capacity;
            ++it;
        }
    instanceEnd = end;
    instanceLimit = 2 * end + 256;
}

// On a software rasterizer, writing into a buffer that queued draws still
// read makes the writer wait for those draws: the instances of the whole
// frame go up at once, before anything is drawn. Each run's go where its
// place is (a new one at the end when it outgrew the old), the buffer
// holding every place given.
void RenderDevice::Impl::uploadInstances(bool castersAhead) {
    ++instanceFrame;
    bool full = false, placed = false;
    for (int shadow = 0; shadow < 2; ++shadow) {
        std::vector<Visible>& list = shadow ? casters : visible;
        forEachRun(list, [&](size_t begin, size_t end) {
            InstanceSlot& slot = instanceSlots[shadow][list[begin].key];
            slot.mesh = list[begin].mesh;
            slot.count = uint32_t(end - begin);
            slot.lastFrame = instanceFrame;
            if (slot.count <= slot.capacity || full)
                return;
            if (instanceEnd + roomFor(slot.count) > instanceLimit) {
                full = true;
                return;
            }
            placeInstanceSlot(slot, instanceEnd);
            instanceEnd += slot.capacity;
            placed = true;
        });
    }
    if (full)
        layOutInstanceSlots();
    if (placed || full)
        glBindVertexArray(0); // no later binding lands in a run's vertex array
    instances.resize(instanceEnd);
    for (int shadow = 0; shadow < 2; ++shadow) {
        std::vector<Visible>& list = shadow ? casters : visible;
        forEachRun(list, [&](size_t begin, size_t end) {
            const InstanceSlot& slot = instanceSlots[shadow][list[begin].key];
            for (size_t k = begin; k < end; ++k) {
                const DrawItem& it = items[list[k].item];
                const glm::mat4 model = shadow && castersAhead ? aheadOf(list[k].item) : it.model;
                instances[slot.first + (k - begin)] = {model, it.tint};
                list[k].vao = slot.vao[drawSide];
            }
        });
    }
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbos[drawSide]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances.size() * sizeof(InstanceData)),
                 instances.empty() ? nullptr : instances.data(), GL_STREAM_DRAW);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
}

void RenderDevice::Impl::shadowPass(const FramePlan& p) {
    if (!p.shadowsOn)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo[drawSide]);
    glViewport(0, 0, desc.shadowMapSize, desc.shadowMapSize);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.0f);
    glDisable(GL_CULL_FACE);
    shadowProgram.use();
    shadowProgram.set("uLightViewProj", p.lightViewProj);
    drawInstanced(casters, MeshPass::Shadow);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_CULL_FACE);
}

void RenderDevice::Impl::beginSceneTarget(const FramePlan& p, int shadowSide) {
    if (p.scaled)
        fitSceneTarget(p.size);
    if (p.held)
        heldTarget.fit(p.size, "held 3D view's frame buffer", true, true);
    glBindFramebuffer(GL_FRAMEBUFFER, p.held
                                          ? heldTarget.fbo
                                          : (p.scaled ? sceneTargets[sceneSide].fbo : targetFbo()));
    glViewport(0, 0, p.size.x, p.size.y);
    glClearColor(frame.clearColor.r, frame.clearColor.g, frame.clearColor.b, frame.clearColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE0 + kUnitShadow);
    glBindTexture(GL_TEXTURE_2D, shadowDepth[shadowSide]);
}

// Opaque meshes before the terrain: the truck and the scenery near the
// camera hide ground that then skips its costly shading.
void RenderDevice::Impl::opaqueMeshPass(const FramePlan& p) {
    for (GlProgram* prog : {&meshProgram, &meshDetailProgram}) {
        prog->use();
        prog->set("uViewProj", p.viewProj);
        setLighting(*prog, p.lightViewProj, p.shadowsOn);
    }
    drawInstanced(visible, MeshPass::Opaque);
    glEnable(GL_CULL_FACE);
    // On a software rasterizer a flush hands what is queued to its threads
    // while this thread goes on with the terrain. A tiling GPU would write its
    // tiles out and read them back, so hardware gets none. On many
    // processors the terrain then goes in one batch: a flush every few of
    // its draws woke every rasterizer thread for little work each time, and
    // cost more processor time than the earlier start won back. With few
    // (terrainFlushEvery) there are few threads to wake, and their idling
    // while this thread works is what the frame loses.
    if (software)
        glFlush();
}

// Terrain: the triangles wholly of one layer go through the one-layer
// program, layer by layer, then the blended rest; the quarters of a chunk
// that no caster's shadow can reach go through the programs without the
// shadow look-up. Chunks near to far in each, so the depth test spares the
// shading of ground hidden behind hills.
void RenderDevice::Impl::terrainPass(const FramePlan& plan) {
    const CameraDesc& cam = frame.camera;
    for (TerrainId t : terrainDraws) {
        const TerrainSlot& ts = terrains[t.value];
        chunkOrder.clear();
        for (const TerrainChunk& c : ts.chunks) {
            if (!plan.frustum.sphereVisible(c.center, c.radius))
                continue;
            float dist = std::max(glm::distance(c.center, cam.position) - c.radius, 0.0f);
            int lod = dist > ts.desc.lodDistance3 * plan.lodScale   ? 3
                      : dist > ts.desc.lodDistance2 * plan.lodScale ? 2
                      : dist > ts.desc.lodDistance1 * plan.lodScale ? 1
                                                                    : 0;
            // Shadows fall along the light, so a caster can shade a quarter
            // of the chunk only where their discs across the light's view meet.
            unsigned sunlit = 0xf;
            glm::vec2 lc = glm::vec2(plan.lightRot * glm::vec4(c.center, 1.0f));
            for (const glm::vec3& d : shadowDiscs) {
                if (glm::distance(lc, glm::vec2(d)) > c.radius + d.z)
                    continue;
                for (int q = 0; q < 4; ++q) {
                    glm::vec2 qc = glm::vec2(plan.lightRot * glm::vec4(c.quarterCenter[q], 1.0f));
                    if (glm::distance(qc, glm::vec2(d)) <= c.quarterRadius[q] + d.z)
                        sunlit &= ~(1u << q);
                }
            }
            // A chunk's sphere is loose: the quarters outside the view
            // (behind the camera, past the view's sides) are left out.
            unsigned seen = 0;
            for (int q = 0; q < 4; ++q)
                if (c.quarterRadius[q] > 0.0f &&
                    plan.frustum.sphereVisible(c.quarterCenter[q], c.quarterRadius[q]))
                    seen |= 1u << q;
            if (!seen)
                continue;
            chunkOrder.push_back({dist, &c, lod, sunlit, seen, 0u});
        }
        std::sort(chunkOrder.begin(), chunkOrder.end(),
                  [](const ChunkDraw& a, const ChunkDraw& b) { return a.distance < b.distance; });
        stats.terrainChunks += int(chunkOrder.size());
        // The skirts each chunk draws: an edge's where the chunk beyond it is
        // drawn at another level (the seam may crack), or where none lies
        // beyond. Along a neighbour drawn at the same level the edges' vertices
        // are the same; along one not drawn the seam is outside the view.
        chunkLods.assign(ts.chunks.size(), -1);
        for (const ChunkDraw& d : chunkOrder)
            chunkLods[size_t(d.chunk - ts.chunks.data())] = int8_t(d.lod);
        const int across = std::max(ts.chunksAcross, 1), down = int(ts.chunks.size()) / across;
        for (ChunkDraw& d : chunkOrder) {
            const int k = int(d.chunk - ts.chunks.data()), row = k / across, col = k % across;
            const int beyond[4][2] = {
                {row - 1, col}, {row, col + 1}, {row + 1, col}, {row, col - 1}};
            d.skirts = 0;
            for (int e = 0; e < 4; ++e) {
                const int r = beyond[e][0], c = beyond[e][1];
                const bool inside = r >= 0 && r < down && c >= 0 && c < across;
                const int lod = inside ? chunkLods[size_t(r * across + c)] : -2;
                // Seen only with a quarter beside it.
                const unsigned beside[4] = {0x3u, 0xau, 0xcu, 0x5u};
                if ((lod == -2 || (lod >= 0 && lod != d.lod)) && (d.seen & beside[e]))
                    d.skirts |= 1u << e;
            }
        }
        const GLuint layers[3] = {glTexture(ts.desc.grass ? ts.desc.grass : grass),
                                  glTexture(ts.desc.dirt ? ts.desc.dirt : dirt),
                                  glTexture(ts.desc.rock ? ts.desc.rock : rock)};
        for (int lit = 0; lit < 2; ++lit)
            for (int run = 0; run < 4; ++run) {
                GlProgram& p = terrainPrograms[lit][run < 3 ? 1 : 0];
                // Quarters drawn by this program: those lit as it is and holding triangles of the
                // run.
                auto ours = [&](const ChunkDraw& d, int q) {
                    return ((d.seen >> q) & 1u) && ((d.sunlit >> q) & 1u) == unsigned(lit) &&
                           d.chunk->quarterRuns[d.lod][size_t(run)][size_t(q)] > 0;
                };
                // The skirts go with the blended program (their vertices' weights
                // are the border's), with the shadow look-up unless the whole
                // chunk is sunlit.
                auto skirtsOurs = [&](const ChunkDraw& d) {
                    return run == 3 && d.skirts != 0 && (d.sunlit == 0xfu) == (lit == 1);
                };
                auto anyOurs = [&](const ChunkDraw& d) {
                    return ours(d, 0) || ours(d, 1) || ours(d, 2) || ours(d, 3) || skirtsOurs(d);
                };
                bool any = false;
                for (const ChunkDraw& d : chunkOrder)
                    any = any || anyOurs(d);
                if (!any)
                    continue;
                p.use();
                p.set("uViewProj", plan.viewProj);
                setLighting(p, plan.lightViewProj, plan.shadowsOn);
                p.set("uTexScale", ts.desc.textureScale);
                if (run < 3) {
                    p.set("uLayerUvScale", run == 2 ? 0.7f : 1.0f);
                    glActiveTexture(GL_TEXTURE0 + kUnitMain);
                    glBindTexture(GL_TEXTURE_2D, layers[run]);
                } else {
                    const int units[3] = {kUnitMain, kUnitDirt, kUnitRock};
                    for (int k = 0; k < 3; ++k) {
                        glActiveTexture(GLenum(GL_TEXTURE0 + units[k]));
                        glBindTexture(GL_TEXTURE_2D, layers[k]);
                    }
                }
                for (const ChunkDraw& d : chunkOrder) {
                    const auto& runs = d.chunk->quarterRuns[d.lod];
                    const std::array<uint32_t, 4>& quarters = runs[size_t(run)];
                    if (!anyOurs(d))
                        continue;
                    const MeshSlot* lod = mesh(d.chunk->lods[d.lod]);
                    glBindVertexArray(lod->vao);
                    auto draw = [&](uint32_t first, uint32_t count) {
                        glDrawElements(GL_TRIANGLES, GLsizei(count), lod->indexType,
                                       reinterpret_cast<void*>(lod->indexOffset +
                                                               size_t(first) * lod->indexSize()));
                        if (terrainFlushEvery > 0 &&
                            stats.terrainDrawCalls % terrainFlushEvery == terrainFlushEvery - 1)
                            glFlush();
                        ++stats.drawCalls;
                        ++stats.terrainDrawCalls;
                        stats.triangles += int(count / 3);
                        stats.terrainTriangles += int(count / 3);
                    };
                    uint32_t at = 0;
                    for (int k = 0; k < run; ++k)
                        for (uint32_t n : runs[size_t(k)])
                            at += n;
                    // Neighbouring spans of this program go in one draw; a span
                    // left out ends it.
                    uint32_t start = at, count = 0;
                    auto span = [&](uint32_t n, bool drawn) {
                        if (n > 0 && !drawn) {
                            if (count > 0)
                                draw(start, count);
                            count = 0;
                            start = at + n;
                        } else {
                            count += n;
                        }
                        at += n;
                    };
                    for (int q = 0; q < 4; ++q)
                        span(quarters[size_t(q)], ours(d, q));
                    if (run == 3) // the skirts, after the last run
                        for (int e = 0; e < 4; ++e)
                            span(d.chunk->skirtRuns[d.lod][size_t(e)],
                                 skirtsOurs(d) && ((d.skirts >> e) & 1u));
                    if (count > 0)
                        draw(start, count);
                }
            }
    }
}

// The sky last among the opaque parts: at the far plane's depth it only
// shades the pixels nothing else covered.
void RenderDevice::Impl::skyPass(const FramePlan& p) {
    if (!frame.sky.enabled)
        return;
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    skyProgram.use();
    skyProgram.set("uInvViewProj", glm::inverse(p.viewProj));
    skyProgram.set("uCameraPos", frame.camera.position);
    skyProgram.set("uZenith", frame.sky.zenith);
    skyProgram.set("uHorizon", frame.sky.horizon);
    skyProgram.set("uGround", frame.sky.ground);
    skyProgram.set("uSunDir", -p.sunDir);
    skyProgram.set("uSunColor", frame.light.sunColor);
    skyProgram.set("uSunDisk", frame.sky.sunDisk ? 1.0f : 0.0f);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats.drawCalls;
    ++stats.triangles;
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
}

// Water and other see-through surfaces, blended, without writing depth (the
// particles after them leave it so too).
void RenderDevice::Impl::transparentPass(const FramePlan& p) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    if (!waters.empty()) {
        glDisable(GL_CULL_FACE);
        waterProgram.use();
        waterProgram.set("uViewProj", p.viewProj);
        setLighting(waterProgram, p.lightViewProj, false);
        waterProgram.set("uTime", frame.time);
        waterProgram.set("uReflectColor", frame.sky.enabled
                                              ? glm::mix(frame.sky.horizon, frame.sky.zenith, 0.4f)
                                              : glm::vec3(frame.clearColor));
        glBindVertexArray(waterVao);
        for (const WaterDesc& w : waters) {
            waterProgram.set("uWaterRect", glm::vec4(w.center.x, w.center.z, w.size.x, w.size.y));
            waterProgram.set("uWaterHeight", w.center.y);
            waterProgram.set("uShallowColor", w.shallowColor);
            waterProgram.set("uDeepColor", w.deepColor);
            waterProgram.set("uWaveScale", w.waveScale);
            glDrawArrays(GL_TRIANGLES, 0, 6);
            ++stats.drawCalls;
            stats.triangles += 2;
        }
        glEnable(GL_CULL_FACE);
    }
    drawInstanced(visible, MeshPass::Transparent);
    glEnable(GL_CULL_FACE);
}

// Particles: billboards built facing the camera, far ones first.
void RenderDevice::Impl::particlePass(const FramePlan& plan) {
    const CameraDesc& cam = frame.camera;
    if (!particleRuns.empty()) {
        glm::vec3 right = glm::vec3(plan.camWorld[0]), up = glm::vec3(plan.camWorld[1]);
        particleVerts.clear();
        std::vector<std::pair<float, size_t>> order;
        for (ParticleRun& run : particleRuns) {
            order.clear();
            for (size_t k = run.first; k < run.first + run.count; ++k)
                order.push_back({glm::dot(particles[k].position - cam.position, plan.forward), k});
            std::sort(order.begin(), order.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
            size_t start = particleVerts.size();
            for (const auto& [depth, k] : order) {
                const ParticleBillboard& b = particles[k];
                float h = b.size * 0.5f, cs = std::cos(b.rotation), sn = std::sin(b.rotation);
                glm::vec3 ax = (right * cs + up * sn) * h, ay = (up * cs - right * sn) * h;
                Rgba8 col = toRgba8(b.color);
                ParticleVertex v0{b.position - ax - ay, col, {0, 1}};
                ParticleVertex v1{b.position + ax - ay, col, {1, 1}};
                ParticleVertex v2{b.position + ax + ay, col, {1, 0}};
                ParticleVertex v3{b.position - ax + ay, col, {0, 0}};
                particleVerts.insert(particleVerts.end(), {v0, v1, v2, v0, v2, v3});
            }
            run.first = start;
            run.count = particleVerts.size() - start;
        }
        glDisable(GL_CULL_FACE);
        particleProgram.use();
        particleProgram.set("uViewProj", plan.viewProj);
        particleProgram.set("uFogColor", frame.fog.color);
        particleProgram.set("uFogRange", frame.fog.enabled
                                             ? glm::vec2(frame.fog.start, frame.fog.end)
                                             : glm::vec2(1e9f, 2e9f));
        particleProgram.set("uCameraPos", cam.position);
        particleProgram.set("uLightTint",
                            glm::clamp(frame.light.ambientSky + frame.light.sunColor * 0.6f,
                                       glm::vec3(0.0f), glm::vec3(1.0f)));
        glBindVertexArray(particleVao);
        glBindBuffer(GL_ARRAY_BUFFER, particleVbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(particleVerts.size() * sizeof(ParticleVertex)),
                     particleVerts.data(), GL_STREAM_DRAW);
        glActiveTexture(GL_TEXTURE0 + kUnitMain);
        for (const ParticleRun& run : particleRuns) {
            glBindTexture(GL_TEXTURE_2D, glTexture(run.texture));
            glDrawArrays(GL_TRIANGLES, GLint(run.first), GLsizei(run.count));
            ++stats.drawCalls;
            stats.triangles += int(run.count / 3);
        }
        glEnable(GL_CULL_FACE);
    }
    glDepthMask(GL_TRUE);
}

// Scaled up by a draw of our own: on llvmpipe it costs less than the
// driver's blit, for the same pixels.
void RenderDevice::Impl::upscalePass(const FramePlan& p) {
    if (!p.scaled)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, targetFbo());
    glViewport(0, 0, p.full.x, p.full.y);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    upscaleProgram.use();
    glActiveTexture(GL_TEXTURE0 + kUnitMain);
    glBindTexture(GL_TEXTURE_2D, sceneTargets[sceneSide].color);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats.drawCalls;
    ++stats.triangles;
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
}

// The held view moved to the frame's camera, at the frame's full size: a
// grid over the held image, each corner placed by its depth, so near ground
// and far hills shift apart as the camera moves. Coarse: on a software
// rasterizer each triangle costs more than its pixels (a grid of 8-pixel
// cells cost a 1280x720 menu frame twice what this one does), and a view
// held for a second moves too little for the cells' straight edges to show.
void RenderDevice::Impl::reprojectPass(const FramePlan& p) {
    glBindFramebuffer(GL_FRAMEBUFFER, targetFbo());
    glViewport(0, 0, p.full.x, p.full.y);
    const glm::vec3 edge = frame.sky.enabled ? frame.sky.horizon : glm::vec3(frame.clearColor);
    glClearColor(edge.r, edge.g, edge.b, 1.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    const glm::vec2 image(heldTarget.size);
    fitGrid(
        {kHeldCellsAcross, std::max(int(std::lround(kHeldCellsAcross * image.y / image.x)), 1)});
    reprojectProgram.use();
    const glm::dmat4 toFrame =
        glm::dmat4(p.frameViewProj) * glm::inverse(glm::dmat4(held.viewProj));
    reprojectProgram.set("uHeldToFrame", glm::mat4(toFrame));
    glUniform2i(reprojectProgram.location("uCells"), gridCells.x, gridCells.y);
    glActiveTexture(GL_TEXTURE0 + kUnitDirt);
    glBindTexture(GL_TEXTURE_2D, heldTarget.depth);
    glActiveTexture(GL_TEXTURE0 + kUnitMain);
    glBindTexture(GL_TEXTURE_2D, heldTarget.color);
    glBindVertexArray(gridVao);
    glDrawElements(GL_TRIANGLES, gridIndexCount, GL_UNSIGNED_INT, nullptr);
    ++stats.drawCalls;
    stats.triangles += int(gridIndexCount / 3);
    // Neither is to be read while the held view is drawn into again.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0 + kUnitDirt);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0 + kUnitMain);
    glBindVertexArray(0);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_CULL_FACE);
}

// The UI, over everything, at the frame's full resolution.
void RenderDevice::Impl::uiPass(const FramePlan& plan) {
    if (!canvas.empty()) {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        // Its own blending, whatever the passes before it left set.
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        for (GlProgram& p : uiPrograms) {
            p.use();
            p.set("uScreen", glm::vec2(plan.full));
        }
        const GlProgram* current = nullptr;
        glBindVertexArray(uiVao);
        glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(canvas.vertices().size() * sizeof(UiVertex)),
                     canvas.vertices().data(), GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     GLsizeiptr(canvas.indices().size() * sizeof(uint32_t)),
                     canvas.indices().data(), GL_STREAM_DRAW);
        glActiveTexture(GL_TEXTURE0 + kUnitMain);
        for (const UiBatch& b : canvas.batches()) {
            const GlProgram& p = uiPrograms[int(b.mode)];
            if (&p != current) {
                p.use();
                current = &p;
            }
            if (b.mode != UiMode::Shape)
                glBindTexture(GL_TEXTURE_2D, glTexture(b.texture));
            glDrawElements(GL_TRIANGLES, GLsizei(b.indexCount), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(size_t(b.firstIndex) * sizeof(uint32_t)));
            ++stats.drawCalls;
            ++stats.uiDrawCalls;
            stats.triangles += int(b.indexCount / 3);
            stats.uiTriangles += int(b.indexCount / 3);
        }
        glEnable(GL_DEPTH_TEST);
    }
    glDisable(GL_BLEND);
    glBindVertexArray(0);
}

// Reading the error state waits for the GL to catch up with every call
// made; in a browser that is a round trip to its GPU process which would
// hold up each frame, so there it is read on the first frames and then
// every few seconds.
void RenderDevice::Impl::reportGlErrors() {
    ++framesDrawn;
    if (webgl && framesDrawn > 3 && framesDrawn % 240 != 0)
        return;
    GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        static bool reported = false;
        if (!reported)
            logLine("renderer: GL error " + std::to_string(err) + " during the frame");
        reported = true;
    }
}

} // namespace rh::render
