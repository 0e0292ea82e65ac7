/*
 * Requests, shows and hides the game's banners, interstitials and rewarded ads, with a second
 * video kit as a fallback. On start the manager publishes itself, picks its identifiers and sends
 * the first requests; later calls show what has loaded and ask for a replacement. One slot table
 * drives the start-up banner requests, the bulk hide and the reflected banner operations. Kit
 * events reach the manager through a shared, locked link that its destructor clears. A small
 * overlay component triggers the interstitial and switches its own object off afterwards.
 */
#include "game/ads/ads_script.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "game/ads/ad_services.h"
#include "game/core/saved_keys.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>

// The kit's subscriptions hold this, not the manager: a handler raised on the
// kit's thread while the manager is being destroyed finds `self` null.
struct AdsLink {
    // Recursive because a handler already runs under this lock: on the main thread,
    // HandleRewardedAdClosed goes on to requestRewardedOnMainThread, which locks the same link
    // again. A plain mutex would deadlock there.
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
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "Infinity" : "-Infinity";
    char buf[40];
    // Tries one significant digit, then two, and so on until the text reads back as the same
    // value; 17 digits are enough for any double. For 2500000, "2e+06" fails and "2.5e+06"
    // matches.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
        if (std::strtod(buf, nullptr) == v)
            break;
    }
    // buf is "[-]d[.ddd]e[+-]xx": split it into sign, digits and exponent.
    std::string text = buf;
    // For 2500000 this gives the mantissa "2.5", the exponent 6 and, once the point is dropped,
    // the digits "25".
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
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    // One digit stands before the point, and the exponent has a sign and at least two digits:
    // 1.5e15 becomes "1.5E+15" and 0.00001 becomes "1E-05".
    if (exponent >= 15 || exponent < -4) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + exp;
    }
    // An exponent of -4 puts three zeros after the point, so the digits "25" give "0.00025".
    if (exponent < 0)
        return out + "0." + std::string(size_t(-exponent - 1), '0') + digits;
    // The digits end at or before the units place, so zeros fill the rest: "25" with exponent 6
    // needs seven places and gets five zeros, "2500000".
    if (digits.size() <= size_t(exponent) + 1)
        return out + digits + std::string(size_t(exponent) + 1 - digits.size(), '0');
    // The point falls inside the digits: "125" with exponent 1 splits after two digits into
    // "12.5".
    return out + digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
}

// Calls `fn` on the manager while it is alive; the lock keeps it alive meanwhile.
template <class Fn> void withManager(const std::shared_ptr<AdsLink>& link, Fn&& fn) {
    std::lock_guard lock(link->mutex);
    if (link->self)
        fn(*link->self);
}

// Subscribes `handler` to one of an ad's events through the link, never the
// manager itself, so that an event raised after the manager is gone is dropped.
template <class... Args>
void relay(rh::AdEvent<Args...>& event, const std::shared_ptr<AdsLink>& link,
           void (AdsScript::*handler)(Args...)) {
    // The lambda holds its own reference to the link, so the link outlives the manager for as long
    // as the kit keeps the subscription. Args is deduced from both the event and the handler, so a
    // handler whose parameters don't match the event doesn't compile.
    event.subscribe([link, handler](Args... args) {
        withManager(link, [&](AdsScript& ads) { (ads.*handler)(args...); });
    });
}

// The rewarded request after a close or a reward is main-thread work.
void requestRewardedOnMainThread(const std::shared_ptr<AdsLink>& link) {
    // Captures the link and not the manager, because a posted request may run after the manager
    // has gone; withManager then finds `self` null and does nothing.
    auto request = [link] {
        withManager(link, [](AdsScript& ads) { ads.RequestRewardedVideo(); });
    };
    if (onMainThread())
        request();
    else
        postToMainThread(request);
}

// The second kit's game identifier in test mode.
constexpr const char* kTestVideoId = "1234567";

} // namespace

// The link is null if start() never ran. Taking its lock waits for a handler still running on
// another thread, and clearing `self` turns later events into no-ops. This happens before the
// members are destroyed, so no handler coming through the link sees a half-destroyed manager.
AdsScript::~AdsScript() {
    if (link_) {
        std::lock_guard lock(link_->mutex);
        link_->self = nullptr;
    }
}

void AdsScript::start() {
    // Done before any request goes out, because the reward and close handlers compare their thread
    // with this one.
    markMainThread();
    // No test for an existing manager: the one that started last takes over
    // `instance`, and an earlier one stays, kept across scenes with its
    // banners, until the app ends.
    instance = this;
    gameObject().setKeepAcrossScenes(true);

    // Has to exist before LoadAllAds, whose requests hand it to the kit's subscriptions. Each
    // manager has a link of its own, so events of an earlier manager's ads still go to that
    // manager.
    link_ = std::make_shared<AdsLink>();
    link_->self = this;

    // Both branches overwrite all five working identifiers, so whatever was set in them through
    // the bound fields lasts only until start(). Outside test mode, the values to configure are
    // the Main ones.
    if (isTest) {
        const AdTestIds& ids = adTestIds();
        BannerId = ids.banner;
        InterstitialID = ids.interstitial;
        AppId = ids.app;
        RewardedId = ids.rewarded;
        VideoId = kTestVideoId;
    } else {
        AppId = MainAppId;
        BannerId = MainBannerId;
        InterstitialID = MainInterstitialID;
        RewardedId = MainRewardedId;
        VideoId = MainVideoId;
    }

    // The callback is empty: the first requests follow at once and don't wait for it.
    if (rh::PrimaryAdKit* kit = primaryAdKit())
        kit->initialise([] {});
    LoadAllAds();
    if (rh::VideoAdKit* kit = videoAdKit())
        kit->initialise(VideoId, isTest);
}

// Sizes and anchors of the slots, and their order at start-up and in
// RemoveAllAds (not the order the fields are declared in).
const AdsScript::Slot AdsScript::kSlots[] = {
    {&AdsScript::SmartBanner,
     &AdsScript::Req_SmartBanner,
     AdSize::smart(),
     AdAnchor::TopCenter,
     {"RequestSmartBanner", &AdsScript::RequestSmartBanner},
     {"ShowSmartBanner", &AdsScript::ShowSmartBanner},
     {"HideSmartBanner", &AdsScript::HideSmartBanner}},
    {&AdsScript::TopLeftBanner,
     &AdsScript::Req_TopLeftBanner,
     AdSize::standard(),
     AdAnchor::TopLeft,
     {"RequestTopLeftBanner", &AdsScript::RequestTopLeftBanner},
     {"ShowTopLeftBanner", &AdsScript::ShowTopLeftBanner},
     {"HideTopLeftBanner", &AdsScript::HideTopLeftBanner}},
    {&AdsScript::TopRightBanner,
     &AdsScript::Req_TopRightBanner,
     AdSize::standard(),
     AdAnchor::TopRight,
     {"RequestTopRightBanner", &AdsScript::RequestTopRightBanner},
     {"ShowTopRighttBanner", &AdsScript::ShowTopRighttBanner},
     {"HideTopRightBanner", &AdsScript::HideTopRightBanner}},
    {&AdsScript::TopCenterBanner,
     &AdsScript::Req_TopCenterBanner,
     AdSize::standard(),
     AdAnchor::TopCenter,
     {"RequestTopCenterBanner", &AdsScript::RequestTopCenterBanner},
     {"ShowTopCentertBanner", &AdsScript::ShowTopCentertBanner},
     {"HideTopCenterBanner", &AdsScript::HideTopCenterBanner}},
    {&AdsScript::BottomLeftBanner,
     &AdsScript::Req_BottomLeftBanner,
     AdSize::standard(),
     AdAnchor::BottomLeft,
     {"RequestBottomLeftBanner", &AdsScript::RequestBottomLeftBanner},
     {"ShowBottomLeftBanner", &AdsScript::ShowBottomLeftBanner},
     {"HideBottomLeftBanner", &AdsScript::HideBottomLeftBanner}},
    {&AdsScript::BottomRightBanner,
     &AdsScript::Req_BottomRightBanner,
     AdSize::standard(),
     AdAnchor::BottomRight,
     {"RequestBottomRightBanner", &AdsScript::RequestBottomRightBanner},
     {"ShowBottomRighttBanner", &AdsScript::ShowBottomRighttBanner},
     {"HideBottomRightBanner", &AdsScript::HideBottomRightBanner}},
    {&AdsScript::BottomCenterBanner,
     &AdsScript::Req_BottomCenterBanner,
     AdSize::standard(),
     AdAnchor::BottomCenter,
     {"RequestBottomCenterBanner", &AdsScript::RequestBottomCenterBanner},
     {"ShowBottomCentertBanner", &AdsScript::ShowBottomCentertBanner},
     {"HideBottomCenterBanner", &AdsScript::HideBottomCenterBanner}},
    {&AdsScript::TopLeftLargeBanner,
     &AdsScript::Req_TopLeftLargeBanner,
     AdSize::large(),
     AdAnchor::TopLeft,
     {"RequestTopLeftLargeBanner", &AdsScript::RequestTopLeftLargeBanner},
     {"ShowTopLeftLargeBanner", &AdsScript::ShowTopLeftLargeBanner},
     {"HideTopLeftLargeBanner", &AdsScript::HideTopLeftLargeBanner}},
    {&AdsScript::TopRightLargeBanner,
     &AdsScript::Req_TopRightLargeBanner,
     AdSize::large(),
     AdAnchor::TopRight,
     {"RequestTopRightLargeBanner", &AdsScript::RequestTopRightLargeBanner},
     {"ShowTopRightLargeBanner", &AdsScript::ShowTopRightLargeBanner},
     {"HideTopRightLargeBanner", &AdsScript::HideTopRightLargeBanner}},
    {&AdsScript::BottomLeftLargeBanner,
     &AdsScript::Req_BottomLeftLargeBanner,
     AdSize::large(),
     AdAnchor::BottomLeft,
     {"RequestBottomLeftLargeBanner", &AdsScript::RequestBottomLeftLargeBanner},
     {"ShowBottomLeftLargeBanner", &AdsScript::ShowBottomLeftLargeBanner},
     {"HideBottomLeftLargeBanner", &AdsScript::HideBottomLeftLargeBanner}},
    {&AdsScript::BottomRightLargeBanner,
     &AdsScript::Req_BottomRightLargeBanner,
     AdSize::large(),
     AdAnchor::BottomRight,
     {"RequestBottomRightLargeBanner", &AdsScript::RequestBottomRightLargeBanner},
     {"ShowBottomRightLargeBanner", &AdsScript::ShowBottomRightLargeBanner},
     {"HideBottomRightLargeBanner", &AdsScript::HideBottomRightLargeBanner}},
};

// Banners and the rewarded video are requested only where their flag is set, the interstitial in
// every case. The RemoveAds switch is not consulted here; it is checked when something is to be
// shown.
void AdsScript::LoadAllAds() {
    for (const Slot& slot : kSlots)
        if (this->*slot.flag)
            (this->*slot.request.call)();
    if (Req_RewardedVideo)
        RequestRewardedVideo();
    RequestInterstitial();
}

// The kits are looked up at each use (ads/ad_services.h), so that a manager
// kept across scenes never calls a kit that was taken away.
void AdsScript::requestBanner(BannerField field) {
    rh::PrimaryAdKit* kit = primaryAdKit();
    if (!kit)
        return;
    // The handle field is the key into the table, so each Request method passes only its field,
    // and size and anchor are kept in one place. A banner field without a row trips the assert
    // below.
    const Slot* slot = std::find_if(std::begin(kSlots), std::end(kSlots),
                                    [field](const Slot& s) { return s.banner == field; });
    assert(slot != std::end(kSlots));
    // A reference to the manager's own field, so the new banner replaces the handle held there. If
    // the kit returns null the slot becomes empty, and show and hide skip it.
    std::shared_ptr<rh::BannerView>& banner = this->*field;
    banner = kit->createBanner(BannerId, slot->size, slot->anchor);
    if (!banner)
        return;
    banner->load(kit->defaultRequest());
    // Hidden as soon as the load has been asked for, so that the banner waits for a Show call.
    banner->hide();
}

bool AdsScript::adsRemoved() const {
    // Only the value 1 counts as removed. The store is read on every call, so a change takes
    // effect at the next show, but banners already visible stay up until they are hidden.
    return engine().store().getInt(keys::RemoveAds) == 1;
}

void AdsScript::showBanner(const std::shared_ptr<rh::BannerView>& slot) {
    if (adsRemoved())
        return;
    if (slot)
        slot->show();
}

void AdsScript::hideBanner(const std::shared_ptr<rh::BannerView>& slot) {
    if (slot)
        slot->hide();
}

// Hides the banners without releasing them: the handles stay, and a later Show call can bring them
// back. Slots that were never requested are null and are skipped by hideBanner. Interstitials and
// rewarded ads are not touched.
void AdsScript::RemoveAllAds() {
    for (const Slot& slot : kSlots)
        (this->*slot.hide.call)();
}

// Assigning the fresh handle drops the manager's reference to the previous
// one, which the kit then frees once its pending events and its time on
// screen are over; the subscriptions hold only the link, never the handle.
void AdsScript::RequestInterstitial() {
    rh::PrimaryAdKit* kit = primaryAdKit();
    if (!kit)
        return;
    Interstitial = kit->createInterstitial(InterstitialID);
    if (!Interstitial)
        return;
    // The handlers are attached before load(), so an event raised during the load call is not
    // missed.
    relay(Interstitial->loaded, link_, &AdsScript::HandleOnAdLoaded);
    relay(Interstitial->failedToLoad, link_, &AdsScript::HandleOnAdFailedToLoad);
    relay(Interstitial->opening, link_, &AdsScript::HandleOnAdOpened);
    relay(Interstitial->closed, link_, &AdsScript::HandleOnAdClosed);
    relay(Interstitial->leavingApplication, link_, &AdsScript::HandleOnAdLeavingApplication);
    Interstitial->load(kit->defaultRequest());
}

void AdsScript::RequestRewardedVideo() {
    rh::PrimaryAdKit* kit = primaryAdKit();
    if (!kit)
        return;
    // If no ad is created the field is left null, and the next ShowRewardedVideo() comes back here
    // to try again.
    rewardedAd = kit->createRewardedAd(RewardedId);
    if (!rewardedAd)
        return;
    relay(rewardedAd->loaded, link_, &AdsScript::HandleRewardedAdLoaded);
    relay(rewardedAd->failedToLoad, link_, &AdsScript::HandleRewardedAdFailedToLoad);
    relay(rewardedAd->opening, link_, &AdsScript::HandleRewardedAdOpening);
    relay(rewardedAd->failedToShow, link_, &AdsScript::HandleRewardedAdFailedToShow);
    relay(rewardedAd->earnedReward, link_, &AdsScript::HandleUserEarnedReward);
    relay(rewardedAd->closed, link_, &AdsScript::HandleRewardedAdClosed);
    rewardedAd->load(kit->defaultRequest());
}

// Unless ads are removed, this ends with a new request whether or not anything was shown, so the
// handle is a different one afterwards. A caller that wants to follow the ad being shown must take
// interstitial() first, as bannerads does.
void AdsScript::ShowInterstitial() {
    if (adsRemoved())
        return;
    if (Interstitial && Interstitial->isLoaded())
        Interstitial->show();
    RequestInterstitial();
}

// Either shows or requests, never both. After a show, the replacement is requested by the close
// and reward handlers; when nothing was loaded, the player gets no video from this call.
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

// Prefers a loaded interstitial, then a ready video of the second kit, and otherwise asks for a
// new interstitial. When the video is shown, the interstitial handle is left alone: one that is
// still loading can finish and be used at the next level end.
void AdsScript::levelEnd() {
    if (adsRemoved())
        return;
    if (Interstitial && Interstitial->isLoaded()) {
        Interstitial->show();
        RequestInterstitial();
    } else if (rh::VideoAdKit* video = videoAdKit(); video && video->isReady()) {
        video->show();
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

// Offers only the second kit's video. If none is ready nothing happens, and no request is made in
// its place.
void AdsScript::LevelPause() {
    if (adsRemoved())
        return;
    if (rh::VideoAdKit* video = videoAdKit(); video && video->isReady())
        video->show();
}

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
    // Queues the next video's request when the event came on the kit's thread and makes it at once
    // on the main thread, where the link's lock is already held by this handler's caller.
    requestRewardedOnMainThread(link_);
}

void AdsScript::HandleUserEarnedReward(rh::RewardedAd&, const rh::AdReward& reward) {
    // An amount of 1.5 with the type "coins" is logged as "for 1.5 coins".
    rh::logLine("HandleRewardedAdRewarded event received for " + defaultNumber(reward.amount) +
                " " + reward.type);
    // The next video is requested as soon as the reward arrives, without waiting for the ad to
    // close. The close handler requests again, and that handle replaces this one.
    requestRewardedOnMainThread(link_);
}

void AdsScript::bind(rh::TypeBuilder<AdsScript>& b) {
    // A second manager on the same object would share its banners and its
    // mark to survive scene loads.
    b.onePerObject()
        .field("isTest", &AdsScript::isTest)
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

    b.op("LoadAllAds", &AdsScript::LoadAllAds);
    // The names come from the slot table's strings, so a new row gets its three operations without
    // a change here, and renaming a method leaves the name it is registered under as it was.
    for (const Slot& slot : kSlots)
        b.op(slot.request.name, slot.request.call)
            .op(slot.show.name, slot.show.call)
            .op(slot.hide.name, slot.hide.call);
    b.op("RemoveAllAds", &AdsScript::RemoveAllAds)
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

void bannerads::onEnable() {
    // True means the overlay is still announcing; lateUpdate acts once it turns false. A new flag
    // for each switch-on cuts off the events of earlier ads.
    announced_ = std::make_shared<std::atomic<bool>>(true);
    AdsScript* ads = AdsScript::instance.get();
    if (!ads) {
        *announced_ = false;
        return;
    }
    // The interstitial that ShowInterstitial puts up, if any: it replaces the
    // handle with a fresh request as it shows it.
    std::shared_ptr<rh::InterstitialAd> shown = ads->interstitial();
    // Read before the show, for comparison with the state after it. It is also false when there is
    // no handle, which protects the later use of `shown`.
    const bool wasLoaded = shown && shown->isLoaded();
    if (wasLoaded) {
        // The subscription holds the flag weakly. Once this component has gone or has been
        // switched on again, the old flag is freed, lock() returns null and the event does
        // nothing.
        std::weak_ptr<std::atomic<bool>> flag = announced_;
        auto over = [flag](rh::InterstitialAd&) {
            if (auto f = flag.lock())
                *f = false;
        };
        // Subscribed before ShowInterstitial(), so an opening raised inside that call is caught.
        // Whichever of the two events comes first ends the announcement.
        shown->opening.subscribe(over);
        shown->closed.subscribe(over);
    }
    ads->ShowInterstitial();
    // An ad that still reports itself loaded after the call was not put up. With ads removed, for
    // example, ShowInterstitial() returns early, isLoaded() stays true and the flag is cleared
    // here. The first test also keeps a null `shown` from being dereferenced.
    if (!wasLoaded || shown->isLoaded())
        *announced_ = false; // nothing opened: removed, not loaded, or the screen was taken
    // These show something only if the manager has requested the two slots and ads are not
    // removed.
    ads->ShowTopLeftBanner();
    ads->ShowBottomLeftLargeBanner();
}

void bannerads::lateUpdate() {
    // The pointer is null before the first switch-on and after the flag has been handled, so the
    // object is switched off once for each onEnable.
    if (announced_ && !*announced_) {
        announced_.reset();
        gameObject().setActive(false);
    }
}
