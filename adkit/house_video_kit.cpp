/*
 * Serves full-screen video ads from a core that the kit shares with the callbacks it posts. A
 * fetch rolls the dice at once, but its outcome reaches `ready` only when the loop runs the posted
 * callback. show() spends a ready ad and starts the next fetch, and the core's mutex guards the
 * flags between them.
 */
#include "adkit/house_ad_kit.h"

#include "engine/log.h"

#include <mutex>
#include <utility>

namespace rh {

struct HouseVideoKit::Core : HouseKitCore {
    using HouseKitCore::HouseKitCore;

    // Starts a fetch unless one is under way; the caller holds the mutex.
    // The result comes through the loop, so it holds the core alive.
    void fetchLocked(const std::shared_ptr<Core>& self) {
        // Either an ad in hand or one on its way blocks a new fetch, so repeated calls neither
        // count extra requests nor roll again.
        if (stopped || fetching || ready)
            return;
        fetching = true;
        screen->countRequest(AdKind::Video);
        bool fills = dice.fills(settings.fillRate);
        loop.post(settings.latency, [self, fills] {
            std::lock_guard lock(self->mutex);
            self->fetching = false;
            self->ready = fills;
        });
    }

    bool initialised = false;
    bool fetching = false;
    bool ready = false;
};

HouseVideoKit::HouseVideoKit(HouseAdSettings settings, std::shared_ptr<HouseAdScreen> screen)
    : screen_(screen ? std::move(screen) : std::make_shared<HouseAdScreen>()),
      core_(std::make_shared<Core>(std::move(settings), screen_)) {}

HouseVideoKit::~HouseVideoKit() {
    core_->stop();
    screen_->removeOwner(core_.get());
}

void HouseVideoKit::initialise(const std::string& gameId, bool testMode) {
    logLine("House video kit initialised for game " + gameId + (testMode ? " in test mode" : ""));
    std::lock_guard lock(core_->mutex);
    core_->initialised = true;
    core_->fetchLocked(core_);
}

bool HouseVideoKit::isReady() const {
    std::lock_guard lock(core_->mutex);
    // After an unfilled fetch both flags are false, so asking again is what retries.
    if (core_->initialised)
        core_->fetchLocked(core_);
    return core_->ready;
}

void HouseVideoKit::show() {
    std::lock_guard lock(core_->mutex);
    if (!core_->ready || core_->stopped)
        return;
    if (!screen_->openFullScreen(core_.get(), AdKind::Video, {}))
        return;
    // Must be cleared before the fetch, which does nothing while `ready` is set.
    core_->ready = false;
    core_->fetchLocked(core_);
}

void HouseVideoKit::pump(double nowSeconds) {
    core_->loop.pump(nowSeconds);
}

void HouseVideoKit::wake() {
    core_->loop.wake();
}

} // namespace rh
