// Internal: the GL API the renderer draws with. On the desktop libepoxy
// loads the driver's functions; in the browser emscripten's GLES 3 header
// maps the same calls onto WebGL 2. The renderer's sources include this,
// never a GL header of their own, and use only what GLES 3.0 has.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif
