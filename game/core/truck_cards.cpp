/*
 * Holds the three cards for the whole run, so a returned reference also shows ratings set later.
 */
#include "game/core/truck_cards.h"

#include <algorithm>

namespace {

TruckCard gCards[3] = {{"LIGHT FLATBED"}, {"4X4 TRUCK"}, {"SIX-WHEELER"}};
const TruckCard kNone;

} // namespace

const TruckCard& truckCard(int truck) {
    return truck >= 1 && truck <= 3 ? gCards[truck - 1] : kNone;
}

void setTruckRatings(int truck, float speed, float grip, float load) {
    if (truck < 1 || truck > 3)
        return;
    TruckCard& c = gCards[truck - 1];
    // Ratings are kept within 0..1: a speed of 1.3 is stored as 1.
    c.speed = std::clamp(speed, 0.0f, 1.0f);
    c.grip = std::clamp(grip, 0.0f, 1.0f);
    c.load = std::clamp(load, 0.0f, 1.0f);
}
