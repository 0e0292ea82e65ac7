// What the ad manager needs from outside the scene: the two ad kits, the
// test identifiers, and a way to run work on the main thread.
//
// The app calls installAds() once at start-up: it builds the house kits from
// <settingsDir>/ads.json, hands them to the ad manager and registers an
// engine system that, every frame end, pumps the kits (when they raise their
// events from the main loop rather than a thread of their own) and then runs
// the work the handlers posted. Headless engines (console, tests) always get
// single-threaded kits on the engine's wall clock, so runs are repeatable.
//
// Tests that build their own kits call setAdKits() and add an AdPumpSystem,
// or call installAds(); either way uninstallAds() must run before the engine
// it was installed on is destroyed.
//
// Thread rules: setAdKits, setAdTestIds, installAds, uninstallAds and
// runMainThreadWork are main-thread calls; postToMainThread may be called
// from any thread.
#pragma once

#include "adkit/house_ad_kit.h"
#include "engine/engine.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The identifiers the primary network gives out for testing. (The second
// kit's test game identifier is fixed in the ad manager.)
struct AdTestIds {
    std::string app;
    std::string banner;
    std::string interstitial;
    std::string rewarded;
};

// Kits the ad manager reads at its start-up; either may be null (no ads of
// that kit). They must outlive every ad manager that started with them.
void setAdKits(rh::PrimaryAdKit* primary, rh::VideoAdKit* video);
rh::PrimaryAdKit* primaryAdKit();
rh::VideoAdKit* videoAdKit();

void setAdTestIds(AdTestIds ids);
const AdTestIds& adTestIds();

// The thread the ad manager's operations run on; set by the first manager's
// start-up and by installAds.
void markMainThread();
bool onMainThread();

// Queues `work` for the next runMainThreadWork(); safe from any thread.
void postToMainThread(std::function<void()> work);
// Runs what was queued before this call, in order. Main thread only.
void runMainThreadWork();

// Pumps non-threaded house kits on the engine's wall clock and runs the
// queued main-thread work, once per frame end.
class AdPumpSystem : public rh::EngineSystem {
  public:
    AdPumpSystem(rh::Engine& engine, rh::HouseAdKit* primary, rh::HouseVideoKit* video)
        : engine_(engine), primary_(primary), video_(video) {}
    void frameEnd() override;

  private:
    rh::Engine& engine_;
    rh::HouseAdKit* primary_;
    rh::HouseVideoKit* video_;
};

// Settings of the house kits as read from ads.json; missing entries keep
// their defaults. Also sets the test identifiers.
struct AdsFileSettings {
    rh::HouseAdSettings primary;
    rh::HouseAdSettings video;
    AdTestIds testIds;
};
// Reads <settingsDir>/ads.json; a missing or bad file is logged and gives defaults.
AdsFileSettings readAdsSettings(const std::string& settingsDir);
// The same from the file's text (`path` names it in the log). Numbers must
// be finite and in range (latency 0 to kMaxAdSeconds, fill rate 0 to 1,
// video length 0 to kMaxAdSeconds, reward amount finite); a value that is
// not is logged and keeps its default, and so does a value of the wrong kind.
AdsFileSettings parseAdsSettings(const std::string& text, const std::string& path);
constexpr double kMaxAdSeconds = 600.0;

// Builds the house kits from the settings file, hands them in and registers
// the pumping system on `engine`. Replaces an earlier installation.
void installAds(rh::Engine& engine, const std::string& settingsDir);
// Takes the installed kits and system away again (tests).
void uninstallAds();
// The installed house kits (null when not installed), for the console and tests.
rh::HouseAdKit* installedPrimaryKit();
rh::HouseVideoKit* installedVideoKit();

// One line for the console's `ads` command, from the house ad screen's
// snapshot: the visible banner slots, the full-screen ad up, and the counts
// of shows and requests. "ads: not installed" without house kits.
std::string adsStatusLine();
// The console's `ads` command (its arguments): with none the status line; `ads close`
// is the user closing the full-screen ad, `ads finish` watching a video to
// its end.
std::string adsCommand(const std::vector<std::string>& args);
