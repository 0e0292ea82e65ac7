/*
 * Adds two component types to the registry, keyed by class name.
 */
#include "game/ads/register_ads.h"

#include "engine/reflect.h"
#include "game/ads/ads_script.h"

void registerAdsTypes(rh::Registry& registry) {
    registry.add<AdsScript>("AdsScript");
    registry.add<bannerads>("bannerads");
}
