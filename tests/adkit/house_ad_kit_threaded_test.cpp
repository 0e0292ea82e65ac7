// The house kits with their own event threads. No test sleeps to let time
// pass: latencies are 0 and each test waits on a condition, with a long
// limit that only a broken kit reaches. This file is also built with the
// thread sanitizer.
#include "adkit/house_ad_kit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rh {
namespace {

// Events recorded from any thread; the test waits until a condition holds.
class Recorder {
  public:
    // Notifies under the lock: the waiter may destroy the recorder as soon
    // as it sees the event.
    void add(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        // Stored under the same lock as the event, so both lists have the same length and order.
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }

    bool waitForCount(size_t count) {
        // The condition is checked before the first wait, so events that came earlier are not
        // missed. More events than asked for also pass; false means the 20 seconds ran out.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return events_.size() >= count; });
    }

    std::vector<std::string> events() const {
        // Returns a copy made under the lock, so the test can compare it while the kit's thread
        // goes on adding.
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<std::thread::id> threads_;
};

HouseAdSettings threadedSettings() {
    HouseAdSettings s;
    s.latency = 0.0;
    s.threaded = true;
    return s;
}

using Strings = std::vector<std::string>;

TEST(HouseAdKitThreaded, InterstitialEventsArriveOnTheKitThread) {
    // Declared before the kit, so it is destroyed after it and the handlers' target outlives the
    // kit that calls them.
    Recorder recorder;
    HouseAdKit kit(threadedSettings());
    kit.initialise([&] { recorder.add("ready"); });
    auto ad = kit.createInterstitial("i");
    ad->loaded.subscribe([&](InterstitialAd&) { recorder.add("loaded"); });
    ad->opening.subscribe([&](InterstitialAd&) { recorder.add("opening"); });
    ad->closed.subscribe([&](InterstitialAd&) { recorder.add("closed"); });
    ad->load({});
    // Two events, because "ready" from initialise() comes first and "loaded" second.
    ASSERT_TRUE(recorder.waitForCount(2));
    ASSERT_TRUE(ad->isLoaded());
    ad->show();
    ASSERT_TRUE(recorder.waitForCount(3));
    EXPECT_EQ(kit.screen()->state().fullScreen, AdKind::Interstitial);
    kit.dismiss();
    ASSERT_TRUE(recorder.waitForCount(4));
    EXPECT_EQ(recorder.events(), (Strings{"ready", "loaded", "opening", "closed"}));
    // No handler may run on the test's own thread, not even for events its calls to show() and
    // dismiss() caused.
    for (std::thread::id id : recorder.threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(HouseAdKitThreaded, RewardedVideoEarnsThenCloses) {
    Recorder recorder;
    HouseAdSettings s = threadedSettings();
    // Far longer than the wait below, so the reward can only come from finishVideo() and not from
    // the video running out.
    s.videoSeconds = 3600.0;
    HouseAdKit kit(s);
    auto ad = kit.createRewardedAd("r");
    ad->loaded.subscribe([&](RewardedAd&) { recorder.add("loaded"); });
    ad->opening.subscribe([&](RewardedAd&) { recorder.add("opening"); });
    ad->earnedReward.subscribe([&](RewardedAd&, const AdReward& r) { recorder.add(r.type); });
    ad->closed.subscribe([&](RewardedAd&) { recorder.add("closed"); });
    ad->load({});
    ASSERT_TRUE(recorder.waitForCount(1));
    ad->show();
    // Called without waiting for the opening event: the kit's thread must still raise opening,
    // reward and close in the order of the calls.
    kit.finishVideo();
    kit.dismiss();
    ASSERT_TRUE(recorder.waitForCount(4));
    EXPECT_EQ(recorder.events(), (Strings{"loaded", "opening", "coins", "closed"}));
}

TEST(HouseAdKitThreaded, ReleasedHandleWithAnEventInFlightIsSafe) {
    Recorder recorder;
    HouseAdKit kit(threadedSettings());
    for (int i = 0; i < 50; ++i) {
        auto ad = kit.createInterstitial("i");
        // The handle is dropped at the end of each pass, while its load may be queued or just
        // being raised. Reading the sender in the handler shows that the ad is still alive then.
        ad->loaded.subscribe([&](InterstitialAd& sender) {
            recorder.add(sender.isLoaded() ? "loaded" : "not loaded");
        });
        ad->load({});
    }
    ASSERT_TRUE(recorder.waitForCount(50));
    EXPECT_EQ(recorder.events(), Strings(50, "loaded"));
}

TEST(HouseAdKitThreaded, HandlerReplacingItsOwnAdIsSafe) {
    // The ad manager's reward and close handlers request a fresh rewarded
    // video, which drops the handle whose event is being raised.
    Recorder recorder;
    HouseAdKit kit(threadedSettings());
    std::mutex mutex;
    std::shared_ptr<RewardedAd> current;
    // A std::function, so that the closed handler can call it again from inside the lambda.
    std::function<void()> request = [&] {
        auto ad = kit.createRewardedAd("r");
        ad->loaded.subscribe([&](RewardedAd&) { recorder.add("loaded"); });
        ad->closed.subscribe([&](RewardedAd&) {
            // The new request comes before "closed" is recorded, so once the test has seen that
            // event, current already holds the next ad.
            request();
            recorder.add("closed");
        });
        {
            // The first request runs on the test's thread and later ones on the kit's, so current
            // is guarded. It is set before the load, so an ad whose "loaded" was seen can be found
            // there.
            std::lock_guard lock(mutex);
            current = ad;
        }
        ad->load({});
    };
    request();
    for (size_t round = 1; round <= 3; ++round) {
        // Each round adds a load and a close: round 1 waits for 1 and then 2 events, round 2 for 3
        // and 4, round 3 for 5 and 6.
        ASSERT_TRUE(recorder.waitForCount(2 * round - 1));
        std::shared_ptr<RewardedAd> showing;
        {
            std::lock_guard lock(mutex);
            showing = current;
        }
        showing->show();
        // Gives up the test's own handle, so that replacing current in the closed handler drops
        // the last one held outside the kit.
        showing.reset();
        ASSERT_TRUE(kit.screen()->state().fullScreen.has_value());
        kit.dismiss();
        ASSERT_TRUE(recorder.waitForCount(2 * round));
    }
    // The seventh event is the load of the fourth ad, requested by the third close.
    ASSERT_TRUE(recorder.waitForCount(7));
}

TEST(HouseAdKitThreaded, DestroyingTheKitWhileAHandlerRunsDoesNotDeadlock) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    auto kit = std::make_unique<HouseAdKit>(threadedSettings());
    auto ad = kit->createInterstitial("i");
    // A second ad for the handler to call into the kit with, while the first one's event is being
    // raised.
    auto next = kit->createInterstitial("i");
    ad->loaded.subscribe([&](InterstitialAd&) {
        {
            std::lock_guard lock(mutex);
            entered = true;
            changed.notify_all();
        }
        // Still running while the main thread destroys the kit; the kit's
        // calls made from here must neither block nor crash.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        next->load({});
        next->show();
    });
    ad->load({});
    {
        // Waits until the handler is running, so the destruction below overlaps it.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
    }
    kit.reset();
    // With the kit gone, these calls must return without doing anything.
    next->load({});
    next->show();
}

TEST(HouseAdKitThreaded, KitDestroyedFromItsOwnHandler) {
    Recorder recorder;
    auto kit = std::make_unique<HouseAdKit>(threadedSettings());
    auto ad = kit->createInterstitial("i");
    ad->loaded.subscribe([&](InterstitialAd&) {
        // Runs the kit's destructor on the kit's own event thread. A thread cannot join itself, so
        // the destructor must not wait for that thread here, and the handler must be able to
        // finish afterwards.
        kit.reset();
        recorder.add("destroyed");
    });
    ad->load({});
    ASSERT_TRUE(recorder.waitForCount(1));
    // An ad without its kit counts as not loaded, although it had just loaded, and a new load does
    // not change that.
    ad->load({});
    EXPECT_FALSE(ad->isLoaded());
}

TEST(HouseAdKitThreaded, SecondKitBecomesReady) {
    HouseVideoKit kit(threadedSettings());
    kit.initialise("1234567", true);
    // The loop polls until the kit is ready. The steady clock keeps the limit at 20 seconds even
    // if the system time is changed.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!kit.isReady() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(kit.isReady());
    kit.show();
    EXPECT_EQ(kit.screen()->state().fullScreen, AdKind::Video);
}

TEST(HouseAdKitThreaded, InjectedClockDrivesTheWorker) {
    std::mutex mutex;
    double now = 0.0;
    HouseAdSettings s = threadedSettings();
    s.latency = 5.0;
    // The kit's thread reads the time while the test writes it, so both take the lock. The mutex
    // and the value are declared before the kit and outlive it.
    s.clock = [&] {
        std::lock_guard lock(mutex);
        return now;
    };
    Recorder recorder;
    HouseAdKit kit(s);
    auto ad = kit.createInterstitial("i");
    ad->loaded.subscribe([&](InterstitialAd&) { recorder.add("loaded"); });
    ad->load({});
    // The injected time is still 0 and the load is due at 5, so it cannot have finished, however
    // long the test really takes.
    EXPECT_FALSE(ad->isLoaded());
    {
        std::lock_guard lock(mutex);
        now = 5.0;
    }
    // The worker cannot notice that an injected clock has moved, so it is woken to read the time
    // again. The lock is released first, as the clock function needs it.
    kit.wake();
    ASSERT_TRUE(recorder.waitForCount(1));
}

} // namespace
} // namespace rh
