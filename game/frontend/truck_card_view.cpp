/*
 * Copies the card of truck StoreStatics::counter to the screen, reading the static directly, so it
 * needs no reference to the Store object; a missing text or bar is skipped and the rest still
 * filled.
 */
#include "game/frontend/truck_card_view.h"

#include "game/core/shared_statics.h"
#include "game/core/truck_cards.h"

void TruckCardView::bind(rh::TypeBuilder<TruckCardView>& b) {
    b.field("name", &TruckCardView::name)
        .field("speed", &TruckCardView::speed)
        .field("grip", &TruckCardView::grip)
        .field("load", &TruckCardView::load);
}

void TruckCardView::update() {
    const TruckCard& card = truckCard(StoreStatics::counter);
    if (auto* t = need(name, "name"))
        t->text = card.name;
    if (auto* i = need(speed, "speed"))
        i->setFill(card.speed);
    if (auto* i = need(grip, "grip"))
        i->setFill(card.grip);
    if (auto* i = need(load, "load"))
        i->setFill(card.load);
}
