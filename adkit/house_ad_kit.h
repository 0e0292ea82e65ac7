// The house ads: the primary and second ad kits served from the game itself,
// with no network, behaving like real kits where the game can tell.
//
// Primary kit:
// - Every load is a request that resolves `latency` seconds later: it fills
//   with chance `fillRate` (decided at the request, in request order from
//   `seed`), or fails with the message "No fill". A banner that fails stays
//   empty and raises nothing.
// - A banner is created hidden; it is on screen while shown and loaded.
// - An interstitial or rewarded video that has loaded can be shown once; it
//   then needs a new load. It opens over the game (opening) and closes when
//   the user dismisses it (closed). An interstitial shown while another ad is
//   up stays loaded and nothing opens; a rewarded video that cannot show
//   raises failedToShow.
// - A rewarded video earns its reward (earnedReward, before closed) when it
//   plays to its end: `videoSeconds` after opening, or at finishVideo().
//   Dismissed earlier, it earns nothing.
// - initialise() completes on the next turn of the event loop.
// Second kit: initialise() fetches a video, ready after `latency` if it
// fills; show() plays it and fetches the next. A fetch that failed is tried
// again at the next isReady().
//
// Events and fetch results come on the kit's own thread when `threaded`,
// otherwise from pump(). Same settings and the same calls give the same
// outcomes. Both kits draw on one HouseAdScreen when given the same one.
#pragma once

#include "adkit/ad_kit.h"
#include "adkit/house_ads.h"

#include <memory>
#include <string>

namespace rh {

class HouseAdKit final : public PrimaryAdKit {
  public:
    explicit HouseAdKit(HouseAdSettings settings = {},
                        std::shared_ptr<HouseAdScreen> screen = nullptr);
    ~HouseAdKit() override;
    HouseAdKit(const HouseAdKit&) = delete;
    HouseAdKit& operator=(const HouseAdKit&) = delete;

    void initialise(std::function<void()> onComplete) override;
    std::shared_ptr<BannerView> createBanner(const std::string& unitId, AdSize size,
                                             AdAnchor anchor) override;
    std::shared_ptr<InterstitialAd> createInterstitial(const std::string& unitId) override;
    std::shared_ptr<RewardedAd> createRewardedAd(const std::string& unitId) override;

    // Not threaded: raises what is due by nowSeconds. Threaded: nothing.
    void pump(double nowSeconds);
    // Threaded with an injected clock: look at the clock again.
    void wake();
    // The user's side of the full-screen ad, whichever kit showed it.
    bool dismiss() { return screen_->dismiss(); }
    bool finishVideo() { return screen_->finishVideo(); }
    const std::shared_ptr<HouseAdScreen>& screen() const { return screen_; }

    struct Core;

  private:
    std::shared_ptr<HouseAdScreen> screen_;
    std::shared_ptr<Core> core_;
};

class HouseVideoKit final : public VideoAdKit {
  public:
    explicit HouseVideoKit(HouseAdSettings settings = {},
                           std::shared_ptr<HouseAdScreen> screen = nullptr);
    ~HouseVideoKit() override;
    HouseVideoKit(const HouseVideoKit&) = delete;
    HouseVideoKit& operator=(const HouseVideoKit&) = delete;

    void initialise(const std::string& gameId, bool testMode) override;
    bool isReady() const override;
    void show() override;

    void pump(double nowSeconds);
    void wake();
    bool dismiss() { return screen_->dismiss(); }
    const std::shared_ptr<HouseAdScreen>& screen() const { return screen_; }

    struct Core;

  private:
    std::shared_ptr<HouseAdScreen> screen_;
    std::shared_ptr<Core> core_;
};

} // namespace rh
