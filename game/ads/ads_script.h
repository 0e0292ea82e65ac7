// The ad manager: the one component through which the game requests, shows
// and hides advertisements. It lives on a scene object marked to survive
// scene loads; every other component reaches it through `instance` and calls
// it only while it is live:
//
//     if (auto* ads = AdsScript::instance.get()) ads->HideTopLeftBanner();
//
// It drives the primary ad kit (banners, interstitials, rewarded videos) and
// the second kit (videos of a default placement), both handed in through
// ads/ad_services.h. The saved switch "RemoveAds" = 1 turns off every banner
// and interstitial show and the level-moment operations; hiding and the
// rewarded video are never gated.
//
// Handles: banners live as long as the manager. Each interstitial or
// rewarded request replaces the handle in its field and lets the old one go
// (the kit keeps it while its events are pending or it is on screen), so
// replaced ads do not pile up over a long run.
//
// A second manager (the scene carrying it loaded again, from the console or
// --scene) runs its whole start-up and takes over `instance`; the earlier
// one is not removed: every manager and its banner handles live until the
// app ends. One object carries at most one manager (a second is refused
// when the scene loads).
//
// Threads: every operation runs on the main thread. The kit's event handlers
// may run on the kit's thread; they only log, and the new rewarded request
// that the close and reward handlers make runs on the main thread: at once
// when the event arrives there, else queued for the pumping system's next
// frame end (ads/ad_services.h).
#pragma once

#include "adkit/ad_kit.h"
#include "engine/component.h"
#include "engine/reflect.h"

#include <atomic>
#include <memory>
#include <string>

struct AdsLink;

class AdsScript : public rh::Component {
  public:
    // The live ad manager: the most recently started one.
    static inline rh::CompRef<AdsScript> instance;

    bool isTest = false;
    bool Req_SmartBanner = false;
    bool Req_TopLeftBanner = false;
    bool Req_TopRightBanner = false;
    bool Req_TopRightLargeBanner = false;
    bool Req_TopCenterBanner = false;
    bool Req_BottomLeftBanner = false;
    bool Req_BottomLeftLargeBanner = false;
    bool Req_BottomRightBanner = false;
    bool Req_BottomRightLargeBanner = false;
    bool Req_BottomCenterBanner = false;
    bool Req_TopLeftLargeBanner = false;
    bool Req_RewardedVideo = false;

    std::string MainAppId;
    std::string MainBannerId;
    std::string MainInterstitialID;
    std::string MainVideoId;
    std::string MainRewardedId;

    std::shared_ptr<rh::RewardedAd> rewardedAd;

    ~AdsScript() override;
    void start() override;

    void LoadAllAds();

    // The eleven banner slots. A slot's size and anchor are in the slot table
    // (ads_script.cpp); show and hide do nothing until the slot is requested.
    void RequestSmartBanner() { requestBanner(&AdsScript::SmartBanner); }
    void RequestTopLeftBanner() { requestBanner(&AdsScript::TopLeftBanner); }
    void RequestTopRightBanner() { requestBanner(&AdsScript::TopRightBanner); }
    void RequestTopRightLargeBanner() { requestBanner(&AdsScript::TopRightLargeBanner); }
    void RequestTopCenterBanner() { requestBanner(&AdsScript::TopCenterBanner); }
    void RequestBottomLeftBanner() { requestBanner(&AdsScript::BottomLeftBanner); }
    void RequestBottomLeftLargeBanner() { requestBanner(&AdsScript::BottomLeftLargeBanner); }
    void RequestBottomRightBanner() { requestBanner(&AdsScript::BottomRightBanner); }
    void RequestBottomRightLargeBanner() { requestBanner(&AdsScript::BottomRightLargeBanner); }
    void RequestBottomCenterBanner() { requestBanner(&AdsScript::BottomCenterBanner); }
    void RequestTopLeftLargeBanner() { requestBanner(&AdsScript::TopLeftLargeBanner); }

    void ShowSmartBanner() { showBanner(SmartBanner); }
    void ShowTopLeftBanner() { showBanner(TopLeftBanner); }
    void ShowTopRighttBanner() { showBanner(TopRightBanner); }
    void ShowTopRightLargeBanner() { showBanner(TopRightLargeBanner); }
    void ShowTopCentertBanner() { showBanner(TopCenterBanner); }
    void ShowBottomLeftBanner() { showBanner(BottomLeftBanner); }
    void ShowBottomLeftLargeBanner() { showBanner(BottomLeftLargeBanner); }
    void ShowBottomRighttBanner() { showBanner(BottomRightBanner); }
    void ShowBottomRightLargeBanner() { showBanner(BottomRightLargeBanner); }
    void ShowBottomCentertBanner() { showBanner(BottomCenterBanner); }
    void ShowTopLeftLargeBanner() { showBanner(TopLeftLargeBanner); }

    void HideSmartBanner() { hideBanner(SmartBanner); }
    void HideTopLeftBanner() { hideBanner(TopLeftBanner); }
    void HideTopRightBanner() { hideBanner(TopRightBanner); }
    void HideTopRightLargeBanner() { hideBanner(TopRightLargeBanner); }
    void HideTopCenterBanner() { hideBanner(TopCenterBanner); }
    void HideBottomLeftBanner() { hideBanner(BottomLeftBanner); }
    void HideBottomLeftLargeBanner() { hideBanner(BottomLeftLargeBanner); }
    void HideBottomRightBanner() { hideBanner(BottomRightBanner); }
    void HideBottomRightLargeBanner() { hideBanner(BottomRightLargeBanner); }
    void HideBottomCenterBanner() { hideBanner(BottomCenterBanner); }
    void HideTopLeftLargeBanner() { hideBanner(TopLeftLargeBanner); }

    void RemoveAllAds();

    void RequestInterstitial();
    void RequestRewardedVideo();
    void ShowInterstitial();
    void ShowRewardedVideo();
    void DestroyInterstitial();

    void LevelComplete();
    void LevelPause();
    void LevelFail();

    // Event handlers of the primary kit; may run on the kit's thread.
    void HandleOnAdLoaded(rh::InterstitialAd& sender);
    void HandleOnAdFailedToLoad(rh::InterstitialAd& sender, const rh::AdError& error);
    void HandleOnAdOpened(rh::InterstitialAd& sender);
    void HandleOnAdClosed(rh::InterstitialAd& sender);
    void HandleOnAdLeavingApplication(rh::InterstitialAd& sender);
    void HandleRewardedAdLoaded(rh::RewardedAd& sender);
    void HandleRewardedAdFailedToLoad(rh::RewardedAd& sender, const rh::AdError& error);
    void HandleRewardedAdOpening(rh::RewardedAd& sender);
    void HandleRewardedAdFailedToShow(rh::RewardedAd& sender, const rh::AdError& error);
    void HandleRewardedAdClosed(rh::RewardedAd& sender);
    void HandleUserEarnedReward(rh::RewardedAd& sender, const rh::AdReward& reward);

    // The current interstitial (tests; the console reads the identifiers
    // through the reflected fields).
    const std::shared_ptr<rh::InterstitialAd>& interstitial() const { return Interstitial; }

    static void bind(rh::TypeBuilder<AdsScript>& b);

  private:
    using BannerField = std::shared_ptr<rh::BannerView> AdsScript::*;
    struct Op {
        const char* name;
        void (AdsScript::*call)();
    };
    // One banner slot: its handle field, request flag, size and anchor, and
    // its three operations under their game names.
    struct Slot {
        BannerField banner;
        bool AdsScript::*flag;
        rh::AdSize size;
        rh::AdAnchor anchor;
        Op request, show, hide;
    };
    // In the order start-up requests the slots and RemoveAllAds hides them.
    static const Slot kSlots[];

    void requestBanner(BannerField field);
    void showBanner(const std::shared_ptr<rh::BannerView>& slot);
    void hideBanner(const std::shared_ptr<rh::BannerView>& slot);
    bool adsRemoved() const;
    void levelEnd();

    std::string AppId;
    std::string BannerId;
    std::string InterstitialID;
    std::string RewardedId;
    std::string VideoId;

    std::shared_ptr<rh::BannerView> SmartBanner;
    std::shared_ptr<rh::BannerView> TopLeftBanner;
    std::shared_ptr<rh::BannerView> TopRightBanner;
    std::shared_ptr<rh::BannerView> TopRightLargeBanner;
    std::shared_ptr<rh::BannerView> TopCenterBanner;
    std::shared_ptr<rh::BannerView> BottomLeftBanner;
    std::shared_ptr<rh::BannerView> BottomLeftLargeBanner;
    std::shared_ptr<rh::BannerView> BottomRightBanner;
    std::shared_ptr<rh::BannerView> BottomRightLargeBanner;
    std::shared_ptr<rh::BannerView> BottomCenterBanner;
    std::shared_ptr<rh::BannerView> TopLeftLargeBanner;

    std::shared_ptr<rh::InterstitialAd> Interstitial;

    // Shared with the kit's event subscriptions: they reach this manager
    // only while it is alive (the kit may outlive it).
    std::shared_ptr<AdsLink> link_;
};

// Shows the interstitial and two banners each time its object is switched on.
// Its object is the overlay that announces the interstitial, so it switches
// the object off again once there is nothing left to announce: when the
// interstitial it showed opens or closes, or at once when none could show
// (no live manager, ads removed, none loaded, or another ad already up).
// It does so in its late update, the same frame or the first frame the game
// runs again after the ad.
class bannerads : public rh::Component {
  public:
    void onEnable() override;
    void lateUpdate() override;
    static void bind(rh::TypeBuilder<bannerads>&) {}

  private:
    // Set from the ad's events, which may come on the kit's thread; each
    // switch-on has its own, so a late event of an earlier ad changes nothing.
    std::shared_ptr<std::atomic<bool>> announced_;
};
