// The game's sound as it comes out of the mixer: SDL's disk audio driver
// writes the mixed output to a file in real time while a level is driven,
// and the test reads the samples back. The engine hum follows the throttle,
// a rock hit and a button's click stand out above it, and a full-screen ad
// silences everything until it closes.
#include "app/game.h"

#include "bridge/sdl/sdl_audio.h"
#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "engine/vehicle_input.h"
#include "game/ads/ad_services.h"
#include "game/core/shared_statics.h"
#include "game/core/tags.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100, kChannels = 2;

// A stretch of the recording, in sample frames from the start.
struct Span {
    size_t from = 0, to = 0;
};

class SoundHeard : public ::testing::Test {
  protected:
    SoundHeard() {
        dir = fs::temp_directory_path() / ("rh_sound_heard_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        recording = dir / "mix.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);
        rh::log().setEcho(false);
        resetSharedStatics();
        registerAllTypes(registry);
    }
    ~SoundHeard() override {
        rh::clearDriveCommands();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        fs::remove_all(dir);
    }

    // Runs the game in real time, one 1/60 s frame per tick, so the disk
    // driver (which writes at the device's rate) records what each frame set.
    void play(rh::Engine& engine, double seconds) {
        const auto tick = std::chrono::microseconds(16667);
        for (auto end = Clock::now() + std::chrono::duration<double>(seconds);
             Clock::now() < end;) {
            auto next = Clock::now() + tick;
            engine.frame(1.0 / 60.0);
            std::this_thread::sleep_until(next);
        }
    }
    // Where the recording stands now, in sample frames.
    size_t now() const {
        std::error_code ec;
        auto bytes = fs::file_size(recording, ec);
        return ec ? 0 : size_t(bytes) / (sizeof(int16_t) * kChannels);
    }
    Span next(rh::Engine& engine, double seconds) {
        Span s{now(), 0};
        play(engine, seconds);
        s.to = now();
        return s;
    }

    std::vector<int16_t> samples() const {
        std::ifstream in(recording, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<int16_t> out(bytes.size() / sizeof(int16_t));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(int16_t));
        return out;
    }
    // Root mean square of the left channel over the stretch.
    static double rms(const std::vector<int16_t>& pcm, Span s) {
        double sum = 0;
        size_t n = 0;
        for (size_t i = s.from; i < s.to && i * kChannels < pcm.size(); ++i, ++n)
            sum += double(pcm[i * kChannels]) * double(pcm[i * kChannels]);
        return n ? std::sqrt(sum / double(n)) : 0.0;
    }
    // Sign changes per second of the left channel: follows the pitch.
    static double crossings(const std::vector<int16_t>& pcm, Span s) {
        int changes = 0;
        size_t n = 0;
        for (size_t i = s.from + 1; i < s.to && i * kChannels < pcm.size(); ++i, ++n)
            changes += (pcm[i * kChannels] >= 0) != (pcm[(i - 1) * kChannels] >= 0);
        return n ? double(changes) * kRate / double(n) : 0.0;
    }
    // The loudest 20 ms of the stretch, as RMS.
    static double loudest(const std::vector<int16_t>& pcm, Span s) {
        const size_t w = kRate / 50;
        double best = 0;
        for (size_t i = s.from; i + w <= s.to; i += w / 2)
            best = std::max(best, rms(pcm, {i, i + w}));
        return best;
    }

    fs::path dir, recording;
    rh::Registry registry;
};

TEST_F(SoundHeard, EngineFollowsTheThrottleHitsAndClicksStandOutAndAnAdSilencesAll) {
    rh::EngineDesc desc;
    desc.assetsDir = RH_ASSETS_DIR;
    desc.seed = 1;
    rh::Engine engine(registry, desc);
    setupGame(engine, Options{}, nullptr);
    rh::installClickSound(engine);
    auto audio = std::make_unique<rh::SdlAudio>(engine, desc.assetsDir + "/sounds");
    ASSERT_TRUE(audio->open()) << "SDL's disk driver opens a device that writes to a file";
    // No music (the menu never ran): what is heard is the truck and the effects.
    levelselectionsStatics::LevelNo = 2;
    std::string error;
    ASSERT_TRUE(engine.loadSceneNow("GamePlay", &error)) << error;

    play(engine, 0.6); // the load lands on the bed
    const Span idle = next(engine, 1.0);
    rh::setDriveCommand(rh::DriveSource::Program, {.throttle = 1.0f});
    play(engine, 2.5);
    const Span pulling = next(engine, 1.0);
    rh::setDriveCommand(rh::DriveSource::Program, {.brake = 1.0f});
    play(engine, 2.0);
    rh::setDriveCommand(rh::DriveSource::Program, {});
    play(engine, 0.5);

    const Span beforeHit = next(engine, 0.3);
    rh::GameObject* truck = engine.findWithTag(tags::Player);
    ASSERT_NE(truck, nullptr);
    rh::GameObject* rock = engine.createObject("ConsoleRock");
    rock->setTag(tags::Rocc);
    engine.deliverContact({rh::ContactKind::CollisionBegin, truck->ref(), rock->ref()});
    const Span hit = next(engine, 0.3);
    play(engine, 0.4);

    const Span beforeClick = next(engine, 0.3);
    rh::GameObject* camera = engine.findPath("Canvas/controllerbuttons/CameraButton");
    ASSERT_NE(camera, nullptr);
    glm::vec4 r = camera->getComponent<rh::UiRect>()->pixels(engine.screenSize);
    glm::vec2 centre(r.x + r.z * 0.5f, r.y + r.w * 0.5f);
    engine.input().touchBegin(0, centre);
    play(engine, 0.1);
    engine.input().touchEnd(0, centre);
    const Span click = next(engine, 0.25);
    play(engine, 0.3);

    auto ad = installedPrimaryKit()->createInterstitial("sound-test");
    ad->load({});
    for (int n = 0; n < 120 && !ad->isLoaded(); ++n)
        play(engine, 1.0 / 60.0);
    ASSERT_TRUE(ad->isLoaded());
    const Span beforeAd = next(engine, 0.5);
    ad->show();
    play(engine, 0.3);
    const Span underAd = next(engine, 0.8);
    installedPrimaryKit()->dismiss();
    play(engine, 0.3);
    const Span afterAd = next(engine, 0.5);
    audio.reset(); // closes the device: the file holds everything mixed

    const std::vector<int16_t> pcm = samples();
    ASSERT_GT(pcm.size() / kChannels, afterAd.to * 9 / 10) << "the recording ran in real time";
    const double idleLevel = rms(pcm, idle), pullLevel = rms(pcm, pulling);
    EXPECT_GT(idleLevel, 300.0) << "the hum is heard at idle";
    EXPECT_GT(pullLevel, idleLevel * 1.2) << "the engine is louder under throttle";
    EXPECT_GT(crossings(pcm, pulling), crossings(pcm, idle) * 1.25)
        << "and higher: its pitch follows the engine";
    EXPECT_GT(loudest(pcm, hit), loudest(pcm, beforeHit) * 2.0) << "a rock hit is heard";
    EXPECT_GT(loudest(pcm, click), loudest(pcm, beforeClick) * 1.4) << "a button click is heard";
    EXPECT_GT(rms(pcm, beforeAd), 300.0);
    EXPECT_LT(rms(pcm, underAd), 2.0) << "silence under a full-screen ad";
    EXPECT_GT(rms(pcm, afterAd), 300.0) << "the sound is back once the ad closes";
}

} // namespace
