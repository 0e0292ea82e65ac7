// The 3D world: the main camera, meshes, ground, water, glowing parts and the
// exhaust smoke, handed to the renderer's frame.
#include "bridge/draw/scene_render.h"

#include "bridge/draw/draw_parts.h"
#include "bridge/physics/physics_bridge.h"
#include "bridge/physics/vehicle_body.h"
#include "engine/engine.h"
#include "engine/reflect.h"

#include <algorithm>
#include <cmath>

namespace rh {

namespace {

bool contains(const std::vector<GameObject*>& list, const GameObject* o) {
    return std::find(list.begin(), list.end(), o) != list.end();
}

// Whether `o` or one of its ancestors has its slot marked.
bool underMarked(const GameObject* o, const std::vector<bool>& marked) {
    // The walk starts at the object itself. A slot past the end of the list counts as unmarked, so
    // the list only needs to reach the highest slot ever marked.
    for (; o; o = o->parent())
        if (o->slot() < marked.size() && marked[o->slot()])
            return true;
    return false;
}

// Called with true before the drawing and with false after it, on the same lists. That returns
// each slot to false without clearing the whole vector, which only ever grows.
void mark(std::vector<bool>& marked, const std::vector<GameObject*>& objects, bool on) {
    for (const GameObject* o : objects) {
        if (o->slot() >= marked.size())
            marked.resize(o->slot() + 1, false);
        marked[o->slot()] = on;
    }
}

} // namespace

// Collects exhausts and brake lights from two sources: object names, which are cached, and
// component fields pointing at objects, which are read on every call because a script may point
// them elsewhere at any time.
void SceneRenderer::findRoles(Engine& engine, std::vector<GameObject*>& smoke,
                              std::vector<GameObject*>& brake) {
    const Roles& roles = engine.registry().roles();
    FoundRoles& found = roles_;
    // Names are matched again only when the set of objects or the name roles have changed. On
    // other frames only the fields of the noted holders are read.
    if (found.generation != engine.objectsGeneration() ||
        found.smokePrefixes != roles.smokePrefixes || found.glowObjects != roles.glowObjects) {
        found.generation = engine.objectsGeneration();
        found.smokePrefixes = roles.smokePrefixes;
        found.glowObjects = roles.glowObjects;
        found.smoke.clear();
        found.brake.clear();
        found.holders.clear();
        for (GameObject* o : engine.objects()) {
            for (const std::string& prefix : roles.smokePrefixes)
                if (o->name().rfind(prefix, 0) == 0) {
                    // One matching prefix is enough. Going on could list the object twice.
                    found.smoke.push_back(o);
                    break;
                }
            if (std::find(roles.glowObjects.begin(), roles.glowObjects.end(), o->name()) !=
                roles.glowObjects.end())
                found.brake.push_back(o);
            for (const auto& c : o->components()) {
                const TypeInfo* t = c->type();
                if (!t)
                    continue;
                // The named fields are looked up once per type, not per component. Types without
                // any such field are stored as well, so they are not searched again.
                auto it = roleFields_.find(t);
                if (it == roleFields_.end()) {
                    RoleFields f;
                    for (const std::string& n : roles.smokeFields)
                        if (const FieldInfo* fi = t->field(n); fi && fi->object)
                            f.smoke.push_back(fi);
                    // Only the first glow field that exists and refers to an object is kept, so
                    // the order of the names decides. Smoke fields are all kept.
                    for (const std::string& n : roles.glowFields)
                        if (const FieldInfo* fi = t->field(n); fi && fi->object && !f.brake)
                            f.brake = fi;
                    it = roleFields_.emplace(t, std::move(f)).first;
                }
                // Holders point into roleFields_, so its entries must stay in place while new
                // types are added.
                if (!it->second.smoke.empty() || it->second.brake)
                    found.holders.push_back({c.get(), t, &it->second});
            }
        }
    }
    smoke = found.smoke;
    brake = found.brake;
    // The cached lists were copied out above and the fields' targets are added to the copies, so a
    // target that changes leaves nothing stale behind. An object already found by name is not
    // added again.
    for (const RoleHolder& h : found.holders) {
        const void* self = h.type->self(*h.component);
        for (const FieldInfo* fi : h.fields->smoke)
            if (GameObject* r = fi->object(self); r && !contains(smoke, r))
                smoke.push_back(r);
        if (h.fields->brake)
            if (GameObject* r = h.fields->brake->object(self); r && !contains(brake, r))
                brake.push_back(r);
    }
}

namespace {

template <class T> bool is(const Component& c) {
    return dynamic_cast<const T*>(&c) != nullptr;
}

} // namespace

// Decides by dynamic cast once per TypeInfo and remembers the answer, so components sharing a
// TypeInfo must be of the same drawn kind. A component without one is cast anew each time it is
// asked about.
SceneRenderer::Drawn SceneRenderer::drawnKind(const Component& c) {
    auto kindOf = [](const Component& k) {
        return is<MeshRenderer>(k) ? Drawn::Mesh
               : is<Terrain>(k)    ? Drawn::Ground
               : is<Water>(k)      ? Drawn::Water
               : is<Marker>(k)     ? Drawn::Marker
                                   : Drawn::Nothing;
    };
    const TypeInfo* t = c.type();
    if (!t)
        return kindOf(c);
    auto it = drawnKinds_.find(t);
    if (it == drawnKinds_.end())
        it = drawnKinds_.emplace(t, kindOf(c)).first;
    return it->second;
}

// Returns the object's matrix in the renderer's space, worked out again only when needed. The
// reference points into a vector that a later call may enlarge, so use it before asking for
// another object.
const glm::mat4& SceneRenderer::drawnMatrix(const GameObject& o) {
    // Objects destroyed, made or moved in the tree: every slot is read afresh.
    if (drawnHierarchy_ != GameObject::hierarchyStamp()) {
        drawnHierarchy_ = GameObject::hierarchyStamp();
        drawnMatrices_.clear();
    }
    if (o.slot() >= drawnMatrices_.size())
        drawnMatrices_.resize(o.slot() + 1);
    DrawnMatrix& d = drawnMatrices_[o.slot()];
    // The entry serves if it belongs to this very object, since slots can pass to another, and if
    // nothing has changed since its stamp. Anything carried by a moving body is worked out on each
    // call regardless.
    if (d.object == &o && !d.carried && !o.changedSince(d.stamp))
        return d.matrix;
    if (d.object != &o) {
        d.object = &o;
        // Moving bodies are those with a rigid body or a truck's; what lies
        // under one moves with it.
        d.carried = false;
        // The search covers the object and all its ancestors, so a wheel or a load parented to a
        // truck counts as carried. The answer is kept until the hierarchy stamp moves or the slot
        // changes hands.
        for (const GameObject* up = &o; up && !d.carried; up = up->parent())
            d.carried = up->getComponent<Rigidbody>() || up->getComponent<VehicleBody>();
    }
    d.stamp = GameObject::currentStamp();
    d.matrix = toRenderSpace(drawnPose(o).matrix);
    return d.matrix;
}

// Refreshes the object list if needed, marks exhausts and brake lights, then goes through the
// objects once, updating smoke and submitting meshes, terrain and water. Marks and dead entries
// are cleared afterwards, and the smoke is drawn last.
void SceneRenderer::drawWorld(Engine& engine, render::FrameDesc& frame) {
    float dt = engine.deltaTime();
    if (drawnGeneration_ != engine.objectsGeneration()) {
        drawnGeneration_ = engine.objectsGeneration();
        drawnObjects_.clear();
        drawnParts_.clear();
        for (GameObject* o : engine.objects()) {
            // Each object owns a run of drawnParts_: its first index and a count. Objects without
            // parts are listed too, because an exhaust may be a bare object with nothing to draw.
            DrawnObject d{o, uint32_t(drawnParts_.size()), 0};
            for (const auto& c : o->components())
                if (const Drawn kind = drawnKind(*c); kind != Drawn::Nothing) {
                    drawnParts_.push_back({c.get(), kind});
                    ++d.parts;
                }
            drawnObjects_.push_back(d);
        }
    }
    std::vector<render::ParticleBillboard> puffs;
    for (auto& s : smoke_)
        s.seen = false;
    std::vector<GameObject*> smokeObjects, brakeLights;
    findRoles(engine, smokeObjects, brakeLights);
    // The exhausts and brake lights marked by slot, so that each object asks
    // once, not along the lists.
    mark(smokeSlots_, smokeObjects, true);
    mark(brakeSlots_, brakeLights, true);

    for (const DrawnObject& drawn : drawnObjects_) {
        GameObject* o = drawn.object;
        // Inactive objects are not skipped yet: an exhaust that was switched off must still be
        // told to stop and let its last puffs fade.
        bool active = o->activeInHierarchy();
        if (o->slot() < smokeSlots_.size() && smokeSlots_[o->slot()]) {
            // Emitters are matched by reference, and one is made only once its exhaust is active.
            auto it = std::find_if(smoke_.begin(), smoke_.end(),
                                   [&](const Smoke& s) { return s.object == o->ref(); });
            const glm::vec3 at = drawnPose(*o).position;
            if (it == smoke_.end() && active) {
                render::ParticleEmitterDesc d;
                // A thin trail near the pipe: small puffs that fade within a
                // second and keep most of the truck's own speed, so they
                // neither pile up into a cloud behind the cab nor drift back
                // over the chase camera.
                d.rate = 12.0f;
                d.lifetime = 0.9f;
                d.startSize = 0.18f;
                d.endSize = 0.75f;
                d.startColor = {0.3f, 0.3f, 0.3f, 0.4f};
                d.endColor = {0.55f, 0.55f, 0.55f, 0.0f};
                d.velocity = {0.0f, 1.2f, 0.0f};
                d.inheritVelocity = 0.75f;
                // At 12 puffs a second living 0.9 seconds, about 11 are alive at once, so this
                // limit leaves room to spare.
                d.maxParticles = 24;
                // The slot gives each exhaust its own random sequence, so two pipes side by side
                // do not puff alike.
                d.seed = o->slot() + 1;
                smoke_.push_back(
                    {o->ref(), std::make_unique<render::ParticleEmitter>(d), at, false});
                // Adding to the vector may have moved its elements, so the iterator is taken
                // afresh.
                it = smoke_.end() - 1;
            }
            if (it != smoke_.end()) {
                it->seen = true;
                glm::vec3 p = toRenderSpace(at);
                // Speed comes from the distance since the last call: 0.2 metres in 0.02 seconds is
                // 10 metres a second. A frame of no length gives zero instead of a division by
                // zero, and so does a new emitter, whose last position is the present one.
                glm::vec3 v = dt > 0.0f ? (p - toRenderSpace(it->last)) / dt : glm::vec3(0.0f);
                it->last = at;
                it->emitter->setEmitting(active);
                it->emitter->update(dt, p, v);
                it->emitter->billboards(puffs);
            }
        }
        if (!active)
            continue;
        for (uint32_t k = drawn.first; k < drawn.first + drawn.parts; ++k) {
            DrawnPart& part = drawnParts_[k];
            Component* c = part.component;
            const Drawn kind = part.kind;
            if (kind == Drawn::Mesh) {
                // The static casts here and below rest on part.kind, which drawnKind settled by a
                // dynamic cast when the list was built.
                auto* mr = static_cast<MeshRenderer*>(c);
                // The mesh looked up by name only when the name or the meshes changed.
                if (!part.mesh || part.mesh->glowsAt != sceneMeshesAdded() ||
                    part.meshName != mr->mesh) {
                    part.mesh = &knownMesh(mr->mesh);
                    part.meshName = mr->mesh;
                }
                // A name without a mesh has an empty id, and the part is then skipped.
                const KnownMesh& known = *part.mesh;
                const render::MeshId m = known.id;
                if (!m)
                    continue;
                const Material* mat = mr->material;
                glm::vec4 matColor = mat ? mat->color : glm::vec4(1.0f);
                // Three ways to glow: the material says so, the mesh was added as glowing, or the
                // object lies under a brake light. An inactive light never gets this far, so
                // switching it on and off is what lights it.
                bool emissive =
                    (mat && mat->emissive) || known.glows || underMarked(o, brakeSlots_);
                // Either alpha can make the part see-through: the renderer's own or its
                // material's.
                bool transparent = mr->color.a < 0.999f || matColor.a < 0.999f;
                if (mr->color.a <= 0.0f)
                    continue;
                // The flags are part of the key, so one scene material can have a glowing and a
                // plain version at the same time.
                render::MaterialId id =
                    materialFor({mat, emissive, transparent, mr->castShadows}, matColor);
                device_.drawMesh(m, drawnMatrix(*o), id, mr->color);
            } else if (kind == Drawn::Ground) {
                auto* t = static_cast<Terrain*>(c);
                auto it = std::find_if(terrains_.begin(), terrains_.end(),
                                       [&](const TerrainEntry& e) { return e.object == o->ref(); });
                if (it == terrains_.end()) {
                    render::TerrainId id;
                    if (t->load())
                        id = device_.createTerrain(terrainDesc(*t));
                    // The entry is stored even when loading failed, with an empty id, so a missing
                    // terrain is not loaded again on each frame.
                    terrains_.push_back({o->ref(), id});
                    it = terrains_.end() - 1;
                }
                if (it->id)
                    device_.drawTerrain(it->id);
            } else if (kind == Drawn::Water) {
                auto* w = static_cast<Water*>(c);
                render::WaterDesc d;
                d.center = toRenderSpace(o->position());
                d.size = w->size;
                device_.drawWater(d);
            } else if (auto* mk = static_cast<Marker*>(c); mk->kind == "water") {
                render::WaterDesc d;
                d.center = toRenderSpace(o->position());
                glm::mat4 wm = o->worldMatrix();
                // The lengths of the matrix's X and Z columns are the marker's scale along those
                // axes: a scale of (40, 1, 25) gives water 40 by 25.
                d.size = {glm::length(glm::vec3(wm[0])), glm::length(glm::vec3(wm[2]))};
                device_.drawWater(d);
            }
        }
    }
    // Uses the same lists that were marked above, so both slot vectors are all false again before
    // the next frame.
    mark(smokeSlots_, smokeObjects, false);
    mark(brakeSlots_, brakeLights, false);
    // Emitters whose object is gone, or spent and off, are dropped.
    smoke_.erase(std::remove_if(smoke_.begin(), smoke_.end(),
                                [](const Smoke& s) {
                                    // An emitter that is off stays until its last puff has gone.
                                    // If the exhaust comes back later, a new one is made.
                                    return !s.object.live() ||
                                           (!s.emitter->emitting() && s.emitter->liveCount() == 0);
                                }),
                 smoke_.end());
    terrains_.erase(std::remove_if(terrains_.begin(), terrains_.end(),
                                   [](const TerrainEntry& e) { return !e.object.live(); }),
                    terrains_.end());
    // The puffs of all emitters go out in a single call.
    if (!puffs.empty())
        device_.drawParticles(puffs);
    (void)frame;
}

} // namespace rh
