// Materials and textures as the game sees them: named, with a main texture
// that components can swap (the truck's paint). The renderer keeps the GPU
// side; this is the state it draws from.
#pragma once

#include <glm/glm.hpp>

#include <string>

namespace rh {

struct Texture {
    std::string name;
    // How the texture is made: a file under assets/ or a generator recipe.
    std::string source;
    glm::vec4 color{1.0f};
};

struct Material {
    std::string name;
    const Texture* mainTexture = nullptr;
    glm::vec4 color{1.0f};
    bool emissive = false;
};

} // namespace rh
