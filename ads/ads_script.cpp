/*
 * Runs the game's ads: a set of banner slots, an interstitial and a rewarded ad from the primary
 * kit, and full-screen videos from a second kit. start() has to come first, as it creates the
 * link, settles which ad IDs are in use and issues the first requests. Kit events come back
 * through the shared link to handlers that log them and, for the rewarded ad, ask for the next
 * one. Showing banners, interstitials and level videos depends on the stored RemoveAds setting,
 * while rewarded ads do not.
 */
#include "ads/ads_script.h"

#include "ads/ad_services.h"
#include "core/saved_keys.h"
#include "platform/engine.h"
#include "platform/log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// The kit's subscriptions hold this, not the manager: a handler raised on the
// kit's thread while the manager is being destroyed finds `self` null.
struct AdsLink {
    // Recursive because a rewarded handler already runs under this lock and, on the main thread,
    // enters withManager() a second time to request the next ad. The same thread may not lock a
    // plain mutex twice.
    std::recursive_mutex mutex;
    AdsScript* self = nullptr;
};

namespace {

using rh::AdAnchor;
using rh::AdSize;

// A double as the reward's amount is written in the log: the shortest digits
// that read back as the same value, in fixed notation for exponents -4..14
// ("10", "1.5", "0.0001", "2500000") and as "1E+15", "1E-05" beyond.
std::string defaultNumber(double v) {
    // Both special cases must leave early: NaN never equals itself, so the search below would find
    // no match, and infinity prints without the 'e' that the parsing relies on.
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "Infinity" : "-Infinity";
    char buf[40];
    // Tries one significant digit, then two, and so on until the text reads back as `v`. 1.5 fails
    // as "2e+00" and matches as "1.5e+00". Seventeen digits are enough for any finite double, so
    // the last round is exact even if no shorter one was.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
        if (std::strtod(buf, nullptr) == v)
            break;
    }
    // buf is "[-]d[.ddd]e[+-]xx": split it into sign, digits and exponent.
    std::string text = buf;
    // atoi takes the sign along with the digits, so "e-05" gives an exponent of -5.
    size_t e = text.find('e');
    int exponent = std::atoi(text.c_str() + e + 1);
    std::string mantissa = text.substr(0, e);
    bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    // One digit has to stay, or a value of 0 would leave nothing to print.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    // 1.5e20 has digits "15" and exponent 20 and comes out as "1.5E+20". The exponent is padded to
    // two places, so 1e-5 gives "1E-05", while 1e100 keeps all three.
    if (exponent >= 15 || exponent < -4) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + exp;
    }
    // The exponent counts the places down to the first digit, one more than the zeros to insert:
    // 0.0015 has digits "15" and exponent -3, so two zeros go in front.
    if (exponent < 0)
        return out + "0." + std::string(size_t(-exponent - 1), '0') + digits;
    // Whole numbers get back the zeros that the shortest form dropped: 2500000 has digits "25" and
    // exponent 6, so 6 + 1 - 2 = 5 zeros are added.
    if (digits.size() <= size_t(exponent) + 1)
        return out + digits + std::string(size_t(exponent) + 1 - digits.size(), '0');
    // The point falls inside the digits here: 12.5 has digits "125" and exponent 1, which splits
    // into "12" and "5".
    return out + digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
}

// Calls `fn` on the manager while it is alive; the lock keeps it alive meanwhile.
template <class Fn> void withManager(const std::shared_ptr<AdsLink>& link, Fn&& fn) {
    // The destructor takes this same mutex before it clears `self`, so on another thread it waits
    // for a running `fn`, and a call that arrives afterwards does nothing.
    std::lock_guard lock(link->mutex);
    if (link->self)
        fn(*link->self);
}

// The rewarded request after a close or a reward is main-thread work.
void requestRewardedOnMainThread(const std::shared_ptr<AdsLink>& link) {
    // On the main thread the request is made before the handler returns. From another thread it is
    // queued, and the manager is looked up again when the task runs, because it may have been
    // destroyed in between.
    if (onMainThread()) {
        withManager(link, [](AdsScript& ads) { ads.RequestRewardedVideo(); });
        return;
    }
    postToMainThread(
        [link] { withManager(link, [](AdsScript& ads) { ads.RequestRewardedVideo(); }); });
}

} // namespace

AdsScript::~AdsScript() {
    // The link is null when start() never ran. Otherwise the subscriptions and queued tasks may
    // outlive the manager, and clearing `self` is what turns them into no-ops.
    if (link_) {
        std::lock_guard lock(link_->mutex);
        link_->self = nullptr;
    }
}

void AdsScript::start() {
    // Has to precede the first ad request, since the rewarded handlers use onMainThread() to
    // decide whether to act directly or to post.
    markMainThread();
    // One live manager: the one that started last takes over, and an earlier
    // one still kept from a previous load of its scene goes with its banners.
    if (AdsScript* previous = instance.get(); previous && previous != this)
        engine().destroyObject(&previous->gameObject());
    instance = this;
    // Keeps the manager and its ad handles through scene changes, which is also why a reload of
    // its scene can find an earlier manager still in `instance`.
    gameObject().setKeepAcrossScenes(true);

    // Must exist before LoadAllAds(): the request methods copy it into their subscriptions, and
    // withManager() dereferences it without a null check.
    link_ = std::make_shared<AdsLink>();
    link_->self = this;

    // Both branches overwrite the working IDs, so whatever those fields held before start() is
    // lost, and live IDs have to be set through the Main fields. The requests read the working IDs
    // directly, so this has to come before LoadAllAds().
    if (isTest) {
        const AdTestIds& ids = adTestIds();
        BannerId = ids.banner;
        InterstitialID = ids.interstitial;
        AppId = ids.app;
        RewardedId = ids.rewarded;
        VideoId = ids.video;
    } else {
        AppId = MainAppId;
        BannerId = MainBannerId;
        InterstitialID = MainInterstitialID;
        RewardedId = MainRewardedId;
        VideoId = MainVideoId;
    }

    // The callback is empty, so nothing here waits for it and the ad requests go out straight
    // after this call.
    if (primary())
        primary()->initialise([] {});
    LoadAllAds();
    if (video())
        video()->initialise(VideoId, isTest);
}

// The banners and the rewarded ad are requested only where their Req_ flag is set, the
// interstitial on every call. Calling this again replaces the handles of whatever it requests.
void AdsScript::LoadAllAds() {
    if (Req_SmartBanner)
        RequestSmartBanner();
    if (Req_TopLeftBanner)
        RequestTopLeftBanner();
    if (Req_TopRightBanner)
        RequestTopRightBanner();
    if (Req_TopCenterBanner)
        RequestTopCenterBanner();
    if (Req_BottomLeftBanner)
        RequestBottomLeftBanner();
    if (Req_BottomRightBanner)
        RequestBottomRightBanner();
    if (Req_BottomCenterBanner)
        RequestBottomCenterBanner();
    if (Req_TopLeftLargeBanner)
        RequestTopLeftLargeBanner();
    if (Req_TopRightLargeBanner)
        RequestTopRightLargeBanner();
    if (Req_BottomLeftLargeBanner)
        RequestBottomLeftLargeBanner();
    if (Req_BottomRightLargeBanner)
        RequestBottomRightLargeBanner();
    if (Req_RewardedVideo)
        RequestRewardedVideo();
    RequestInterstitial();
}

// Fills `slot` with a new banner that stays hidden until showBanner(). The slot is assigned before
// the null check, so when the kit creates nothing the earlier handle is dropped too and later
// shows of that slot do nothing.
void AdsScript::requestBanner(std::shared_ptr<rh::BannerView>& slot, AdSize size, AdAnchor anchor) {
    if (!primary())
        return;
    slot = primary()->createBanner(BannerId, size, anchor);
    if (!slot)
        return;
    slot->load(primary()->defaultRequest());
    // Without this the banner would depend on the kit's own default for visibility; a Show method
    // is meant to be what reveals it.
    slot->hide();
}

// Looked up afresh on each call instead of being stored. The result may be null, which callers
// take to mean that there is no such kit and skip the work.
rh::PrimaryAdKit* AdsScript::primary() {
    return primaryAdKit();
}
rh::VideoAdKit* AdsScript::video() {
    return videoAdKit();
}

// Read from the store every time, so a change to the setting counts from the next show onwards.
// Only the value 1 means removed.
bool AdsScript::adsRemoved() const {
    return engine().store().getInt(keys::RemoveAds) == 1;
}

// An empty slot means that its banner was not requested or could not be created. Nothing is shown
// then, and no request is made on the caller's behalf.
void AdsScript::showBanner(const std::shared_ptr<rh::BannerView>& slot) {
    if (adsRemoved())
        return;
    if (slot)
        slot->show();
}

// Does not look at adsRemoved(), so banners already on screen can still be taken down after the
// setting changes. The handle stays in its slot, and a later show uses the same banner again.
void AdsScript::hideBanner(const std::shared_ptr<rh::BannerView>& slot) {
    if (slot)
        slot->hide();
}

// Uses the same anchor as TopCenterBanner but has its own slot, so hiding one leaves the other as
// it was.
void AdsScript::RequestSmartBanner() {
    requestBanner(SmartBanner, AdSize::smart(), AdAnchor::TopCenter);
}
void AdsScript::RequestTopLeftBanner() {
    requestBanner(TopLeftBanner, AdSize::standard(), AdAnchor::TopLeft);
}
void AdsScript::RequestTopRightBanner() {
    requestBanner(TopRightBanner, AdSize::standard(), AdAnchor::TopRight);
}
// The large banners share their corners with the standard ones yet are requested, shown and hidden
// separately.
void AdsScript::RequestTopRightLargeBanner() {
    requestBanner(TopRightLargeBanner, AdSize::large(), AdAnchor::TopRight);
}
void AdsScript::RequestTopCenterBanner() {
    requestBanner(TopCenterBanner, AdSize::standard(), AdAnchor::TopCenter);
}
void AdsScript::RequestBottomLeftBanner() {
    requestBanner(BottomLeftBanner, AdSize::standard(), AdAnchor::BottomLeft);
}
void AdsScript::RequestBottomLeftLargeBanner() {
    requestBanner(BottomLeftLargeBanner, AdSize::large(), AdAnchor::BottomLeft);
}
void AdsScript::RequestBottomRightBanner() {
    requestBanner(BottomRightBanner, AdSize::standard(), AdAnchor::BottomRight);
}
void AdsScript::RequestBottomRightLargeBanner() {
    requestBanner(BottomRightLargeBanner, AdSize::large(), AdAnchor::BottomRight);
}
void AdsScript::RequestBottomCenterBanner() {
    requestBanner(BottomCenterBanner, AdSize::standard(), AdAnchor::BottomCenter);
}
void AdsScript::RequestTopLeftLargeBanner() {
    requestBanner(TopLeftLargeBanner, AdSize::large(), AdAnchor::TopLeft);
}

void AdsScript::ShowSmartBanner() {
    showBanner(SmartBanner);
}
void AdsScript::ShowTopLeftBanner() {
    showBanner(TopLeftBanner);
}
// The doubled t is also in the string that bind() registers, so code that finds the method by name
// depends on this spelling.
void AdsScript::ShowTopRighttBanner() {
    showBanner(TopRightBanner);
}
void AdsScript::ShowTopRightLargeBanner() {
    showBanner(TopRightLargeBanner);
}
void AdsScript::ShowTopCentertBanner() {
    showBanner(TopCenterBanner);
}
void AdsScript::ShowBottomLeftBanner() {
    showBanner(BottomLeftBanner);
}
void AdsScript::ShowBottomLeftLargeBanner() {
    showBanner(BottomLeftLargeBanner);
}
void AdsScript::ShowBottomRighttBanner() {
    showBanner(BottomRightBanner);
}
void AdsScript::ShowBottomRightLargeBanner() {
    showBanner(BottomRightLargeBanner);
}
void AdsScript::ShowBottomCentertBanner() {
    showBanner(BottomCenterBanner);
}
void AdsScript::ShowTopLeftLargeBanner() {
    showBanner(TopLeftLargeBanner);
}

void AdsScript::HideSmartBanner() {
    hideBanner(SmartBanner);
}
void AdsScript::HideTopLeftBanner() {
    hideBanner(TopLeftBanner);
}
void AdsScript::HideTopRightBanner() {
    hideBanner(TopRightBanner);
}
void AdsScript::HideTopRightLargeBanner() {
    hideBanner(TopRightLargeBanner);
}
void AdsScript::HideTopCenterBanner() {
    hideBanner(TopCenterBanner);
}
void AdsScript::HideBottomLeftBanner() {
    hideBanner(BottomLeftBanner);
}
void AdsScript::HideBottomLeftLargeBanner() {
    hideBanner(BottomLeftLargeBanner);
}
void AdsScript::HideBottomRightBanner() {
    hideBanner(BottomRightBanner);
}
void AdsScript::HideBottomRightLargeBanner() {
    hideBanner(BottomRightLargeBanner);
}
void AdsScript::HideBottomCenterBanner() {
    hideBanner(BottomCenterBanner);
}
void AdsScript::HideTopLeftLargeBanner() {
    hideBanner(TopLeftLargeBanner);
}

// Hides the banner slots but keeps their handles, and leaves the interstitial and the rewarded ad
// alone. It does not write the RemoveAds setting, so until that is stored as 1 a Show method can
// bring a banner back.
void AdsScript::RemoveAllAds() {
    HideSmartBanner();
    HideTopLeftBanner();
    HideTopRightBanner();
    HideTopCenterBanner();
    HideBottomLeftBanner();
    HideBottomRightBanner();
    HideBottomCenterBanner();
    HideTopLeftLargeBanner();
    HideTopRightLargeBanner();
    HideBottomLeftLargeBanner();
    HideBottomRightLargeBanner();
}

// Assigning the fresh handle drops the manager's reference to the previous
// one, which the kit then frees once its pending events and its time on
// screen are over; the subscriptions hold only the link, never the handle.
void AdsScript::RequestInterstitial() {
    if (!primary())
        return;
    Interstitial = primary()->createInterstitial(InterstitialID);
    if (!Interstitial)
        return;
    // A lambda cannot copy a member by naming it in a plain capture, and capturing `this` would
    // tie the handlers to the manager's lifetime. The local copy gives each handler its own share
    // of the link.
    auto link = link_;
    Interstitial->loaded.subscribe([link](rh::InterstitialAd& s) {
        withManager(link, [&](AdsScript& a) { a.HandleOnAdLoaded(s); });
    });
    Interstitial->failedToLoad.subscribe([link](rh::InterstitialAd& s, const rh::AdError& e) {
        withManager(link, [&](AdsScript& a) { a.HandleOnAdFailedToLoad(s, e); });
    });
    Interstitial->opening.subscribe([link](rh::InterstitialAd& s) {
        withManager(link, [&](AdsScript& a) { a.HandleOnAdOpened(s); });
    });
    Interstitial->closed.subscribe([link](rh::InterstitialAd& s) {
        withManager(link, [&](AdsScript& a) { a.HandleOnAdClosed(s); });
    });
    Interstitial->leavingApplication.subscribe([link](rh::InterstitialAd& s) {
        withManager(link, [&](AdsScript& a) { a.HandleOnAdLeavingApplication(s); });
    });
    // Loading comes after the subscriptions so that an event raised early, even from within
    // load(), still finds its handlers.
    Interstitial->load(primary()->defaultRequest());
}

void AdsScript::RequestRewardedVideo() {
    if (!primary())
        return;
    // The old handle is replaced even when the kit returns null. ShowRewardedVideo() then finds
    // nothing to show and requests again.
    rewardedAd = primary()->createRewardedAd(RewardedId);
    if (!rewardedAd)
        return;
    auto link = link_;
    rewardedAd->loaded.subscribe([link](rh::RewardedAd& s) {
        withManager(link, [&](AdsScript& a) { a.HandleRewardedAdLoaded(s); });
    });
    rewardedAd->failedToLoad.subscribe([link](rh::RewardedAd& s, const rh::AdError& e) {
        withManager(link, [&](AdsScript& a) { a.HandleRewardedAdFailedToLoad(s, e); });
    });
    rewardedAd->opening.subscribe([link](rh::RewardedAd& s) {
        withManager(link, [&](AdsScript& a) { a.HandleRewardedAdOpening(s); });
    });
    // Failing to show only gets logged. No new ad is requested from this event, unlike from
    // `closed` and `earnedReward`.
    rewardedAd->failedToShow.subscribe([link](rh::RewardedAd& s, const rh::AdError& e) {
        withManager(link, [&](AdsScript& a) { a.HandleRewardedAdFailedToShow(s, e); });
    });
    rewardedAd->earnedReward.subscribe([link](rh::RewardedAd& s, const rh::AdReward& r) {
        withManager(link, [&](AdsScript& a) { a.HandleUserEarnedReward(s, r); });
    });
    rewardedAd->closed.subscribe([link](rh::RewardedAd& s) {
        withManager(link, [&](AdsScript& a) { a.HandleRewardedAdClosed(s); });
    });
    rewardedAd->load(primary()->defaultRequest());
}

void AdsScript::ShowInterstitial() {
    if (adsRemoved())
        return;
    if (Interstitial && Interstitial->isLoaded())
        Interstitial->show();
    // Requests the next interstitial whether or not one was shown. Replacing the handle right
    // after show() relies on the kit keeping an ad alive while it is on screen.
    RequestInterstitial();
}

// Skips the adsRemoved() check, so rewarded ads remain available to players who have removed the
// others. With nothing loaded the call only requests an ad, and it takes another call to show it.
// After a successful show the next request comes from the reward and close handlers.
void AdsScript::ShowRewardedVideo() {
    if (rewardedAd && rewardedAd->isLoaded())
        rewardedAd->show();
    else
        RequestRewardedVideo();
}

void AdsScript::DestroyInterstitial() {
    if (engine().store().getInt(keys::RemoveAD) != 0)
        return;
    if (Interstitial)
        Interstitial->destroy();
}

// Shows one ad at most when a level ends, won or lost: the interstitial if it is loaded, otherwise
// a video if the second kit has one. If neither is ready, it requests an interstitial for a later
// level end.
void AdsScript::levelEnd() {
    if (adsRemoved())
        return;
    if (Interstitial && Interstitial->isLoaded()) {
        Interstitial->show();
        RequestInterstitial();
    } else if (video() && video()->isReady()) {
        // No interstitial is requested on this path, so one that is still loading keeps its
        // handle.
        video()->show();
    } else {
        RequestInterstitial();
    }
}

void AdsScript::LevelComplete() {
    levelEnd();
}
void AdsScript::LevelFail() {
    levelEnd();
}

// A pause uses only the video kit and leaves a loaded interstitial for the end of the level.
void AdsScript::LevelPause() {
    if (adsRemoved())
        return;
    if (video() && video()->isReady())
        video()->show();
}

// The interstitial handlers do nothing but log, on whichever thread the kit raises the event and
// with the link's mutex held. The next interstitial is requested by the show paths, not by the
// close event.
void AdsScript::HandleOnAdLoaded(rh::InterstitialAd&) {
    rh::logLine("HandleAdLoaded event received");
}

void AdsScript::HandleOnAdFailedToLoad(rh::InterstitialAd&, const rh::AdError& error) {
    rh::logLine("HandleFailedToReceiveAd event received with message: " + error.message);
}

void AdsScript::HandleOnAdOpened(rh::InterstitialAd&) {
    rh::logLine("HandleAdOpened event received");
}

void AdsScript::HandleOnAdClosed(rh::InterstitialAd&) {
    rh::logLine("HandleAdClosed event received");
}

void AdsScript::HandleOnAdLeavingApplication(rh::InterstitialAd&) {
    rh::logLine("HandleAdLeavingApplication event received");
}

void AdsScript::HandleRewardedAdLoaded(rh::RewardedAd&) {
    rh::logLine("HandleRewardedAdLoaded event received");
}

// A failed load is not retried from here. The next ShowRewardedVideo() finds no loaded ad and
// makes the new request.
void AdsScript::HandleRewardedAdFailedToLoad(rh::RewardedAd&, const rh::AdError& error) {
    rh::logLine("HandleRewardedAdFailedToLoad event received with message: " + error.message);
}

void AdsScript::HandleRewardedAdOpening(rh::RewardedAd&) {
    rh::logLine("HandleRewardedAdOpening event received");
}

void AdsScript::HandleRewardedAdFailedToShow(rh::RewardedAd&, const rh::AdError& error) {
    rh::logLine("HandleRewardedAdFailedToShow event received with message: " + error.message);
}

void AdsScript::HandleRewardedAdClosed(rh::RewardedAd&) {
    rh::logLine("HandleRewardedAdClosed event received");
    // On the main thread this replaces `rewardedAd` while that ad's own event is still being
    // raised, so it relies on the kit keeping the ad alive until the event is over.
    requestRewardedOnMainThread(link_);
}

void AdsScript::HandleUserEarnedReward(rh::RewardedAd&, const rh::AdReward& reward) {
    // defaultNumber() logs an amount of 10 as "10", where std::to_string() on a double would write
    // "10.000000".
    rh::logLine("HandleRewardedAdRewarded event received for " + defaultNumber(reward.amount) +
                " " + reward.type);
    requestRewardedOnMainThread(link_);
}

// Lookups by name match these strings, not the C++ identifiers, so a member can be renamed in code
// as long as its string stays the same.
void AdsScript::bind(rh::TypeBuilder<AdsScript>& b) {
    b.field("isTest", &AdsScript::isTest)
        .field("Req_SmartBanner", &AdsScript::Req_SmartBanner)
        .field("Req_TopLeftBanner", &AdsScript::Req_TopLeftBanner)
        .field("Req_TopRightBanner", &AdsScript::Req_TopRightBanner)
        .field("Req_TopRightLargeBanner", &AdsScript::Req_TopRightLargeBanner)
        .field("Req_TopCenterBanner", &AdsScript::Req_TopCenterBanner)
        .field("Req_BottomLeftBanner", &AdsScript::Req_BottomLeftBanner)
        .field("Req_BottomLeftLargeBanner", &AdsScript::Req_BottomLeftLargeBanner)
        .field("Req_BottomRightBanner", &AdsScript::Req_BottomRightBanner)
        .field("Req_BottomRightLargeBanner", &AdsScript::Req_BottomRightLargeBanner)
        .field("Req_BottomCenterBanner", &AdsScript::Req_BottomCenterBanner)
        .field("Req_TopLeftLargeBanner", &AdsScript::Req_TopLeftLargeBanner)
        .field("Req_RewardedVideo", &AdsScript::Req_RewardedVideo)
        .field("AppId", &AdsScript::AppId)
        .field("BannerId", &AdsScript::BannerId)
        .field("InterstitialID", &AdsScript::InterstitialID)
        .field("RewardedId", &AdsScript::RewardedId)
        .field("VideoId", &AdsScript::VideoId)
        .field("MainAppId", &AdsScript::MainAppId)
        .field("MainBannerId", &AdsScript::MainBannerId)
        .field("MainInterstitialID", &AdsScript::MainInterstitialID)
        .field("MainVideoId", &AdsScript::MainVideoId)
        .field("MainRewardedId", &AdsScript::MainRewardedId);

    // Only the argument-free entry points are registered. Shared helpers such as levelEnd() and
    // requestBanner() stay internal, and LevelComplete and LevelFail are the named ways into
    // levelEnd().
    b.op("LoadAllAds", &AdsScript::LoadAllAds)
        .op("RequestSmartBanner", &AdsScript::RequestSmartBanner)
        .op("RequestTopLeftBanner", &AdsScript::RequestTopLeftBanner)
        .op("RequestTopRightBanner", &AdsScript::RequestTopRightBanner)
        .op("RequestTopRightLargeBanner", &AdsScript::RequestTopRightLargeBanner)
        .op("RequestTopCenterBanner", &AdsScript::RequestTopCenterBanner)
        .op("RequestBottomLeftBanner", &AdsScript::RequestBottomLeftBanner)
        .op("RequestBottomLeftLargeBanner", &AdsScript::RequestBottomLeftLargeBanner)
        .op("RequestBottomRightBanner", &AdsScript::RequestBottomRightBanner)
        .op("RequestBottomRightLargeBanner", &AdsScript::RequestBottomRightLargeBanner)
        .op("RequestBottomCenterBanner", &AdsScript::RequestBottomCenterBanner)
        .op("RequestTopLeftLargeBanner", &AdsScript::RequestTopLeftLargeBanner)
        .op("ShowSmartBanner", &AdsScript::ShowSmartBanner)
        .op("ShowTopLeftBanner", &AdsScript::ShowTopLeftBanner)
        .op("ShowTopRighttBanner", &AdsScript::ShowTopRighttBanner)
        .op("ShowTopRightLargeBanner", &AdsScript::ShowTopRightLargeBanner)
        .op("ShowTopCentertBanner", &AdsScript::ShowTopCentertBanner)
        .op("ShowBottomLeftBanner", &AdsScript::ShowBottomLeftBanner)
        .op("ShowBottomLeftLargeBanner", &AdsScript::ShowBottomLeftLargeBanner)
        .op("ShowBottomRighttBanner", &AdsScript::ShowBottomRighttBanner)
        .op("ShowBottomRightLargeBanner", &AdsScript::ShowBottomRightLargeBanner)
        .op("ShowBottomCentertBanner", &AdsScript::ShowBottomCentertBanner)
        .op("ShowTopLeftLargeBanner", &AdsScript::ShowTopLeftLargeBanner)
        .op("HideSmartBanner", &AdsScript::HideSmartBanner)
        .op("HideTopLeftBanner", &AdsScript::HideTopLeftBanner)
        .op("HideTopRightBanner", &AdsScript::HideTopRightBanner)
        .op("HideTopRightLargeBanner", &AdsScript::HideTopRightLargeBanner)
        .op("HideTopCenterBanner", &AdsScript::HideTopCenterBanner)
        .op("HideBottomLeftBanner", &AdsScript::HideBottomLeftBanner)
        .op("HideBottomLeftLargeBanner", &AdsScript::HideBottomLeftLargeBanner)
        .op("HideBottomRightBanner", &AdsScript::HideBottomRightBanner)
        .op("HideBottomRightLargeBanner", &AdsScript::HideBottomRightLargeBanner)
        .op("HideBottomCenterBanner", &AdsScript::HideBottomCenterBanner)
        .op("HideTopLeftLargeBanner", &AdsScript::HideTopLeftLargeBanner)
        .op("RemoveAllAds", &AdsScript::RemoveAllAds)
        .op("RequestInterstitial", &AdsScript::RequestInterstitial)
        .op("RequestRewardedVideo", &AdsScript::RequestRewardedVideo)
        .op("ShowInterstitial", &AdsScript::ShowInterstitial)
        .op("ShowRewardedVideo", &AdsScript::ShowRewardedVideo)
        .op("DestroyInterstitial", &AdsScript::DestroyInterstitial)
        .op("LevelComplete", &AdsScript::LevelComplete)
        .op("LevelPause", &AdsScript::LevelPause)
        .op("LevelFail", &AdsScript::LevelFail);

    // The static `instance`, readable as `get static AdsScript.instance`.
    b.staticField("instance", &AdsScript::instance);
}

// Does nothing when there is no live manager. The two banners appear only if they were requested
// earlier, because showing an empty slot has no effect.
void bannerads::onEnable() {
    if (auto* ads = AdsScript::instance.get()) {
        ads->ShowInterstitial();
        ads->ShowTopLeftBanner();
        ads->ShowBottomLeftLargeBanner();
    }
}
