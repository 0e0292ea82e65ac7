/*
 * Moves a set of puffs step by step and turns them into billboards. Each update first ages, moves
 * and culls the live puffs, then spawns new ones already aged and placed within the step, so they
 * are not moved twice. Size and colour are worked out from age only when billboards are asked for.
 */
#include "render/particles.h"

#include <algorithm>
#include <cmath>

namespace rh::render {

// Xorshift never leaves a zero state, so the low bit is forced on; seeds 2 and 3 give the same
// sequence.
ParticleEmitter::ParticleEmitter(ParticleEmitterDesc desc) : desc_(desc), rng_(desc.seed | 1u) {}

float ParticleEmitter::random01() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return float(rng_ & 0xffffffu) / float(0xffffff);
}

void ParticleEmitter::clear() {
    particles_.clear();
    owed_ = 0.0f;
    hasOrigin_ = false;
}

void ParticleEmitter::update(float dt, glm::vec3 origin, glm::vec3 emitterVelocity) {
    if (dt < 0.0f)
        dt = 0.0f;
    float damp = std::exp(-desc_.drag * dt);
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity = p.velocity * damp + desc_.acceleration * dt;
        p.position += p.velocity * dt;
        p.rotation += p.spin * dt;
    }
    particles_.erase(std::remove_if(particles_.begin(), particles_.end(),
                                    [&](const Particle& p) { return p.age >= desc_.lifetime; }),
                     particles_.end());

    glm::vec3 from = hasOrigin_ ? lastOrigin_ : origin;
    lastOrigin_ = origin;
    hasOrigin_ = true;
    // Dropping the debt avoids a burst on restart; lastOrigin_ is already updated, so no trail
    // spans the pause.
    if (!emitting_ || desc_.rate <= 0.0f) {
        owed_ = 0.0f;
        return;
    }
    // The fraction carries over: at rate 20 and dt 0.02, 0.4 is owed per step, so the third step
    // spawns one and keeps 0.2.
    owed_ += desc_.rate * dt;
    auto count = int(owed_);
    owed_ -= float(count);
    for (int k = 0; k < count; ++k) {
        // Spawns over the cap are lost, not postponed.
        if (particles_.size() >= desc_.maxParticles)
            break;
        // Spread spawns over the frame so a fast truck leaves a trail, not clumps.
        float t = (float(k) + 1.0f) / float(count);
        float age = (1.0f - t) * dt;
        glm::vec3 dir(random01() * 2.0f - 1.0f, random01() * 2.0f - 1.0f, random01() * 2.0f - 1.0f);
        if (glm::dot(dir, dir) > 1e-6f)
            dir = glm::normalize(dir) * random01();
        Particle p;
        p.velocity = desc_.velocity + dir * desc_.spread + emitterVelocity * desc_.inheritVelocity;
        p.position = glm::mix(from, origin, t) + p.velocity * age;
        p.age = age;
        p.rotation = random01() * 6.2831853f;
        p.spin = (random01() - 0.5f) * 1.5f;
        particles_.push_back(p);
    }
}

void ParticleEmitter::billboards(std::vector<ParticleBillboard>& out) const {
    for (const Particle& p : particles_) {
        float t = glm::clamp(p.age / desc_.lifetime, 0.0f, 1.0f);
        ParticleBillboard b;
        b.position = p.position;
        b.size = glm::mix(desc_.startSize, desc_.endSize, t);
        b.color = glm::mix(desc_.startColor, desc_.endColor, t);
        b.rotation = p.rotation;
        out.push_back(b);
    }
}

} // namespace rh::render
