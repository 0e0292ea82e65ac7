# The browser build's outside libraries: SDL2, SDL2_mixer and Bullet built
# by tools/web/deps.sh into RH_WEB_PREFIX, the header-only ones copied
# there. Defines the same target names as the desktop's dependencies.cmake,
# so no library of ours knows which build it is in.
set(RH_WEB_PREFIX "" CACHE PATH "Prefix made by tools/web/deps.sh")
if(NOT EXISTS "${RH_WEB_PREFIX}/.complete")
  message(FATAL_ERROR "RH_WEB_PREFIX must name a prefix made by tools/web/deps.sh")
endif()
set(_p "${RH_WEB_PREFIX}")

function(rh_web_imported name)
  cmake_parse_arguments(A "" "" "INCLUDES;LIBS;OPTIONS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  if(A_INCLUDES)
    target_include_directories(${name} SYSTEM INTERFACE ${A_INCLUDES})
  endif()
  if(A_LIBS)
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  endif()
  if(A_OPTIONS)
    target_link_options(${name} INTERFACE ${A_OPTIONS})
  endif()
endfunction()

rh_web_imported(nlohmann_json::nlohmann_json INCLUDES "${_p}/include")
rh_web_imported(glm::glm INCLUDES "${_p}/include")
# One thread in the browser: the game never starts one there.
rh_web_imported(Threads::Threads)
rh_web_imported(PkgConfig::SDL2 INCLUDES "${_p}/include/SDL2" LIBS "${_p}/lib/libSDL2.a")
rh_web_imported(PkgConfig::SDL2_MIXER INCLUDES "${_p}/include/SDL2"
  LIBS "${_p}/lib/libSDL2_mixer.a" "${_p}/lib/libSDL2.a")
# GL is the browser's WebGL 2 through emscripten's GLES 3 headers.
rh_web_imported(PkgConfig::EPOXY OPTIONS "SHELL:-s MIN_WEBGL_VERSION=2" "SHELL:-s MAX_WEBGL_VERSION=2")

add_library(rh_bullet INTERFACE)
target_include_directories(rh_bullet SYSTEM INTERFACE "${_p}/include/bullet")
target_link_libraries(rh_bullet INTERFACE "${_p}/lib/libBulletDynamics.a"
  "${_p}/lib/libBulletCollision.a" "${_p}/lib/libLinearMath.a")

# Debian's libstb is a native shared library: here its implementations are
# compiled from the same headers.
add_library(rh_stb STATIC "${CMAKE_CURRENT_LIST_DIR}/web/stb_impl.c")
target_include_directories(rh_stb SYSTEM PUBLIC "${_p}/include/stb")
