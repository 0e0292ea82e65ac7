#include "game/ads/ad_services.h"

#include "engine/log.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

rh::PrimaryAdKit* gPrimary = nullptr;
rh::VideoAdKit* gVideo = nullptr;
AdTestIds gTestIds;
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};

std::mutex gQueueMutex;
std::vector<std::function<void()>> gQueue;

struct Installation {
    rh::Engine* engine = nullptr;
    std::shared_ptr<rh::HouseAdScreen> screen;
    std::unique_ptr<rh::HouseAdKit> primary;
    std::unique_ptr<rh::HouseVideoKit> video;
    std::unique_ptr<AdPumpSystem> pump;
};
Installation gInstalled;

void readKit(const nlohmann::json& j, rh::HouseAdSettings& s) {
    if (!j.is_object())
        return;
    s.latency = j.value("latency", s.latency);
    s.fillRate = j.value("fillRate", s.fillRate);
    s.seed = j.value("seed", s.seed);
    s.rewardType = j.value("rewardType", s.rewardType);
    s.rewardAmount = j.value("rewardAmount", s.rewardAmount);
    s.videoSeconds = j.value("videoSeconds", s.videoSeconds);
    s.threaded = j.value("threaded", s.threaded);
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
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(gQueueMutex);
        work.swap(gQueue);
    }
    for (auto& w : work)
        w();
}

void AdPumpSystem::frameEnd() {
    double now = engine_.realTime();
    if (primary_)
        primary_->pump(now);
    if (video_)
        video_->pump(now);
    runMainThreadWork();
}

AdsFileSettings readAdsSettings(const std::string& settingsDir) {
    AdsFileSettings out;
    std::string path = settingsDir + "/ads.json";
    std::ifstream in(path);
    if (!in) {
        rh::logLine("ads: no settings file " + path + "; using defaults");
        return out;
    }
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) {
        rh::logLine("ads: " + path + " is not a JSON object; using defaults");
        return out;
    }
    try {
        readKit(j.value("primaryKit", nlohmann::json()), out.primary);
        readKit(j.value("videoKit", nlohmann::json()), out.video);
        if (auto ids = j.value("testIds", nlohmann::json()); ids.is_object()) {
            out.testIds.app = ids.value("app", out.testIds.app);
            out.testIds.banner = ids.value("banner", out.testIds.banner);
            out.testIds.interstitial = ids.value("interstitial", out.testIds.interstitial);
            out.testIds.rewarded = ids.value("rewarded", out.testIds.rewarded);
        }
    } catch (const nlohmann::json::exception& e) {
        rh::logLine("ads: " + path + ": " + e.what() + "; using defaults");
        return AdsFileSettings{};
    }
    return out;
}

void installAds(rh::Engine& engine, const std::string& settingsDir) {
    uninstallAds();
    markMainThread();
    AdsFileSettings s = readAdsSettings(settingsDir);
    // Headless runs are driven frame by frame: events come from the pump on
    // the engine's wall clock, so the same script gives the same ads.
    if (engine.desc().headless) {
        s.primary.threaded = s.video.threaded = false;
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
    setAdTestIds(s.testIds);
    setAdKits(gInstalled.primary.get(), gInstalled.video.get());
}

void uninstallAds() {
    if (gInstalled.engine && gInstalled.pump) {
        gInstalled.engine->removeSystem(gInstalled.pump.get());
        gInstalled.engine->setSuspendSource({});
    }
    if (gPrimary == gInstalled.primary.get() && gVideo == gInstalled.video.get())
        setAdKits(nullptr, nullptr);
    gInstalled = Installation{};
    std::lock_guard lock(gQueueMutex);
    gQueue.clear();
}

rh::HouseAdKit* installedPrimaryKit() {
    return gInstalled.primary.get();
}
rh::HouseVideoKit* installedVideoKit() {
    return gInstalled.video.get();
}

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
