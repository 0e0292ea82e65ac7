// Camera behaviours placed on camera objects (or any object to be moved):
//
// - CamRoate: a touch-drag orbit about the truck ("Player"); one finger
//   dragging sideways sets the rate and direction, and the main camera zooms
//   in a little while it drags. The turn is per frame, not per second.
// - CameraMove: the store's showroom camera; each physics step it glides
//   toward the viewing point of the truck the store shows (Store::counter).
// - CameraaaRotatee: a turntable; it faces a point taken once at start and
//   circles it at a constant rate per second.
//
// Angles are degrees; a positive turn is clockwise seen from above. Blending
// a value toward a target by t means value + (target - value) * t, with t
// held to 0..1. A reference a behaviour needs and lacks (the orbit centre,
// the main camera, a viewing point, the turntable's target) is logged once,
// and the steps after it in that start or frame do nothing.
#pragma once

#include "engine/component.h"
#include "engine/reflect.h"

#include <vector>

namespace rh {
class Camera;
}

class CamRoate : public rh::Component {
  public:
    float cameraRotateSpeed = 5.0f;
    // The orbit centre: the object tagged "Player", looked up every frame.
    rh::ObjRef vehicleRoot;

    void update() override;

    static void bind(rh::TypeBuilder<CamRoate>& b) {
        b.field("cameraRotateSpeed", &CamRoate::cameraRotateSpeed)
            .field("vehicleRoot", &CamRoate::vehicleRoot)
            .field("x", &CamRoate::x)
            .field("y", &CamRoate::y);
    }

  private:
    // The scene's main camera, whose field of view the drag changes; without
    // one it is logged and the frame's remaining steps are skipped.
    rh::Camera* mainCamera() const;

    float x = 0.0f; // the current turn per frame
    float y = 0.0f;
};

class CameraMove : public rh::Component {
  public:
    // Viewing points; entry n - 1 belongs to the store's truck n.
    std::vector<rh::ObjRef> target;
    // Largest step per physics step, in metres; not scaled by time.
    float Speed = 0.0f;

    void fixedUpdate() override;

    static void bind(rh::TypeBuilder<CameraMove>& b) {
        b.field("target", &CameraMove::target).field("Speed", &CameraMove::Speed);
    }
};

class CameraaaRotatee : public rh::Component {
  public:
    rh::ObjRef target;

    void start() override;
    void update() override;

    static void bind(rh::TypeBuilder<CameraaaRotatee>& b) {
        b.field("target", &CameraaaRotatee::target)
            .field("speedMod", &CameraaaRotatee::speedMod)
            .field("point", &CameraaaRotatee::point);
    }

  private:
    float speedMod = 2.0f;
    glm::vec3 point{0.0f}; // the centre, taken once at start
};
