// What the house ad kits share: their settings, and the screen they draw on.
//
// HouseAdScreen is the one picture of what the ads put over the game: the
// banners that are shown and loaded, the full-screen ad that is up (at most
// one: a second show while one is up does not open), and counts of shows and
// load requests. Both house kits write to it; the renderer and the automation
// console read a snapshot. All of it is safe to call from any thread.
//
// The user's side of a full-screen ad is here too: dismiss() is the close
// button, finishVideo() plays a video to its end, clickThrough() taps the ad.
// Each reports to the kit that showed the ad, which raises the events.
//
// One-line text form, stable for the console's `ads` command and scripts:
//   banners=<list> fullscreen=<kind> shows=interstitial:<n>,rewarded:<n>,video:<n>
//   requests=banner:<n>,interstitial:<n>,rewarded:<n>,video:<n>
// (one line, the parts separated by single spaces) where <list> is the shown
// and loaded banners in creation order as Anchor(WxH), comma-separated, or
// "none", a smart banner with its resolved size; <kind> is none,
// interstitial, rewarded (a rewarded video) or video (the second kit's).
#pragma once

#include "adkit/ad_event_loop.h"
#include "adkit/ad_kit.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rh {

struct HouseAdSettings {
    double latency = 0.5;  // seconds from a load request to its result
    double fillRate = 1.0; // chance that a load request fills, 0..1
    std::uint64_t seed = 1;
    std::string rewardType = "coins";
    double rewardAmount = 1.0;
    double videoSeconds = 15.0; // watching this long earns a rewarded video's reward
    bool threaded = true;       // events on the kit's own thread; false: raised by pump()
    AdClock clock;              // empty: a steady clock started with the kit
};

enum class AdKind { Banner, Interstitial, Rewarded, Video };

// Fill decisions of one kit, drawn in request order from its seed.
class HouseAdDice {
  public:
    explicit HouseAdDice(std::uint64_t seed) : state_(seed) {}
    bool fills(double fillRate);

  private:
    std::uint64_t state_;
};

struct VisibleBanner {
    std::string unitId;
    AdAnchor anchor = AdAnchor::TopLeft;
    AdSize size; // kit units; a smart banner's resolved size
};

struct AdScreenState {
    std::vector<VisibleBanner> banners; // shown and loaded, in creation order
    std::optional<AdKind> fullScreen;
    std::array<int, 4> shows{};    // by AdKind; banners are not counted
    std::array<int, 4> requests{}; // load requests by AdKind

    std::string text() const;
};

class HouseAdScreen {
  public:
    // The screen in kit units: a smart banner takes its width.
    explicit HouseAdScreen(int width = 360, int height = 640);
    void setSize(int width, int height);

    AdScreenState state() const;
    std::string text() const { return state().text(); }

    // Each returns false when no full-screen ad (or, for finishVideo, no
    // video) is up.
    bool dismiss();
    bool finishVideo();
    bool clickThrough();

    // The kits' side. Owner is the kit; its banners and full-screen ad go
    // when the kit does.
    struct Hooks {
        std::function<void()> finished, closed, clicked;
    };
    std::uint64_t addBanner(const void* owner, const std::string& unitId, AdSize size,
                            AdAnchor anchor);
    void setBannerShown(std::uint64_t id, bool shown);
    void setBannerLoaded(std::uint64_t id);
    void removeBanner(std::uint64_t id);
    void countRequest(AdKind kind);
    // Puts an ad up and counts the show; false (and nothing counted) while
    // another is up. The hooks run on the caller of dismiss() etc.
    bool openFullScreen(const void* owner, AdKind kind, Hooks hooks);
    void removeOwner(const void* owner);

  private:
    struct Banner {
        std::uint64_t id;
        const void* owner;
        std::string unitId;
        AdSize size;
        AdAnchor anchor;
        bool shown = false;
        bool loaded = false;
    };
    struct FullScreen {
        const void* owner;
        AdKind kind;
        Hooks hooks;
    };

    mutable std::mutex mutex_;
    int width_, height_;
    std::uint64_t nextId_ = 1;
    std::vector<Banner> banners_;
    std::optional<FullScreen> fullScreen_;
    std::array<int, 4> shows_{};
    std::array<int, 4> requests_{};
};

// The part of a house kit that the kit and every ad it made hold, so that an
// ad outliving its kit stays safe: once stopped, nothing is requested,
// scheduled or raised. Each kit's core adds its own state under `mutex`.
struct HouseKitCore {
    HouseKitCore(HouseAdSettings s, std::shared_ptr<HouseAdScreen> sc)
        : settings(std::move(s)), screen(std::move(sc)), loop(settings.threaded, settings.clock),
          dice(settings.seed) {}

    // Marks the core stopped, then ends the worker and drops pending events.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        loop.stop();
    }

    const HouseAdSettings settings;
    const std::shared_ptr<HouseAdScreen> screen;
    AdEventLoop loop;
    // Guards the fields below, those a kit's core adds, and every ad of the kit.
    std::mutex mutex;
    HouseAdDice dice;
    bool stopped = false;
};

} // namespace rh
