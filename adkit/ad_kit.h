// The two advertising kits as the game sees them: the primary kit (banners,
// interstitials, rewarded videos, each addressed by a unit identifier) and the
// second kit (video ads for a game identifier from its default placement).
// The ad manager talks to these interfaces only; the house kits in this folder
// implement them without a network.
//
// Rules shared by every implementation:
// - Requests and shows are made on the main thread. A kit may raise its events
//   on a thread of its own; handlers must then be safe to run there.
// - Ad handles are shared. The caller keeps one reference; the kit keeps its
//   own while the ad has an event pending or is up on screen. Dropping or
//   replacing a handle is therefore always safe: events already under way
//   still arrive, and the sender they pass is alive for the whole call.
//   `destroy()` ends an ad at once: no event of it is raised afterwards.
// - A banner leaves the screen when its last handle goes or on `destroy()`.
// - A handle that outlives its kit stays safe to call; it does nothing.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace rh {

// Banner sizes in the kit's units (density-independent points).
struct AdSize {
    int width = 0;
    int height = 0;

    static constexpr AdSize standard() { return {320, 50}; }
    static constexpr AdSize large() { return {300, 250}; }
    // Full width of the screen; the kit picks the height.
    static constexpr AdSize smart() { return {0, 0}; }

    constexpr bool isSmart() const { return width == 0 && height == 0; }
    friend constexpr bool operator==(AdSize, AdSize) = default;
};

enum class AdAnchor { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight };

// "TopLeft", "TopCenter", ...: the names the visible-state text uses.
const char* adAnchorName(AdAnchor anchor);

// Targeting options of one load. The default request carries none.
struct AdRequest {
    std::vector<std::string> keywords;
    std::vector<std::string> testDevices;
};

struct AdError {
    std::string message;
};

struct AdReward {
    std::string type;
    double amount = 0.0;
};

// A list of handlers for one kind of event. Subscribing and raising may happen
// on different threads; handlers run in the order they were added, outside
// the event's lock, so a handler may subscribe or drop its own ad.
template <class... Args> class AdEvent {
  public:
    using Handler = std::function<void(Args...)>;

    void subscribe(Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_.push_back(std::move(handler));
    }

    void raise(Args... args) const {
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(mutex_);
            handlers = handlers_;
        }
        for (const Handler& handler : handlers)
            handler(args...);
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Handler> handlers_;
};

class BannerView {
  public:
    virtual ~BannerView() = default;
    virtual void load(const AdRequest& request) = 0;
    // Visibility only: a shown banner appears once its ad has loaded.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void destroy() = 0;
};

class InterstitialAd {
  public:
    AdEvent<InterstitialAd&> loaded;
    AdEvent<InterstitialAd&, const AdError&> failedToLoad;
    AdEvent<InterstitialAd&> opening;
    AdEvent<InterstitialAd&> closed;
    AdEvent<InterstitialAd&> leavingApplication;

    virtual ~InterstitialAd() = default;
    virtual void load(const AdRequest& request) = 0;
    // True once the ad can be shown; false again after it was shown.
    virtual bool isLoaded() const = 0;
    // Full screen over the game; does nothing unless loaded.
    virtual void show() = 0;
    virtual void destroy() = 0;
};

class RewardedAd {
  public:
    AdEvent<RewardedAd&> loaded;
    AdEvent<RewardedAd&, const AdError&> failedToLoad;
    AdEvent<RewardedAd&> opening;
    AdEvent<RewardedAd&, const AdError&> failedToShow;
    AdEvent<RewardedAd&, const AdReward&> earnedReward;
    AdEvent<RewardedAd&> closed;

    virtual ~RewardedAd() = default;
    virtual void load(const AdRequest& request) = 0;
    virtual bool isLoaded() const = 0;
    // Full screen over the game; an ad that cannot show raises failedToShow.
    virtual void show() = 0;
};

class PrimaryAdKit {
  public:
    virtual ~PrimaryAdKit() = default;
    // onComplete runs once the kit is ready, on the kit's event thread.
    virtual void initialise(std::function<void()> onComplete) = 0;
    AdRequest defaultRequest() const { return {}; }
    // The banner starts hidden and empty; load it, then show it.
    virtual std::shared_ptr<BannerView> createBanner(const std::string& unitId, AdSize size,
                                                     AdAnchor anchor) = 0;
    virtual std::shared_ptr<InterstitialAd> createInterstitial(const std::string& unitId) = 0;
    virtual std::shared_ptr<RewardedAd> createRewardedAd(const std::string& unitId) = 0;
};

class VideoAdKit {
  public:
    virtual ~VideoAdKit() = default;
    // Starts fetching a video for the default placement.
    virtual void initialise(const std::string& gameId, bool testMode) = 0;
    // True when the default placement can show a video now.
    virtual bool isReady() const = 0;
    // Plays the default placement's video over the game; nothing if not ready.
    virtual void show() = 0;
};

} // namespace rh
