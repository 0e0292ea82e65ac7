#include "render/render_device.h"

#include "engine/log.h"
#include "render/gl_program.h"
#include "render/sdl_window.h"
#include "render/texture_gen.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#ifdef __linux__
#include <sched.h>
#endif

namespace rh::render {

namespace {

constexpr int kUnitMain = 0;
constexpr int kUnitDirt = 1;
constexpr int kUnitRock = 2;
constexpr int kUnitShadow = 3;
// Terrain draws queued between flushes (see the frame's first flush).
constexpr int kDrawsPerFlush = 16;
// How far behind the shadowed area (toward the sun) casters still count, metres.
constexpr float kShadowBackReach = 120.0f;

struct InstanceData {
    glm::mat4 model;
    glm::vec4 tint;
};

struct ParticleVertex {
    glm::vec3 pos;
    Rgba8 color;
    glm::vec2 uv;
};

struct MeshSlot {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    Bounds bounds;
    glm::vec3 center{0.0f};
    float radius = 0.0f;
    MeshId lower;
    float lodDistance = -1.0f; // < 0: no level of detail
    bool alive = false;
};

struct TextureSlot {
    GLuint id = 0;
    glm::ivec2 size{0};
    bool alive = false;
};

struct MaterialSlot {
    MaterialDesc desc;
};

// A terrain chunk's levels of detail: every vertex, every 2nd, 4th and 8th.
constexpr int kTerrainLods = 4;

struct TerrainChunk {
    MeshId lods[kTerrainLods];
    // Per level of detail, the index counts of its grass-, dirt- and rock-only
    // triangles and of the blended rest, each run split by the chunk's
    // quarters, in index order (groupTrianglesByLayerAndQuarter); and the
    // quarters' bounding spheres.
    std::array<std::array<uint32_t, 4>, 4> quarterRuns[kTerrainLods];
    glm::vec3 quarterCenter[4];
    float quarterRadius[4] = {};
    glm::vec3 center{0.0f};
    float radius = 0.0f;
};

struct TerrainSlot {
    TerrainDesc desc;
    std::vector<TerrainChunk> chunks;
};

struct DrawItem {
    MeshId mesh;
    MaterialId material;
    glm::mat4 model;
    glm::vec4 tint;
};

struct Visible {
    uint64_t key; // transparent, material, mesh: sorts draws into instanced runs
    uint32_t item;
    MeshId mesh;
    float distance;
};

struct ParticleRun {
    TextureId texture;
    size_t first = 0, count = 0;
};

struct Frustum {
    glm::vec4 planes[6];
    bool sphereVisible(glm::vec3 c, float r) const {
        for (const glm::vec4& p : planes)
            if (glm::dot(glm::vec3(p), c) + p.w < -r)
                return false;
        return true;
    }
};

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

void setupMeshAttributes() {
    glEnableVertexAttribArray(attrib::kPosition);
    glVertexAttribPointer(attrib::kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(attrib::kNormal);
    glVertexAttribPointer(attrib::kNormal, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(attrib::kColor);
    glVertexAttribPointer(attrib::kColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, color)));
    glEnableVertexAttribArray(attrib::kUv);
    glVertexAttribPointer(attrib::kUv, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, uv)));
}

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

} // namespace

// A framebuffer with a colour and a depth buffer, made on first use and
// resized when asked for another size. The colour is a texture, filtered
// linearly, when it is to be sampled (the scaled 3D view); else a render buffer.
struct ColorDepthTarget {
    GLuint fbo = 0, color = 0, depth = 0;
    bool colorIsTexture = false;
    glm::ivec2 size{0};

    void fit(glm::ivec2 wanted, const char* what, bool sampled = false) {
        if (wanted == size || wanted.x <= 0 || wanted.y <= 0)
            return;
        if (!fbo) {
            glGenFramebuffers(1, &fbo);
            colorIsTexture = sampled;
            if (sampled)
                glGenTextures(1, &color);
            else
                glGenRenderbuffers(1, &color);
            glGenRenderbuffers(1, &depth);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        if (colorIsTexture) {
            glBindTexture(GL_TEXTURE_2D, color);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, wanted.x, wanted.y, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        } else {
            glBindRenderbuffer(GL_RENDERBUFFER, color);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, wanted.x, wanted.y);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, wanted.x, wanted.y);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            logLine(std::string("renderer: ") + what + " incomplete");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        size = wanted;
    }

    void release() {
        if (!fbo)
            return;
        glDeleteFramebuffers(1, &fbo);
        if (colorIsTexture)
            glDeleteTextures(1, &color);
        else
            glDeleteRenderbuffers(1, &color);
        glDeleteRenderbuffers(1, &depth);
        *this = {};
    }
};

struct RenderDevice::Impl {
    RenderDeviceDesc desc;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool gles = false;
    bool fullscreen = false;
    bool videoInitialised = false;

    // Terrain programs by [sunlit][one layer]: chunks no shadow reaches skip the look-up.
    GlProgram terrainPrograms[2][2];
    // Meshes lit per vertex, and per pixel for two-sided and cut-out materials.
    GlProgram meshProgram, meshDetailProgram;
    GlProgram shadowProgram, waterProgram, skyProgram, upscaleProgram, particleProgram;
    GlProgram uiPrograms[3]; // by UiMode
    int programCount = 0;

    std::vector<MeshSlot> meshes{1};
    std::vector<TextureSlot> textures{1};
    std::vector<MaterialSlot> materials{1};
    std::vector<TerrainSlot> terrains{1};

    TextureId white, softDot, grass, dirt, rock;
    std::unique_ptr<Font> fonts[2];
    TextureId fontAtlas[2];

    GLuint shadowFbo = 0, shadowDepth = 0;
    // Offscreen, frames go to a framebuffer of our own: the driver's surface
    // keeps its first size, this one follows setWindowSize.
    ColorDepthTarget frameTarget;
    // The 3D view below full scale: drawn here, then scaled up into the frame.
    ColorDepthTarget sceneTarget;
    float renderScale = 1.0f; // resolved, 0.25..1
    bool software = false;
    GLuint instanceVbo = 0;
    GLuint emptyVao = 0;
    GLuint waterVao = 0, waterVbo = 0;
    GLuint particleVao = 0, particleVbo = 0;
    GLuint uiVao = 0, uiVbo = 0, uiIbo = 0;

    // The frame being built.
    bool inFrame = false;
    FrameDesc frame;
    std::vector<DrawItem> items;
    std::vector<TerrainId> terrainDraws;
    std::vector<WaterDesc> waters;
    std::vector<ParticleBillboard> particles;
    std::vector<ParticleRun> particleRuns;
    UiCanvas canvas;
    glm::ivec2 frameSize{0};

    // Scratch reused from frame to frame.
    std::vector<Visible> visible;
    std::vector<Visible> casters;
    std::vector<glm::vec3> shadowDiscs; // each caster in light space: x, y, radius
    std::vector<InstanceData> instances;
    std::vector<ParticleVertex> particleVerts;
    struct ChunkDraw {
        float distance;
        const TerrainChunk* chunk;
        int lod;
        unsigned sunlit; // bit q: no caster's shadow reaches quarter q
    };
    std::vector<ChunkDraw> chunkOrder;

    FrameStats stats;

    ~Impl();
    bool init(std::string* error);
    bool createWindow(bool wantGles, std::string* error);
    bool buildPrograms(std::string* error);
    void fitFrameTarget(glm::ivec2 size);
    void fitSceneTarget(glm::ivec2 size);
    void resolveRenderScale(float wanted);
    GLuint targetFbo() const { return frameTarget.fbo; }
    TextureId addTexture(GLuint id, glm::ivec2 size);
    GLuint glTexture(TextureId t) const {
        return t.value < textures.size() && textures[t.value].alive ? textures[t.value].id
                                                                    : textures[white.value].id;
    }
    const MeshSlot* mesh(MeshId m) const {
        return m.value < meshes.size() && meshes[m.value].alive ? &meshes[m.value] : nullptr;
    }
    const MaterialDesc& materialOf(MaterialId m) const {
        return m.value < materials.size() ? materials[m.value].desc : materials[0].desc;
    }
    void setLighting(GlProgram& p, const glm::mat4& lightViewProj, bool shadowsOn);
    enum class MeshPass { Shadow, Opaque, Transparent };
    void drawInstanced(const std::vector<Visible>& list, MeshPass pass);
    void render();
};

RenderDevice::Impl::~Impl() {
    if (context) {
        for (MeshSlot& m : meshes) {
            if (m.alive) {
                glDeleteVertexArrays(1, &m.vao);
                glDeleteBuffers(1, &m.vbo);
                glDeleteBuffers(1, &m.ibo);
            }
        }
        for (TextureSlot& t : textures)
            if (t.alive)
                glDeleteTextures(1, &t.id);
        for (GlProgram* p : {&meshProgram, &meshDetailProgram, &shadowProgram,
                             &terrainPrograms[0][0], &terrainPrograms[0][1], &terrainPrograms[1][0],
                             &terrainPrograms[1][1], &waterProgram, &skyProgram, &upscaleProgram,
                             &particleProgram, &uiPrograms[0], &uiPrograms[1], &uiPrograms[2]})
            p->destroy();
        GLuint buffers[] = {instanceVbo, waterVbo, particleVbo, uiVbo, uiIbo};
        glDeleteBuffers(5, buffers);
        GLuint vaos[] = {emptyVao, waterVao, particleVao, uiVao};
        glDeleteVertexArrays(4, vaos);
        if (shadowFbo)
            glDeleteFramebuffers(1, &shadowFbo);
        frameTarget.release();
        sceneTarget.release();
        if (shadowDepth)
            glDeleteTextures(1, &shadowDepth);
        SDL_GL_DeleteContext(context);
    }
    if (window)
        SDL_DestroyWindow(window);
    if (videoInitialised)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

void setWindowIcon(SDL_Window* window, const std::string& file) {
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load(file.c_str(), &w, &h, &n, 4);
    if (!pixels) {
        logLine("window icon: cannot read " + file);
        return;
    }
    if (SDL_Surface* icon =
            SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
    stbi_image_free(pixels);
}

} // namespace

bool RenderDevice::Impl::createWindow(bool wantGles, std::string* error) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        wantGles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, wantGles ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (desc.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (desc.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              desc.width, desc.height, flags);
    if (!window) {
        if (error)
            *error = std::string("window: ") + SDL_GetError();
        return false;
    }
    if (!desc.iconFile.empty())
        setWindowIcon(window, desc.iconFile);
    context = SDL_GL_CreateContext(window);
    bool ok = context != nullptr;
    if (ok) {
        bool es = !epoxy_is_desktop_gl();
        int version = epoxy_gl_version();
        ok = es == wantGles && version >= (wantGles ? 30 : 33);
        if (!ok && error)
            *error = "context: got version " + std::to_string(version) + (es ? " ES" : "");
    } else if (error) {
        *error = std::string("context: ") + SDL_GetError();
    }
    if (!ok) {
        if (context)
            SDL_GL_DeleteContext(context);
        context = nullptr;
        SDL_DestroyWindow(window);
        window = nullptr;
        return false;
    }
    gles = wantGles;
    fullscreen = desc.fullscreen;
    return true;
}

bool RenderDevice::Impl::buildPrograms(std::string* error) {
    ShaderTarget target = gles ? ShaderTarget::Es300 : ShaderTarget::Desktop330;
    struct Entry {
        const char* name;
        GlProgram* program;
    } entries[] = {{"mesh", &meshProgram},
                   {"mesh_detail", &meshDetailProgram},
                   {"shadow", &shadowProgram},
                   {"terrain", &terrainPrograms[0][0]},
                   {"terrain_layer", &terrainPrograms[0][1]},
                   {"terrain_sunlit", &terrainPrograms[1][0]},
                   {"terrain_layer_sunlit", &terrainPrograms[1][1]},
                   {"water", &waterProgram},
                   {"sky", &skyProgram},
                   {"upscale", &upscaleProgram},
                   {"particle", &particleProgram},
                   {"ui_shape", &uiPrograms[int(UiMode::Shape)]},
                   {"ui_image", &uiPrograms[int(UiMode::Image)]},
                   {"ui_text", &uiPrograms[int(UiMode::Text)]}};
    for (const Entry& e : entries) {
        const ProgramSource* src = findProgramSource(e.name);
        if (!src || !e.program->build(*src, target, error))
            return false;
        ++programCount;
    }
    for (GlProgram* p :
         {&meshProgram, &meshDetailProgram, &terrainPrograms[0][0], &terrainPrograms[0][1],
          &terrainPrograms[1][0], &terrainPrograms[1][1], &waterProgram}) {
        p->use();
        p->set("uShadowMap", kUnitShadow);
    }
    for (GlProgram* p : {&meshProgram, &meshDetailProgram}) {
        p->use();
        p->set("uTexture", kUnitMain);
    }
    for (GlProgram(&pair)[2] : terrainPrograms) {
        pair[0].use();
        pair[0].set("uGrass", kUnitMain);
        pair[0].set("uDirt", kUnitDirt);
        pair[0].set("uRock", kUnitRock);
        pair[1].use();
        pair[1].set("uLayer", kUnitMain);
    }
    particleProgram.use();
    particleProgram.set("uTexture", kUnitMain);
    for (GlProgram& p : uiPrograms) {
        p.use();
        p.set("uTexture", kUnitMain);
    }
    upscaleProgram.use();
    upscaleProgram.set("uScene", kUnitMain);
    glUseProgram(0);
    return true;
}

bool RenderDevice::Impl::init(std::string* error) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && desc.offscreen)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error)
            *error = std::string("video: ") + SDL_GetError();
        return false;
    }
    videoInitialised = true;
    std::string why;
    bool ok = desc.gles ? createWindow(true, &why) : createWindow(false, &why);
    if (!ok && !desc.gles) {
        std::string first = why;
        ok = createWindow(true, &why);
        if (!ok)
            why = first + "; " + why;
    }
    if (!ok) {
        if (error)
            *error = why;
        return false;
    }
    SDL_GL_SetSwapInterval(desc.vsync ? 1 : 0);
    if (!buildPrograms(error))
        return false;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::string name = renderer ? renderer : "";
    software =
        name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos;
    resolveRenderScale(desc.renderScale);

    glGenVertexArrays(1, &emptyVao);
    glGenBuffers(1, &instanceVbo);

    const uint8_t px[4] = {255, 255, 255, 255};
    GLuint whiteId = 0;
    glGenTextures(1, &whiteId);
    glBindTexture(GL_TEXTURE_2D, whiteId);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    white = addTexture(whiteId, {1, 1});

    // Shadow map: depth texture compared in the shader through sampler2DShadow.
    glGenTextures(1, &shadowDepth);
    glBindTexture(GL_TEXTURE_2D, shadowDepth);
    int sm = std::max(desc.shadowMapSize, 256);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, sm, sm, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowDepth, 0);
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    GLenum fbStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (fbStatus != GL_FRAMEBUFFER_COMPLETE) {
        if (error)
            *error = "shadow framebuffer incomplete";
        return false;
    }
    desc.shadowMapSize = sm;

    // Water: one unit quad on XZ, scaled per draw.
    const float quad[] = {-0.5f, 0, -0.5f, -0.5f, 0, 0.5f, 0.5f, 0, 0.5f,
                          -0.5f, 0, -0.5f, 0.5f,  0, 0.5f, 0.5f, 0, -0.5f};
    glGenVertexArrays(1, &waterVao);
    glGenBuffers(1, &waterVbo);
    glBindVertexArray(waterVao);
    glBindBuffer(GL_ARRAY_BUFFER, waterVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(attrib::kPosition);
    glVertexAttribPointer(attrib::kPosition, 3, GL_FLOAT, GL_FALSE, 12, nullptr);

    glGenVertexArrays(1, &particleVao);
    glGenBuffers(1, &particleVbo);
    glBindVertexArray(particleVao);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo);
    glEnableVertexAttribArray(attrib::kPosition);
    glVertexAttribPointer(attrib::kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(ParticleVertex),
                          reinterpret_cast<void*>(offsetof(ParticleVertex, pos)));
    glEnableVertexAttribArray(attrib::kColor);
    glVertexAttribPointer(attrib::kColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ParticleVertex),
                          reinterpret_cast<void*>(offsetof(ParticleVertex, color)));
    glEnableVertexAttribArray(attrib::kUv);
    glVertexAttribPointer(attrib::kUv, 2, GL_FLOAT, GL_FALSE, sizeof(ParticleVertex),
                          reinterpret_cast<void*>(offsetof(ParticleVertex, uv)));

    glGenVertexArrays(1, &uiVao);
    glGenBuffers(1, &uiVbo);
    glGenBuffers(1, &uiIbo);
    glBindVertexArray(uiVao);
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, uiIbo);
    auto uiAttr = [](unsigned loc, int n, GLenum type, bool norm, size_t off) {
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, n, type, norm ? GL_TRUE : GL_FALSE, sizeof(UiVertex),
                              reinterpret_cast<void*>(off));
    };
    uiAttr(attrib::kPosition, 2, GL_FLOAT, false, offsetof(UiVertex, pos));
    uiAttr(attrib::kUv, 2, GL_FLOAT, false, offsetof(UiVertex, uv));
    uiAttr(attrib::kColor, 4, GL_UNSIGNED_BYTE, true, offsetof(UiVertex, color));
    uiAttr(attrib::kUiBorder, 4, GL_UNSIGNED_BYTE, true, offsetof(UiVertex, border));
    uiAttr(attrib::kUiLocal, 2, GL_FLOAT, false, offsetof(UiVertex, local));
    uiAttr(attrib::kUiHalf, 2, GL_FLOAT, false, offsetof(UiVertex, halfSize));
    uiAttr(attrib::kUiParams, 2, GL_FLOAT, false, offsetof(UiVertex, params));
    uiAttr(attrib::kUiShadow, 2, GL_FLOAT, false, offsetof(UiVertex, shadow));
    glBindVertexArray(0);
    return true;
}

void RenderDevice::Impl::fitFrameTarget(glm::ivec2 size) {
    if (desc.offscreen)
        frameTarget.fit(size, "offscreen frame buffer");
}

void RenderDevice::Impl::fitSceneTarget(glm::ivec2 size) {
    sceneTarget.fit(size, "scaled 3D view's frame buffer", true);
}

// Processors this process may run on, as llvmpipe counts them for its threads.
static int usableCpus() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
#endif
    return SDL_GetCPUCount();
}

void RenderDevice::Impl::resolveRenderScale(float wanted) {
    if (!(wanted >= 0.0f)) // NaN and below zero: full scale
        wanted = 1.0f;
    if (wanted == 0.0f)
        wanted = autoRenderScale(software, usableCpus());
    renderScale = std::clamp(wanted, 0.25f, 1.0f);
}

TextureId RenderDevice::Impl::addTexture(GLuint id, glm::ivec2 size) {
    for (size_t k = 1; k < textures.size(); ++k) {
        if (!textures[k].alive) {
            textures[k] = {id, size, true};
            return TextureId{uint32_t(k)};
        }
    }
    textures.push_back({id, size, true});
    return TextureId{uint32_t(textures.size() - 1)};
}

RenderDevice::RenderDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RenderDevice::~RenderDevice() = default;

RenderDevice::Impl* implOf(RenderDevice& device) {
    return device.impl_.get();
}

SDL_Window* sdlWindow(RenderDevice& device) {
    return implOf(device)->window;
}

std::unique_ptr<RenderDevice> RenderDevice::create(const RenderDeviceDesc& desc,
                                                   std::string* error) {
    auto impl = std::make_unique<Impl>();
    impl->desc = desc;
    std::string why;
    if (!impl->init(&why)) {
        logLine("renderer: " + why);
        if (error)
            *error = why;
        return nullptr;
    }
    std::unique_ptr<RenderDevice> device(new RenderDevice(std::move(impl)));
    Impl& d = *device->impl_;
    for (FontFace face : {FontFace::Regular, FontFace::Bold}) {
        std::string file =
            desc.fontDir + (face == FontFace::Bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
        std::string fontError;
        auto font = Font::load(file, &fontError);
        if (!font) {
            logLine("renderer: " + fontError);
            if (error)
                *error = fontError;
            return nullptr;
        }
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, font->atlasWidth(), font->atlasHeight(), 0, GL_RED,
                     GL_UNSIGNED_BYTE, font->atlas().data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        int slot = int(face);
        d.fontAtlas[slot] = d.addTexture(id, {font->atlasWidth(), font->atlasHeight()});
        d.fonts[slot] = std::move(font);
        d.canvas.setFont(face, d.fonts[slot].get(), d.fontAtlas[slot]);
    }
    d.fitFrameTarget(device->drawableSize());
    d.softDot = device->uploadTexture(makeSoftDot(), {.repeat = false});
    d.grass = device->uploadTexture(makeGrassTexture());
    d.dirt = device->uploadTexture(makeDirtTexture());
    d.rock = device->uploadTexture(makeRockTexture());
    return device;
}

bool RenderDevice::isGles() const {
    return impl_->gles;
}

std::string RenderDevice::glVersion() const {
    auto str = [](GLenum e) {
        const auto* s = reinterpret_cast<const char*>(glGetString(e));
        return std::string(s ? s : "?");
    };
    return str(GL_VERSION) + " | " + str(GL_RENDERER);
}

glm::ivec2 RenderDevice::drawableSize() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(impl_->window, &w, &h);
    return {w, h};
}

glm::ivec2 RenderDevice::windowSize() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    return {w, h};
}

glm::vec2 RenderDevice::windowToPixels(glm::vec2 point) const {
    glm::vec2 window = glm::vec2(glm::max(windowSize(), glm::ivec2(1)));
    return point * glm::vec2(drawableSize()) / window;
}

void RenderDevice::setWindowSize(int width, int height) {
    SDL_SetWindowSize(impl_->window, width, height);
}

void RenderDevice::toggleFullscreen() {
    bool want = !impl_->fullscreen;
    if (SDL_SetWindowFullscreen(impl_->window, want ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
        impl_->fullscreen = want;
    else
        logLine(std::string("renderer: fullscreen: ") + SDL_GetError());
}

bool RenderDevice::isFullscreen() const {
    return impl_->fullscreen;
}

void RenderDevice::setVsync(bool on) {
    SDL_GL_SetSwapInterval(on ? 1 : 0);
}

int RenderDevice::programCount() const {
    return impl_->programCount;
}

float autoRenderScale(bool software, int usableCpus) {
    return software && usableCpus <= kSoftwareFewCpus ? kSoftwareRenderScale : 1.0f;
}

void RenderDevice::setRenderScale(float scale) {
    impl_->resolveRenderScale(scale);
}

float RenderDevice::renderScale() const {
    return impl_->renderScale;
}

bool RenderDevice::isSoftware() const {
    return impl_->software;
}

MeshId RenderDevice::uploadMesh(const MeshData& data) {
    MeshSlot m;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ibo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.vertices.size() * sizeof(Vertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    setupMeshAttributes();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data.indices.size() * sizeof(uint32_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    m.indexCount = GLsizei(data.indices.size());
    m.bounds = computeBounds(data);
    m.center = m.bounds.center();
    m.radius = m.bounds.radius();
    m.alive = true;
    auto& slots = impl_->meshes;
    for (size_t k = 1; k < slots.size(); ++k) {
        if (!slots[k].alive) {
            slots[k] = m;
            return MeshId{uint32_t(k)};
        }
    }
    slots.push_back(m);
    return MeshId{uint32_t(slots.size() - 1)};
}

void RenderDevice::setMeshLod(MeshId mesh, MeshId lower, float distance) {
    if (!impl_->mesh(mesh) || mesh == lower)
        return;
    impl_->meshes[mesh.value].lower = lower;
    impl_->meshes[mesh.value].lodDistance = distance;
}

void RenderDevice::releaseMesh(MeshId mesh) {
    if (!impl_->mesh(mesh))
        return;
    MeshSlot& m = impl_->meshes[mesh.value];
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
    m = MeshSlot{};
}

Bounds RenderDevice::meshBounds(MeshId mesh) const {
    const MeshSlot* m = impl_->mesh(mesh);
    return m ? m->bounds : Bounds{};
}

TextureId RenderDevice::uploadTexture(int width, int height, const uint8_t* rgba,
                                      const TextureDesc& desc) {
    if (width <= 0 || height <= 0 || !rgba)
        return {};
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GLint wrap = desc.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    if (desc.mipmaps)
        glGenerateMipmap(GL_TEXTURE_2D);
    GLint mag = desc.nearest ? GL_NEAREST : GL_LINEAR;
    GLint min =
        desc.mipmaps ? (desc.nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST) : mag;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    return impl_->addTexture(id, {width, height});
}

TextureId RenderDevice::uploadTexture(const ImageRgba& image, const TextureDesc& desc) {
    if (image.pixels.size() < size_t(image.width) * size_t(image.height) * 4)
        return {};
    return uploadTexture(image.width, image.height, image.pixels.data(), desc);
}

TextureId RenderDevice::loadTexture(const std::string& path, const TextureDesc& desc) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!px) {
        logLine("renderer: cannot load texture " + path);
        return {};
    }
    TextureId t = uploadTexture(w, h, px, desc);
    stbi_image_free(px);
    return t;
}

void RenderDevice::releaseTexture(TextureId texture) {
    auto& t = impl_->textures;
    if (texture.value == 0 || texture.value >= t.size() || !t[texture.value].alive ||
        texture == impl_->white)
        return;
    glDeleteTextures(1, &t[texture.value].id);
    t[texture.value] = TextureSlot{};
}

glm::ivec2 RenderDevice::textureSize(TextureId texture) const {
    const auto& t = impl_->textures;
    return texture.value < t.size() && t[texture.value].alive ? t[texture.value].size
                                                              : glm::ivec2(0);
}

MaterialId RenderDevice::createMaterial(const MaterialDesc& desc) {
    impl_->materials.push_back({desc});
    return MaterialId{uint32_t(impl_->materials.size() - 1)};
}

void RenderDevice::setMaterialTexture(MaterialId material, TextureId texture) {
    if (material.value > 0 && material.value < impl_->materials.size())
        impl_->materials[material.value].desc.mainTexture = texture;
}

void RenderDevice::setMaterialColor(MaterialId material, const glm::vec4& color) {
    if (material.value > 0 && material.value < impl_->materials.size())
        impl_->materials[material.value].desc.color = color;
}

void RenderDevice::setMaterialEmissive(MaterialId material, float strength) {
    if (material.value > 0 && material.value < impl_->materials.size())
        impl_->materials[material.value].desc.emissive = strength;
}

const MaterialDesc* RenderDevice::material(MaterialId material) const {
    if (material.value > 0 && material.value < impl_->materials.size())
        return &impl_->materials[material.value].desc;
    return nullptr;
}

TerrainId RenderDevice::createTerrain(const TerrainDesc& desc) {
    const Heightfield& f = desc.field;
    if (f.columns < 2 || f.rows < 2 || f.heights.size() < size_t(f.columns) * size_t(f.rows)) {
        logLine("renderer: terrain heightfield is empty or short of heights");
        return {};
    }
    TerrainSlot slot;
    slot.desc = desc;
    int cells = std::max(desc.chunkCells, 4);
    float skirt = 0.0f;
    for (float h : f.heights)
        skirt = std::max(skirt, std::abs(h));
    skirt = std::clamp(skirt * 0.1f, 0.5f, 4.0f);
    for (int j = 0; j < f.rows - 1; j += cells) {
        for (int i = 0; i < f.columns - 1; i += cells) {
            TerrainChunk c;
            glm::vec2 middle(0.0f);
            for (int l = 0; l < kTerrainLods; ++l) {
                MeshData m = buildTerrainChunk(f, i, j, cells, std::min(1 << l, cells), skirt);
                if (l == 0) {
                    Bounds b = computeBounds(m);
                    c.center = b.center();
                    c.radius = b.radius();
                    middle = {c.center.x, c.center.z};
                }
                c.quarterRuns[l] = groupTrianglesByLayerAndQuarter(m, middle);
                if (l == 0) {
                    // Each quarter's sphere from the vertices of its triangles.
                    uint32_t at = 0;
                    Bounds qb[4];
                    bool seen[4] = {};
                    for (int run = 0; run < 4; ++run)
                        for (size_t q = 0; q < 4; ++q)
                            for (uint32_t end = at + c.quarterRuns[0][size_t(run)][q]; at < end;
                                 ++at) {
                                glm::vec3 p = m.vertices[m.indices[at]].position;
                                qb[q].min = seen[q] ? glm::min(qb[q].min, p) : p;
                                qb[q].max = seen[q] ? glm::max(qb[q].max, p) : p;
                                seen[q] = true;
                            }
                    for (size_t q = 0; q < 4; ++q) {
                        c.quarterCenter[q] = seen[q] ? qb[q].center() : c.center;
                        c.quarterRadius[q] = seen[q] ? qb[q].radius() : 0.0f;
                    }
                }
                c.lods[l] = uploadMesh(m);
            }
            slot.chunks.push_back(c);
        }
    }
    impl_->terrains.push_back(std::move(slot));
    return TerrainId{uint32_t(impl_->terrains.size() - 1)};
}

const Heightfield* RenderDevice::terrainField(TerrainId terrain) const {
    if (terrain.value > 0 && terrain.value < impl_->terrains.size())
        return &impl_->terrains[terrain.value].desc.field;
    return nullptr;
}

void RenderDevice::beginFrame(const FrameDesc& frame) {
    Impl& d = *impl_;
    d.inFrame = true;
    d.frame = frame;
    d.items.clear();
    d.terrainDraws.clear();
    d.waters.clear();
    d.particles.clear();
    d.particleRuns.clear();
    d.frameSize = drawableSize();
    d.fitFrameTarget(d.frameSize);
    d.canvas.begin(glm::vec2(d.frameSize));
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

const Font& RenderDevice::font(FontFace face) const {
    return *impl_->fonts[int(face)];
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
// and material. The shadow pass draws with the shadow program in use; the
// others pick the mesh program each material needs.
void RenderDevice::Impl::drawInstanced(const std::vector<Visible>& list, MeshPass pass) {
    const bool shadowPass = pass == MeshPass::Shadow;
    const bool transparent = pass == MeshPass::Transparent;
    GlProgram* current = nullptr;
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
        size_t offset = instances.size() * sizeof(InstanceData);
        for (size_t i = k; i < end; ++i)
            instances.push_back({items[list[i].item].model, items[list[i].item].tint});
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset),
                        GLsizeiptr((end - k) * sizeof(InstanceData)),
                        &instances[offset / sizeof(InstanceData)]);
        glBindVertexArray(m->vao);
        pointInstances(offset);
        if (!shadowPass) {
            GlProgram& p =
                mat.doubleSided || mat.alphaCutoff > 0.0f ? meshDetailProgram : meshProgram;
            if (&p != current) {
                p.use();
                current = &p;
            }
            glActiveTexture(GL_TEXTURE0 + kUnitMain);
            glBindTexture(GL_TEXTURE_2D, glTexture(mat.mainTexture));
            p.set("uMaterialColor", mat.color);
            p.set("uEmissive", mat.emissive);
            p.set("uReceiveShadows", mat.receiveShadows ? 1.0f : 0.0f);
            p.set("uAlphaCutoff", mat.alphaCutoff);
            p.set("uUvScale", mat.uvScale);
            if (mat.doubleSided)
                glDisable(GL_CULL_FACE);
            else
                glEnable(GL_CULL_FACE);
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

FrameStats RenderDevice::endFrame() {
    Impl& d = *impl_;
    d.stats = {};
    if (d.inFrame)
        d.render();
    d.inFrame = false;
    return d.stats;
}

void RenderDevice::Impl::render() {
    const CameraDesc& cam = frame.camera;
    const glm::ivec2 full = glm::max(frameSize, glm::ivec2(1));
    // The 3D view's pixels: the frame's, or fewer to be scaled up before the UI.
    const bool scaled = renderScale < 1.0f;
    const glm::ivec2 size =
        scaled ? glm::max(glm::ivec2(glm::vec2(full) * renderScale + 0.5f), glm::ivec2(1)) : full;
    if (scaled)
        fitSceneTarget(size);
    float aspect = float(full.x) / float(full.y);
    float tanHalf = std::tan(glm::radians(cam.fovY) * 0.5f);
    glm::mat4 camWorld =
        glm::translate(glm::mat4(1.0f), cam.position) * glm::mat4_cast(cam.rotation);
    glm::mat4 view = glm::inverse(camWorld);
    // Past the fog's end everything is the fog's colour, which is the sky's
    // at the horizon: the view ends there, and what lies beyond is culled.
    const float farPlane = frame.fog.enabled && frame.fog.end > cam.nearPlane
                               ? std::min(cam.farPlane, frame.fog.end)
                               : cam.farPlane;
    glm::mat4 proj = glm::perspective(glm::radians(cam.fovY), aspect, cam.nearPlane, farPlane);
    glm::mat4 viewProj = proj * view;
    Frustum frustum = frustumFrom(viewProj);
    glm::vec3 forward = glm::normalize(glm::vec3(camWorld[2]) * -1.0f);
    // Culling by size on screen counts the frame's pixels, so the scale does
    // not change what is drawn.
    float pixelsPerUnitAtOne = float(full.y) * 0.5f / tanHalf;

    // Which draws are seen, and at which level of detail.
    visible.clear();
    casters.clear();
    shadowDiscs.clear();
    instances.clear();
    const float lodScale = std::max(frame.lodScale, 0.01f);
    bool shadowsOn = frame.light.shadows;

    glm::vec3 sunDir = glm::normalize(frame.light.sunDirection);
    float shadowRadius = 1.0f;
    glm::mat4 lightRot(1.0f), lightViewProj(1.0f);
    glm::vec3 lightCenter(0.0f);
    float lightNear = 0.0f, lightFar = 1.0f;
    if (shadowsOn) {
        float dist = std::max(frame.light.shadowDistance, 1.0f);
        float hh = dist * tanHalf, hw = hh * aspect;
        shadowRadius = std::sqrt(dist * dist * 0.25f + hh * hh + hw * hw);
        glm::vec3 center = cam.position + forward * (dist * 0.5f);
        glm::vec3 up = std::abs(sunDir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
        lightRot = glm::lookAt(glm::vec3(0.0f), sunDir, up);
        lightCenter = glm::vec3(lightRot * glm::vec4(center, 1.0f));
        // Snap to whole texels so the shadow edges hold still while the camera moves.
        float texel = 2.0f * shadowRadius / float(desc.shadowMapSize);
        lightCenter.x = std::floor(lightCenter.x / texel) * texel;
        lightCenter.y = std::floor(lightCenter.y / texel) * texel;
        lightNear = -lightCenter.z - shadowRadius - kShadowBackReach;
        lightFar = -lightCenter.z + shadowRadius;
        glm::mat4 ortho = glm::ortho(lightCenter.x - shadowRadius, lightCenter.x + shadowRadius,
                                     lightCenter.y - shadowRadius, lightCenter.y + shadowRadius,
                                     lightNear, lightFar);
        lightViewProj = ortho * lightRot;
    }

    for (size_t i = 0; i < items.size(); ++i) {
        const DrawItem& it = items[i];
        const MeshSlot* m = mesh(it.mesh);
        float scale = maxScale(it.model);
        glm::vec3 c = glm::vec3(it.model * glm::vec4(m->center, 1.0f));
        float dist = glm::distance(c, cam.position);
        MeshId use = it.mesh;
        while (m && m->lodDistance >= 0.0f && dist > m->lodDistance * lodScale) {
            use = m->lower;
            m = mesh(use);
        }
        if (!m)
            continue;
        float r = m->radius * scale;
        const MaterialDesc& mat = materialOf(it.material);
        uint64_t key = (uint64_t(mat.transparent) << 63) | (uint64_t(it.material.value) << 32) |
                       uint64_t(use.value);
        if (shadowsOn && mat.castShadows && !mat.transparent) {
            glm::vec3 lp = glm::vec3(lightRot * glm::vec4(c, 1.0f));
            if (std::abs(lp.x - lightCenter.x) <= shadowRadius + r &&
                std::abs(lp.y - lightCenter.y) <= shadowRadius + r && -lp.z >= lightNear - r &&
                -lp.z <= lightFar + r) {
                casters.push_back({key, uint32_t(i), use, dist});
                shadowDiscs.push_back({lp.x, lp.y, r});
            }
        }
        if (!frustum.sphereVisible(c, r)) {
            ++stats.meshesCulled;
            continue;
        }
        float depth = std::max(glm::dot(c - cam.position, forward), cam.nearPlane);
        if (2.0f * r * pixelsPerUnitAtOne / depth < frame.minPixelSize) {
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

    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    glBufferData(GL_ARRAY_BUFFER,
                 GLsizeiptr((visible.size() + casters.size()) * sizeof(InstanceData)), nullptr,
                 GL_STREAM_DRAW);
    instances.reserve(visible.size() + casters.size());

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);

    // Shadow pass.
    if (shadowsOn) {
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        glViewport(0, 0, desc.shadowMapSize, desc.shadowMapSize);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 3.0f);
        glDisable(GL_CULL_FACE);
        shadowProgram.use();
        shadowProgram.set("uLightViewProj", lightViewProj);
        drawInstanced(casters, MeshPass::Shadow);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_CULL_FACE);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, scaled ? sceneTarget.fbo : targetFbo());
    glViewport(0, 0, size.x, size.y);
    glClearColor(frame.clearColor.r, frame.clearColor.g, frame.clearColor.b, frame.clearColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE0 + kUnitShadow);
    glBindTexture(GL_TEXTURE_2D, shadowDepth);

    // Opaque meshes first, then the terrain: the truck and the scenery near
    // the camera hide ground that then skips its costly shading.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    for (GlProgram* p : {&meshProgram, &meshDetailProgram}) {
        p->use();
        p->set("uViewProj", viewProj);
        setLighting(*p, lightViewProj, shadowsOn);
    }
    drawInstanced(visible, MeshPass::Opaque);
    glEnable(GL_CULL_FACE);
    // On a software rasterizer a flush hands what is queued to its threads
    // while this thread goes on with the terrain. A tiling GPU would write its
    // tiles out and read them back, so hardware gets none.
    if (software)
        glFlush();

    // Terrain: the triangles wholly of one layer go through the one-layer
    // program, layer by layer, then the blended rest; the quarters of a chunk
    // that no caster's shadow can reach go through the programs without the
    // shadow look-up. Chunks near to far in each, so the depth test spares the
    // shading of ground hidden behind hills.
    for (TerrainId t : terrainDraws) {
        const TerrainSlot& ts = terrains[t.value];
        chunkOrder.clear();
        for (const TerrainChunk& c : ts.chunks) {
            if (!frustum.sphereVisible(c.center, c.radius))
                continue;
            float dist = std::max(glm::distance(c.center, cam.position) - c.radius, 0.0f);
            int lod = dist > ts.desc.lodDistance3 * lodScale   ? 3
                      : dist > ts.desc.lodDistance2 * lodScale ? 2
                      : dist > ts.desc.lodDistance1 * lodScale ? 1
                                                               : 0;
            // Shadows fall along the light, so a caster can shade a quarter
            // of the chunk only where their discs across the light's view meet.
            unsigned sunlit = 0xf;
            glm::vec2 lc = glm::vec2(lightRot * glm::vec4(c.center, 1.0f));
            for (const glm::vec3& d : shadowDiscs) {
                if (glm::distance(lc, glm::vec2(d)) > c.radius + d.z)
                    continue;
                for (int q = 0; q < 4; ++q) {
                    glm::vec2 qc = glm::vec2(lightRot * glm::vec4(c.quarterCenter[q], 1.0f));
                    if (glm::distance(qc, glm::vec2(d)) <= c.quarterRadius[q] + d.z)
                        sunlit &= ~(1u << q);
                }
            }
            chunkOrder.push_back({dist, &c, lod, sunlit});
        }
        std::sort(chunkOrder.begin(), chunkOrder.end(),
                  [](const ChunkDraw& a, const ChunkDraw& b) { return a.distance < b.distance; });
        stats.terrainChunks += int(chunkOrder.size());
        const GLuint layers[3] = {glTexture(ts.desc.grass ? ts.desc.grass : grass),
                                  glTexture(ts.desc.dirt ? ts.desc.dirt : dirt),
                                  glTexture(ts.desc.rock ? ts.desc.rock : rock)};
        int queued = 0;
        for (int lit = 0; lit < 2; ++lit)
            for (int run = 0; run < 4; ++run) {
                GlProgram& p = terrainPrograms[lit][run < 3 ? 1 : 0];
                // Quarters drawn by this program: those lit as it is and holding triangles of the
                // run.
                auto ours = [&](const ChunkDraw& d, int q) {
                    return ((d.sunlit >> q) & 1u) == unsigned(lit) &&
                           d.chunk->quarterRuns[d.lod][size_t(run)][size_t(q)] > 0;
                };
                bool any = false;
                for (const ChunkDraw& d : chunkOrder)
                    for (int q = 0; q < 4; ++q)
                        any = any || ours(d, q);
                if (!any)
                    continue;
                p.use();
                p.set("uViewProj", viewProj);
                setLighting(p, lightViewProj, shadowsOn);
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
                    if (!ours(d, 0) && !ours(d, 1) && !ours(d, 2) && !ours(d, 3))
                        continue;
                    glBindVertexArray(mesh(d.chunk->lods[d.lod])->vao);
                    auto draw = [&](uint32_t first, uint32_t count) {
                        glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT,
                                       reinterpret_cast<void*>(size_t(first) * sizeof(uint32_t)));
                        ++stats.drawCalls;
                        stats.triangles += int(count / 3);
                        stats.terrainTriangles += int(count / 3);
                        if (software && ++queued % kDrawsPerFlush == 0)
                            glFlush();
                    };
                    uint32_t at = 0;
                    for (int k = 0; k < run; ++k)
                        for (uint32_t n : runs[size_t(k)])
                            at += n;
                    // Neighbouring quarters of this program go in one draw.
                    uint32_t start = at, count = 0;
                    for (int q = 0; q < 4; ++q) {
                        uint32_t n = quarters[size_t(q)];
                        if (n > 0 && !ours(d, q)) {
                            if (count > 0)
                                draw(start, count);
                            count = 0;
                            start = at + n;
                        } else {
                            count += n;
                        }
                        at += n;
                    }
                    if (count > 0)
                        draw(start, count);
                }
            }
    }

    // The sky last among the opaque parts: at the far plane's depth it only
    // shades the pixels nothing else covered.
    if (frame.sky.enabled) {
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        skyProgram.use();
        skyProgram.set("uInvViewProj", glm::inverse(viewProj));
        skyProgram.set("uCameraPos", cam.position);
        skyProgram.set("uZenith", frame.sky.zenith);
        skyProgram.set("uHorizon", frame.sky.horizon);
        skyProgram.set("uGround", frame.sky.ground);
        skyProgram.set("uSunDir", -sunDir);
        skyProgram.set("uSunColor", frame.light.sunColor);
        skyProgram.set("uSunDisk", frame.sky.sunDisk ? 1.0f : 0.0f);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats.drawCalls;
        ++stats.triangles;
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
    }

    // Water and other see-through surfaces.
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    if (!waters.empty()) {
        glDisable(GL_CULL_FACE);
        waterProgram.use();
        waterProgram.set("uViewProj", viewProj);
        setLighting(waterProgram, lightViewProj, false);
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
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    drawInstanced(visible, MeshPass::Transparent);
    glEnable(GL_CULL_FACE);

    // Particles: billboards built facing the camera, far ones first.
    if (!particleRuns.empty()) {
        glm::vec3 right = glm::vec3(camWorld[0]), up = glm::vec3(camWorld[1]);
        particleVerts.clear();
        std::vector<std::pair<float, size_t>> order;
        for (ParticleRun& run : particleRuns) {
            order.clear();
            for (size_t k = run.first; k < run.first + run.count; ++k)
                order.push_back({glm::dot(particles[k].position - cam.position, forward), k});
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
        particleProgram.set("uViewProj", viewProj);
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

    // Scaled up by a draw of our own: on llvmpipe it costs less than the
    // driver's blit, for the same pixels.
    if (scaled) {
        glBindFramebuffer(GL_FRAMEBUFFER, targetFbo());
        glViewport(0, 0, full.x, full.y);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        upscaleProgram.use();
        glActiveTexture(GL_TEXTURE0 + kUnitMain);
        glBindTexture(GL_TEXTURE_2D, sceneTarget.color);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats.drawCalls;
        ++stats.triangles;
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
    }

    // The UI, over everything, at the frame's full resolution.
    if (!canvas.empty()) {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        for (GlProgram& p : uiPrograms) {
            p.use();
            p.set("uScreen", glm::vec2(full));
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

    GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        static bool reported = false;
        if (!reported)
            logLine("renderer: GL error " + std::to_string(err) + " during the frame");
        reported = true;
    }
}

void RenderDevice::present() {
    SDL_GL_SwapWindow(impl_->window);
}

void RenderDevice::finish() {
    glFinish();
}

ImageRgba RenderDevice::readPixels() const {
    const Impl& d = *impl_;
    glm::ivec2 s = d.frameTarget.fbo ? d.frameTarget.size : drawableSize();
    ImageRgba img{s.x, s.y, std::vector<uint8_t>(size_t(s.x) * size_t(s.y) * 4)};
    std::vector<uint8_t> raw(img.pixels.size());
    glBindFramebuffer(GL_FRAMEBUFFER, d.targetFbo());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, s.x, s.y, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    size_t row = size_t(s.x) * 4;
    for (int y = 0; y < s.y; ++y)
        std::memcpy(&img.pixels[size_t(y) * row], &raw[size_t(s.y - 1 - y) * row], row);
    return img;
}

bool RenderDevice::screenshot(const std::string& pngPath) const {
    ImageRgba img = readPixels();
    // The default framebuffer may carry no alpha; a screenshot is opaque.
    for (size_t k = 3; k < img.pixels.size(); k += 4)
        img.pixels[k] = 255;
    if (img.width <= 0 || !stbi_write_png(pngPath.c_str(), img.width, img.height, 4,
                                          img.pixels.data(), img.width * 4)) {
        logLine("renderer: cannot write screenshot " + pngPath);
        return false;
    }
    return true;
}

} // namespace rh::render
