// The settings files (ads.json, links.json) on hostile text: whatever they
// hold, the kits get finite values in range.
#include "engine/log.h"
#include "game/ads/ad_services.h"
#include "game/frontend/links.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool sound(const rh::HouseAdSettings& s) {
    return std::isfinite(s.latency) && s.latency >= 0 && s.latency <= kMaxAdSeconds &&
           s.fillRate >= 0 && s.fillRate <= 1 && std::isfinite(s.videoSeconds) &&
           s.videoSeconds >= 0 && s.videoSeconds <= kMaxAdSeconds && std::isfinite(s.rewardAmount);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rh::log().setEcho(false);
    std::string text(reinterpret_cast<const char*>(data), size);
    AdsFileSettings ads = parseAdsSettings(text, "ads.json");
    if (!sound(ads.primary) || !sound(ads.video))
        std::abort();
    parseOutsideLinks(text, "links.json");
    rh::log().clear();
    return 0;
}
