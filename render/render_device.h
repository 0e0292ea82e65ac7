// The renderer: owns the window and its GL context and draws one frame at a
// time from what the engine hands it. Plain C++ and GLM types only; SDL and
// GL stay inside the implementation.
//
// Frame protocol, once per displayed frame:
//     device.beginFrame(frame);           camera, sun, fog, sky
//     device.drawMesh(...) / drawTerrain(...) / drawWater(...) / drawParticles(...)
//     device.ui().rect(...) / text(...) / image(...)   in drawable pixels
//     FrameStats s = device.endFrame();   culls, batches and draws everything
//     device.screenshot(path);            optional: reads back this frame
//     device.present();                   swaps; the frame's pixels are gone
// Draw calls queue work; nothing reaches GL until endFrame. With
// setKeepUnchangedFrames on, a frame that would draw just what the frame on
// screen shows (the same camera, draws, UI and resources) is neither drawn
// nor presented: the screen keeps it, and FrameStats::unchanged says so. Draws of the
// same mesh and material are instanced into one call, so repeated scenery
// (trees, rocks, fence posts) is cheap; unique static scenery can be merged
// once with mergeMeshes().
//
// World space: Y up, metres. A camera with identity rotation looks down -Z.
// Handles from one device are meaningless on another. Everything runs on the
// thread that created the device.
#pragma once

#include "render/particles.h"
#include "render/render_types.h"
#include "render/terrain.h"
#include "render/ui_canvas.h"

#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <string>
#include <vector>

namespace rh::render {

struct RenderDeviceDesc {
    int width = 1280; // window size in screen units (drawable pixels may be more on high-DPI)
    int height = 720;
    // SDL's offscreen video driver: no display needed, frames still readable
    // and resizable. Applies when SDL's video is not yet running when the
    // device is made (SDL_VIDEODRIVER=offscreen in the environment also works).
    bool offscreen = false;
    // An OpenGL ES 3.0 context instead of desktop GL 3.3 core. When desktop
    // GL cannot be had, the device falls back to GLES 3 by itself.
    bool gles = false;
    bool vsync = true;
    bool fullscreen = false;
    bool resizable = true;
    std::string title = "Rough Haul";
    // A PNG the window shows as its icon; empty or unreadable: the system's.
    std::string iconFile;
    // Folder holding DejaVuSans.ttf and DejaVuSans-Bold.ttf.
    std::string fontDir = "assets/fonts";
    int shadowMapSize = 1024;
    // Share of the drawable's width and height the 3D view is drawn at, 0.25..1;
    // below 1 it is drawn smaller and scaled up (filtered) before the UI,
    // which stays at full resolution. 0 picks by driver (autoRenderScale).
    float renderScale = 1.0f;
};

// The window size to ask for on a display whose usable area is `room`: the
// size wanted when it fits, else the largest size of the same shape that
// does (a 1280x720 window on a 1024x768 screen opens at 1024x576, not cut
// off at both sides). A room of zero or less (unknown) leaves it as wanted.
glm::ivec2 fitWindowSize(glm::ivec2 wanted, glm::ivec2 room);

// The 3D view's scale that renderScale 0 picks on a software rasterizer
// (llvmpipe, softpipe) with few processors to share its per-pixel work:
// under half the pixels to shade (480 rows of a 720-row frame).
constexpr float kSoftwareRenderScale = 2.0f / 3.0f;
constexpr int kSoftwareFewCpus = 4;

// What renderScale 0 means: full on hardware and on a software rasterizer
// with more than kSoftwareFewCpus processors the process may run on (its
// threads then keep up and the scaling pass would only add work), else
// kSoftwareRenderScale.
float autoRenderScale(bool software, int usableCpus);

// Whether a GL_RENDERER string is one the 3D view is scaled for like a
// software rasterizer: llvmpipe and softpipe, and a browser's WebGL, which
// hides the GPU behind "WebKit WebGL" and on a phone has many pixels to fill
// for its power.
bool countsAsSoftware(const std::string& renderer);

// GL_VERSION read as major * 10 + minor ("4.5 (Core Profile) Mesa" is 45,
// "OpenGL ES 3.0 (WebGL 2.0)" 30 with *es set); 0 when it cannot be read.
int glVersionNumber(const char* version, bool* es);

struct CameraDesc {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float fovY = 60.0f; // degrees, vertical
    float nearPlane = 0.3f;
    float farPlane = 1500.0f;
};

struct LightDesc {
    // Direction the sunlight travels (from the sun toward the ground).
    glm::vec3 sunDirection = glm::normalize(glm::vec3(-0.4f, -0.8f, -0.3f));
    glm::vec3 sunColor{1.0f, 0.95f, 0.85f};
    glm::vec3 ambientSky{0.42f, 0.48f, 0.58f};
    glm::vec3 ambientGround{0.28f, 0.25f, 0.2f};
    bool shadows = true;
    // Shadows cover this many metres in front of the camera.
    float shadowDistance = 70.0f;
};

struct FogDesc {
    bool enabled = true;
    glm::vec3 color{0.72f, 0.8f, 0.88f};
    float start = 80.0f; // metres from the camera with no fog
    float end = 600.0f;  // metres where fog is total
};

struct SkyDesc {
    bool enabled = true; // off: the frame is cleared to clearColor
    glm::vec3 zenith{0.24f, 0.45f, 0.78f};
    glm::vec3 horizon{0.72f, 0.8f, 0.88f};
    glm::vec3 ground{0.62f, 0.66f, 0.68f}; // below the horizon, past the terrain's edge
    bool sunDisk = true;
};

struct FrameDesc {
    CameraDesc camera;
    LightDesc light;
    FogDesc fog;
    SkyDesc sky;
    glm::vec4 clearColor{0.0f, 0.0f, 0.0f, 1.0f};
    float time = 0.0f; // seconds; animates the water
    // Objects whose bounding sphere covers fewer pixels across than this are skipped.
    float minPixelSize = 2.0f;
    // Multiplies every level-of-detail switch distance (lower: coarser sooner).
    float lodScale = 1.0f;
    // For a view that drifts slowly (a menu's backdrop), where the device
    // holds views (setHeldViews): the 3D view is drawn at `heldScale` with a
    // margin round it, and for up to `holdSeconds` of `time` after, frames
    // re-project that drawing to their camera by its depth instead of
    // drawing the world again. 0: every frame draws its world.
    float holdSeconds = 0.0f;
    float heldScale = 0.5f;
};

struct FrameStats {
    int drawCalls = 0; // every GL draw call of the frame, shadow and UI included
    int triangles = 0; // triangles submitted, shadow pass included
    int shadowDrawCalls = 0;
    int shadowTriangles = 0;
    int uiDrawCalls = 0;
    int uiTriangles = 0;
    int meshesDrawn = 0;    // mesh draws that survived culling
    int meshesCulled = 0;   // outside the view frustum
    int meshesTooSmall = 0; // skipped for their size on screen
    int terrainChunks = 0;
    int terrainTriangles = 0;
    int terrainDrawCalls = 0;
    // Nothing moved: the frame was the one on screen, so it was not drawn
    // (and present() keeps the screen as it is). Only with setKeepUnchangedFrames.
    bool unchanged = false;
};

struct TextureDesc {
    bool repeat = true;
    bool mipmaps = true;
    bool nearest = false; // pixel-art look; otherwise linear filtering
};

struct MaterialDesc {
    TextureId mainTexture; // none: plain white, so colours come from vertices and `color`
    glm::vec4 color{1.0f};
    // Emissive surfaces ignore light and shadow and show colour x strength
    // (brake light, parking marker); 0 means lit.
    float emissive = 0.0f;
    bool castShadows = true;
    bool receiveShadows = true;
    // Alpha-blended, drawn after the opaque world, casts no shadow.
    bool transparent = false;
    bool doubleSided = false;
    float alphaCutoff = 0.0f; // fragments with alpha below are dropped (foliage cards)
    glm::vec2 uvScale{1.0f};
};

struct TerrainDesc {
    // Read by createTerrain; the device keeps no reference to it nor its field.
    Heightfield field;
    TextureId grass, dirt, rock; // none: the stock generated layers
    float textureScale = 0.25f;  // texture repeats per metre
    int chunkCells = 32;
    // Chunks beyond these distances draw every 2nd, 4th and 8th vertex: past
    // 70 m a ground cell of 5 m still spans only a few dozen pixels, and the
    // vertices a software renderer shades on its drawing thread drop by a
    // fifth; past 350 m the fog hides most of the ground's shape.
    float lodDistance1 = 70.0f;
    float lodDistance2 = 200.0f;
    float lodDistance3 = 350.0f;
};

struct WaterDesc {
    glm::vec3 center{0.0f}; // centre of the surface; y is the water level
    glm::vec2 size{100.0f}; // extent along X and Z, metres
    glm::vec4 shallowColor{0.18f, 0.42f, 0.45f, 0.7f};
    glm::vec4 deepColor{0.05f, 0.18f, 0.26f, 0.9f};
    float waveScale = 0.35f;
};

class RenderDevice {
  public:
    // Null on failure, with the reason in `error` and the log.
    static std::unique_ptr<RenderDevice> create(const RenderDeviceDesc& desc,
                                                std::string* error = nullptr);
    ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // Context and window.
    bool isGles() const;
    std::string glVersion() const;   // the driver's version and renderer strings
    glm::ivec2 drawableSize() const; // pixels the frame is drawn in
    glm::ivec2 windowSize() const;   // screen units; differs from pixels on high-DPI
    // A point in window units (SDL mouse and touch events) in drawable pixels, for the UI.
    glm::vec2 windowToPixels(glm::vec2 point) const;
    void setWindowSize(int width, int height);
    void toggleFullscreen();
    bool isFullscreen() const;
    void setVsync(bool on);
    // The refresh rate of the display the window is on, in Hz; 0 when unknown.
    int refreshRate() const;
    // Number of programs built and linked at creation (all of programSources()).
    int programCount() const;
    // The 3D view's scale from the next frame on, as RenderDeviceDesc::renderScale.
    void setRenderScale(float scale);
    // The scale in use (0 already resolved by driver).
    float renderScale() const;
    // Whether the context is a software rasterizer.
    bool isSoftware() const;

    // Resources. Uploads happen at once; call them outside beginFrame/endFrame or within.
    // They last as long as the device: a game uploads what its scenes use and keeps it.
    MeshId uploadMesh(const MeshData& mesh);
    // Beyond `distance` metres (times FrameDesc::lodScale) `mesh` draws as `lower`;
    // a none `lower` skips it there instead.
    void setMeshLod(MeshId mesh, MeshId lower, float distance);
    Bounds meshBounds(MeshId mesh) const;
    TextureId uploadTexture(int width, int height, const uint8_t* rgba,
                            const TextureDesc& desc = {});
    TextureId uploadTexture(const ImageRgba& image, const TextureDesc& desc = {});
    // PNG or JPEG through stb_image; none (and a log line) if unreadable.
    TextureId loadTexture(const std::string& path, const TextureDesc& desc = {});
    glm::ivec2 textureSize(TextureId texture) const;
    MaterialId createMaterial(const MaterialDesc& desc);
    // Swaps the main texture; every later draw with the material shows it (the paint swap).
    void setMaterialTexture(MaterialId material, TextureId texture);
    void setMaterialColor(MaterialId material, const glm::vec4& color);
    void setMaterialEmissive(MaterialId material, float strength);
    const MaterialDesc* material(MaterialId material) const;
    TerrainId createTerrain(const TerrainDesc& desc);

    // The frame.
    void beginFrame(const FrameDesc& frame);
    void drawMesh(MeshId mesh, const glm::mat4& model, MaterialId material,
                  const glm::vec4& tint = glm::vec4(1.0f));
    void drawTerrain(TerrainId terrain);
    void drawWater(const WaterDesc& water);
    // Camera-facing quads, alpha-blended after the world; none: the stock soft puff.
    void drawParticles(const std::vector<ParticleBillboard>& particles, TextureId texture = {});
    // The UI draw list of this frame, cleared by beginFrame, drawn over the world by endFrame.
    UiCanvas& ui();
    const UiLayout& uiLayout() const;
    // Optional, between the draws and endFrame: decides whether the frame
    // is drawn and draws what needs none of the last frame's buffers (the
    // shadows, and a 3D view below full scale), so a loop may do this
    // before it presents the last frame. That view's shadows are then the
    // ones the last frame drew, its moving casters carried on by a frame.
    void prepareFrame();
    // On: prepareFrame draws a 3D view below full scale too (above). By
    // default on a software rasterizer of this process's own with few
    // processors (kSoftwareFewCpus), where the loop thread and the
    // rasterizer's threads share them and it was measured to pay.
    void setWorldBeforePresent(bool on);
    FrameStats endFrame();
    // Swaps the frame drawn to the screen; nothing when endFrame kept the
    // frame on screen.
    void present();
    // Hands what endFrame queued to the driver without waiting for it.
    void flush();
    // Whether present() waits for this process's own processors to finish
    // drawing the frame (a software rasterizer, not a browser's WebGL): a
    // loop may then do the next frame's work that needs no drawing (the
    // simulation, the scene's walk) before it presents.
    bool presentWaitsForDrawing() const;
    // On: endFrame leaves out a frame that shows nothing new (a window's loop:
    // a still screen costs next to nothing). Off (the default): every frame
    // is drawn, as screenshots, read-backs and benchmarks need.
    void setKeepUnchangedFrames(bool on);
    // The next frame is drawn even if unchanged (the window was uncovered or
    // resized, or its pixels are to be read back).
    void redrawNextFrame();
    // On: frames that ask for it (FrameDesc::holdSeconds) may show the held
    // 3D view re-projected (a window's loop). Off (the default): every frame
    // draws its world, as screenshots and benchmarks need.
    void setHeldViews(bool on);
    // After beginFrame: this frame shows the held view, so the world's
    // draws may be left out (any queued are not drawn).
    bool reusesHeldView() const;
    // Blocks until GL has finished all queued work (timing, tests).
    void finish();

    // Pixels of the last frame drawn, top row first. Valid between endFrame and present.
    ImageRgba readPixels() const;
    bool screenshot(const std::string& pngPath) const;

    const Font& font(FontFace face) const;

    struct Impl;

  private:
    explicit RenderDevice(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend Impl* implOf(RenderDevice& device);
};

} // namespace rh::render
