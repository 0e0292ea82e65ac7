#include "ads/register_ads.h"

#include "platform/reflect.h"

void registerAdsTypes(rh::Registry& registry) {}
