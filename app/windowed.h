// The game on screen: a window, the scene drawn through the renderer, SDL
// input and sound, and the house ads over it.
//
// The platform calls runOneFrame() once per displayed frame; nothing here
// blocks, so a browser build can call it from its own frame callback while
// the desktop build loops on it (runWindowed). One frame: drain the input,
// follow the drawable's size (engine.screenSize, so hit tests match what is
// drawn), run the engine's frame (its fixed physics steps included) on the
// wall time since the last one, draw with the engine's current transforms,
// present; then the desktop loop rests as long as the pacer asks
// (restBeforeNextFrame). F12 writes the frame to
// <data dir>/screenshot-N.png.
#pragma once

#include "app/game.h"
#include "render/render_device.h"

#include <memory>
#include <string>

namespace rh {
class Console;
class Engine;
class Registry;
class SceneRenderer;
} // namespace rh

// Loads the first scene the options ask for: level N ("GamePlay" with
// `LevelNo` set), a named scene, or the boot scene. False, with the reason on
// stderr, when it cannot be loaded.
bool startFirstScene(rh::Engine& engine, const Options& options);

// The renderer and the scene bridge, wired to the installed house ads.
struct GameView {
    std::unique_ptr<rh::render::RenderDevice> device;
    std::unique_ptr<rh::SceneRenderer> scene;

    // Null when no window or context can be had, with the reason in `error`.
    static std::unique_ptr<GameView> create(const rh::render::RenderDeviceDesc& desc,
                                            std::string* error);
    ~GameView();
    // Makes the engine's screen, and the ad screen, the drawable's size.
    void followDrawable(rh::Engine& engine);
    // Draws the current scene; the caller presents or reads it back.
    rh::render::FrameStats draw(rh::Engine& engine);
};

// Where the renderer finds its fonts: assets/fonts, else the system's DejaVu.
std::string fontDirFor(const std::string& assetsDir);

class WindowedGame {
  public:
    // Sets up the game (setupGame, with `console`'s commands when given) and
    // its first scene in a window; null when no window can be made or the
    // scene cannot load, with the reason.
    static std::unique_ptr<WindowedGame> create(rh::Engine& engine, const Options& options,
                                                std::string* error, rh::Console* console = nullptr);
    ~WindowedGame();

    // One frame; false once the game should end (window closed, quit asked).
    // A frame that shows nothing new is neither drawn nor presented.
    bool runOneFrame();
    // Sleeps for the rest the last frame asked for (FramePacer): a display
    // that does not make the present wait would otherwise see frames drawn as
    // fast as the processors allow, and a still screen at the display's rate.
    // A frame drawn and not yet presented goes up as the rest ends, on the
    // pacer's cadence. A browser's frame callback needs none.
    void restBeforeNextFrame();

    struct Impl;

  private:
    explicit WindowedGame(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// What a windowed run owns, made by main and kept by the frame loop for as
// long as it runs (in the browser, past main's return): the type registry,
// the engine made from it, the console the page may drive, the game.
struct GameSession {
    std::unique_ptr<rh::Registry> registry;
    std::unique_ptr<rh::Engine> engine;
    std::unique_ptr<rh::Console> console;
    std::unique_ptr<WindowedGame> game;
    GameSession();
    ~GameSession(); // the game first, the registry last
};

// The window's loop (host.h's runFrameLoop): runOneFrame until it says stop.
// Where quitting cannot end the program, a quit goes back to the splash.
// Returns the exit code; 3 when no window could be made (the caller may run
// headless instead).
int runWindowed(const std::shared_ptr<GameSession>& session, const Options& options);
