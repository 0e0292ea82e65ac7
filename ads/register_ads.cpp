/*
 * Registers both ad component types so they can be found by name.
 */
#include "ads/register_ads.h"

#include "ads/ads_script.h"
#include "platform/reflect.h"

void registerAdsTypes(rh::Registry& registry) {
    registry.add<AdsScript>("AdsScript");
    registry.add<bannerads>("bannerads");
}
