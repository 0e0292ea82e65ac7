// A primary and a video ad kit that only write down what the ad manager asks
// of them, in one journal, so that tests can compare whole call sequences.
// Full-screen ads load only when a test says so (`loaded = true`).
#pragma once

#include "adkit/ad_kit.h"

#include <memory>
#include <string>
#include <vector>

// Records ad kit calls as plain strings in the order they arrive, and hands out fake ads whose
// state the tests set directly. Both kits and the ads hold a reference to one journal, which must
// outlive them. A create call writes its unit identifier, stores the new ad in the kit's list and
// returns that same object, so a test reaches the manager's latest ad through back().
struct AdJournal {
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
    // Compares whole strings, so "load" does not match "load rewarded".
    int count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls)
            n += c == call;
        return n;
    }
};

// A smart size gives the word "smart" in place of its numbers; 320 by 50 gives "320x50".
inline std::string sizeName(rh::AdSize s) {
    return s.isSmart() ? "smart" : std::to_string(s.width) + "x" + std::to_string(s.height);
}

class FakeBanner : public rh::BannerView {
  public:
    FakeBanner(AdJournal& j, std::string name) : journal(j), name(std::move(name)) {}
    // A request with keywords or test devices gets a suffix, so it would break any comparison that
    // expects a plain load.
    void load(const rh::AdRequest& r) override {
        journal.add("load " + name +
                    (r.keywords.empty() && r.testDevices.empty() ? "" : " with options"));
    }
    // Leaves no journal line; tests read `shown` through shownBanners() instead.
    void show() override { shown = true; }
    // Writes its line even when the banner was not up, which lets tests see hides that change
    // nothing.
    void hide() override {
        shown = false;
        journal.add("hide " + name);
    }
    void destroy() override { journal.add("destroy " + name); }

    AdJournal& journal;
    std::string name; // "TopLeft 320x50"
    bool shown = false;
};

// Only a test sets `loaded`, and show() uses it up. No events are raised here: a test raises
// opening or closed itself to choose the moment.
class FakeInterstitial : public rh::InterstitialAd {
  public:
    explicit FakeInterstitial(AdJournal& j) : journal(j) {}
    void load(const rh::AdRequest&) override { journal.add("load interstitial"); }
    bool isLoaded() const override { return loaded && !destroyed; }
    void show() override {
        // A show with nothing loaded leaves no trace in the journal.
        if (!isLoaded())
            return;
        loaded = false;
        journal.add("show interstitial");
    }
    void destroy() override {
        destroyed = true;
        journal.add("destroy interstitial");
    }
    AdJournal& journal;
    bool loaded = false;
    bool destroyed = false;
};

// Unlike the interstitial, show() writes its line even when nothing is loaded, so a show made too
// early appears in the journal.
class FakeRewarded : public rh::RewardedAd {
  public:
    explicit FakeRewarded(AdJournal& j) : journal(j) {}
    void load(const rh::AdRequest&) override { journal.add("load rewarded"); }
    bool isLoaded() const override { return loaded; }
    void show() override {
        loaded = false;
        journal.add("show rewarded");
    }
    AdJournal& journal;
    bool loaded = false;
};

class FakePrimaryKit : public rh::PrimaryAdKit {
  public:
    explicit FakePrimaryKit(AdJournal& j) : journal(j) {}
    // The callback is dropped without being called, so the start-up lines the tests expect come
    // without waiting for it.
    void initialise(std::function<void()>) override { journal.add("initialise"); }
    std::shared_ptr<rh::BannerView> createBanner(const std::string& unitId, rh::AdSize size,
                                                 rh::AdAnchor anchor) override {
        auto b = std::make_shared<FakeBanner>(journal, std::string(rh::adAnchorName(anchor)) + " " +
                                                           sizeName(size));
        journal.add("banner " + b->name + " " + unitId);
        // The list shares ownership, so a banner can still be inspected after the manager lets go
        // of it.
        banners.push_back(b);
        return b;
    }
    std::shared_ptr<rh::InterstitialAd> createInterstitial(const std::string& unitId) override {
        journal.add("interstitial " + unitId);
        interstitials.push_back(std::make_shared<FakeInterstitial>(journal));
        return interstitials.back();
    }
    std::shared_ptr<rh::RewardedAd> createRewardedAd(const std::string& unitId) override {
        journal.add("rewarded " + unitId);
        rewarded.push_back(std::make_shared<FakeRewarded>(journal));
        return rewarded.back();
    }

    // The banner created for "Anchor WxH", or null.
    FakeBanner* banner(const std::string& name) const {
        for (auto& b : banners)
            if (b->name == name)
                return b.get();
        return nullptr;
    }
    // Names come in creation order, not in the order they were shown.
    std::vector<std::string> shownBanners() const {
        std::vector<std::string> out;
        for (auto& b : banners)
            if (b->shown)
                out.push_back(b->name);
        return out;
    }

    AdJournal& journal;
    std::vector<std::shared_ptr<FakeBanner>> banners;
    std::vector<std::shared_ptr<FakeInterstitial>> interstitials;
    std::vector<std::shared_ptr<FakeRewarded>> rewarded;
};

// `ready` plays the part of `loaded`: a test sets it, and show() clears it without checking it
// first.
class FakeVideoKit : public rh::VideoAdKit {
  public:
    explicit FakeVideoKit(AdJournal& j) : journal(j) {}
    void initialise(const std::string& gameId, bool testMode) override {
        journal.add("video initialise " + gameId + (testMode ? " test" : " live"));
    }
    bool isReady() const override { return ready; }
    void show() override {
        ready = false;
        journal.add("video show");
    }
    AdJournal& journal;
    bool ready = false;
};
