/*
 * Keeps the common picture of which ads are up, decides fills with a seeded generator and renders
 * a snapshot as one line of text. One mutex guards the banners, the full-screen slot and the
 * counters; kits write through it, and state() copies everything out so that text is built without
 * the lock. User actions take a hook out under the lock and call it after release, because hooks
 * can lock a kit's mutex, which elsewhere is taken before this one. AdKind values index both
 * counter arrays, so the enum and the array size must change together.
 */
#include "adkit/house_ads.h"

#include <algorithm>
#include <utility>

namespace rh {

const char* adAnchorName(AdAnchor anchor) {
    switch (anchor) {
    case AdAnchor::TopLeft:
        return "TopLeft";
    case AdAnchor::TopCenter:
        return "TopCenter";
    case AdAnchor::TopRight:
        return "TopRight";
    case AdAnchor::BottomLeft:
        return "BottomLeft";
    case AdAnchor::BottomCenter:
        return "BottomCenter";
    case AdAnchor::BottomRight:
        return "BottomRight";
    }
    return "?";
}

// Each call moves the state on by one step whatever the rate, so changing fillRate does not shift
// later rolls. There is no lock here; HouseAdKit's core calls it under its own mutex.
bool HouseAdDice::fills(double fillRate) {
    // splitmix64: the same sequence from a seed on every platform and library,
    // which the standard distributions do not promise.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // Dropping 11 bits leaves 53, as many as a double holds exactly, so unit can be 0 but not 1: a
    // rate of 1.0 fills every time and 0.0 never does.
    double unit = static_cast<double>(z >> 11) * 0x1.0p-53; // [0, 1)
    return unit < fillRate;
}

namespace {

const char* kindName(AdKind kind) {
    switch (kind) {
    case AdKind::Banner:
        return "banner";
    case AdKind::Interstitial:
        return "interstitial";
    case AdKind::Rewarded:
        return "rewarded";
    case AdKind::Video:
        return "video";
    }
    return "?";
}

// The starting index is itself an AdKind value: shows start at Interstitial, which is 1, and so
// leave banners out, while requests start at 0 and list all four.
void appendCounts(std::string& out, const std::array<int, 4>& counts, size_t first) {
    for (size_t i = first; i < counts.size(); ++i) {
        if (i > first)
            out += ',';
        out += kindName(static_cast<AdKind>(i));
        out += ':';
        out += std::to_string(counts[i]);
    }
}

} // namespace

std::string AdScreenState::text() const {
    std::string out = "banners=";
    if (banners.empty())
        out += "none";
    for (size_t i = 0; i < banners.size(); ++i) {
        if (i > 0)
            out += ',';
        out += adAnchorName(banners[i].anchor);
        out += '(' + std::to_string(banners[i].size.width) + 'x' +
               std::to_string(banners[i].size.height) + ')';
    }
    out += " fullscreen=";
    out += fullScreen ? kindName(*fullScreen) : "none";
    out += " shows=";
    appendCounts(out, shows, static_cast<size_t>(AdKind::Interstitial));
    out += " requests=";
    appendCounts(out, requests, static_cast<size_t>(AdKind::Banner));
    return out;
}

HouseAdScreen::HouseAdScreen(int width, int height) : width_(width), height_(height) {}

void HouseAdScreen::setSize(int width, int height) {
    std::lock_guard lock(mutex_);
    width_ = width;
    height_ = height;
}

AdScreenState HouseAdScreen::state() const {
    std::lock_guard lock(mutex_);
    AdScreenState state;
    for (const Banner& banner : banners_) {
        if (!banner.shown || !banner.loaded)
            continue;
        AdSize size = banner.size;
        // Smart banners are resolved at each snapshot, so setSize() also affects banners that
        // already exist. On the default 360 by 640 screen the height falls in the middle band and
        // the result is 360x50; at 800 high it would be 360x90.
        if (size.isSmart())
            size = {width_, height_ <= 400 ? 32 : height_ <= 720 ? 50 : 90};
        state.banners.push_back({banner.unitId, banner.anchor, size});
    }
    if (fullScreen_)
        state.fullScreen = fullScreen_->kind;
    state.shows = shows_;
    state.requests = requests_;
    return state;
}

bool HouseAdScreen::dismiss() {
    std::optional<FullScreen> closing;
    {
        std::lock_guard lock(mutex_);
        // Swapping the slot out under the lock means that of two dismissals at once only one calls
        // the hook, and that the screen is already free when it runs. The ad reference held by the
        // hooks is also let go outside the lock.
        closing.swap(fullScreen_);
    }
    if (!closing)
        return false;
    if (closing->hooks.closed)
        closing->hooks.closed();
    return true;
}

bool HouseAdScreen::finishVideo() {
    std::function<void()> finished;
    {
        std::lock_guard lock(mutex_);
        if (!fullScreen_ || fullScreen_->kind == AdKind::Interstitial)
            return false;
        // Copied, not moved, because the ad stays up until dismiss() or removeOwner() empties the
        // slot. A second finishVideo() calls the hook again, and the rewarded ad's earn() turns it
        // down.
        finished = fullScreen_->hooks.finished;
    }
    if (finished)
        finished();
    return true;
}

bool HouseAdScreen::clickThrough() {
    std::function<void()> clicked;
    {
        std::lock_guard lock(mutex_);
        if (!fullScreen_)
            return false;
        // The copy keeps what the hook captured alive through the call, even if another thread
        // dismisses the ad meanwhile.
        clicked = fullScreen_->hooks.clicked;
    }
    if (clicked)
        clicked();
    return true;
}

std::uint64_t HouseAdScreen::addBanner(const void* owner, const std::string& unitId, AdSize size,
                                       AdAnchor anchor) {
    std::lock_guard lock(mutex_);
    // Ids are not reused, so a load result that arrives after its banner was removed matches
    // nothing instead of marking a newer banner as loaded.
    std::uint64_t id = nextId_++;
    banners_.push_back({id, owner, unitId, size, anchor});
    return id;
}

void HouseAdScreen::setBannerShown(std::uint64_t id, bool shown) {
    std::lock_guard lock(mutex_);
    for (Banner& banner : banners_)
        if (banner.id == id)
            banner.shown = shown;
}

void HouseAdScreen::setBannerLoaded(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    for (Banner& banner : banners_)
        if (banner.id == id)
            banner.loaded = true;
}

void HouseAdScreen::removeBanner(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(banners_, [id](const Banner& banner) { return banner.id == id; });
}

void HouseAdScreen::countRequest(AdKind kind) {
    std::lock_guard lock(mutex_);
    ++requests_[static_cast<size_t>(kind)];
}

bool HouseAdScreen::openFullScreen(const void* owner, AdKind kind, Hooks hooks) {
    std::lock_guard lock(mutex_);
    if (fullScreen_)
        return false;
    fullScreen_ = FullScreen{owner, kind, std::move(hooks)};
    ++shows_[static_cast<size_t>(kind)];
    return true;
}

void HouseAdScreen::removeOwner(const void* owner) {
    // The hooks own ads, which own their kit's parts: let them go unlocked.
    std::optional<FullScreen> dropped;
    {
        std::lock_guard lock(mutex_);
        // The owner is compared as an address and not dereferenced. On a screen shared by two
        // kits, the other kit's banners and full-screen ad stay.
        std::erase_if(banners_, [owner](const Banner& banner) { return banner.owner == owner; });
        if (fullScreen_ && fullScreen_->owner == owner)
            dropped.swap(fullScreen_);
    }
}

} // namespace rh
