// Sound under SDL's dummy audio driver (a device that plays into nothing),
// and with no device at all.
#include "bridge/sdl/sdl_audio.h"
#include "bridge/sound/sound_hooks.h"
#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// An assets folder with the game's sounds and the given scenes.
std::string assetsWith(const std::map<std::string, std::string>& scenes) {
    // The process id in the folder name keeps test programs that run at the same time out of one
    // another's files. Within one process each fixture gets the same folder again, so the steps
    // below have to work when it is already filled.
    fs::path dir = fs::temp_directory_path() / ("rh_audio_" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes");
    // Making a link over an existing name throws, so the link is made once and later fixtures of
    // the process find it there.
    if (!fs::exists(dir / "sounds"))
        fs::create_directory_symlink(fs::path(RH_ASSETS_DIR) / "sounds", dir / "sounds");
    // The unnamed stream is closed at the end of its statement, so each scene is complete on disk
    // before an engine reads it. Opening it again truncates the file, which makes a rewrite
    // harmless.
    for (const auto& [name, json] : scenes)
        std::ofstream(dir / "scenes" / (name + ".json")) << json;
    return dir.string();
}

// Two music sources, of which the first is on at load. The button covers (0, 0) to (200, 100) of
// the canvas, so touches at (50, 50) and (60, 55) are on it and (600, 400) is off it.
const char* kMusicScene = R"({"objects": [
    {"name": "Music", "components": [{"type": "AudioSource", "clip": "music_menu", "music": true}]},
    {"name": "Other", "active": false, "components": [{"type": "AudioSource", "clip": "gameplay", "music": true}]},
    {"name": "Button", "components": [{"type": "UiRect", "anchor": [0, 0], "pivot": [0, 0], "size": [200, 100]},
                                      {"type": "Button"}]}]})";

// Music at half volume and a one-shot sound, both on from the start (the
// sound a second long, so that it still plays when looked at).
const char* kEarlyScene = R"({"objects": [
    {"name": "Music", "components": [{"type": "AudioSource", "clip": "music_menu", "music": true, "volume": 0.5}]},
    {"name": "Once", "components": [{"type": "AudioSource", "clip": "music_level", "loop": false}]}]})";

// Members are built in the order they are declared and before the constructor's body: desc must
// stay above engine, which reads it, and the platform types enter the registry after the engine
// exists but before a test loads a scene.
class SdlAudioTest : public ::testing::Test {
  protected:
    SdlAudioTest() {
        // SDL reads this name when its audio starts, so it has to be set before open(). The 1
        // overwrites a value already in the environment.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        rh::registerPlatformTypes(registry);
        rh::log().setEcho(false);
        rh::log().clear();
        // GameSounds works through static calls and outlives the fixture: clicks, hits or a hum
        // left by one test would otherwise be heard by the next.
        rh::GameSounds::takeClicks();
        rh::GameSounds::takeHits();
        rh::GameSounds::stopEngine();
    }
    // A failed ASSERT returns from this helper alone; the test that called it still runs on,
    // already marked as failed.
    void load(const std::string& name) {
        std::string error;
        ASSERT_TRUE(engine.loadSceneNow(name, &error)) << error;
    }

    rh::Registry registry;
    rh::EngineDesc desc = [] {
        rh::EngineDesc d;
        // Quiet has no source at all, GamePlay has a music source without a clip, and Odd names a
        // clip that has no sound file.
        d.assetsDir = assetsWith(
            {{"Menu", kMusicScene},
             {"Early", kEarlyScene},
             {"GamePlay",
              R"({"objects": [{"name": "music", "components": [{"type": "AudioSource", "music": true}]}]})"},
             {"Quiet", R"({"objects": [{"name": "Nothing"}]})"},
             {"Odd",
              R"({"objects": [{"name": "m", "components": [{"type": "AudioSource", "clip": "nosuch", "music": true}]}]})"}});
        return d;
    }();
    rh::Engine engine{registry, desc};
};

TEST_F(SdlAudioTest, MusicPlaysWhileItsObjectIsActive) {
    // A local of the test body, so it is destroyed before the fixture's engine that it was given.
    rh::SdlAudio audio(engine, desc.assetsDir + "/sounds");
    ASSERT_TRUE(audio.open()) << "the dummy driver always opens";
    load("Menu");
    engine.frame(1.0 / 60);
    EXPECT_EQ(audio.musicClip(), "music_menu");
    // Switching an object changes nothing audible by itself; the next frame is what brings the
    // music in line, so each change here is followed by one.
    engine.findPath("Music")->setActive(false);
    engine.frame(1.0 / 60);
    EXPECT_EQ(audio.musicClip(), "") << "the level's music object switched off silences it";
    engine.findPath("Other")->setActive(true);
    engine.frame(1.0 / 60);
    EXPECT_EQ(audio.musicClip(), "gameplay") << "the short name of the level's stock track";
    // Other is still active here, so both sources ask for music and their order in the scene
    // decides.
    engine.findPath("Music")->setActive(true);
    engine.frame(1.0 / 60);
    EXPECT_EQ(audio.musicClip(), "music_menu")
        << "the first active music source in scene order wins";

    load("Quiet");
    engine.frame(1.0 / 60);
    EXPECT_EQ(audio.musicClip(), "");
    load("GamePlay");
    engine.frame(1.0 / 60);
    EXPECT_EQ(audio.musicClip(), "music_level")
        << "a source without a clip plays the level's stock track";
}

// The system keeps its own list of the objects with sources between frames:
// one made mid-scene, or given its source after it was made, is heard from
// the next frame on, and one destroyed is let go.
TEST_F(SdlAudioTest, SourcesMadeMidSceneAreHeardAndDestroyedOnesLetGo) {
    rh::SdlAudio audio(engine, desc.assetsDir + "/sounds");
    ASSERT_TRUE(audio.open());
    load("Quiet");
    engine.frame(1.0 / 60);
    // The object lives through one whole frame without a source, so what follows shows that a
    // component added later is noticed too.
    rh::GameObject* music = engine.createObject("LateMusic");
    engine.frame(1.0 / 60);
    auto source = [](rh::GameObject* o, const char* clip, bool isMusic) {
        // The object owns the source from here on; the returned pointer serves to fill in its
        // fields before the next frame looks at them.
        auto* a =
            static_cast<rh::AudioSource*>(o->addComponent(std::make_unique<rh::AudioSource>()));
        a->clip = clip;
        a->music = isMusic;
    };
    source(music, "music_menu", true);
    engine.frame(1.0 / 60);
    EXPECT_EQ(audio.musicClip(), "music_menu") << "a source given to an object made before";
    source(engine.createObject("LateLoop"), "music_level", false);
    engine.frame(1.0 / 60);
    // -1 asks the mixer for the number of channels playing. The music takes up a channel as well,
    // so music and loop make 2.
    EXPECT_EQ(Mix_Playing(-1), 2) << "a looping source made mid-scene plays beside the music";
    engine.destroyObject(engine.findPath("LateLoop"));
    engine.destroyObject(music);
    engine.frame(1.0 / 60);
    EXPECT_EQ(audio.musicClip(), "");
    EXPECT_EQ(Mix_Playing(-1), 0) << "both stop with their objects";
}

// The window opens the device only after its first frame: what the scene
// has on by then, and how, is what plays once it is open. The music switched
// off before (the level's music object when the menu's switch is off) stays
// off.
TEST_F(SdlAudioTest, TheSceneAsItStandsPlaysOnceTheDeviceOpensLate) {
    rh::installClickSound(engine);
    // Both rounds use the same engine, but each has its own SdlAudio that starts without a device
    // and is gone when the round ends.
    for (bool musicOn : {true, false}) {
        SCOPED_TRACE(musicOn ? "music on" : "music switched off");
        rh::SdlAudio audio(engine, desc.assetsDir + "/sounds");
        load("Early");
        engine.findPath("Music")->setActive(musicOn);
        rh::GameSounds::click();
        rh::GameSounds::setEngine(true, 0.5f);
        // Frames pass without a device, so the click has been through the frame loop by the time
        // the device opens.
        for (int i = 0; i < 3; ++i)
            engine.frame(1.0 / 60);
        EXPECT_EQ(audio.musicClip(), "") << "nothing plays with no device";

        ASSERT_TRUE(audio.open());
        engine.frame(1.0 / 60);
        if (musicOn) {
            EXPECT_EQ(audio.musicClip(), "music_menu");
            // It fades in over 0.4 s, on the mixer's thread, and then holds
            // the source's volume (the music's own share of it).
            for (int i = 0; i < 300 && Mix_FadingChannel(0) != MIX_NO_FADING; ++i)
                SDL_Delay(10);
            // The wait above gives up after 300 pauses of 10 ms, about 3 s, so a fade that does
            // not end fails here instead of hanging the test.
            EXPECT_EQ(Mix_FadingChannel(0), MIX_NO_FADING);
            // A volume of -1 reads the channel without changing it. The source's 0.5 times the
            // music's share 0.55 times 128 is 35.2; the mixer keeps whole numbers, hence the
            // tolerance of 1.
            EXPECT_NEAR(Mix_Volume(0, -1), 0.5 * 0.55 * MIX_MAX_VOLUME, 1.0)
                << "at the source's volume";
        } else {
            EXPECT_EQ(audio.musicClip(), "");
        }
        EXPECT_EQ(Mix_Playing(-1), musicOn ? 2 : 1)
            << "the one-shot sound on from before plays, beside any music";
        EXPECT_GT(audio.engineGain(), 0.0f) << "the hum set running before";
        EXPECT_EQ(audio.effectsPlayed(), 0) << "the click from before the device is dropped";
        rh::GameSounds::click();
        // Three frames rather than one: the count must still be 1, so a click may not be played
        // again on later frames.
        for (int i = 0; i < 3; ++i)
            engine.frame(1.0 / 60);
        EXPECT_EQ(audio.effectsPlayed(), 1) << "clicks play from the device's first frame on";
        EXPECT_EQ(audio.musicClip(), musicOn ? "music_menu" : "");
        load("Quiet");
    }
}

TEST_F(SdlAudioTest, AMissingClipIsLoggedOnceAndPlaysNothing) {
    rh::SdlAudio audio(engine, desc.assetsDir + "/sounds");
    ASSERT_TRUE(audio.open());
    load("Odd");
    for (int i = 0; i < 5; ++i)
        engine.frame(1.0 / 60);
    EXPECT_EQ(audio.musicClip(), "");
    int lines = 0;
    // The comparison adds 0 or 1 per line. The fixture emptied the log, so the lines counted are
    // from this test.
    for (const auto& l : rh::log().all())
        lines += l.find("no sound file for clip 'nosuch'") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

TEST_F(SdlAudioTest, ButtonReleasesOverTheButtonClick) {
    rh::installUiInput(engine);
    rh::installClickSound(engine);
    rh::SdlAudio audio(engine, desc.assetsDir + "/sounds");
    ASSERT_TRUE(audio.open());
    load("Menu");
    // The screen is set to the canvas's own size, so touch positions in pixels equal the button's
    // canvas units.
    engine.screenSize = {1280, 720};
    engine.input().touchBegin(0, {50, 50});
    engine.frame(1.0 / 60);
    // The menu's music is already playing at this point, so this also shows that music does not
    // count as an effect.
    EXPECT_EQ(audio.effectsPlayed(), 0) << "nothing on the way down";
    engine.input().touchEnd(0, {60, 55});
    engine.frame(1.0 / 60);
    EXPECT_EQ(audio.effectsPlayed(), 1);
    // Slid off the button before letting go: no click, as no press.
    engine.input().touchBegin(0, {50, 50});
    engine.frame(1.0 / 60);
    engine.input().touchMove(0, {600, 400});
    engine.frame(1.0 / 60);
    engine.input().touchEnd(0, {600, 400});
    engine.frame(1.0 / 60);
    EXPECT_EQ(audio.effectsPlayed(), 1);
    // A hit needs no button or touch; it adds to the running count, one click and one hit making
    // 2.
    rh::GameSounds::hit();
    engine.frame(1.0 / 60);
    EXPECT_EQ(audio.effectsPlayed(), 2);
}

TEST_F(SdlAudioTest, EngineHumFollowsSpeedAndGoesQuietOnPanelsAndSceneChanges) {
    rh::SdlAudio audio(engine, desc.assetsDir + "/sounds");
    ASSERT_TRUE(audio.open());
    load("Quiet");
    rh::GameSounds::setEngine(true, 0.0f);
    engine.frame(1.0 / 60);
    // At speed 0 the engine is still running and audible, and this pitch is the base for the
    // comparison below.
    float idle = audio.enginePitch();
    EXPECT_GT(audio.engineGain(), 0.0f);
    rh::GameSounds::setEngine(true, 1.0f);
    engine.frame(1.0 / 60);
    EXPECT_GT(audio.enginePitch(), idle * 2.0f);
    // 7 is treated as 1, the top speed, whose pitch is 2.0. The check above then puts the idle
    // pitch below 1.0.
    rh::GameSounds::setEngine(true, 7.0f);
    engine.frame(1.0 / 60);
    EXPECT_FLOAT_EQ(audio.enginePitch(), 2.0f) << "speed is held within 0..1";
    // The scale is small but not zero, so the hum must fall silent for a nearly stopped world as
    // well.
    engine.setTimeScale(0.01);
    engine.frame(1.0 / 60);
    EXPECT_EQ(audio.engineGain(), 0.0f) << "the world stands still behind a panel";
    // The hum comes back without another setEngine call: the panel mutes it but does not switch it
    // off.
    engine.setTimeScale(1.0);
    engine.frame(1.0 / 60);
    EXPECT_GT(audio.engineGain(), 0.0f);
    load("Menu");
    engine.frame(1.0 / 60);
    EXPECT_EQ(audio.engineGain(), 0.0f) << "the hum stops with the level";
}

TEST_F(SdlAudioTest, WithNoSoundDeviceTheGameRunsSilentAndSaysSoOnce) {
    // This has to follow the fixture's constructor, which chose the dummy driver, and come before
    // open().
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    rh::SdlAudio audio(engine, desc.assetsDir + "/sounds");
    EXPECT_FALSE(audio.open());
    EXPECT_FALSE(audio.available());
    load("Menu");
    rh::GameSounds::hit();
    rh::GameSounds::setEngine(true, 0.5f);
    for (int i = 0; i < 3; ++i)
        engine.frame(1.0 / 60);
    EXPECT_EQ(audio.musicClip(), "");
    EXPECT_EQ(audio.engineGain(), 0.0f);
    int lines = 0;
    // rfind with position 0 matches at the start of a line alone, which makes it a prefix test.
    for (const auto& l : rh::log().all())
        lines += l.rfind("audio: no sound device", 0) == 0;
    EXPECT_EQ(lines, 1);
    // The environment belongs to the whole process, so the working driver is put back for whatever
    // runs next.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

} // namespace
