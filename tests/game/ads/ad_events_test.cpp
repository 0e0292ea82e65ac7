// The ad manager against the house kits: the handlers' log lines, the
// rewarded re-requests, replaced handles being let go, the pumping system,
// the status line and the settings file. Single-threaded kits on a manual
// clock, except the last test, whose kits raise events on their own thread.
#include "tests/support/game_test.h"

#include "adkit/house_ad_kit.h"
#include "app/game.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "game/ads/ad_services.h"
#include "game/ads/ads_script.h"
#include "game/core/shared_statics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

// Seconds on the manual clock from a request to its result, so advance(kLatency) makes the loads
// requested just before it fall due.
constexpr double kLatency = 1.0;

// A test calls makeKits(), then start() to load a scene whose manager makes its first requests,
// and then advance() to let results arrive. Nothing happens between those calls, because the kits
// here have no thread and read the fixture's own clock.
class AdEventsTest : public ::testing::Test {
  protected:
    AdEventsTest() {
        rhtest::startClean(registry);
        AdsScript::instance.reset();
    }
    // setAdKits() was given plain pointers, so they are withdrawn here, before the members that
    // own the kits are destroyed. The static instance is also released while the engine still
    // exists.
    ~AdEventsTest() override {
        setAdKits(nullptr, nullptr);
        AdsScript::instance.reset();
    }

    rh::HouseAdSettings settings(double fillRate = 1.0, double rewardAmount = 10.0) {
        rh::HouseAdSettings s;
        s.latency = kLatency;
        s.fillRate = fillRate;
        s.rewardType = "coins";
        s.rewardAmount = rewardAmount;
        s.videoSeconds = 5.0;
        s.threaded = false;
        // Reads the member at each call, so the kits see the new time as soon as advance() moves
        // it.
        s.clock = [this] { return now; };
        return s;
    }
    void makeKits(double fillRate = 1.0, double rewardAmount = 10.0) {
        // Both kits draw on the same screen, so an ad from one can block an ad from the other and
        // their requests are counted in one place.
        kit = std::make_unique<rh::HouseAdKit>(settings(fillRate, rewardAmount), screen);
        video = std::make_unique<rh::HouseVideoKit>(settings(fillRate), screen);
        setAdKits(kit.get(), video.get());
    }
    // Loads the manager with the rewarded request switched on. A failed load does not stop the
    // test here, so callers check the returned pointer before using it.
    AdsScript* start() {
        std::string error;
        EXPECT_TRUE(
            engine.loadSceneJson(R"({"objects": [{"name": "Ads", "keep": true, "components": [
            {"type": "AdsScript", "Req_TopLeftBanner": true, "Req_RewardedVideo": true}]}]})",
                                 "ads.json", &error))
            << error;
        return AdsScript::instance.get();
    }
    // Moves the manual clock on, raises what is due and runs the queued main-thread work.
    void advance(double seconds) {
        // The order matters: the kits raise their due events first, and the work those events
        // queue for the main thread runs in the same call. advance(0) delivers what is already due
        // without bringing any pending load closer.
        now += seconds;
        kit->pump(now);
        video->pump(now);
        runMainThreadWork();
    }
    // The manager's lines logged since the last call.
    Strings handlerLines() {
        Strings out;
        // takeNew() also uses up the lines that are filtered out, so a call whose result is
        // ignored clears everything logged so far.
        for (auto& l : rh::log().takeNew())
            if (l.rfind("Handle", 0) == 0)
                out.push_back(l);
        return out;
    }
    rh::AdScreenState state() const { return screen->state(); }
    int requests(rh::AdKind k) const { return state().requests[size_t(k)]; }

    double now = 0.0;
    // Declared before the kits and the engine, so it is destroyed after them.
    std::shared_ptr<rh::HouseAdScreen> screen = std::make_shared<rh::HouseAdScreen>();
    std::unique_ptr<rh::HouseAdKit> kit;
    std::unique_ptr<rh::HouseVideoKit> video;
    rh::Registry registry;
    rh::Engine engine{registry, rhtest::assetsDesc()};
};

TEST_F(AdEventsTest, InterstitialEventsLogTheirLinesAndCloseMakesNoRequest) {
    makeKits();
    AdsScript* ads = start();
    ASSERT_NE(ads, nullptr);
    advance(kLatency);
    // Both loads fall due at the same moment, and the comparison fixes their order too: rewarded
    // first.
    EXPECT_EQ(handlerLines(),
              (Strings{"HandleRewardedAdLoaded event received", "HandleAdLoaded event received"}));

    ads->ShowInterstitial();
    advance(0);
    EXPECT_EQ(handlerLines(), Strings{"HandleAdOpened event received"});
    ASSERT_TRUE(screen->clickThrough());
    advance(0);
    EXPECT_EQ(handlerLines(), Strings{"HandleAdLeavingApplication event received"});
    // Counted after the show, because showing already requests the next interstitial. Any rise
    // from here on could only come from closing.
    int before = requests(rh::AdKind::Interstitial);
    ASSERT_TRUE(screen->dismiss());
    advance(0);
    EXPECT_EQ(handlerLines(), Strings{"HandleAdClosed event received"});
    EXPECT_EQ(requests(rh::AdKind::Interstitial), before);
}

TEST_F(AdEventsTest, LoadFailuresLogTheKitsMessageAndNothingElse) {
    // A fill rate of 0 makes every load fail with "No fill".
    makeKits(0.0);
    ASSERT_NE(start(), nullptr);
    advance(kLatency);
    EXPECT_EQ(handlerLines(),
              (Strings{"HandleRewardedAdFailedToLoad event received with message: No fill",
                       "HandleFailedToReceiveAd event received with message: No fill"}));
    // Ten more latencies would give a retry ample time to show up in the counts.
    advance(10 * kLatency);
    EXPECT_EQ(requests(rh::AdKind::Interstitial), 1) << "no retry";
    EXPECT_EQ(requests(rh::AdKind::Rewarded), 1);
}

TEST_F(AdEventsTest, AWatchedRewardedVideoLogsTheRewardAndRequestsTwice) {
    // The amounts pin down the number format: no trailing ".0", plain digits for 2500000, and an
    // exponent of at least two digits with its sign for 0.00001 and 1e15.
    struct Case {
        double amount;
        const char* line;
    } cases[] = {
        {10.0, "HandleRewardedAdRewarded event received for 10 coins"},
        {1.5, "HandleRewardedAdRewarded event received for 1.5 coins"},
        {0.1, "HandleRewardedAdRewarded event received for 0.1 coins"},
        {2500000.0, "HandleRewardedAdRewarded event received for 2500000 coins"},
        {0.00001, "HandleRewardedAdRewarded event received for 1E-05 coins"},
        {1e15, "HandleRewardedAdRewarded event received for 1E+15 coins"},
        {-2.0, "HandleRewardedAdRewarded event received for -2 coins"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new screen starts its request counts at zero. It has to come before makeKits(), which
        // hands the current screen to the new kits.
        screen = std::make_shared<rh::HouseAdScreen>();
        makeKits(1.0, c.amount);
        AdsScript* ads = start();
        ASSERT_NE(ads, nullptr);
        advance(kLatency);
        // Drops the load lines so that the comparison below sees only the showing.
        handlerLines();

        ads->ShowRewardedVideo();
        advance(0);
        // Finishing the video earns the reward and dismissing it closes the ad. They are separate
        // steps, each followed by advance(0), so the reward line must come before the close line.
        ASSERT_TRUE(screen->finishVideo());
        advance(0);
        ASSERT_TRUE(screen->dismiss());
        advance(0);
        EXPECT_EQ(handlerLines(), (Strings{"HandleRewardedAdOpening event received", c.line,
                                           "HandleRewardedAdClosed event received"}));
        EXPECT_EQ(requests(rh::AdKind::Rewarded), 3)
            << "start-up, then one for the reward and one for the close";
        // The instance is static and outlasts the pass, so it is released before the next start()
        // reads it.
        AdsScript::instance.reset();
    }
}

TEST_F(AdEventsTest, ARewardedVideoThatCannotShowLogsWhy) {
    makeKits();
    AdsScript* ads = start();
    ASSERT_NE(ads, nullptr);
    advance(kLatency);
    ads->ShowInterstitial(); // takes the screen
    advance(0);
    handlerLines();
    ads->ShowRewardedVideo();
    advance(0);
    Strings lines = handlerLines();
    ASSERT_EQ(lines.size(), 1u);
    // Only the start of the line is compared, since the rest is the kit's own wording.
    EXPECT_EQ(lines[0].rfind("HandleRewardedAdFailedToShow event received with message: ", 0), 0u)
        << lines[0];
}

// A fresh request takes the field, and the manager lets the old handle go: it
// lives on only as long as the kit still needs it (pending events, on screen).
TEST_F(AdEventsTest, ReplacedHandlesAreReleased) {
    makeKits();
    AdsScript* ads = start();
    ASSERT_NE(ads, nullptr);

    // Weak pointers watch the handles without keeping them alive, so expired() tells whether the
    // manager and the kit have both let go.
    std::weak_ptr<rh::InterstitialAd> loading = ads->interstitial();
    std::weak_ptr<rh::RewardedAd> rewarded = ads->rewardedAd;
    // The new requests are made before the clock moves, while the first loads are still pending.
    ads->RequestInterstitial();
    ads->RequestRewardedVideo();
    EXPECT_FALSE(loading.expired()) << "its load result is still pending";
    advance(kLatency);
    EXPECT_TRUE(loading.expired());
    EXPECT_TRUE(rewarded.expired());

    std::weak_ptr<rh::InterstitialAd> shown = ads->interstitial();
    ads->ShowInterstitial();
    // Showing has already put a fresh handle in the field. The old one is still held while on
    // screen, so lock() gives a real handle to compare with.
    EXPECT_NE(ads->interstitial(), shown.lock());
    // A full latency lets the replacement load while the old ad is up, which must not release the
    // old one.
    advance(kLatency);
    EXPECT_FALSE(shown.expired()) << "up on screen";
    ASSERT_TRUE(screen->dismiss());
    advance(0);
    EXPECT_TRUE(shown.expired());
}

TEST_F(AdEventsTest, EventsForADestroyedManagerAreDropped) {
    makeKits();
    AdsScript* ads = start();
    ASSERT_NE(ads, nullptr);
    // The loads are still pending when the object goes, so their results fall due with no manager
    // left to log them.
    engine.destroyObject(&ads->gameObject());
    advance(kLatency);
    EXPECT_TRUE(handlerLines().empty());
}

TEST_F(AdEventsTest, SettingsFileFeedsTheInstalledKitsAndTheStatusLine) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("rh_ads_settings_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The temporary stream is destroyed at the end of the statement, so the file is complete
        // before it is read.
        std::ofstream(dir / "ads.json") << R"({"testIds": {"banner": "tb", "interstitial": "ti"},
            "primaryKit": {"latency": 0.25, "fillRate": 1.0, "threaded": true, "rewardAmount": 7}})";
    }
    AdsFileSettings s = readAdsSettings(dir.string());
    EXPECT_EQ(s.testIds.banner, "tb");
    EXPECT_EQ(s.testIds.interstitial, "ti");
    EXPECT_EQ(s.testIds.rewarded, "") << "absent entries keep their defaults";
    EXPECT_DOUBLE_EQ(s.primary.latency, 0.25);
    EXPECT_DOUBLE_EQ(s.primary.rewardAmount, 7.0);
    EXPECT_TRUE(s.primary.threaded);

    EXPECT_EQ(adsStatusLine(), "ads: not installed");
    // The kits have to be in place before the scene loads, because the manager makes requests as
    // it starts.
    installAds(engine, dir.string());
    ASSERT_NE(installedPrimaryKit(), nullptr);
    EXPECT_EQ(adTestIds().banner, "tb");
    std::string error;
    ASSERT_TRUE(engine.loadSceneJson(R"({"objects": [{"name": "Ads", "components": [
        {"type": "AdsScript", "isTest": true, "Req_TopLeftBanner": true}]}]})",
                                     "ads.json", &error))
        << error;
    AdsScript::instance->ShowTopLeftBanner();
    EXPECT_EQ(adsStatusLine().rfind("banners=none ", 0), 0u)
        << "still loading: " << adsStatusLine();
    // Headless, the pumping system raises the results at frame ends on the
    // engine's wall clock, although the file asks for a thread.
    for (int i = 0; i < 20; ++i)
        engine.frame(1.0 / 60);
    // Twenty frames of 1/60 s come to about 0.33 s, past the 0.25 s latency in the file, so the
    // banner has loaded and is on screen.
    EXPECT_EQ(adsStatusLine(), "banners=TopLeft(320x50) fullscreen=none "
                               "shows=interstitial:0,rewarded:0,video:0 "
                               "requests=banner:1,interstitial:1,rewarded:0,video:1");
    EXPECT_TRUE(rh::log().contains("HandleAdLoaded event received"));
    // The manager is let go before the kits it uses are uninstalled.
    AdsScript::instance.reset();
    uninstallAds();
    EXPECT_EQ(adsStatusLine(), "ads: not installed");
    EXPECT_EQ(primaryAdKit(), nullptr);

    fs::remove(dir / "ads.json");
    // Emptied first, so that any line found below must come from reading the missing file.
    rh::log().clear();
    AdsFileSettings defaults = readAdsSettings(dir.string());
    EXPECT_DOUBLE_EQ(defaults.primary.latency, rh::HouseAdSettings{}.latency);
    EXPECT_EQ(defaults.testIds.banner, "");
    EXPECT_FALSE(rh::log().all().empty()) << "a missing file is logged";
    { std::ofstream(dir / "ads.json") << "{ not json"; }
    // Text that does not parse gives the default latency, just as a missing file does.
    EXPECT_DOUBLE_EQ(readAdsSettings(dir.string()).primary.latency, rh::HouseAdSettings{}.latency);
    fs::remove_all(dir);
}

// Wraps a kit and notes the thread of every rewarded request.
class ThreadNotingKit : public rh::PrimaryAdKit {
  public:
    // Keeps only a reference, so the wrapped kit has to outlive this one.
    explicit ThreadNotingKit(rh::PrimaryAdKit& inner) : inner_(inner) {}
    void initialise(std::function<void()> done) override { inner_.initialise(std::move(done)); }
    std::shared_ptr<rh::BannerView> createBanner(const std::string& u, rh::AdSize s,
                                                 rh::AdAnchor a) override {
        return inner_.createBanner(u, s, a);
    }
    std::shared_ptr<rh::InterstitialAd> createInterstitial(const std::string& u) override {
        return inner_.createInterstitial(u);
    }
    std::shared_ptr<rh::RewardedAd> createRewardedAd(const std::string& u) override {
        // A request could come from the kit's thread while the test polls count(), so the list is
        // changed and measured under the same lock.
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
        return inner_.createRewardedAd(u);
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return threads.size();
    }
    std::mutex mutex;
    std::vector<std::thread::id> threads;

  private:
    rh::PrimaryAdKit& inner_;
};

TEST_F(AdEventsTest, EventsFromTheKitsThreadLeaveTheRewardedRequestToTheMainThread) {
    rh::HouseAdSettings s;
    // This kit runs in real time, so the delays are kept short.
    s.latency = 0.01;
    s.videoSeconds = 0.05; // the video ends, and earns, on the kit's thread
    s.threaded = true;
    rh::HouseAdKit threadedKit(s, screen);
    ThreadNotingKit noting(threadedKit);
    setAdKits(&noting, nullptr);

    AdsScript* ads = start();
    ASSERT_NE(ads, nullptr);
    // Plays the main thread's part by running the queued work between checks, without which no new
    // rewarded request would be made. It gives up after 1000 rounds of 5 ms, at least 5 s, and the
    // last done() then decides the result.
    auto waitFor = [&](auto done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            runMainThreadWork();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return ads->rewardedAd && ads->rewardedAd->isLoaded(); }));
    ads->ShowRewardedVideo();
    // One request from start-up and one for the reward make two. Waiting for it before dismissing
    // keeps the close's request apart, which brings the count to three.
    ASSERT_TRUE(waitFor([&] { return noting.count() == 2; })) << "the reward requests once";
    ASSERT_TRUE(screen->dismiss());
    ASSERT_TRUE(waitFor([&] { return noting.count() == 3; })) << "and the close once more";
    for (std::thread::id t : noting.threads)
        EXPECT_EQ(t, std::this_thread::get_id());
    EXPECT_TRUE(rh::log().contains("HandleRewardedAdClosed event received"));
    engine.destroyObject(&ads->gameObject());
    AdsScript::instance.reset();
    // Both kits are locals and are gone before the fixture's destructor runs, so they are
    // withdrawn here.
    setAdKits(nullptr, nullptr);
}

} // namespace
