// CPU particles for exhaust smoke and dust: an emitter spawns puffs at a
// steady rate, moves them with drag and buoyancy and fades and grows them
// over their life. The renderer draws the billboards it hands out; nothing
// here touches GL.
//
// Time is in seconds of whatever clock the caller steps it with (scaled game
// time, so smoke slows with the world).
#pragma once

#include "render/render_types.h"

#include <cstdint>
#include <vector>

namespace rh::render {

struct ParticleBillboard {
    glm::vec3 position{0.0f};
    float size = 1.0f; // world units across
    glm::vec4 color{1.0f};
    float rotation = 0.0f; // radians about the view axis
};

struct ParticleEmitterDesc {
    float rate = 20.0f;    // spawns per second while emitting
    float lifetime = 1.5f; // seconds
    float startSize = 0.25f;
    float endSize = 1.2f;
    glm::vec4 startColor{0.35f, 0.35f, 0.35f, 0.6f};
    glm::vec4 endColor{0.6f, 0.6f, 0.6f, 0.0f};
    glm::vec3 velocity{0.0f, 1.0f, 0.0f}; // world-space start velocity
    float spread = 0.3f;                  // random velocity added, up to this length
    float inheritVelocity = 0.3f;         // share of the emitter's own velocity kept
    glm::vec3 acceleration{0.0f, 0.6f, 0.0f};
    float drag = 1.0f; // per second
    size_t maxParticles = 64;
    uint32_t seed = 1;
};

class ParticleEmitter {
  public:
    explicit ParticleEmitter(ParticleEmitterDesc desc = {});

    // Ages and moves the live particles, then spawns what `dt` at `rate`
    // owes, spread along the emitter's path from its last origin to `origin`.
    void update(float dt, glm::vec3 origin, glm::vec3 emitterVelocity = glm::vec3(0.0f));
    // A stopped emitter spawns nothing; its live particles still run out their life.
    void setEmitting(bool on) { emitting_ = on; }
    bool emitting() const { return emitting_; }
    void clear();

    size_t liveCount() const { return particles_.size(); }
    // Appends one billboard per live particle.
    void billboards(std::vector<ParticleBillboard>& out) const;
    const ParticleEmitterDesc& desc() const { return desc_; }
    ParticleEmitterDesc& desc() { return desc_; }

  private:
    struct Particle {
        glm::vec3 position;
        glm::vec3 velocity;
        float age;
        float rotation;
        float spin;
    };
    float random01();

    ParticleEmitterDesc desc_;
    std::vector<Particle> particles_;
    float owed_ = 0.0f;
    glm::vec3 lastOrigin_{0.0f};
    bool hasOrigin_ = false;
    bool emitting_ = true;
    uint32_t rng_;
};

} // namespace rh::render
