# The browser build's two programs, from the same objects as the desktop's:
#   roughhaul.js + .wasm + .data  the game for the page in app/web/, its
#                                  assets packed in the data package at
#                                  /assets (the page passes --assets /assets)
#   roughhaul_node.js + .wasm     the same game under node (headless runs,
#                                  the autopilot), reading the machine's files
#                                  (--assets names the checkout's)
set(RH_WEB_STAGE "${CMAKE_BINARY_DIR}/web_assets")
set(RH_WEB_PYTHON /usr/bin/python3 CACHE FILEPATH "Debian's python3, which has fontTools")
file(GLOB_RECURSE _assets CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/assets/*")
file(GLOB _scenes CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/assets/scenes/*.json")
add_custom_command(OUTPUT "${RH_WEB_STAGE}.stamp"
  COMMAND ${RH_WEB_PYTHON} "${PROJECT_SOURCE_DIR}/tools/web/stage_assets.py"
    "${PROJECT_SOURCE_DIR}/assets" "${RH_WEB_STAGE}" "${RH_WEB_STAGE}.stamp" ${_scenes}
  DEPENDS ${_assets} "${PROJECT_SOURCE_DIR}/tools/web/stage_assets.py"
  COMMENT "Staging the data package's assets, fonts cut to the characters shown")
add_custom_target(rh_web_assets DEPENDS "${RH_WEB_STAGE}.stamp")
# SDL's sound calls two helpers of emscripten's that only its own SDL port
# asks the linker for (in a file: their names start with a dollar sign).
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/sdl_js_helpers.json" "[\"\$autoResumeAudioContext\", \"\$dynCall\"]")
set(RH_WEB_COMMON_LINK -fwasm-exceptions "SHELL:-s ALLOW_MEMORY_GROWTH=1"
  "SHELL:-s INITIAL_MEMORY=67108864"
  "SHELL:-s DEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_CURRENT_BINARY_DIR}/sdl_js_helpers.json")

# The renderer needs nothing beyond WebGL 2 itself: the context is made
# without asking the browser for each of its extensions in turn (a round
# trip to its GPU process each, some 50 ms before the first frame).
target_link_options(roughhaul PRIVATE ${RH_WEB_COMMON_LINK}
  "SHELL:-s ENVIRONMENT=web" -lidbfs.js "SHELL:-s GL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0"
  "SHELL:-s EXPORTED_RUNTIME_METHODS=['ccall','FS','IDBFS','addRunDependency','removeRunDependency']"
  "SHELL:--preload-file ${RH_WEB_STAGE}@/assets")
add_dependencies(roughhaul rh_web_assets)
set_property(TARGET roughhaul APPEND PROPERTY LINK_DEPENDS "${RH_WEB_STAGE}.stamp")

add_executable(roughhaul_node main.cpp asset_path.cpp)
target_link_libraries(roughhaul_node PRIVATE rh_game rh_game_view PkgConfig::SDL2)
target_link_options(roughhaul_node PRIVATE ${RH_WEB_COMMON_LINK}
  "SHELL:-s ENVIRONMENT=node" "SHELL:-s NODERAWFS=1" "SHELL:-s EXIT_RUNTIME=1"
  # Compiled at once: this emscripten would fetch() the file, which node
  # does not do for paths.
  "SHELL:-s WASM_ASYNC_COMPILATION=0")
rh_warnings(roughhaul_node)
