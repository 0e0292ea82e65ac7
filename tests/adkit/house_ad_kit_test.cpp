// The house kits in their single-threaded form: a manual clock and pump(),
// so every outcome is exact and nothing depends on timing.
#include "adkit/house_ad_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rh {
namespace {

// Both kits draw on one HouseAdScreen and read the fixture's clock, so a test sees through either
// kit what the other has put up. Time moves only when a test changes now, and queued events are
// raised only by a pump. The recorded ads append their events to one list, in the order they are
// raised, so a test can compare the whole sequence at once.
class HouseAdKitTest : public ::testing::Test {
  protected:
    // The clock reads the fixture's now at each call, so a kit built from these settings follows
    // every later change of it. With threaded off, nothing is raised until the test pumps.
    HouseAdSettings settings(double fillRate = 1.0) {
        HouseAdSettings s;
        s.latency = 2.0;
        s.fillRate = fillRate;
        s.videoSeconds = 10.0;
        s.threaded = false;
        s.clock = [this] { return now; };
        return s;
    }

    // Moves the clock on and lets both kits raise what is due.
    void advance(double seconds) {
        // The clock moves before the pumps, so what falls due exactly at the new time is raised in
        // this call. advance(0.0) leaves the time alone and only delivers what is already queued.
        now += seconds;
        kit.pump(now);
        videoKit.pump(now);
    }

    // The handlers capture the fixture and not the ad, so they do not keep the ad alive when a
    // test drops its handle. Two recorded ads write the same strings to the same list and cannot
    // be told apart there.
    std::shared_ptr<InterstitialAd> recordedInterstitial() {
        auto ad = kit.createInterstitial("unit-i");
        ad->loaded.subscribe([this](InterstitialAd&) { events.push_back("loaded"); });
        ad->failedToLoad.subscribe(
            [this](InterstitialAd&, const AdError& e) { events.push_back("failed:" + e.message); });
        ad->opening.subscribe([this](InterstitialAd&) { events.push_back("opening"); });
        ad->closed.subscribe([this](InterstitialAd&) { events.push_back("closed"); });
        ad->leavingApplication.subscribe([this](InterstitialAd&) { events.push_back("leaving"); });
        return ad;
    }

    std::shared_ptr<RewardedAd> recordedRewarded() {
        auto ad = kit.createRewardedAd("unit-r");
        ad->loaded.subscribe([this](RewardedAd&) { events.push_back("loaded"); });
        ad->failedToLoad.subscribe(
            [this](RewardedAd&, const AdError& e) { events.push_back("failed:" + e.message); });
        ad->opening.subscribe([this](RewardedAd&) { events.push_back("opening"); });
        ad->failedToShow.subscribe([this](RewardedAd&, const AdError& e) {
            events.push_back("failedToShow:" + e.message);
        });
        // The amount is cut to a whole number for the string: an amount of 1.0 is recorded as
        // "reward:coins:1".
        ad->earnedReward.subscribe([this](RewardedAd&, const AdReward& r) {
            events.push_back("reward:" + r.type + ":" + std::to_string(static_cast<int>(r.amount)));
        });
        ad->closed.subscribe([this](RewardedAd&) { events.push_back("closed"); });
        return ad;
    }

    AdScreenState state() const { return kit.screen()->state(); }

    // Only differences matter: a load made at 100 with the latency of 2 is due at 102.
    double now = 100.0;
    std::vector<std::string> events;
    // Must stay above the kits: members are initialised in the order of declaration, and both kits
    // are handed this pointer. Destruction runs the other way, so the kits go while the screen,
    // the event list and the clock value still exist.
    std::shared_ptr<HouseAdScreen> screen = std::make_shared<HouseAdScreen>(400, 700);
    HouseAdKit kit{settings(), screen};
    HouseVideoKit videoKit{settings(), screen};
};

using Strings = std::vector<std::string>;

TEST_F(HouseAdKitTest, BannerIsCreatedHiddenAndAppearsOnlyWhenShownAndLoaded) {
    // A banner needs both a finished load and a show() to appear, in either order. Here show()
    // comes while the load is running, so the banner waits for the load: nothing at 1.9 seconds,
    // one banner at 2.0.
    auto banner = kit.createBanner("unit-b", AdSize::standard(), AdAnchor::TopLeft);
    banner->load(kit.defaultRequest());
    EXPECT_TRUE(state().banners.empty());
    banner->show();
    advance(1.9);
    EXPECT_TRUE(state().banners.empty()) << "still loading";
    advance(0.1);
    ASSERT_EQ(state().banners.size(), 1u);
    EXPECT_EQ(state().banners[0].unitId, "unit-b");
    // Hiding keeps the loaded ad, so the next show() brings the banner back at once, without a new
    // load or a pump.
    banner->hide();
    EXPECT_TRUE(state().banners.empty());
    banner->show();
    EXPECT_EQ(state().banners.size(), 1u);
    banner->destroy();
    EXPECT_TRUE(state().banners.empty());
    banner->show();
    EXPECT_TRUE(state().banners.empty()) << "a destroyed banner stays gone";
}

TEST_F(HouseAdKitTest, ReleasedBannerLeavesTheScreen) {
    auto banner = kit.createBanner("unit-b", AdSize::large(), AdAnchor::BottomLeft);
    banner->load({});
    banner->show();
    advance(2.0);
    ASSERT_EQ(state().banners.size(), 1u);
    // This is the test's only handle. Dropping it must take the banner down at once, with no
    // destroy() and no pump.
    banner.reset();
    EXPECT_TRUE(state().banners.empty());
}

TEST_F(HouseAdKitTest, TextFormListsVisibleBannersFullScreenAndCounts) {
    struct Slot {
        AdSize size;
        AdAnchor anchor;
        bool shown;
    };
    // One slot for each anchor. The TopRight one is loaded but not shown, so it counts as a
    // request and is left out of the banner list: six requests, five banners.
    const Slot slots[] = {
        {AdSize::standard(), AdAnchor::TopLeft, true},
        {AdSize::smart(), AdAnchor::TopCenter, true},
        {AdSize::standard(), AdAnchor::TopRight, false},
        {AdSize::large(), AdAnchor::BottomLeft, true},
        {AdSize::standard(), AdAnchor::BottomCenter, true},
        {AdSize::large(), AdAnchor::BottomRight, true},
    };
    std::vector<std::shared_ptr<BannerView>> banners;
    for (const Slot& slot : slots) {
        banners.push_back(kit.createBanner("unit-b", slot.size, slot.anchor));
        banners.back()->load({});
        if (slot.shown)
            banners.back()->show();
    }
    // Requests are counted when load() is called, not when the ad arrives, so all six stand here
    // although no time has passed and no banner is up.
    EXPECT_EQ(kit.screen()->text(),
              "banners=none fullscreen=none shows=interstitial:0,rewarded:0,video:0 "
              "requests=banner:6,interstitial:0,rewarded:0,video:0");

    auto ad = recordedInterstitial();
    ad->load({});
    // Initialising the video kit makes a request of its own, which is the video:1 below; no video
    // is shown, so its show count stays 0.
    videoKit.initialise("1234567", true);
    advance(2.0);
    ad->show();
    // The show is counted and the screen taken by show() itself, before any pump. The smart banner
    // is as wide as the 400 pixel screen, and 50 high for its height of 700.
    EXPECT_EQ(kit.screen()->text(),
              "banners=TopLeft(320x50),TopCenter(400x50),BottomLeft(300x250),"
              "BottomCenter(320x50),BottomRight(300x250) fullscreen=interstitial "
              "shows=interstitial:1,rewarded:0,video:0 "
              "requests=banner:6,interstitial:1,rewarded:0,video:1");
}

TEST_F(HouseAdKitTest, SmartBannerHeightFollowsTheScreen) {
    const struct {
        int height;
        int expected;
    } cases[] = {{320, 32}, {400, 32}, {640, 50}, {720, 50}, {1024, 90}};
    // The banner is loaded once and then only the screen changes, so each size must be worked out
    // from the current screen and not kept from the load. The width is the screen's full 480; the
    // height steps from 32 to 50 to 90 as the screen gets taller.
    auto banner = kit.createBanner("unit-b", AdSize::smart(), AdAnchor::TopCenter);
    banner->load({});
    banner->show();
    advance(2.0);
    for (const auto& c : cases) {
        screen->setSize(480, c.height);
        ASSERT_EQ(state().banners.size(), 1u);
        EXPECT_EQ(state().banners[0].size, (AdSize{480, c.expected})) << c.height;
    }
}

TEST_F(HouseAdKitTest, FillRateZeroNeverFillsAndOneAlwaysDoes) {
    for (double fillRate : {0.0, 1.0}) {
        // Built without the shared screen, so the banners are counted on this kit's own screen and
        // the two passes do not mix.
        HouseAdKit edgeKit(settings(fillRate));
        std::vector<std::shared_ptr<BannerView>> banners;
        int loaded = 0, failed = 0;
        std::vector<std::shared_ptr<InterstitialAd>> ads;
        for (int i = 0; i < 20; ++i) {
            banners.push_back(edgeKit.createBanner("b", AdSize::standard(), AdAnchor::TopLeft));
            banners.back()->load({});
            banners.back()->show();
            ads.push_back(edgeKit.createInterstitial("i"));
            ads.back()->loaded.subscribe([&](InterstitialAd&) { ++loaded; });
            ads.back()->failedToLoad.subscribe([&](InterstitialAd&, const AdError& e) {
                EXPECT_EQ(e.message, "No fill");
                ++failed;
            });
            ads.back()->load({});
        }
        // advance() pumps only the fixture's kits, so the clock is moved and this kit pumped by
        // hand.
        now += 2.0;
        edgeKit.pump(now);
        bool fills = fillRate == 1.0;
        // All twenty banners sit at the same anchor and all are listed: one does not replace
        // another.
        EXPECT_EQ(edgeKit.screen()->state().banners.size(), fills ? 20u : 0u) << fillRate;
        EXPECT_EQ(loaded, fills ? 20 : 0) << fillRate;
        EXPECT_EQ(failed, fills ? 0 : 20) << fillRate;
    }
}

TEST_F(HouseAdKitTest, InterstitialLoadsShowsOnceAndClosesWhenDismissed) {
    auto ad = recordedInterstitial();
    // Showing before any load does nothing an interstitial reports: the list below holds only
    // "loaded", and the show count is still 1 after the real show.
    ad->show();
    ad->load({});
    advance(1.0);
    EXPECT_FALSE(ad->isLoaded());
    advance(1.0);
    EXPECT_TRUE(ad->isLoaded());
    EXPECT_EQ(events, (Strings{"loaded"}));

    ad->show();
    // The loaded state is used up by show() itself, while the opening event waits for the next
    // pump.
    EXPECT_FALSE(ad->isLoaded()) << "a shown ad needs a new load";
    EXPECT_EQ(state().fullScreen, AdKind::Interstitial);
    advance(0.0);
    EXPECT_EQ(events, (Strings{"loaded", "opening"})) << "opening comes from the event loop";

    // The ad is up and no longer loaded, so this call is not counted as a second show.
    ad->show();
    EXPECT_EQ(state().shows[size_t(AdKind::Interstitial)], 1);
    // The click and the dismissal both queue their events, and the next pump raises them in the
    // order they were made: "leaving", then "closed".
    EXPECT_TRUE(screen->clickThrough());
    EXPECT_TRUE(kit.dismiss());
    EXPECT_FALSE(state().fullScreen.has_value());
    advance(0.0);
    EXPECT_EQ(events, (Strings{"loaded", "opening", "leaving", "closed"}));
    EXPECT_FALSE(kit.dismiss()) << "nothing left to close";

    // The same handle can be used again after its ad was closed.
    ad->load({});
    advance(2.0);
    ad->show();
    EXPECT_EQ(state().shows[size_t(AdKind::Interstitial)], 2) << "a new load allows a new show";
}

TEST_F(HouseAdKitTest, InterstitialShownOverAnotherAdStaysLoaded) {
    auto first = recordedInterstitial();
    auto second = recordedInterstitial();
    first->load({});
    second->load({});
    advance(2.0);
    first->show();
    // The screen is taken, so this show is refused. The refusal does not use up the loaded ad and
    // is not counted.
    second->show();
    EXPECT_TRUE(second->isLoaded());
    EXPECT_EQ(state().shows[size_t(AdKind::Interstitial)], 1);
}

TEST_F(HouseAdKitTest, DestroyedInterstitialRaisesNothingMore) {
    auto ad = recordedInterstitial();
    ad->load({});
    // The load is still under way here. When its time comes it must raise nothing, and later calls
    // to load() and show() on the destroyed ad must have no effect either.
    ad->destroy();
    advance(2.0);
    EXPECT_FALSE(ad->isLoaded());
    ad->load({});
    advance(2.0);
    ad->show();
    advance(0.0);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(state().fullScreen.has_value());
}

TEST_F(HouseAdKitTest, ReplacedInterstitialStillDeliversItsEventsWithALiveSender) {
    // The ad manager shows an interstitial and at once replaces its handle
    // with a fresh request; the shown one must still report its close.
    auto ad = recordedInterstitial();
    bool senderLoaded = false;
    // Reads the sender inside the handler: by then the test's handle is gone, so the ad must be
    // kept alive until its load is delivered.
    ad->loaded.subscribe([&](InterstitialAd& sender) { senderLoaded = sender.isLoaded(); });
    ad->load({});
    ad.reset();
    advance(2.0);
    EXPECT_TRUE(senderLoaded);
    EXPECT_EQ(events, (Strings{"loaded"}));

    ad = recordedInterstitial();
    ad->load({});
    advance(2.0);
    ad->show();
    // The old ad is on screen with its opening event still queued when its last handle here is
    // dropped. The fresh ad is never loaded, so it adds nothing to the list.
    ad = recordedInterstitial();
    advance(0.0);
    kit.dismiss();
    advance(0.0);
    // The first "loaded" is from the ad released while loading, the other three events from the
    // one replaced while showing.
    EXPECT_EQ(events, (Strings{"loaded", "loaded", "opening", "closed"}));
}

TEST_F(HouseAdKitTest, AdsOutlivingTheirKitAreSafeAndInert) {
    // Shares the fixture's screen, so what is left on it can still be read after this kit is gone.
    auto own = std::make_unique<HouseAdKit>(settings(), screen);
    auto banner = own->createBanner("b", AdSize::standard(), AdAnchor::TopRight);
    auto ad = own->createInterstitial("i");
    auto video = own->createRewardedAd("r");
    int raised = 0;
    ad->loaded.subscribe([&](InterstitialAd&) { ++raised; });
    video->failedToShow.subscribe([&](RewardedAd&, const AdError&) { ++raised; });
    banner->load({});
    banner->show();
    ad->load({});
    own->pump(now += 2.0);
    ad->show();
    ASSERT_EQ(state().fullScreen, AdKind::Interstitial);
    own.reset();
    EXPECT_FALSE(state().fullScreen.has_value()) << "a kit takes its ads off screen";
    EXPECT_TRUE(state().banners.empty());
    ad->load({});
    ad->show();
    video->load({});
    video->show();
    banner->show();
    // The one event is the load delivered before the kit went. With a living kit, showing the
    // unloaded video would raise failedToShow; without one it stays silent.
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(state().banners.empty());
}

TEST_F(HouseAdKitTest, PumpLeavesWhatHandlersPostForTheNextPump) {
    HouseAdSettings s = settings(0.0);
    // With no latency and no fill, the load made in the handler is due at once and fails again. If
    // a pump also ran what its handlers post, it would never return; instead each pump delivers
    // one failure.
    s.latency = 0.0;
    HouseAdKit retrying(s);
    auto ad = retrying.createInterstitial("i");
    int failures = 0;
    ad->failedToLoad.subscribe([&](InterstitialAd& sender, const AdError&) {
        ++failures;
        sender.load({});
    });
    ad->load({});
    for (int i = 1; i <= 3; ++i) {
        retrying.pump(now);
        EXPECT_EQ(failures, i);
    }
}

TEST_F(HouseAdKitTest, RewardedVideoEarnsOnlyWhenWatchedToTheEnd) {
    enum class Watch { FinishVideo, TimeRunsOut, DismissEarly };
    const struct {
        Watch watch;
        Strings expected;
    } cases[] = {
        {Watch::FinishVideo, {"loaded", "opening", "reward:coins:1", "closed"}},
        {Watch::TimeRunsOut, {"loaded", "opening", "reward:coins:1", "closed"}},
        {Watch::DismissEarly, {"loaded", "opening", "closed"}},
    };
    for (const auto& c : cases) {
        // The cases share the fixture's kit and list, so each starts with an empty list and leaves
        // the screen free by dismissing its video.
        events.clear();
        auto ad = recordedRewarded();
        ad->load({});
        advance(2.0);
        ASSERT_TRUE(ad->isLoaded());
        ad->show();
        EXPECT_EQ(state().fullScreen, AdKind::Rewarded);
        advance(0.0);
        switch (c.watch) {
        case Watch::FinishVideo:
            EXPECT_TRUE(kit.finishVideo());
            break;
        case Watch::TimeRunsOut:
            // Exactly videoSeconds, so the video has just ended; the early case stops at 9.9 and
            // earns nothing.
            advance(10.0);
            break;
        case Watch::DismissEarly:
            advance(9.9);
            break;
        }
        advance(0.0);
        EXPECT_EQ(state().fullScreen, AdKind::Rewarded) << "up until dismissed";
        kit.dismiss();
        // Runs well past the video's end, to show that a dismissed video raises no late reward and
        // an earned one is not given twice.
        advance(20.0);
        EXPECT_EQ(events, c.expected) << static_cast<int>(c.watch);
    }
}

TEST_F(HouseAdKitTest, RewardedVideoCarriesTheConfiguredReward) {
    HouseAdSettings s = settings();
    s.rewardType = "fuel";
    s.rewardAmount = 2.5;
    HouseAdKit custom(s);
    auto ad = custom.createRewardedAd("r");
    AdReward got;
    ad->earnedReward.subscribe([&](RewardedAd&, const AdReward& r) { got = r; });
    ad->load({});
    custom.pump(now += 2.0);
    ad->show();
    custom.finishVideo();
    custom.finishVideo();
    custom.pump(now);
    EXPECT_EQ(got.type, "fuel");
    EXPECT_EQ(got.amount, 2.5);
}

TEST_F(HouseAdKitTest, RewardedVideoThatCannotShowSaysWhy) {
    auto ad = recordedRewarded();
    // Refused because nothing is loaded; the failure is queued and comes before "loaded" in the
    // list.
    ad->show();
    auto blocker = kit.createInterstitial("i");
    blocker->load({});
    ad->load({});
    advance(2.0);
    // Takes the screen first. This ad has no handlers, so its own events do not appear in the
    // list.
    blocker->show();
    ad->show();
    advance(0.0);
    EXPECT_EQ(events, (Strings{"failedToShow:Ad is not loaded", "loaded",
                               "failedToShow:Another ad is showing"}));
    EXPECT_EQ(state().shows[size_t(AdKind::Rewarded)], 0);

    // A failed second show leaves the video that is up to earn its reward.
    kit.dismiss();
    // Needs no new load, as the refused show kept the video loaded. The second show then finds the
    // load used up and fails without disturbing the video on screen.
    ad->show();
    ad->show();
    kit.finishVideo();
    kit.dismiss();
    // Clearing here loses nothing, since the events of the four calls above wait for the pump.
    events.clear();
    advance(0.0);
    EXPECT_EQ(events,
              (Strings{"opening", "failedToShow:Ad is not loaded", "reward:coins:1", "closed"}));
}

TEST_F(HouseAdKitTest, SecondKitIsReadyAfterItsLatencyAndRefetchesAfterShowing) {
    EXPECT_FALSE(videoKit.isReady()) << "not before initialise";
    // Not ready, so nothing is shown: the count at the end is 1, from the later show alone.
    videoKit.show();
    videoKit.initialise("1234567", true);
    advance(1.9);
    EXPECT_FALSE(videoKit.isReady());
    advance(0.1);
    EXPECT_TRUE(videoKit.isReady());

    videoKit.show();
    EXPECT_EQ(state().fullScreen, AdKind::Video);
    EXPECT_FALSE(videoKit.isReady());
    EXPECT_TRUE(kit.dismiss()) << "the user closes the video, whichever kit asks";
    advance(2.0);
    EXPECT_TRUE(videoKit.isReady());
    EXPECT_EQ(state().shows[size_t(AdKind::Video)], 1);
    // One request from initialise() and one for the next video, which the kit fetches by itself
    // after a show.
    EXPECT_EQ(state().requests[size_t(AdKind::Video)], 2);
}

TEST_F(HouseAdKitTest, SecondKitRetriesAFailedFetchWhenAsked) {
    HouseVideoKit dry(settings(0.0));
    dry.initialise("1234567", false);
    for (int i = 0; i < 3; ++i) {
        dry.pump(now += 2.0);
        EXPECT_FALSE(dry.isReady());
    }
    // The fetch made by initialise() plus one new fetch in each of the three rounds: 1 + 3 = 4.
    EXPECT_EQ(dry.screen()->state().requests[size_t(AdKind::Video)], 4);
}

// Fill outcomes of `count` interstitial loads made one after another.
std::vector<bool> fillOutcomes(HouseAdSettings s, int count) {
    // The clock lives in this function and starts at 0, so two calls with equal settings run
    // through the same times. It is declared before the kit that reads it and so outlives it.
    double now = 0.0;
    s.clock = [&now] { return now; };
    HouseAdKit kit(s);
    std::vector<bool> outcomes;
    std::vector<std::shared_ptr<InterstitialAd>> ads;
    for (int i = 0; i < count; ++i) {
        ads.push_back(kit.createInterstitial("i"));
        ads.back()->loaded.subscribe([&](InterstitialAd&) { outcomes.push_back(true); });
        ads.back()->failedToLoad.subscribe(
            [&](InterstitialAd&, const AdError&) { outcomes.push_back(false); });
        ads.back()->load({});
        now += 0.1;
    }
    // The last of 64 loads is made at about 6.3 and the pump runs at about 16.4, so one pump
    // delivers them all; the caller checks that no outcome is absent.
    now += 10.0;
    kit.pump(now);
    return outcomes;
}

TEST(HouseAdKitDeterminism, SameSeedGivesTheSameFills) {
    HouseAdSettings s;
    s.threaded = false;
    s.fillRate = 0.5;
    s.seed = 42;
    std::vector<bool> first = fillOutcomes(s, 64);
    ASSERT_EQ(first.size(), 64u);
    EXPECT_EQ(fillOutcomes(s, 64), first);
    int fills = static_cast<int>(std::count(first.begin(), first.end(), true));
    // Half of 64 is 32 with a standard deviation of 4, so the bounds lie four deviations out on
    // each side. The seed is fixed, so the result is the same on every run.
    EXPECT_GT(fills, 16);
    EXPECT_LT(fills, 48);
    s.seed = 43;
    EXPECT_NE(fillOutcomes(s, 64), first);
}

} // namespace
} // namespace rh
