/*
 * Widens the object it sits on with distance, setting X and Z scale each frame from the horizontal
 * distance to the main camera.
 */
#include "game/world/beacon.h"

#include "engine/builtins.h"
#include "engine/engine.h"

#include <algorithm>

void Beacon::update() {
    rh::Camera* cam = engine().mainCamera();
    if (!cam)
        return;
    rh::GameObject& self = gameObject();
    glm::vec3 d = self.position() - cam->gameObject().position();
    // With the defaults, 300 m away gives 9, while 100 m gives 3, which is raised to 5.
    float width = std::max(minWidth, glm::length(glm::vec2(d.x, d.z)) * angle);
    const glm::vec3& s = self.local().scale;
    if (s.x != width || s.z != width) {
        glm::vec3& scale = self.local().scale;
        scale.x = width;
        scale.z = width;
    }
}
