/*
 * Turns or moves camera objects in small steps, per frame or per physics step. The orbit keeps its
 * turn in x from frame to frame: input only eases x toward a new rate, and the end of update
 * applies it, so a resting finger leaves the camera turning. The showroom camera and the turntable
 * take no input.
 */
#include "game/world/cameras.h"
#include "game/core/tags.h"

#include "engine/builtins.h"
#include "engine/engine.h"
#include "game/core/shared_statics.h"

#include <algorithm>

namespace {

// With t held to 1 a long frame lands on the target instead of passing it; at 3 * dt that starts
// at a third of a second.
float blend(float value, float target, float t) {
    return value + (target - value) * std::clamp(t, 0.0f, 1.0f);
}

} // namespace

void CamRoate::update() {
    rh::Engine& e = engine();
    if (rh::GameObject* player = e.findWithTag(tags::Player))
        vehicleRoot = player->ref();

    float dt = e.deltaTime();
    const auto& touches = e.input().touches();
    if (touches.size() == 1) {
        // A finger that rests (or has just begun or ended) keeps rate and zoom.
        if (touches[0].phase == rh::TouchPhase::Moved) {
            // The clamp bounds the rate: at the default speed the target is at most 2 * 5 = 10
            // degrees a frame either way.
            float dx = std::clamp(touches[0].delta.x, -2.0f, 2.0f);
            x = blend(x, dx * cameraRotateSpeed, 3.0f * dt);
            rh::Camera* camera = mainCamera();
            if (!camera)
                return;
            camera->fieldOfView = std::clamp(camera->fieldOfView, 50.0f, 60.0f);
            camera->fieldOfView = blend(camera->fieldOfView, 50.0f, dt);
        }
    } else {
        // No finger, or more than one, eases the rate to a slow idle turn, by default 5 * 0.05 =
        // 0.25 degrees a frame.
        x = blend(x, cameraRotateSpeed * 0.05f, 3.0f * dt);
        rh::Camera* camera = mainCamera();
        if (!camera)
            return;
        camera->fieldOfView = blend(camera->fieldOfView, 60.0f, dt);
    }

    if (rh::GameObject* centre = need(vehicleRoot, "vehicleRoot"))
        gameObject().rotateAround(centre->position(), x);
}

rh::Camera* CamRoate::mainCamera() const {
    rh::Camera* camera = engine().mainCamera();
    if (!camera)
        reportMissing("main camera");
    return camera;
}

void CameraMove::fixedUpdate() {
    int n = StoreStatics::counter;
    if (n < 1 || n > 3)
        return;
    // No viewing point for the shown truck: the camera stays where it is.
    if (size_t(n) > target.size()) {
        reportMissing("target");
        return;
    }
    if (rh::GameObject* point = need(target[size_t(n - 1)], "target"))
        gameObject().moveTowards(point->position(), Speed);
}

void CameraaaRotatee::start() {
    if (rh::GameObject* t = need(target, "target")) {
        point = t->position();
        gameObject().lookAt(point);
    }
}

void CameraaaRotatee::update() {
    // By default 20 * 2 = 40 degrees a second, a full circle in nine seconds.
    gameObject().rotateAround(point, engine().deltaTime() * 20.0f * speedMod);
}
