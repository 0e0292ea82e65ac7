// What the store tells of each of the three trucks: its name and three
// ratings, 0..1, of speed, grip and load. The names are the game's own; the
// ratings come from the truck kit's presets, which this library cannot see,
// so the app hands them in at start-up (setTruckRatings). Until then they
// read 0.
#pragma once

#include <string>

struct TruckCard {
    std::string name;
    float speed = 0.0f, grip = 0.0f, load = 0.0f;
};

// Truck 1 … 3; any other number gives an empty card.
const TruckCard& truckCard(int truck);
void setTruckRatings(int truck, float speed, float grip, float load);
