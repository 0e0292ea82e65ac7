// The store's card of the truck on show (the store's `counter`): its name in
// `name` and its speed, grip and load ratings as the fill of the bars
// `speed`, `grip` and `load`, redrawn every frame.
#pragma once

#include "engine/builtins.h"
#include "engine/component.h"
#include "engine/reflect.h"

class TruckCardView : public rh::Component {
  public:
    rh::CompRef<rh::Text> name;
    rh::CompRef<rh::Image> speed, grip, load;

    static void bind(rh::TypeBuilder<TruckCardView>& b);
    void update() override;
};
