/*
 * Brings up the SDL window, the GL context, the shader programs and the shared GL objects, and
 * takes them down again. RenderDevice::create starts the font and stock texture work, then has
 * Impl::init open a window with a context, build the programs and make the buffers, in that order,
 * because each step needs the one before. The font atlases are uploaded once init succeeds, while
 * the stock textures stay as futures until ensureStockTextures collects them. A failed step
 * returns early and leaves the Impl destructor to release what exists. The public methods after
 * that mostly forward to Impl or to SDL.
 */
#include "render/render_device_impl.h"

#include "engine/log.h"
#include "engine/platform.h"
#include "render/sdl_window.h"
#include "render/texture_gen.h"

#include <stb_image.h>

#include <algorithm>
#include <future>
#include <string_view>

#ifdef __linux__
#include <sched.h>
#endif

namespace rh::render {

// Also runs after an init that stopped half way, so the context, the window and the video
// subsystem are each checked on their own. The order is fixed: GL objects can only be deleted
// while their context lives, the context goes before its window, and the window before the video
// subsystem.
RenderDevice::Impl::~Impl() {
    if (context) {
        for (MeshSlot& m : meshes) {
            if (!m.ownsBuffers)
                continue;
            glDeleteVertexArrays(1, &m.vao);
            glDeleteBuffers(1, &m.vbo);
            glDeleteBuffers(1, &m.ibo);
        }
        for (auto& slots : instanceSlots)
            for (auto& [key, slot] : slots)
                glDeleteVertexArrays(2, slot.vao);
        for (TextureSlot& t : textures)
            glDeleteTextures(1, &t.id);
        for (GlProgram* p :
             {&meshProgram, &meshDetailProgram, &shadowProgram, &terrainPrograms[0][0],
              &terrainPrograms[0][1], &terrainPrograms[1][0], &terrainPrograms[1][1], &waterProgram,
              &skyProgram, &upscaleProgram, &reprojectProgram, &particleProgram, &uiPrograms[0],
              &uiPrograms[1], &uiPrograms[2]})
            p->destroy();
        GLuint buffers[] = {instanceVbos[0], instanceVbos[1], waterVbo, particleVbo,
                            uiVbo,           uiIbo,           gridIbo};
        // The counts passed here and for the vertex arrays below are written by hand and must
        // match the array lengths.
        glDeleteBuffers(7, buffers);
        GLuint vaos[] = {emptyVao, waterVao, particleVao, uiVao, gridVao};
        glDeleteVertexArrays(5, vaos);
        glDeleteFramebuffers(2, shadowFbo);
        frameTarget.release();
        for (ColorDepthTarget& t : sceneTargets)
            t.release();
        heldTarget.release();
        glDeleteTextures(2, shadowDepth);
        SDL_GL_DeleteContext(context);
    }
    if (window)
        SDL_DestroyWindow(window);
    if (videoInitialised)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

// Asks for four channels whatever the file holds, so the row pitch of w * 4 and the RGBA32 format
// fit. The surface only borrows the pixels, so they are freed after it. An unreadable icon is
// logged and does not stop the start.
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

// Makes one attempt with one kind of context. SDL picks the window's pixel format from the GL
// attributes, so they are set before the window is created, and a failed attempt destroys the
// window too. After a failure both window and context are null, ready for another call with the
// other kind.
bool RenderDevice::Impl::createWindow(bool wantGles, std::string* error) {
    // Clears what an earlier attempt set, so the second one starts from SDL's defaults.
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
    glm::ivec2 size(desc.width, desc.height);
    SDL_Rect usable{};
    // Only an ordinary window is shrunk to the first display's usable area; if that query fails,
    // the wanted size is kept.
    if (!desc.fullscreen && !desc.offscreen && SDL_GetDisplayUsableBounds(0, &usable) == 0)
        size = fitWindowSize(size, {usable.w, usable.h});
    window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              size.x, size.y, flags);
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
        bool es = false;
        int version = glVersionNumber(reinterpret_cast<const char*>(glGetString(GL_VERSION)), &es);
        // A driver may hand out another kind of context than was asked for, so the version string
        // decides: at least 3.3 for desktop, at least 3.0 for ES.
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

// Builds each program under its source name and stops at the first failure. The sampler units are
// set here once, since a program keeps its uniform values between uses; set works on the program
// in use, hence the use call before each.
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
                   {"reproject", &reprojectProgram},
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
    // Samplers start out on unit 0. A shadow sampler and a colour sampler sharing one unit make a
    // draw fail, so the shadow map gets a unit of its own in each program that reads it.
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
    // The first index chooses the plain or the sunlit pair. Within a pair, entry 0 blends three
    // ground textures and so needs three units, while entry 1 reads a single layer.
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
    // Texture units are only slots, so the held depth can reuse the one that holds dirt for the
    // terrain programs. Whoever draws with this program has to bind the depth there first.
    reprojectProgram.use();
    reprojectProgram.set("uScene", kUnitMain); // the held colour
    reprojectProgram.set("uHeldDepth", kUnitDirt);
    glUseProgram(0);
    return true;
}

// The affinity mask counts only the processors this process may use: pinned to 2 of 8, it gets 2.
// Elsewhere, or if the call fails, SDL's count for the whole machine is used.
static int usableCpus() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
#endif
    return SDL_GetCPUCount();
}

// Leaves whatever it has made in place when it fails, since the destructor cleans up from any
// stage. Must run on the thread that will draw, because the context is made current there.
bool RenderDevice::Impl::init(std::string* error) {
    // SDL reads the driver hint when video starts, so it must be set before the init call and
    // would do nothing if video were already running.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && desc.offscreen)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error)
            *error = std::string("video: ") + SDL_GetError();
        return false;
    }
    // SDL counts subsystem starts, so the destructor may quit video only if this start succeeded.
    videoInitialised = true;
    std::string why;
    // Desktop GL is tried first and ES is the fallback; a caller who asks for ES gets no desktop
    // attempt. If both fail, the two reasons are joined so that the first is not lost.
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
    // countsAsSoftware also says yes to WebGL, so webgl is kept apart for choices that concern
    // only a real software rasteriser. Both must be known before the flush interval is chosen, and
    // software before the render scale is resolved.
    software = countsAsSoftware(name);
    webgl = name.find("WebGL") != std::string::npos;
    resolveRenderScale(desc.renderScale);
    // A browser hands its GL to a GPU: flushes there only cost calls.
    terrainFlushEvery = software && !webgl && usableCpus() <= kSoftwareFewCpus ? 16 : 0;
    worldBeforePresent = terrainFlushEvery > 0;

    // A core profile refuses to draw without a bound vertex array, even when the shader reads no
    // attributes.
    glGenVertexArrays(1, &emptyVao);
    glGenBuffers(2, instanceVbos);

    const uint8_t px[4] = {255, 255, 255, 255};
    GLuint whiteId = 0;
    glGenTextures(1, &whiteId);
    glBindTexture(GL_TEXTURE_2D, whiteId);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // The default minifying filter expects mipmaps. With a single level the texture would count as
    // incomplete and sample as black, so the filter has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    white = addTexture(whiteId, {1, 1});

    // Shadow maps: depth textures compared in the shader through sampler2DShadow.
    int sm = std::max(desc.shadowMapSize, 256);
    glGenTextures(2, shadowDepth);
    glGenFramebuffers(2, shadowFbo);
    for (int side = 0; side < 2; ++side) {
        glBindTexture(GL_TEXTURE_2D, shadowDepth[side]);
        // 16 bits step 3 mm over the light's depth, finer than the bias.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, sm, sm, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_SHORT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Lookups past the edge repeat the outermost texel; wrapping would bring in shadows from
        // the opposite side of the map.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // A lookup now returns the result of a comparison instead of a depth: a reference of 0.4
        // against a stored 0.5 passes and gives 1, while 0.6 gives 0. With the linear filter,
        // neighbouring results may be blended, which softens the edge.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo[side]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                               shadowDepth[side], 0);
        GLenum none = GL_NONE;
        // There is no colour attachment, so drawing and reading colour are switched off; desktop
        // GL 3.3 would otherwise report the framebuffer as incomplete.
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
        GLenum fbStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (fbStatus != GL_FRAMEBUFFER_COMPLETE) {
            if (error)
                *error = "shadow framebuffer incomplete";
            return false;
        }
    }
    // Stores the size really used, so later readers of desc agree with the textures: a request of
    // 100 becomes 256.
    desc.shadowMapSize = sm;

    // Water: one unit quad on XZ, scaled per draw.
    const float quad[] = {-0.5f, 0, -0.5f, -0.5f, 0, 0.5f, 0.5f, 0, 0.5f,
                          -0.5f, 0, -0.5f, 0.5f,  0, 0.5f, 0.5f, 0, -0.5f};
    // Six corners make two triangles without an index buffer, both wound to face +Y. Each corner
    // is three floats, hence the stride of 12 bytes.
    glGenVertexArrays(1, &waterVao);
    glGenBuffers(1, &waterVbo);
    glBindVertexArray(waterVao);
    glBindBuffer(GL_ARRAY_BUFFER, waterVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(attrib::kPosition);
    glVertexAttribPointer(attrib::kPosition, 3, GL_FLOAT, GL_FALSE, 12, nullptr);

    // Only the layout is set up here, with no storage yet. Each attribute call records the buffer
    // bound at that moment, so the data can be supplied later under the same buffer name without
    // touching the vertex array. Colour bytes are normalised, so 255 reaches the shader as 1.0.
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
    // The index buffer binding belongs to the vertex array, so it has to be made while uiVao is
    // bound.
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
    // Leaves no vertex array bound, so a later index buffer bind cannot change uiVao by accident.
    glBindVertexArray(0);
    return true;
}

// Does nothing for a device that draws to a visible window.
void RenderDevice::Impl::fitFrameTarget(glm::ivec2 size) {
    if (desc.offscreen)
        frameTarget.fit(size, "offscreen frame buffer");
}

void RenderDevice::Impl::fitSceneTarget(glm::ivec2 size) {
    sceneTargets[sceneSide].fit(size, "scaled 3D view's frame buffer", true);
}

// The held view's grid: `cells` across and down, two triangles a cell.
void RenderDevice::Impl::fitGrid(glm::ivec2 cells) {
    // The indices depend on the cell counts alone, so an unchanged grid costs nothing per call.
    if (cells == gridCells)
        return;
    if (!gridVao) {
        glGenVertexArrays(1, &gridVao);
        glGenBuffers(1, &gridIbo);
    }
    std::vector<uint32_t> indices;
    indices.reserve(size_t(cells.x) * size_t(cells.y) * 6);
    const uint32_t across = uint32_t(cells.x) + 1;
    for (uint32_t y = 0; y < uint32_t(cells.y); ++y)
        for (uint32_t x = 0; x < uint32_t(cells.x); ++x) {
            // Corners are numbered row by row, with one more across than there are cells. In a 2
            // by 2 grid, across is 3 and the last cell has a = 4, b = 5, c = 7 and e = 8, giving
            // triangles 4 5 8 and 4 8 7. Indices are 32 bits wide because a 256 by 256 grid
            // already has 66049 corners, more than 16 bits can number.
            uint32_t a = y * across + x, b = a + 1, c = a + across, e = c + 1;
            indices.insert(indices.end(), {a, b, e, a, e, c});
        }
    glBindVertexArray(gridVao);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gridIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    gridIndexCount = GLsizei(indices.size());
    gridCells = cells;
}

// Processors this process may run on, as llvmpipe counts them for its threads.

void RenderDevice::Impl::resolveRenderScale(float wanted) {
    if (!(wanted >= 0.0f)) // NaN and below zero: full scale
        wanted = 1.0f;
    // Zero asks for the automatic choice, which depends on software being set already. Other
    // values are clamped, so 0.1 becomes 0.25 and 3 becomes 1.
    if (wanted == 0.0f)
        wanted = autoRenderScale(software, usableCpus());
    renderScale = std::clamp(wanted, 0.25f, 1.0f);
}

RenderDevice::RenderDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, because the unique_ptr needs that to delete it.
RenderDevice::~RenderDevice() = default;

RenderDevice::Impl* implOf(RenderDevice& device) {
    return device.impl_.get();
}

SDL_Window* sdlWindow(RenderDevice& device) {
    return implOf(device)->window;
}

// Returns null on failure, with the reason logged and copied to error when one is given. With
// threads, the destructor of a future from std::async waits for its task, so an early return still
// blocks until the bakes and textures are done. That wait also lets the font tasks hold desc by
// reference; the stock tasks capture nothing, so their futures may outlive this call.
std::unique_ptr<RenderDevice> RenderDevice::create(const RenderDeviceDesc& desc,
                                                   std::string* error) {
    // The fonts' bakes and the stock textures need no context: they are made
    // on threads of their own while the window and the context come up and
    // the programs build, which is most of the time before a first frame.
    // Without threads (the browser) each is made when it is first needed, and
    // a font's glyphs are baked as they are first drawn and between frames
    // (bakeFontsBetweenFrames), so the first frame waits only for its own.
    const bool threads = platformHasThreads();
    const std::launch launch = threads ? std::launch::async : std::launch::deferred;
    struct Baked {
        std::unique_ptr<Font> font;
        std::string error;
    };
    auto bake = [&desc, launch, threads](FontFace face) {
        return std::async(launch, [&desc, face, threads] {
            Baked b;
            b.font = Font::load(desc.fontDir + (face == FontFace::Bold ? "/DejaVuSans-Bold.ttf"
                                                                       : "/DejaVuSans.ttf"),
                                &b.error, threads ? Font::Bake::Now : Font::Bake::OnUse);
            return b;
        });
    };
    // The order must follow the values of FontFace, since baking[int(face)] below picks by them.
    std::future<Baked> baking[2] = {bake(FontFace::Regular), bake(FontFace::Bold)};
    // The stock textures only the ground and the smoke draw with: they are
    // uploaded when a frame first draws either (ensureStockTextures), so a
    // first frame of menus and splash needs none of them.
    std::future<ImageRgba> stock[4] = {std::async(launch, [] { return makeSoftDot(); }),
                                       std::async(launch, [] { return makeGrassTexture(); }),
                                       std::async(launch, [] { return makeDirtTexture(); }),
                                       std::async(launch, [] { return makeRockTexture(); })};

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
        // Waits for the bake thread, or without threads loads the font right here. All GL work on
        // the result stays on this thread, where the context is current.
        Baked b = baking[int(face)].get();
        if (!b.font) {
            logLine("renderer: " + b.error);
            if (error)
                *error = b.error;
            return nullptr;
        }
        std::unique_ptr<Font>& font = b.font;
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        // Atlas rows hold one byte per pixel. With the default alignment of 4, a row 510 pixels
        // wide would be read as 512 bytes and the glyphs would come out sheared. The default is
        // put back after the upload.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, font->atlasWidth(), font->atlasHeight(), 0, GL_RED,
                     GL_UNSIGNED_BYTE, font->atlas().data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        font->takeChangedRows(); // all in the texture now
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        int slot = int(face);
        d.fontAtlas[slot] = d.addTexture(id, {font->atlasWidth(), font->atlasHeight()});
        d.fonts[slot] = std::move(font);
        // The font is moved into d.fonts first, because the canvas is handed a plain pointer and
        // d.fonts is what keeps the font alive.
        d.canvas.setFont(face, d.fonts[slot].get(), d.fontAtlas[slot]);
    }
    // Sized in pixels from the drawable, which on a high-DPI display can be larger than the window
    // size in desc.
    d.fitFrameTarget(device->drawableSize());
    for (int k = 0; k < 4; ++k)
        d.stockTextures[k] = std::move(stock[k]);
    return device;
}

void RenderDevice::Impl::ensureStockTextures() {
    // Calling get on a future makes it invalid, so the first one doubles as the mark that the
    // upload has been done and later calls return at once.
    if (!stockTextures[0].valid())
        return;
    // The order must match the stock array in create: dot, grass, dirt, rock. Only the dot, at
    // index 0, does not repeat. Each get waits for its thread or, without threads, makes the image
    // now.
    TextureId* slots[4] = {&softDot, &grass, &dirt, &rock};
    for (int k = 0; k < 4; ++k) {
        ImageRgba image = stockTextures[k].get();
        TextureDesc how;
        how.repeat = k != 0;
        *slots[k] = uploadTexture(image.width, image.height, image.pixels.data(), how);
    }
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

// Scales from window units to drawable pixels: with a window of 800 by 600 and a drawable of 1600
// by 1200, the point 100, 50 becomes 200, 100. The lower bound of 1 avoids dividing by zero when
// the window reports no size.
glm::vec2 RenderDevice::windowToPixels(glm::vec2 point) const {
    glm::vec2 window = glm::vec2(glm::max(windowSize(), glm::ivec2(1)));
    return point * glm::vec2(drawableSize()) / window;
}

void RenderDevice::setWindowSize(int width, int height) {
    SDL_SetWindowSize(impl_->window, width, height);
}

void RenderDevice::toggleFullscreen() {
    bool want = !impl_->fullscreen;
    // The flag changes only when SDL succeeds, so after a refusal isFullscreen still tells what
    // the window shows.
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

// Returns 0 when the rate is unknown: on a failed query here, or from SDL itself when the display
// does not tell. Callers must not divide by it unchecked.
int RenderDevice::refreshRate() const {
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(impl_->window, &mode) != 0)
        return 0;
    return mode.refresh_rate;
}

int RenderDevice::programCount() const {
    return impl_->programCount;
}

// Reads one digit on each side of the dot: "4.6.0" gives 46, and "OpenGL ES 3.0" gives 30 with es
// set. A null or unreadable string gives 0, which fails the minimum in createWindow. The es
// pointer is always written, so it must not be null.
int glVersionNumber(const char* version, bool* es) {
    std::string_view v = version ? version : "";
    constexpr std::string_view esPrefix = "OpenGL ES ";
    *es = v.substr(0, esPrefix.size()) == esPrefix;
    if (*es)
        v.remove_prefix(esPrefix.size());
    if (v.size() < 3 || v[0] < '0' || v[0] > '9' || v[1] != '.' || v[2] < '0' || v[2] > '9')
        return 0;
    return (v[0] - '0') * 10 + (v[2] - '0');
}

// Searches within the string, as drivers add details around the name. An empty name counts as
// hardware.
bool countsAsSoftware(const std::string& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "WebGL"})
        if (renderer.find(name) != std::string::npos)
            return true;
    return false;
}

// Shrinks with the aspect ratio kept and never enlarges. For 1600 by 900 in a room of 1280 by 800
// the factors are 0.8 and about 0.89; the smaller wins and gives 1280 by 720. Sizes of zero or
// less come back unchanged, and very thin shapes keep at least one pixel.
glm::ivec2 fitWindowSize(glm::ivec2 wanted, glm::ivec2 room) {
    if (room.x <= 0 || room.y <= 0 || wanted.x <= 0 || wanted.y <= 0 ||
        (wanted.x <= room.x && wanted.y <= room.y))
        return wanted;
    const double k = std::min(double(room.x) / wanted.x, double(room.y) / wanted.y);
    return {std::max(1, int(wanted.x * k)), std::max(1, int(wanted.y * k))};
}

// Unlike the terrain flush choice in init, this does not leave out WebGL, so a browser with few
// processors gets the reduced scale as well.
float autoRenderScale(bool software, int usableCpus) {
    return software && usableCpus <= kSoftwareFewCpus ? kSoftwareRenderScale : 1.0f;
}

// Follows the same rules as the scale in the description, so renderScale may afterwards return
// another value than the one passed in.
void RenderDevice::setRenderScale(float scale) {
    impl_->resolveRenderScale(scale);
    impl_->forceRedraw = true;
}

float RenderDevice::renderScale() const {
    return impl_->renderScale;
}

bool RenderDevice::isSoftware() const {
    return impl_->software;
}

void RenderDevice::present() {
    // When lastKept is set the swap is skipped and the window goes on showing its last picture.
    // The back buffer is undefined after a swap, so swapping again without drawing could show
    // anything.
    if (impl_->lastKept)
        return;
    SDL_GL_SwapWindow(impl_->window);
}

void RenderDevice::flush() {
    glFlush();
}

// Narrower than isSoftware, which is also true for WebGL.
bool RenderDevice::presentWaitsForDrawing() const {
    return impl_->software && !impl_->webgl;
}

// Blocks until the GL commands issued so far are complete, whereas flush only pushes them on their
// way and returns.
void RenderDevice::finish() {
    glFinish();
}

} // namespace rh::render
