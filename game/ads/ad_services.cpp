/*
 * Builds the house ad kits from a JSON settings file, publishes them through process-wide pointers
 * and drives them once per frame. Installing reads the settings, creates two kits that share one
 * screen and registers a pump system with the engine. At each frame end the pump lets the kits
 * raise events, then drains a mutex-guarded queue of posted work. The console commands act on the
 * shared screen, and uninstalling undoes these steps.
 */
#include "game/ads/ad_services.h"

#include "engine/log.h"
#include "engine/platform.h"
#include "engine/reflect.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

rh::PrimaryAdKit* gPrimary = nullptr;
rh::VideoAdKit* gVideo = nullptr;
AdTestIds gTestIds;
// Atomic because a kit's thread may ask onMainThread() while the main thread stores a new id.
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};

std::mutex gQueueMutex;
std::vector<std::function<void()>> gQueue;

// Owns the screen, kits and pump but not the engine. The pump keeps raw pointers to both kits, so
// it has to be off the engine before they are freed.
struct Installation {
    rh::Engine* engine = nullptr;
    std::shared_ptr<rh::HouseAdScreen> screen;
    std::unique_ptr<rh::HouseAdKit> primary;
    std::unique_ptr<rh::HouseVideoKit> video;
    std::unique_ptr<AdPumpSystem> pump;
};
Installation gInstalled;

// One entry of a kit's settings: kept when present, of the right kind and
// (for numbers) finite within [lo, hi]; otherwise logged and left as it was.
template <class T>
void readValue(const nlohmann::json& kit, const char* key, T& out, const std::string& where,
               double lo = 0.0, double hi = 0.0) {
    auto it = kit.find(key);
    if (it == kit.end())
        return;
    bool ok = false;
    if constexpr (std::is_same_v<T, bool>) {
        ok = it->is_boolean();
    } else if constexpr (std::is_same_v<T, std::string>) {
        ok = it->is_string();
    } else if constexpr (std::is_integral_v<T>) {
        // Accepts whole numbers from 0 up, whichever way the parser stored them; -1 and 1.5 are
        // refused. The bounds are not used here.
        ok = it->is_number_unsigned() ||
             (it->is_number_integer() && it->template get<int64_t>() >= 0);
    } else {
        // Both bounds default to 0, so a floating-point caller must pass its own range. With
        // fillRate's 0 to 1, 0.5 is kept and 1.5 is logged and dropped.
        ok = it->is_number() && std::isfinite(it->template get<double>()) &&
             it->template get<double>() >= lo && it->template get<double>() <= hi;
    }
    if (!ok) {
        rh::logLine("ads: " + where + ": \"" + key +
                    "\" is out of range or of the wrong kind; using " + "the default");
        return;
    }
    out = it->template get<T>();
}

void readKit(const nlohmann::json& j, rh::HouseAdSettings& s, const std::string& where) {
    // An absent section arrives here as a JSON null and leaves the defaults in place without a log
    // line.
    if (!j.is_object())
        return;
    const double big = std::numeric_limits<double>::max();
    readValue(j, "latency", s.latency, where, 0.0, kMaxAdSeconds);
    readValue(j, "fillRate", s.fillRate, where, 0.0, 1.0);
    readValue(j, "seed", s.seed, where);
    readValue(j, "rewardType", s.rewardType, where);
    readValue(j, "rewardAmount", s.rewardAmount, where, -big, big);
    readValue(j, "videoSeconds", s.videoSeconds, where, 0.0, kMaxAdSeconds);
    readValue(j, "threaded", s.threaded, where);
}

} // namespace

void setAdKits(rh::PrimaryAdKit* primary, rh::VideoAdKit* video) {
    gPrimary = primary;
    gVideo = video;
}
rh::PrimaryAdKit* primaryAdKit() {
    return gPrimary;
}
rh::VideoAdKit* videoAdKit() {
    return gVideo;
}

void setAdTestIds(AdTestIds ids) {
    gTestIds = std::move(ids);
}
const AdTestIds& adTestIds() {
    return gTestIds;
}

void markMainThread() {
    gMainThread.store(std::this_thread::get_id());
}
bool onMainThread() {
    return gMainThread.load() == std::this_thread::get_id();
}

void postToMainThread(std::function<void()> work) {
    std::lock_guard lock(gQueueMutex);
    gQueue.push_back(std::move(work));
}

void runMainThreadWork() {
    // The queue is swapped out under the lock and run after its release. Work that posts more work
    // therefore doesn't deadlock on the non-recursive mutex, and what it posts waits for the next
    // call.
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(gQueueMutex);
        work.swap(gQueue);
    }
    for (auto& w : work)
        w();
}

void AdPumpSystem::frameEnd() {
    // Both kits see the same time, and they are pumped before the queue is drained so that work
    // their handlers post runs in this frame end, not the next.
    double now = engine_.realTime();
    if (primary_)
        primary_->pump(now);
    if (video_)
        video_->pump(now);
    runMainThreadWork();
}

AdsFileSettings readAdsSettings(const std::string& settingsDir) {
    std::string path = settingsDir + "/ads.json";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        rh::logLine("ads: no settings file " + path + "; using defaults");
        return AdsFileSettings{};
    }
    std::stringstream text;
    text << in.rdbuf();
    return parseAdsSettings(text.str(), path);
}

AdsFileSettings parseAdsSettings(const std::string& text, const std::string& path) {
    AdsFileSettings out;
    // With exceptions off, bad syntax yields a discarded value. That is not an object, so it takes
    // the same path as a file holding, say, an array.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) {
        rh::logLine("ads: " + path + " is not a JSON object; using defaults");
        return out;
    }
    if (!rh::jsonNestsWithin(j, rh::kMaxJsonNesting)) {
        rh::logLine("ads: " + path + " nests too deep; using defaults");
        return out;
    }
    auto section = [&](const char* key) {
        auto it = j.find(key);
        return it == j.end() ? nlohmann::json() : *it;
    };
    readKit(section("primaryKit"), out.primary, path + ": primaryKit");
    readKit(section("videoKit"), out.video, path + ": videoKit");
    if (auto ids = section("testIds"); ids.is_object()) {
        std::string where = path + ": testIds";
        readValue(ids, "app", out.testIds.app, where);
        readValue(ids, "banner", out.testIds.banner, where);
        readValue(ids, "interstitial", out.testIds.interstitial, where);
        readValue(ids, "rewarded", out.testIds.rewarded, where);
    }
    return out;
}

void installAds(rh::Engine& engine, const std::string& settingsDir) {
    uninstallAds();
    markMainThread();
    AdsFileSettings s = readAdsSettings(settingsDir);
    // Headless runs are driven frame by frame: events come from the pump on
    // the engine's wall clock, so the same script gives the same ads. So are
    // runs with no threads to spare (the browser).
    if (engine.desc().headless || !rh::platformHasThreads()) {
        s.primary.threaded = s.video.threaded = false;
        // The clock captures the engine by reference, so these kits must be gone before the engine
        // is.
        s.primary.clock = s.video.clock = [&engine] { return engine.realTime(); };
    }
    gInstalled.engine = &engine;
    gInstalled.screen = std::make_shared<rh::HouseAdScreen>();
    gInstalled.primary = std::make_unique<rh::HouseAdKit>(s.primary, gInstalled.screen);
    gInstalled.video = std::make_unique<rh::HouseVideoKit>(s.video, gInstalled.screen);
    gInstalled.pump =
        std::make_unique<AdPumpSystem>(engine, gInstalled.primary.get(), gInstalled.video.get());
    engine.addSystem(gInstalled.pump.get());
    // A full-screen ad covers the app, and the app is paused beneath it, as
    // a phone pauses an app under a network's full-screen ad.
    engine.setSuspendSource(
        [screen = gInstalled.screen] { return screen->state().fullScreen.has_value(); });
    // A manager reads the identifiers and kits in its start(), so both have to be in place before
    // one starts.
    setAdTestIds(s.testIds);
    setAdKits(gInstalled.primary.get(), gInstalled.video.get());
}

void uninstallAds() {
    // False on the first installation, when there is nothing to detach.
    if (gInstalled.engine && gInstalled.pump) {
        gInstalled.engine->removeSystem(gInstalled.pump.get());
        gInstalled.engine->setSuspendSource({});
    }
    // Withdraws the kits only if they are still the installed pair; kits passed to setAdKits()
    // since then stay. This comes before the installation is cleared, so the globals don't point
    // at freed kits.
    if (gPrimary == gInstalled.primary.get() && gVideo == gInstalled.video.get())
        setAdKits(nullptr, nullptr);
    gInstalled = Installation{};
    // Work still queued is dropped without being run.
    std::lock_guard lock(gQueueMutex);
    gQueue.clear();
}

rh::HouseAdKit* installedPrimaryKit() {
    return gInstalled.primary.get();
}
rh::HouseVideoKit* installedVideoKit() {
    return gInstalled.video.get();
}

// Looks at the first argument alone. The installation check comes before the word is examined, so
// even an unknown word reports "not installed" when there are no house kits.
std::string adsCommand(const std::vector<std::string>& args) {
    if (args.empty())
        return adsStatusLine();
    rh::HouseAdScreen* screen = gInstalled.screen.get();
    if (!screen)
        return "error: ads: not installed";
    if (args[0] == "close")
        return screen->dismiss() ? "ok" : "error: no full-screen ad is up";
    if (args[0] == "finish")
        return screen->finishVideo() ? "ok" : "error: no video is playing";
    return "error: ads [close|finish]";
}

std::string adsStatusLine() {
    if (!gInstalled.screen)
        return "ads: not installed";
    return gInstalled.screen->text();
}
