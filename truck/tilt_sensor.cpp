#include "truck/tilt_sensor.h"

#include <SDL.h>

#include <cmath>

namespace rh {

namespace {

std::function<std::optional<float>()> gReader;

std::optional<float> accelerometerTilt() {
    // Only where the app runs SDL's video (a real device): headless runs and
    // tests never open sensors.
    static SDL_Sensor* sensor = nullptr;
    static bool tried = false;
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return std::nullopt;
    if (!tried) {
        tried = true;
        if (!SDL_WasInit(SDL_INIT_SENSOR) && SDL_InitSubSystem(SDL_INIT_SENSOR) != 0)
            return std::nullopt;
        for (int i = 0; i < SDL_NumSensors(); ++i)
            if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
                sensor = SDL_SensorOpen(i);
                break;
            }
    }
    if (!sensor)
        return std::nullopt;
    float a[3] = {0.0f, 0.0f, 0.0f};
    if (SDL_SensorGetData(sensor, a, 3) != 0)
        return std::nullopt;
    return tiltFromAccelerometer(a[0], a[1]);
}

} // namespace

std::optional<float> tiltFromAccelerometer(float x, float y) {
    if (std::fabs(x) + std::fabs(y) < 1e-3f)
        return std::nullopt;
    // At rest the reading points up; in landscape the device's +X points up
    // and its +Y to the left, so a turn to the right brings +Y up.
    return std::atan2(y, x) * 57.29578f;
}

std::optional<float> deviceTiltDegrees() {
    return gReader ? gReader() : accelerometerTilt();
}

void setTiltReader(std::function<std::optional<float>()> reader) {
    gReader = std::move(reader);
}

} // namespace rh
