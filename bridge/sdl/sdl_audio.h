// Sound through SDL2_mixer, as an engine system that looks at the scene at
// every frame end.
//
// - Music: the first active `AudioSource` with `music` true (scene order)
//   plays its clip in a loop for as long as its object stays active; when it
//   goes off, or the scene has none, the music stops. A clip that the next
//   scene wants too plays on across the change. An empty clip plays the stock
//   track: "music_level" in "GamePlay", "music_menu" elsewhere; "menu",
//   "gameplay" and "level" name those two as well.
// - Other sources with a clip play it while active (looping) or once each
//   time they come on (`loop` false).
// - UI clicks (installClickSound), hits and the engine hum (GameSounds) come
//   from their hooks; the hum is resampled live so its pitch follows the
//   engine's speed, and it is muted while the game clock is slowed.
// - While the engine is suspended (a full-screen ad is up) the music, every
//   playing clip and the hum stop, and go on from where they stood after.
// - Clips are files under the sounds folder: "<clip>.wav" or "<clip>.ogg"
//   (tools/gen_sounds.py makes the stock ones).
//
// The system follows the scene from its construction; the device may open
// later (the window opens it after its first frame is on screen). The music,
// the sources that are on and the hum then start as the scene stands;
// clicks and hits asked for before are dropped. With no sound device open()
// fails, says so once in the log, and every other call does nothing: the
// game runs silent. Main thread only, except the
// mixer's own callback thread, which reads only atomics.
#pragma once

#include "engine/engine.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

struct Mix_Chunk;

namespace rh {

class SdlAudio : public EngineSystem {
  public:
    SdlAudio(Engine& engine, std::string soundsDir);
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Opens the sound device; false when there is none.
    bool open();
    bool available() const { return open_; }

    void sceneUnloading() override;
    void frameEnd() override;

    // The clip the music channel plays; empty when silent.
    const std::string& musicClip() const { return music_; }
    // Clicks and hits played so far.
    int effectsPlayed() const { return effects_; }
    // The engine hum's current pitch (1 = as recorded) and gain; 0 gain when silent.
    float enginePitch() const { return pitch_.load(); }
    float engineGain() const { return gain_.load(); }
    // The channels are held because the engine is suspended.
    bool paused() const { return paused_; }

    // Plays a clip once on a free channel.
    void play(const std::string& clip, float volume = 1.0f);

  private:
    Mix_Chunk* chunk(const std::string& clip);
    // The engine's objects that carry an AudioSource, in scene order, made
    // again when its objects change (Engine::objectsGeneration).
    const std::vector<GameObject*>& sourceObjects();
    void updateMusic();
    void updateSources();
    static void postMix(void* self, unsigned char* stream, int len);

    struct SourceState {
        ObjRef object;
        int channel = -1;
        bool wasActive = false;
        bool seen = false;
    };

    Engine& engine_;
    std::string dir_;
    bool open_ = false;
    bool paused_ = false; // channels held while the game is suspended
    std::map<std::string, Mix_Chunk*> chunks_;
    std::vector<std::string> missing_;
    std::string music_;
    std::vector<SourceState> sources_;
    std::vector<GameObject*> sourceObjects_;
    uint64_t sourcesGeneration_ = ~uint64_t(0);
    int effects_ = 0;
    Mix_Chunk* engineChunk_ = nullptr;
    int channels_ = 2;
    std::atomic<float> pitch_{1.0f}, gain_{0.0f};
    // Mixer-thread state of the hum.
    double phase_ = 0.0;
    float pitchNow_ = 1.0f, gainNow_ = 0.0f;
};

// Plays a click at every button click (a release over the button).
void installClickSound(Engine& engine);

} // namespace rh
