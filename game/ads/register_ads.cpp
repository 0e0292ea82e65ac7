#include "game/ads/register_ads.h"

#include "game/ads/ads_script.h"
#include "engine/reflect.h"

void registerAdsTypes(rh::Registry& registry) {
    registry.add<AdsScript>("AdsScript");
    registry.add<bannerads>("bannerads");
}
