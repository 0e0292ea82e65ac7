# Every outside library comes from Debian packages; each is wrapped in one
# INTERFACE target so the rest of the build names targets, not variables.
# The browser build (emscripten) finds its own in dependencies_web.cmake.
if(EMSCRIPTEN)
  include(${CMAKE_CURRENT_LIST_DIR}/dependencies_web.cmake)
  return()
endif()
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(glm REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)

find_package(Bullet REQUIRED)
add_library(rh_bullet INTERFACE)
target_include_directories(rh_bullet SYSTEM INTERFACE ${BULLET_INCLUDE_DIRS})
target_link_libraries(rh_bullet INTERFACE ${BULLET_LIBRARIES})

# Debian's libstb ships the implementations in libstb.so: link it, never
# define the STB_*_IMPLEMENTATION macros.
add_library(rh_stb INTERFACE)
target_include_directories(rh_stb SYSTEM INTERFACE /usr/include/stb)
target_link_libraries(rh_stb INTERFACE stb)

if(NOT TARGET glm::glm)
  add_library(glm::glm INTERFACE IMPORTED)
endif()
