// The engine's physics: an engine system that builds one physics world per
// loaded scene from the scene's data, steps it in the engine's fixed steps
// and hands its events to the components as trigger and collision calls.
//
// What becomes what, at scene load (objects active or not):
// - An object with a `Rigidbody` and one or more `Collider`s is a moving
//   body (kinematic when the Rigidbody says so). Colliders on descendants that
//   have no Rigidbody of their own are parts of the same body (a compound).
// - An object with Colliders and no Rigidbody above it is a static body.
// - A Collider with `isTrigger` makes the body a trigger volume: it reports
//   enter and exit, has no contact response, and wheel rays pass through it.
// - A `Terrain` is the static ground from its heightfield. A `Water` is a
//   trigger volume (its object's own Colliders, or else its surface down to
//   kWaterDepth below it) that drags what is in it, the trucks whose park
//   sensor is in it included.
// - An object with a `VehicleBody` (vehicle_body.h) is a truck: its chassis,
//   wheels and park sensor come from its preset. The object its
//   `sensorObject()` names stands for the park sensor (a box Collider on it sizes the sensor);
//   other Colliders under the truck without a Rigidbody ride along with the chassis.
// Collider sizes are in metres: an object's scale stretches its mesh, never
// its collider.
//
// Every fixed step, in this order: bodies follow their objects' activity (an
// object switched off takes its body out of the world silently; one switched
// on puts it back where the object now is, moving with the truck it rides
// on, if any); objects that game code or an animation moved carry their
// bodies along (kinematic bodies travel there during the step, pushing what
// is in the way; which objects may have moved the objects' change stamps
// tell, see object.h, so the poses of still scenery are not worked out
// again); the world steps; moving bodies write their world
// transforms back to their objects, parents before children; the step's
// events are queued on the engine for each body's object, with the other
// body's object, for delivery right after the step.
//
// Same scene, same inputs, same results: the world is built afresh for each
// scene in scene order, and nothing here depends on addresses or clocks.
//
// Drawing between steps: for every moving body's object (a dynamic body, a
// truck's chassis) the bridge keeps its pose as the last step began and as it
// ended. poseForDrawing blends the two by how far the clock has run past that
// step, for that object and for everything hanging under it; the objects
// themselves keep the latest step's transforms, which is all that game code
// and the next step see. An object that has not moved with a step since it was
// placed (switched on, moved from code, a new scene) draws where it is.
#pragma once

#include "engine/engine.h"
#include "engine/object.h"
#include "physics/physics_world.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace rh {

// An object's world pose for drawing.
struct DrawPose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::mat4 matrix{1.0f}; // the world matrix, scale included
};

class PhysicsBridge : public EngineSystem {
  public:
    static constexpr float kWaterDepth = 6.0f;
    // Fraction of velocity lost per second in water.
    static constexpr float kWaterDrag = 0.75f;

    // Plugs itself into the engine; builds the current scene's world if one is loaded.
    explicit PhysicsBridge(Engine& engine);
    ~PhysicsBridge() override;
    PhysicsBridge(const PhysicsBridge&) = delete;
    PhysicsBridge& operator=(const PhysicsBridge&) = delete;

    // The bridge installed on this engine, or nullptr.
    static PhysicsBridge* of(const Engine& engine);

    void sceneLoaded() override;
    void sceneUnloading() override;
    void fixedStep(double dt) override;

    // The current scene's world (empty between scenes).
    physics::PhysicsWorld& world() { return *world_; }
    const physics::PhysicsWorld& world() const { return *world_; }
    uint64_t steps() const { return steps_; }

    // The body made for an object (its own or the one it is a part of), or an unset handle.
    physics::BodyHandle bodyOf(const GameObject& object) const;
    GameObject* objectOf(physics::BodyHandle body) const;
    size_t bodyCount() const { return records_.size(); }

    // Trucks: the vehicle of an object with a VehicleBody, or an unset handle.
    physics::VehicleHandle vehicleOf(const GameObject& truck) const;
    // The preset the truck's vehicle was built with (1..3), 0 when it has none.
    int truckPreset(const GameObject& truck) const;
    // Builds the truck anew with another preset, where its object stands, at rest.
    void rebuildTruck(GameObject& truck, int preset);
    // The moving bodies under the truck's object that lie on its bed now.
    int itemsOnBed(const GameObject& truck) const;
    // The moving bodies under the truck's object, on its bed or not: its load as loaded.
    int itemsCarried(const GameObject& truck) const;

    // Where `object` is drawn `alpha` (0..1, Engine::fixedAlpha) of a fixed
    // step past the last one: its nearest moving body (its own or one it hangs
    // from) between that body's poses before and after the step, the object
    // carried along rigidly. Objects no physics moves: their own transform.
    DrawPose poseForDrawing(const GameObject& object, double alpha) const;

  private:
    enum class Kind { Static, Dynamic, Kinematic, Attached, Terrain, Water, Chassis, Sensor };
    struct Pose {
        glm::vec3 position{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    };
    struct Record {
        ObjRef object;
        physics::BodyHandle body;
        Kind kind = Kind::Static;
        int truck = -1; // index into trucks_ for the truck it belongs to or rides on
        int depth = 0;  // in the object hierarchy
        bool enabled = true;
        glm::vec3 bodyOffset{0.0f}; // body origin in the object's frame (heightfields)
        glm::vec3 seenPosition{0.0f};
        glm::quat seenRotation{1.0f, 0.0f, 0.0f, 0.0f};
        // Moving records: the object's pose as the last step began and as it
        // ended; `stepped` when the body took part in that step.
        Pose stepStart, stepEnd;
        bool stepped = false;
    };
    // What each step's first look at a record reads, kept apart from the
    // records so that passing over many still ones stays cheap.
    struct Follow {
        // The object and the root of its tree as the last full pass found
        // them; good while GameObject::hierarchyStamp() stays where it was.
        GameObject* live = nullptr;
        const GameObject* root = nullptr;
        // GameObject::currentStamp() when the seen pose was taken: an object
        // unchanged since, ancestors included, is still there (0: read it).
        uint64_t seenStamp = 0;
        bool watched = false; // enabled, and the object's pose moves the body
    };
    struct Truck {
        ObjRef object;
        physics::VehicleHandle vehicle;
        int preset = 0;
        glm::vec3 centreOfMass{0.0f}; // of the vehicle as built, in the truck frame
        uint64_t chassisId = 0;
        uint64_t sensorId = 0;
        glm::vec3 sensorHalf{0.0f}; // from the sensor's Collider; zero: the preset's
    };
    struct WaterPair {
        uint64_t water = 0;
        uint64_t other = 0;
    };

    void build();
    void clear();
    void addTruck(GameObject& object);
    void addBodyFor(GameObject& object);
    uint64_t addRecord(Record record);
    void createVehicle(Truck& truck, int preset);
    void syncFromScene();
    void groupWatchedTrees();
    void writeBack();
    void deliverEvents();
    void dragTrucksInWater(float dt);
    Record* record(uint64_t id);
    const Record* record(uint64_t id) const;
    int truckIndex(const GameObject& object) const;
    const std::vector<size_t>& loadOf(const GameObject& truck) const;

    Engine& engine_;
    std::unique_ptr<physics::PhysicsWorld> world_;
    std::vector<Record> records_; // user id = index + 1
    std::vector<Follow> follows_; // one per record
    // The watched records by the root of their tree (as the last full pass
    // found them), with the oldest seen stamp among them.
    struct WatchedTree {
        const GameObject* root = nullptr;
        uint64_t seen = 0;
        std::vector<size_t> records;
    };
    std::vector<WatchedTree> trees_;
    std::vector<size_t> changedTrees_, looked_; // this step's, kept for their storage
    // The dynamic records under the truck last asked about, found again when
    // the hierarchy changes (objects reparented, switched, destroyed).
    struct Load {
        bool valid = false;
        ObjRef truck;
        uint64_t hierarchy = 0;
        std::vector<size_t> records;
    };
    mutable Load load_;
    std::vector<size_t> writeOrder_;                    // moving records, parents first
    std::unordered_map<uint32_t, size_t> movingBySlot_; // object slot -> moving record
    std::vector<Truck> trucks_;
    std::vector<WaterPair> inWater_;
    // Bodies riding on a chassis, by user id, kept to be made again with a new chassis.
    std::vector<std::pair<uint64_t, physics::BodyDesc>> attached_;
    uint64_t steps_ = 0;
    // GameObject::hierarchyStamp() at the last full pass over the records'
    // objects; 0: the next pass is a full one.
    uint64_t seenHierarchy_ = 0;
};

// Creates the engine's physics bridge, owned by the engine (it goes at shutdown).
PhysicsBridge& installPhysics(Engine& engine);

// The object as this frame draws it: its engine's poseForDrawing at the
// engine's fixedAlpha, or its own transform when the engine has no physics.
DrawPose drawnPose(const GameObject& object);

} // namespace rh
