// The chase camera, on a camera object (a level may give each of its
// cameras one, with other offsets).
//
// After the frame's work (lateUpdate) it glides toward a point `distance`
// metres behind the truck along its heading and `height` metres above it,
// and looks at `lookHeight` metres above the truck. The glide is smooth
// (closing `followRate` of the gap per second, exponentially, in scaled
// time), the heading follows the truck's at `turnRate`, and the camera never
// goes below `clearance` metres over the ground beneath it, nor lets a hill
// between it and the truck hide the truck: it rises over the ground along
// the line of sight. A rock, a cliff or a tree between it and the truck pulls
// it in before the obstacle (a sphere cast of 0.3 m from the truck out).
// Switched on, or snapped, it starts right behind the truck.
//
// It follows the truck as drawn (PhysicsBridge::poseForDrawing, between the
// last two physics steps), not its latest step: glide and truck then move
// together, whatever the display rate, and the truck does not judder on the
// screen. Its own transform is the camera's; no physics reads it.
#pragma once

#include "engine/builtins.h"
#include "engine/component.h"
#include "engine/reflect.h"

namespace rh {

class ChaseCamera : public Component {
  public:
    // Unset: the object with the player's tag (engine/roles.h).
    ObjRef target;
    float distance = 11.0f;
    float height = 4.5f;
    float lookHeight = 1.8f;
    float followRate = 4.0f;
    float turnRate = 3.0f;
    float clearance = 1.2f;

    static void bind(TypeBuilder<ChaseCamera>& b);

    void onEnable() override;
    // Straight to its place behind the truck next frame, with no glide (after
    // the truck was moved, as by a recovery).
    void snap() { placed_ = false; }
    void lateUpdate() override;

    // Height of the scene's ground at (x, z); -infinity without a Terrain.
    float groundAt(float x, float z);

  private:
    GameObject* targetObject();
    glm::vec3 wanted(const glm::vec3& truckAt, float heading);
    void place(const glm::vec3& truckAt, const glm::vec3& at);
    // `at`, or nearer the look point when something solid stands between.
    glm::vec3 unblocked(const GameObject& truck, const glm::vec3& look, const glm::vec3& at);

    // The object with the player's tag found last; looked for again once it is
    // gone, switched off or no longer so tagged.
    ObjRef player_;
    CompRef<Terrain> terrain_;
    bool lookedForTerrain_ = false;
    float heading_ = 0.0f;
    bool placed_ = false;
};

} // namespace rh
