// Internal to the engine's SDL glue: the device's window, for event handling
// and window queries the renderer does not wrap. Game code never includes it.
#pragma once

struct SDL_Window;

namespace rh::render {

class RenderDevice;
SDL_Window* sdlWindow(RenderDevice& device);

} // namespace rh::render
