// Internal to the renderer: the device's state and the pieces its source
// files share. The device is split by what it does: render_device.cpp the
// window, the context and the programs; render_resources.cpp meshes,
// textures, materials and terrain; render_frame.cpp the frame and its passes;
// render_readback.cpp the pixels read back. Only those files include this.
#pragma once

#include "engine/log.h"
#include "render/gl_program.h"
#include "render/render_device.h"

#include <SDL2/SDL.h>

#include <array>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace rh::render {

constexpr int kUnitMain = 0;
constexpr int kUnitDirt = 1;
constexpr int kUnitRock = 2;
constexpr int kUnitShadow = 3;
// How far behind the shadowed area (toward the sun) casters still count, metres.
constexpr float kShadowBackReach = 120.0f;
// A terrain chunk's levels of detail: every vertex, every 2nd, 4th and 8th.
constexpr int kTerrainLods = 4;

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
    // The ground's chunks index their vertices in 16 bits, and their levels
    // of detail share one vertex array, vertex buffer and index buffer (each
    // level's indices from `indexOffset` bytes), deleted with the finest level.
    GLenum indexType = GL_UNSIGNED_INT;
    size_t indexOffset = 0;
    bool ownsBuffers = true;
    size_t indexSize() const { return indexType == GL_UNSIGNED_SHORT ? 2 : 4; }
    Bounds bounds;
    glm::vec3 center{0.0f};
    float radius = 0.0f;
    MeshId lower;
    float lodDistance = -1.0f; // < 0: no level of detail
};

struct TextureSlot {
    GLuint id = 0;
    glm::ivec2 size{0};
};

struct MaterialSlot {
    MaterialDesc desc;
};

struct TerrainChunk {
    MeshId lods[kTerrainLods];
    // Per level of detail, the index counts of its grass-, dirt- and rock-only
    // triangles and of the blended rest, each run split by the chunk's
    // quarters, in index order (groupTrianglesByLayerAndQuarter); and the
    // quarters' bounding spheres (of their triangles at every level).
    std::array<std::array<uint32_t, 4>, 4> quarterRuns[kTerrainLods];
    // After them, the index counts of the skirt along each edge: toward the
    // previous row of chunks, the next column, the next row, the previous
    // column. A skirt only hides the cracks toward a neighbour drawn at
    // another level of detail.
    std::array<uint32_t, 4> skirtRuns[kTerrainLods] = {};
    glm::vec3 quarterCenter[4];
    float quarterRadius[4] = {};
    glm::vec3 center{0.0f};
    float radius = 0.0f;
};

struct TerrainSlot {
    TerrainDesc desc;                 // without its field
    std::vector<TerrainChunk> chunks; // row by row
    int chunksAcross = 0;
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
    GLuint vao = 0; // its run's vertex array, reading the run's instances (uploadInstances)
};

// Where one run of instances (one mesh with one material, seen or casting a
// shadow) stands in the instance buffer, kept from frame to frame, and the
// vertex array that draws it: the mesh's vertices and the instance columns
// pointed at the run's place once, when it is given one. A draw then binds
// the vertex array and nothing else (GLES 3.0 and WebGL 2 have no base
// instance to start a draw further into a buffer).
struct InstanceSlot {
    GLuint vao[2] = {0, 0}; // one per instance buffer (instanceVbos)
    MeshId mesh;
    uint32_t first = 0, capacity = 0; // in instances
    uint32_t count = 0;               // this frame's
    uint64_t lastFrame = 0;           // the last frame that drew the run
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
    // Whether the sphere, swept without end along `dir`, meets the frustum:
    // conservatively, as it is kept unless one plane has it wholly outside.
    // A caster's shadow falls inside the view only where this holds.
    bool sweptSphereVisible(glm::vec3 c, float r, glm::vec3 dir) const {
        for (const glm::vec4& p : planes)
            if (glm::dot(glm::vec3(p), c) + p.w < -r && glm::dot(glm::vec3(p), dir) <= 0.0f)
                return false;
        return true;
    }
};
Frustum frustumFrom(const glm::mat4& viewProj);
// The largest scale factor of a model matrix's axes.
float maxScale(const glm::mat4& model);
// Vertex attributes of a mesh's VAO (bound) read from its Vertex buffer (bound).
void setupMeshAttributes();

// A framebuffer with a colour and a depth buffer, made on first use and
// resized when asked for another size. The colour is a texture, filtered
// linearly, when it is to be sampled (the scaled 3D view); else a render
// buffer. The depth is a texture, read texel by texel, when it is to be
// sampled too (the held view); else a render buffer.
struct ColorDepthTarget {
    GLuint fbo = 0, color = 0, depth = 0;
    bool colorIsTexture = false;
    bool depthIsTexture = false;
    glm::ivec2 size{0};

    void fit(glm::ivec2 wanted, const char* what, bool sampled = false, bool sampledDepth = false) {
        if (wanted == size || wanted.x <= 0 || wanted.y <= 0)
            return;
        if (!fbo) {
            glGenFramebuffers(1, &fbo);
            colorIsTexture = sampled;
            depthIsTexture = sampledDepth;
            if (sampled)
                glGenTextures(1, &color);
            else
                glGenRenderbuffers(1, &color);
            if (sampledDepth)
                glGenTextures(1, &depth);
            else
                glGenRenderbuffers(1, &depth);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        attach(color, colorIsTexture, GL_COLOR_ATTACHMENT0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE,
               GL_LINEAR, wanted);
        attach(depth, depthIsTexture, GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_INT, GL_NEAREST, wanted);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            logLine(std::string("renderer: ") + what + " incomplete");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        size = wanted;
    }

    // Gives the bound framebuffer one buffer at `attachment`: a texture of
    // `internal` format filtered by `filter`, or a render buffer.
    static void attach(GLuint name, bool isTexture, GLenum attachment, GLenum internal,
                       GLenum format, GLenum type, GLint filter, glm::ivec2 wanted) {
        if (!isTexture) {
            glBindRenderbuffer(GL_RENDERBUFFER, name);
            glRenderbufferStorage(GL_RENDERBUFFER, internal, wanted.x, wanted.y);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
            return;
        }
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), wanted.x, wanted.y, 0, format, type,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, name, 0);
    }

    void release() {
        if (!fbo)
            return;
        glDeleteFramebuffers(1, &fbo);
        if (colorIsTexture)
            glDeleteTextures(1, &color);
        else
            glDeleteRenderbuffers(1, &color);
        if (depthIsTexture)
            glDeleteTextures(1, &depth);
        else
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
    GlProgram reprojectProgram; // the held view onto the frame's camera
    GlProgram uiPrograms[3];    // by UiMode
    int programCount = 0;

    std::vector<MeshSlot> meshes{1};
    std::vector<TextureSlot> textures{1};
    std::vector<MaterialSlot> materials{1};
    std::vector<TerrainSlot> terrains{1};

    TextureId white, softDot, grass, dirt, rock;
    // softDot, grass, dirt and rock while they are still being made (create).
    std::future<ImageRgba> stockTextures[4];
    // Uploads them, waiting for any still being made; once.
    void ensureStockTextures();
    std::unique_ptr<Font> fonts[2];
    TextureId fontAtlas[2];
    // Fonts baked on use (no threads): every glyph baked, and in the texture.
    bool fontsBaked = false, fontsUploaded = false;
    void bakeFontsBetweenFrames();
    void uploadChangedGlyphs();

    // Two shadow maps and two instance buffers, a frame drawing into one
    // while the frame before may still be read from the other: a software
    // rasterizer then lets this frame's shadows be drawn (prepare()) before
    // the last frame is presented.
    GLuint shadowFbo[2] = {0, 0}, shadowDepth[2] = {0, 0};
    int drawSide = 0; // which of the pairs this frame draws into
    // Offscreen, frames go to a framebuffer of our own: the driver's surface
    // keeps its first size, this one follows setWindowSize.
    ColorDepthTarget frameTarget;
    // The 3D view below full scale: drawn here, then scaled up into the frame.
    // Two when the world of a frame is drawn before the last one is
    // presented (prepare): the last frame's scale-up may still read
    // the other. The second is made on first use.
    ColorDepthTarget sceneTargets[2];
    int sceneSide = 0;        // the one this frame's world goes into
    float renderScale = 1.0f; // resolved, 0.25..1
    // The held 3D view (FrameDesc::holdSeconds): drawn here with a margin
    // round the frame's view, then re-projected into frames until it is
    // drawn again.
    ColorDepthTarget heldTarget;
    struct HeldView {
        bool valid = false;
        glm::mat4 viewProj{1.0f}; // of the held image, margin included
        glm::vec3 position{0.0f}, forward{0.0f, 0.0f, -1.0f};
        float time = 0.0f;
        glm::ivec2 frameSize{0};
        glm::vec3 lens{0.0f}; // fovY, near, far of the camera it was drawn for
        float scale = 0.0f;
        uint64_t resources = 0;
        uint64_t generation = 0; // moves on with every drawing
    } held;
    bool heldViews = false; // setHeldViews
    bool reuseHeld = false; // this frame re-projects the held view
    // Whether the frame being begun may show the held view instead of drawing the world.
    bool heldViewFits() const;
    GLuint gridVao = 0, gridIbo = 0;
    GLsizei gridIndexCount = 0;
    glm::ivec2 gridCells{0};
    bool software = false;
    // On a software rasterizer of our own with few processors, a flush after
    // every this many ground draws (0: none), so its threads start early.
    int terrainFlushEvery = 0;
    bool worldBeforePresent = false; // setWorldBeforePresent
    bool webgl = false;              // a browser's WebGL (render/gl_api.h)
    uint64_t framesDrawn = 0;        // by render()
    GLuint instanceVbos[2] = {0, 0};
    // The runs' places, by [casts shadows] and the run's key; instanceEnd is
    // the end of the last place given, instanceLimit how far places may go
    // before they are all laid out afresh (which drops runs no longer drawn).
    std::unordered_map<uint64_t, InstanceSlot> instanceSlots[2];
    uint32_t instanceEnd = 0, instanceLimit = 0;
    uint64_t instanceFrame = 0;
    void placeInstanceSlot(InstanceSlot& slot, uint32_t first);
    void layOutInstanceSlots();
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
        unsigned seen;   // bit q: quarter q is in the view
        unsigned skirts; // bit e: the skirt along edge e is drawn (TerrainChunk::skirtRuns)
    };
    std::vector<ChunkDraw> chunkOrder;
    std::vector<int8_t> chunkLods; // this frame's level of each chunk, -1 when not drawn

    FrameStats stats;

    // Frames that show nothing new (setKeepUnchangedFrames).
    bool keepUnchanged = false;
    bool forceRedraw = true;
    bool lastKept = false; // the last endFrame drew nothing: present() has nothing to swap
    uint64_t lastSignature = 0;
    // Moves on with every change to a resource a frame may draw with.
    uint64_t resourceGeneration = 0;
    uint64_t frameSignature() const;
    // Sets `field` to `value`; a change moves the resource generation on.
    template <class T> void changed(T& field, const T& value) {
        if (!(field == value)) {
            field = value;
            ++resourceGeneration;
        }
    }

    ~Impl();
    bool init(std::string* error);
    bool createWindow(bool wantGles, std::string* error);
    bool buildPrograms(std::string* error);
    void fitFrameTarget(glm::ivec2 size);
    void fitSceneTarget(glm::ivec2 size);
    void fitGrid(glm::ivec2 cells);
    void resolveRenderScale(float wanted);
    GLuint targetFbo() const { return frameTarget.fbo; }
    TextureId addTexture(GLuint id, glm::ivec2 size);
    // One chunk of ground at every level of detail (`lods`, finest first) in
    // one vertex array, into `ids`.
    void uploadTerrainChunk(const MeshData* lods, MeshId* ids);
    TextureId uploadTexture(int width, int height, const uint8_t* rgba, const TextureDesc& desc);
    // Handles are never reused (nothing is released before the device goes),
    // so an index in range is a live resource.
    GLuint glTexture(TextureId t) const {
        return t && t.value < textures.size() ? textures[t.value].id : textures[white.value].id;
    }
    const MeshSlot* mesh(MeshId m) const {
        return m && m.value < meshes.size() ? &meshes[m.value] : nullptr;
    }
    const MaterialDesc& materialOf(MaterialId m) const {
        return m.value < materials.size() ? materials[m.value].desc : materials[0].desc;
    }
    void setLighting(GlProgram& p, const glm::mat4& lightViewProj, bool shadowsOn);
    enum class MeshPass { Shadow, Opaque, Transparent };
    void drawInstanced(const std::vector<Visible>& list, MeshPass pass);

    // The frame's views, worked out once by planFrame for every pass.
    struct FramePlan {
        glm::ivec2 full{1};  // the frame's pixels
        glm::ivec2 size{1};  // the 3D view's pixels: full, or fewer when scaled
        bool scaled = false; // the 3D view is drawn smaller and scaled up before the UI
        bool held = false;   // the 3D view is drawn into the held view, with its margin
        float aspect = 1.0f, tanHalf = 1.0f;
        glm::mat4 camWorld{1.0f};
        glm::mat4 viewProj{1.0f};      // what the 3D view is drawn with
        glm::mat4 frameViewProj{1.0f}; // the frame's own: a held view's is wider
        Frustum frustum;
        glm::vec3 forward{0.0f, 0.0f, -1.0f};
        float pixelsPerUnitAtOne = 1.0f;
        float lodScale = 1.0f;
        bool shadowsOn = false;
        glm::vec3 sunDir{0.0f, -1.0f, 0.0f};
        // The light's view: the shadow map's square around the shadowed area.
        float shadowRadius = 1.0f;
        glm::mat4 lightRot{1.0f}, lightViewProj{1.0f};
        glm::vec3 lightCenter{0.0f};
        float lightNear = 0.0f, lightFar = 1.0f;
    };
    // The passes of one frame, in the order render() runs them.
    FramePlan planFrame();
    void cullMeshes(const FramePlan& plan);
    // castersAhead: the shadows drawn are for the next frame's world, and a
    // moving caster's go where it will be then (aheadOf).
    void uploadInstances(bool castersAhead);
    void shadowPass(const FramePlan& plan);
    void beginSceneTarget(const FramePlan& plan, int shadowSide);
    void opaqueMeshPass(const FramePlan& plan);
    void terrainPass(const FramePlan& plan);
    void skyPass(const FramePlan& plan);
    void transparentPass(const FramePlan& plan);
    void particlePass(const FramePlan& plan);
    void upscalePass(const FramePlan& plan);
    void reprojectPass(const FramePlan& plan);
    void uiPass(const FramePlan& plan);
    void reportGlErrors();
    // The 3D view's passes, from its cleared buffer to the particles, with
    // the shadows looked up in shadowDepth[shadowSide] through lightViewProj.
    void drawWorld(const FramePlan& plan, int shadowSide, const glm::mat4& lightViewProj);
    void render();
    // render() in two: prepare() draws up to the shadows, from the first
    // draw that does not touch the frame's own buffers, and early (a loop
    // that presents the last frame after it) a scaled world too;
    // finishRender() the rest. A frame drawn by render() prepares itself.
    void prepare(bool early);
    void finishRender();
    bool prepared = false;
    std::optional<FramePlan> preparedPlan;
    bool worldDrawn = false; // by prepare, early
    // The shadows each map holds, and the draws of the frame prepared last
    // early, in order, whose moving casters aheadOf carries on by a frame.
    struct DrawnShadows {
        bool on = false;
        glm::mat4 lightViewProj{1.0f};
        uint64_t frame = 0; // framesPrepared when drawn; 0: never
    } drawnShadows[2];
    struct LastModel {
        MeshId mesh;
        glm::mat4 model{1.0f};
    };
    std::vector<LastModel> lastModels;
    uint64_t modelsFrame = 0; // framesPrepared when they were drawn
    // A caster moving further than this in a frame jumped (m).
    static constexpr float kMaxCasterStep = 3.0f;
    glm::mat4 aheadOf(uint32_t item) const;
    void rememberModels();
    uint64_t framesPrepared = 0;
    // Whether the frame is drawn at all (setKeepUnchangedFrames), once decided.
    void decide();
    bool decided = false, keepThis = false;
};

} // namespace rh::render
