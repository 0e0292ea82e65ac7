/*
 * Banners, interstitials and rewarded videos are served from a HouseAdScreen and an event loop,
 * both reached through one Core that the kit and its ads share. A load asks Core::request() for a
 * fill and posts the result with the configured latency. A show hands the screen a set of hooks,
 * and the user's actions come back through them as further posted events. Where locks nest, the
 * core's mutex is taken first and the screen's or the loop's second; events are raised after the
 * core's mutex is released, so handlers can call the ad again.
 */
#include "adkit/house_ad_kit.h"

#include "engine/log.h"

#include <mutex>
#include <utility>

namespace rh {

// The primary kit's core: its ads ask for their fills through request().
struct HouseAdKit::Core : HouseKitCore {
    using HouseKitCore::HouseKitCore;

    // Counts a load request and decides its fill; nullopt once stopped.
    std::optional<bool> request(AdKind kind) {
        // The counter and the dice advance together under the lock, so two threads loading at once
        // get separate rolls, and a stopped core uses up none.
        std::lock_guard lock(mutex);
        if (stopped)
            return std::nullopt;
        screen->countRequest(kind);
        return dice.fills(settings.fillRate);
    }
};

namespace {

const char* const kNoFill = "No fill";

class HouseBanner final : public BannerView {
  public:
    HouseBanner(std::shared_ptr<HouseAdKit::Core> core, const std::string& unitId, AdSize size,
                AdAnchor anchor)
        : core_(std::move(core)), id_(core_->screen->addBanner(core_.get(), unitId, size, anchor)) {
    }
    ~HouseBanner() override { destroy(); }

    void load(const AdRequest&) override {
        // Nothing is posted for a failed fill, so a banner already loaded by an earlier request
        // stays loaded.
        std::optional<bool> fills = core_->request(AdKind::Banner);
        if (!fills || !*fills)
            return;
        // The screen forgets destroyed banners, so the result needs no owner.
        core_->loop.post(core_->settings.latency,
                         [screen = core_->screen, id = id_] { screen->setBannerLoaded(id); });
    }
    void show() override { core_->screen->setBannerShown(id_, true); }
    void hide() override { core_->screen->setBannerShown(id_, false); }
    void destroy() override { core_->screen->removeBanner(id_); }

  private:
    // Must stay declared ahead of id_: members initialise in declaration order, and the
    // initialiser of id_ calls addBanner() through core_.
    std::shared_ptr<HouseAdKit::Core> core_;
    std::uint64_t id_;
};

// What interstitials and rewarded videos share: load state and the posting
// of events, which holds the ad alive until raised and skips a destroyed ad.
template <class Ad> class FullScreenAd : public Ad, public std::enable_shared_from_this<Ad> {
  protected:
    explicit FullScreenAd(std::shared_ptr<HouseAdKit::Core> core) : core_(std::move(core)) {}

    // Can be called with core_->mutex held, because posting takes only the loop's mutex; the
    // posted lambda takes core_->mutex later, when it runs. The ad must already be owned by a
    // shared_ptr.
    template <class Raise> void emit(double delay, Raise raise) {
        core_->loop.post(delay, [self = this->shared_from_this(), raise] {
            auto& ad = static_cast<FullScreenAd&>(*self);
            {
                // The flag is tested when the event comes due, not when it was posted, so
                // destroy() also silences events already queued. The lock ends before raise, since
                // a handler may call load() or show(), which take this non-recursive mutex.
                std::lock_guard lock(ad.core_->mutex);
                if (ad.destroyed_)
                    return;
            }
            raise(*self);
        });
    }

    void startLoad() {
        {
            // Released before request(), which locks the same mutex.
            std::lock_guard lock(core_->mutex);
            if (destroyed_)
                return;
        }
        std::optional<bool> fills = core_->request(kind());
        if (!fills)
            return;
        // The fill is decided at the request but takes effect after the latency: with 0.5, a load
        // at 2.0 sets loaded_ and raises its event at 2.5.
        emit(core_->settings.latency, [fills = *fills](Ad& self) {
            auto& ad = static_cast<FullScreenAd&>(self);
            // loaded_ is set before the event goes out, so a handler can show the ad straight
            // away. A failed reload leaves loaded_ alone, and an ad loaded earlier can still be
            // shown.
            if (fills) {
                std::lock_guard lock(ad.core_->mutex);
                ad.loaded_ = true;
            }
            if (fills)
                self.loaded.raise(self);
            else
                self.failedToLoad.raise(self, AdError{kNoFill});
        });
    }

    bool loadedNow() const {
        std::lock_guard lock(core_->mutex);
        return loaded_ && !destroyed_ && !core_->stopped;
    }

    // Puts the ad up if it is loaded and the screen is free; the caller holds
    // core_->mutex.
    bool openLocked(HouseAdScreen::Hooks hooks) {
        if (!loaded_ || destroyed_ || core_->stopped)
            return false;
        if (!core_->screen->openFullScreen(core_.get(), kind(), std::move(hooks)))
            return false;
        // Only a successful open uses up the load; an ad refused because the screen was taken can
        // be shown later without a new request.
        loaded_ = false;
        return true;
    }

    virtual AdKind kind() const = 0;

    std::shared_ptr<HouseAdKit::Core> core_;
    bool loaded_ = false;
    bool destroyed_ = false;
};

class HouseInterstitial final : public FullScreenAd<InterstitialAd> {
  public:
    explicit HouseInterstitial(std::shared_ptr<HouseAdKit::Core> core)
        : FullScreenAd(std::move(core)) {}

    void load(const AdRequest&) override { startLoad(); }
    bool isLoaded() const override { return loadedNow(); }
    void show() override {
        HouseAdScreen::Hooks hooks;
        // The screen's hooks keep the ad alive while it is up.
        hooks.closed = [self = shared_from_this()] {
            static_cast<HouseInterstitial&>(*self).emit(
                0.0, [](InterstitialAd& ad) { ad.closed.raise(ad); });
        };
        hooks.clicked = [self = shared_from_this()] {
            static_cast<HouseInterstitial&>(*self).emit(
                0.0, [](InterstitialAd& ad) { ad.leavingApplication.raise(ad); });
        };
        std::lock_guard lock(core_->mutex);
        if (openLocked(std::move(hooks)))
            emit(0.0, [](InterstitialAd& ad) { ad.opening.raise(ad); });
    }
    void destroy() override {
        std::lock_guard lock(core_->mutex);
        destroyed_ = true;
    }

  private:
    AdKind kind() const override { return AdKind::Interstitial; }
};

class HouseRewarded final : public FullScreenAd<RewardedAd> {
  public:
    explicit HouseRewarded(std::shared_ptr<HouseAdKit::Core> core)
        : FullScreenAd(std::move(core)) {}

    void load(const AdRequest&) override { startLoad(); }
    bool isLoaded() const override { return loadedNow(); }
    void show() override {
        // Held until the last emit() below. If another thread dismisses or finishes the video
        // meanwhile, its hook waits for this mutex until the show's state is set and the opening
        // event is queued, so opening comes first.
        std::lock_guard lock(core_->mutex);
        // A show that fails must not disturb the one that may be up.
        std::uint64_t serial = showSerial_ + 1;
        HouseAdScreen::Hooks hooks;
        // This hook runs on the thread that called finishVideo(), so the event is posted to reach
        // the handlers on the event thread.
        hooks.finished = [self = shared(), serial] {
            if (self->earn(serial))
                self->emit(0.0, [](RewardedAd& ad) { ad.earnedReward.raise(ad, reward(ad)); });
        };
        hooks.closed = [self = shared(), serial] {
            {
                std::lock_guard lock(self->core_->mutex);
                // dismiss() empties the screen before it calls this hook, so a reloaded ad could
                // open as show 2 before the hook of show 1 gets here; the comparison keeps show 2
                // marked as showing.
                if (self->showSerial_ == serial)
                    self->showing_ = false;
            }
            self->emit(0.0, [](RewardedAd& ad) { ad.closed.raise(ad); });
        };
        bool wasLoaded = loaded_;
        if (!openLocked(std::move(hooks))) {
            std::string why = wasLoaded ? "Another ad is showing" : "Ad is not loaded";
            emit(0.0, [why](RewardedAd& ad) { ad.failedToShow.raise(ad, AdError{why}); });
            return;
        }
        showSerial_ = serial;
        showing_ = true;
        earned_ = false;
        emit(0.0, [](RewardedAd& ad) { ad.opening.raise(ad); });
        // Already on the event thread when it fires: raise at once.
        emit(core_->settings.videoSeconds, [serial](RewardedAd& ad) {
            if (static_cast<HouseRewarded&>(ad).earn(serial))
                ad.earnedReward.raise(ad, reward(ad));
        });
    }

  private:
    AdKind kind() const override { return AdKind::Rewarded; }

    std::shared_ptr<HouseRewarded> shared() {
        return std::static_pointer_cast<HouseRewarded>(shared_from_this());
    }

    // The video of show number `serial` has played to its end: true the
    // first time, while that show is still up.
    bool earn(std::uint64_t serial) {
        std::lock_guard lock(core_->mutex);
        // The serial stops an old timer from paying for a newer show. With 15 second videos, show
        // 1 opens at 0 and is dismissed at 5, and show 2 opens at 10: the timer at 15 carries
        // serial 1 against showSerial_ 2 and earns nothing, while the one at 25 earns. earned_
        // covers a finishVideo() that came before the timer.
        if (!showing_ || showSerial_ != serial || earned_)
            return false;
        earned_ = true;
        return true;
    }

    static AdReward reward(RewardedAd& ad) {
        const HouseAdSettings& settings = static_cast<HouseRewarded&>(ad).core_->settings;
        return {settings.rewardType, settings.rewardAmount};
    }

    bool showing_ = false;
    bool earned_ = false;
    // Number of the latest show that opened, 0 before the first; a failed show leaves it
    // unchanged.
    std::uint64_t showSerial_ = 0;
};

} // namespace

// screen_ is declared before core_, so a null screen has already been replaced by a new one when
// Core receives it.
HouseAdKit::HouseAdKit(HouseAdSettings settings, std::shared_ptr<HouseAdScreen> screen)
    : screen_(screen ? std::move(screen) : std::make_shared<HouseAdScreen>()),
      core_(std::make_shared<Core>(std::move(settings), screen_)) {}

HouseAdKit::~HouseAdKit() {
    // The ads the pending events held, and the ones on screen, no longer
    // keep this kit's parts alive.
    core_->stop();
    // Has to follow stop(): openLocked() refuses once the core is stopped, so no ad of this kit
    // can take the screen after this clears it.
    screen_->removeOwner(core_.get());
}

void HouseAdKit::initialise(std::function<void()> onComplete) {
    logLine("House ad kit initialised");
    // Queued even with no delay, so the callback runs on the event thread. An empty function is
    // left out, because calling one throws.
    if (onComplete)
        core_->loop.post(0.0, std::move(onComplete));
}

std::shared_ptr<BannerView> HouseAdKit::createBanner(const std::string& unitId, AdSize size,
                                                     AdAnchor anchor) {
    return std::make_shared<HouseBanner>(core_, unitId, size, anchor);
}

std::shared_ptr<InterstitialAd> HouseAdKit::createInterstitial(const std::string&) {
    // The ad must be born in a shared_ptr, since emit() and show() rely on shared_from_this(),
    // which throws without one.
    return std::make_shared<HouseInterstitial>(core_);
}

std::shared_ptr<RewardedAd> HouseAdKit::createRewardedAd(const std::string&) {
    return std::make_shared<HouseRewarded>(core_);
}

void HouseAdKit::pump(double nowSeconds) {
    core_->loop.pump(nowSeconds);
}

void HouseAdKit::wake() {
    core_->loop.wake();
}

} // namespace rh
