/*
 * Turns the scene's audio sources, the counted clicks and hits, and the engine's speed into
 * SDL_mixer playback. Each frameEnd compares what should sound now with what it started earlier
 * (music_ and sources_) and starts or halts the difference. Sound files go through chunk(), which
 * loads a clip on first use and keeps it until the destructor. The hum takes another path:
 * frameEnd stores a target pitch and gain, and postMix picks them up on the mixer's thread.
 */
#include "bridge/sdl/sdl_audio.h"

#include "bridge/sound/sound_hooks.h"
#include "engine/builtins.h"
#include "engine/log.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

namespace rh {

namespace {

// Must stay within the channels that open() reserves, which count up from 0, or an effect played
// on any free channel could take the music's place.
constexpr int kMusicChannel = 0;
constexpr float kMusicVolume = 0.55f;

bool fileExists(const std::string& path) {
    return std::ifstream(path).good();
}

} // namespace

SdlAudio::SdlAudio(Engine& engine, std::string soundsDir)
    : engine_(engine), dir_(std::move(soundsDir)) {
    engine_.addSystem(this);
}

SdlAudio::~SdlAudio() {
    engine_.removeSystem(this);
    if (!open_)
        return;
    // The callback reads engineChunk_, which chunks_ owns, so it is unhooked before the loop below
    // frees the chunks.
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    for (auto& [name, c] : chunks_)
        if (c)
            Mix_FreeChunk(c);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::open() {
    if (open_)
        return true;
    std::string why;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        why = SDL_GetError();
    else if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        why = Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (!why.empty()) {
        logLine("audio: no sound device (" + why + "); the game runs silent");
        return false;
    }
    int freq = 0, ch = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&freq, &format, &ch);
    channels_ = std::max(ch, 1);
    Mix_AllocateChannels(16);
    Mix_ReserveChannels(1);
    // Set before the engine clip is loaded, as chunk() returns null while open_ is false.
    open_ = true;
    // postMix treats the stream as signed 16-bit samples, so with any other device format the hum
    // is left out.
    if (format == AUDIO_S16SYS) {
        engineChunk_ = chunk("engine");
        if (engineChunk_)
            Mix_SetPostMix(&SdlAudio::postMix, this);
    }
    return true;
}

Mix_Chunk* SdlAudio::chunk(const std::string& clip) {
    if (!open_ || clip.empty())
        return nullptr;
    if (auto it = chunks_.find(clip); it != chunks_.end())
        return it->second;
    // The stock tracks answer to their short names too.
    static const std::map<std::string, std::string> aliases = {
        {"menu", "music_menu"}, {"gameplay", "music_level"}, {"level", "music_level"}};
    // The clip's own name goes before its alias: "menu" tries menu.wav, menu.ogg and menu, then
    // the same for music_menu. The first file that exists settles it, even when it fails to load.
    std::vector<std::string> names = {clip};
    if (auto a = aliases.find(clip); a != aliases.end())
        names.push_back(a->second);
    Mix_Chunk* c = nullptr;
    bool found = false;
    for (const std::string& name : names)
        for (const char* ext : {".wav", ".ogg", ""}) {
            std::string path = dir_ + "/" + name + ext;
            if (found || !fileExists(path))
                continue;
            found = true;
            c = Mix_LoadWAV(path.c_str());
            if (!c)
                logLine("audio: cannot read " + path + ": " + Mix_GetError());
        }
    if (!found && std::find(missing_.begin(), missing_.end(), clip) == missing_.end()) {
        missing_.push_back(clip);
        logLine("audio: no sound file for clip '" + clip + "' in " + dir_);
    }
    // A failure is stored as null too, so a clip without a usable file does not search the disk
    // again every frame.
    chunks_[clip] = c;
    return c;
}

void SdlAudio::play(const std::string& clip, float volume) {
    Mix_Chunk* c = chunk(clip);
    if (!c)
        return;
    // Gives -1 when no channel is free, and the sound is dropped. A channel keeps the volume of
    // its last sound, so it is set at each start; 0.8 gives int(102.4) = 102 of 128.
    int channel = Mix_PlayChannel(-1, c, 0);
    if (channel >= 0)
        Mix_Volume(channel, int(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

void SdlAudio::sceneUnloading() {
    GameSounds::stopEngine();
    if (!open_)
        return;
    // The music channel is left alone: music_ still names its clip, so updateMusic in the next
    // scene can let it run on.
    for (auto& s : sources_)
        if (s.channel >= 0)
            Mix_HaltChannel(s.channel);
    sources_.clear();
}

const std::vector<GameObject*>& SdlAudio::sourceObjects() {
    if (sourcesGeneration_ != engine_.objectsGeneration()) {
        sourcesGeneration_ = engine_.objectsGeneration();
        sourceObjects_.clear();
        for (GameObject* o : engine_.objects())
            if (o->getComponent<AudioSource>())
                sourceObjects_.push_back(o);
    }
    return sourceObjects_;
}

void SdlAudio::updateMusic() {
    AudioSource* want = nullptr;
    for (GameObject* o : sourceObjects()) {
        if (!o->activeInHierarchy())
            continue;
        for (const auto& c : o->components())
            if (auto* a = dynamic_cast<AudioSource*>(c.get()); a && a->music) {
                want = a;
                break;
            }
        if (want)
            break;
    }
    std::string clip;
    if (want)
        clip = !want->clip.empty()                 ? want->clip
               : engine_.sceneName() == "GamePlay" ? "music_level"
                                                   : "music_menu";
    Mix_Chunk* c = clip.empty() ? nullptr : chunk(clip);
    if (!c) {
        if (!music_.empty())
            Mix_HaltChannel(kMusicChannel);
        music_.clear();
        return;
    }
    // A fade in rises to the channel's volume when it starts and sets that
    // volume when it ends: the source's goes in first.
    Mix_Volume(kMusicChannel,
               int(std::clamp(want->volume, 0.0f, 1.0f) * kMusicVolume * MIX_MAX_VOLUME));
    // The same clip is left running with just its volume refreshed; a new one halts the old and
    // loops without end (-1) after a 400 ms fade in.
    if (clip != music_) {
        if (!music_.empty())
            Mix_HaltChannel(kMusicChannel);
        music_ = clip;
        Mix_FadeInChannel(kMusicChannel, c, -1, 400);
    }
}

void SdlAudio::updateSources() {
    // Entries not met again in the loop below are halted and erased at the end. That covers
    // objects that are gone and sources that lost their clip or became music.
    for (auto& s : sources_)
        s.seen = false;
    for (GameObject* o : sourceObjects()) {
        auto* a = o->getComponent<AudioSource>();
        if (!a || a->music || a->clip.empty())
            continue;
        auto it = std::find_if(sources_.begin(), sources_.end(),
                               [&](const SourceState& s) { return s.object == o->ref(); });
        if (it == sources_.end()) {
            sources_.push_back({o->ref()});
            it = sources_.end() - 1;
        }
        it->seen = true;
        bool active = o->activeInHierarchy();
        // Plays on the change from off to on, so a one-shot does not restart each frame. On going
        // off, a loop is halted while a one-shot plays out.
        if (active && !it->wasActive) {
            if (Mix_Chunk* c = chunk(a->clip)) {
                it->channel = Mix_PlayChannel(-1, c, a->loop ? -1 : 0);
                if (it->channel >= 0)
                    Mix_Volume(it->channel,
                               int(std::clamp(a->volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
            }
        } else if (!active && it->wasActive && a->loop && it->channel >= 0) {
            Mix_HaltChannel(it->channel);
            it->channel = -1;
        }
        it->wasActive = active;
    }
    sources_.erase(std::remove_if(sources_.begin(), sources_.end(),
                                  [](const SourceState& s) {
                                      if (!s.seen && s.channel >= 0)
                                          Mix_HaltChannel(s.channel);
                                      return !s.seen;
                                  }),
                   sources_.end());
}

void SdlAudio::frameEnd() {
    // Taken before the open_ check, so clicks and hits do not pile up and burst out when the
    // device opens.
    int clicks = GameSounds::takeClicks(), hits = GameSounds::takeHits();
    EngineSound hum = GameSounds::engine();
    if (!open_)
        return;
    // Under a full-screen ad every channel holds where it stands and the hum
    // goes quiet; all of it carries on when the game does.
    if (engine_.suspended()) {
        if (!paused_)
            Mix_Pause(-1);
        paused_ = true;
        gain_.store(0.0f);
        return;
    }
    if (paused_)
        Mix_Resume(-1);
    paused_ = false;
    updateMusic();
    updateSources();
    for (int i = 0; i < std::min(clicks, 2); ++i)
        play("click", 0.8f);
    for (int i = 0; i < std::min(hits, 2); ++i)
        play("hit", 1.0f);
    effects_ += clicks + hits;
    bool audible = hum.running && engine_.timeScale() > 0.5;
    // Speed 0 gives pitch 0.7 and gain 0.22; speed 1 gives 2.0 and 0.52. postMix glides to these.
    pitch_.store(0.7f + 1.3f * hum.speed);
    gain_.store(audible ? 0.22f + 0.3f * hum.speed : 0.0f);
}

// Runs on the mixer's thread: adds the hum, resampled from the engine clip
// at the current pitch, ramping pitch and gain over each buffer so changes
// do not click.
void SdlAudio::postMix(void* self, unsigned char* stream, int len) {
    auto* a = static_cast<SdlAudio*>(self);
    Mix_Chunk* c = a->engineChunk_;
    if (!c || c->alen < 8)
        return;
    float targetGain = a->gain_.load(), targetPitch = a->pitch_.load();
    // Skips only once the last ramp has ended: a hum just muted still gets one buffer to fade out.
    if (targetGain <= 0.0f && a->gainNow_ <= 0.0001f) {
        a->gainNow_ = 0.0f;
        return;
    }
    int ch = a->channels_;
    auto* out = reinterpret_cast<int16_t*>(stream);
    int frames = len / int(sizeof(int16_t)) / ch;
    const auto* src = reinterpret_cast<const int16_t*>(c->abuf);
    size_t srcFrames = c->alen / sizeof(int16_t) / size_t(ch);
    float g0 = a->gainNow_, p0 = a->pitchNow_;
    for (int i = 0; i < frames; ++i) {
        float t = float(i) / float(frames);
        float g = g0 + (targetGain - g0) * t, p = p0 + (targetPitch - p0) * t;
        // Linear interpolation between frames: phase 10.25 mixes 75% of frame 10 with 25% of frame
        // 11, and the last frame blends into frame 0 so the loop joins. The clip's first channel
        // feeds every output channel.
        auto i0 = size_t(a->phase_);
        size_t i1 = (i0 + 1) % srcFrames;
        float f = float(a->phase_ - double(i0));
        float s = (float(src[i0 * size_t(ch)]) * (1.0f - f) + float(src[i1 * size_t(ch)]) * f) * g;
        for (int k = 0; k < ch; ++k) {
            // Summed as int and clamped, because a sum past 32767 would wrap to a negative sample
            // in 16 bits.
            int v = int(out[i * ch + k]) + int(s);
            out[i * ch + k] = int16_t(std::clamp(v, -32768, 32767));
        }
        a->phase_ += double(p);
        while (a->phase_ >= double(srcFrames))
            a->phase_ -= double(srcFrames);
    }
    a->gainNow_ = targetGain;
    a->pitchNow_ = targetPitch;
}

void installClickSound(Engine& engine) {
    // Needs no device: the click goes to GameSounds, where frameEnd collects it. Assigning
    // replaces whatever handler was set.
    engine.buttonClicked = [](GameObject&) { GameSounds::click(); };
}

} // namespace rh
