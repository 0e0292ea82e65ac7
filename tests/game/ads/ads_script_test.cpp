// The ad manager against recording kits: start-up, the order of its
// requests, the slots, the remove-ads switch, the full-screen rules and the
// ad trigger.
#include "fake_ad_kit.h"

#include "tests/support/game_test.h"

#include "app/game.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "game/ads/ad_services.h"
#include "game/ads/ads_script.h"
#include "game/core/shared_statics.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Fixture that gives each test its own engine and registry, with both fake kits writing to one
// journal, so that order across the two kits can be compared too. A test usually loads a scene
// with start(), notes the journal's length as a mark, acts, and compares since(mark) with the
// exact lines expected. The kits, the test identifiers and AdsScript::instance are global state,
// so the constructor sets them up and the destructor clears them.
class AdsScriptTest : public ::testing::Test {
  protected:
    // The body runs once the members below exist, so the kit pointers handed out here already
    // point to finished objects. `instance` is cleared first, as it is static and would otherwise
    // carry over from an earlier test.
    AdsScriptTest() {
        rhtest::startClean(registry);
        AdsScript::instance.reset();
        setAdKits(&kit, &video);
        setAdTestIds({.app = "t-app",
                      .banner = "t-banner",
                      .interstitial = "t-inter",
                      .rewarded = "t-reward"});
    }
    // The body runs before the members are destroyed: the global kit pointers are dropped while
    // the kits still exist, and before the engine takes its scene objects down.
    ~AdsScriptTest() override {
        setAdKits(nullptr, nullptr);
        setAdTestIds({});
        AdsScript::instance.reset();
    }

    // Loads a scene holding one ad manager with `fields` set, plus `more` objects.
    AdsScript* start(nlohmann::json fields, nlohmann::json more = nlohmann::json::array()) {
        // start({}) passes a JSON null, which the first indexing turns into an object. `fields` is
        // a copy, so the type written here does not reach the caller's value.
        fields["type"] = "AdsScript";
        // "keep" makes the manager's object outlive later scene loads, so a test that calls
        // start() twice on one engine has two live managers.
        nlohmann::json scene = {
            {"objects", {{{"name", "Ads"}, {"keep", true}, {"components", {fields}}}}}};
        for (auto& o : more)
            scene["objects"].push_back(o);
        std::string error;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        // A failed load is therefore not fatal here, and callers assert the returned pointer
        // themselves.
        EXPECT_TRUE(engine.loadSceneJson(scene.dump(), "ads.json", &error)) << error;
        return AdsScript::instance.get();
    }
    // The eleven banner slots and the rewarded video have a request flag. The interstitial is not
    // among them, since start-up requests it whatever the flags say.
    static nlohmann::json allFlags(bool on) {
        nlohmann::json j;
        for (const char* f :
             {"Req_SmartBanner", "Req_TopLeftBanner", "Req_TopRightBanner",
              "Req_TopRightLargeBanner", "Req_TopCenterBanner", "Req_BottomLeftBanner",
              "Req_BottomLeftLargeBanner", "Req_BottomRightBanner", "Req_BottomRightLargeBanner",
              "Req_BottomCenterBanner", "Req_TopLeftLargeBanner", "Req_RewardedVideo"})
            j[f] = on;
        return j;
    }
    // Goes through the reflected operation table instead of a C++ call, so the operation's
    // registered name is tested as well. A missing name ends only this helper, not the test that
    // called it.
    void call(AdsScript& ads, const std::string& op) {
        const rh::OperationInfo* info = ads.type()->operation(op);
        ASSERT_NE(info, nullptr) << "no operation " << op;
        info->call(ads);
    }
    // The journal from here on.
    Strings since(size_t mark) const {
        // `mark` must be a journal length taken earlier in the same run of calls. Clearing the
        // journal makes older marks invalid, as they may then lie past its end.
        return Strings(journal.calls.begin() + long(mark), journal.calls.end());
    }

    // Declaration order matters here: the kits hold a reference to the journal and the engine is
    // built from the registry, so journal and registry must be constructed first and destroyed
    // last.
    AdJournal journal;
    FakePrimaryKit kit{journal};
    FakeVideoKit video{journal};
    rh::Registry registry;
    rh::Engine engine{registry, rhtest::assetsDesc()};
};

// Each identifier is a different letter, so a journal line shows which one a request used. isTest
// is left unset, which selects these live values and the video kit's "live" mode.
TEST_F(AdsScriptTest, StartUpLoadsEverySlotInItsOrderThenTheRewardedVideoAndLastTheInterstitial) {
    nlohmann::json f = allFlags(true);
    f["MainBannerId"] = "b";
    f["MainInterstitialID"] = "i";
    f["MainRewardedId"] = "r";
    f["MainVideoId"] = "v";
    ASSERT_NE(start(f), nullptr);
    Strings expected = {"initialise"};
    for (const char* slot :
         {"TopCenter smart", "TopLeft 320x50", "TopRight 320x50", "TopCenter 320x50",
          "BottomLeft 320x50", "BottomRight 320x50", "BottomCenter 320x50", "TopLeft 300x250",
          "TopRight 300x250", "BottomLeft 300x250", "BottomRight 300x250"}) {
        // Each slot gives three lines, for example "banner TopLeft 320x50 b", "load TopLeft
        // 320x50", "hide TopLeft 320x50". The hide straight after the load keeps a new banner off
        // screen until something asks for it.
        expected.push_back(std::string("banner ") + slot + " b");
        expected.push_back(std::string("load ") + slot);
        expected.push_back(std::string("hide ") + slot);
    }
    // With 1 line for initialise and 11 slots of 3 lines, these 5 bring the whole start-up to 39
    // lines. The video kit is initialised after the interstitial request.
    expected.insert(expected.end(), {"rewarded r", "load rewarded", "interstitial i",
                                     "load interstitial", "video initialise v live"});
    EXPECT_EQ(journal.calls, expected);
    EXPECT_TRUE(kit.shownBanners().empty());
}

// The test identifiers come from the settings; the second kit's test game
// identifier is always "1234567".
TEST_F(AdsScriptTest, IdentifiersFollowTheTestSwitch) {
    struct Case {
        bool isTest;
        const char *app, *banner, *interstitial, *rewarded, *video, *videoInit;
    } cases[] = {
        {true, "t-app", "t-banner", "t-inter", "t-reward", "1234567",
         "video initialise 1234567 test"},
        {false, "live-app", "live-b", "live-i", "live-r", "live-v", "video initialise live-v live"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isTest);
        // Both cases run on one engine and one journal. Clearing it keeps the counts below about
        // this case's start-up alone.
        journal.calls.clear();
        nlohmann::json f = {{"isTest", c.isTest},         {"Req_TopLeftBanner", true},
                            {"Req_RewardedVideo", true},  {"MainAppId", "live-app"},
                            {"MainBannerId", "live-b"},   {"MainInterstitialID", "live-i"},
                            {"MainRewardedId", "live-r"}, {"MainVideoId", "live-v"}};
        // In the second round the first round's manager is still alive, because start() keeps it.
        // The pointer returned is the newer one, which has taken over `instance`.
        AdsScript* ads = start(f);
        ASSERT_NE(ads, nullptr);
        auto selected = [&](const char* field) { return ads->type()->field(field)->format(ads); };
        // The fake kit's initialise() records no identifier, so the selected field is the only
        // place where the app identifier can be checked.
        EXPECT_EQ(selected("AppId"), c.app);
        EXPECT_EQ(selected("BannerId"), c.banner);
        EXPECT_EQ(selected("InterstitialID"), c.interstitial);
        EXPECT_EQ(selected("RewardedId"), c.rewarded);
        EXPECT_EQ(selected("VideoId"), c.video);
        // A count of exactly 1 catches both a request made twice and one made under the other
        // set's identifier, which would count 0.
        EXPECT_EQ(journal.count(std::string("banner TopLeft 320x50 ") + c.banner), 1);
        EXPECT_EQ(journal.count(std::string("interstitial ") + c.interstitial), 1);
        EXPECT_EQ(journal.count(std::string("rewarded ") + c.rewarded), 1);
        EXPECT_EQ(journal.count(c.videoInit), 1);
    }
}

TEST_F(AdsScriptTest, WithNoFlagsOnlyTheInterstitialIsRequested) {
    ASSERT_NE(start(allFlags(false)), nullptr);
    // No identifiers are set, so they are empty strings: "interstitial " ends in a space and
    // "video initialise  live" has two in a row.
    EXPECT_EQ(journal.calls, (Strings{"initialise", "interstitial ", "load interstitial",
                                      "video initialise  live"}));
}

// Each slot's request, show and hide operations under their exact names.
TEST_F(AdsScriptTest, EverySlotHasItsSizeAnchorAndOperations) {
    // The names are looked up as strings and must match letter for letter, including
    // "ShowTopRighttBanner", "ShowTopCentertBanner", "ShowBottomRighttBanner" and
    // "ShowBottomCentertBanner". `banner` is the fake kit's name for the slot, anchor then size.
    struct Slot {
        const char *request, *show, *hide, *banner;
    } slots[] = {
        {"RequestSmartBanner", "ShowSmartBanner", "HideSmartBanner", "TopCenter smart"},
        {"RequestTopLeftBanner", "ShowTopLeftBanner", "HideTopLeftBanner", "TopLeft 320x50"},
        {"RequestTopRightBanner", "ShowTopRighttBanner", "HideTopRightBanner", "TopRight 320x50"},
        {"RequestTopRightLargeBanner", "ShowTopRightLargeBanner", "HideTopRightLargeBanner",
         "TopRight 300x250"},
        {"RequestTopCenterBanner", "ShowTopCentertBanner", "HideTopCenterBanner",
         "TopCenter 320x50"},
        {"RequestBottomLeftBanner", "ShowBottomLeftBanner", "HideBottomLeftBanner",
         "BottomLeft 320x50"},
        {"RequestBottomLeftLargeBanner", "ShowBottomLeftLargeBanner", "HideBottomLeftLargeBanner",
         "BottomLeft 300x250"},
        {"RequestBottomRightBanner", "ShowBottomRighttBanner", "HideBottomRightBanner",
         "BottomRight 320x50"},
        {"RequestBottomRightLargeBanner", "ShowBottomRightLargeBanner",
         "HideBottomRightLargeBanner", "BottomRight 300x250"},
        {"RequestBottomCenterBanner", "ShowBottomCentertBanner", "HideBottomCenterBanner",
         "BottomCenter 320x50"},
        {"RequestTopLeftLargeBanner", "ShowTopLeftLargeBanner", "HideTopLeftLargeBanner",
         "TopLeft 300x250"},
    };
    // No request flags are set, so every slot starts out empty and the loop can test it before its
    // first request.
    AdsScript* ads = start({{"MainBannerId", "b"}});
    ASSERT_NE(ads, nullptr);
    for (const Slot& s : slots) {
        SCOPED_TRACE(s.request);
        // Not requested yet: show and hide do nothing.
        call(*ads, s.show);
        call(*ads, s.hide);
        // Null proves that neither operation created a banner on demand.
        EXPECT_EQ(kit.banner(s.banner), nullptr);

        size_t mark = journal.calls.size();
        call(*ads, s.request);
        EXPECT_EQ(since(mark),
                  (Strings{std::string("banner ") + s.banner + " b",
                           std::string("load ") + s.banner, std::string("hide ") + s.banner}));
        call(*ads, s.show);
        // The fake's show() writes no journal line, so the result is read from the banners' state.
        // Exactly one name in the list also proves that no other slot was switched on.
        EXPECT_EQ(kit.shownBanners(), Strings{s.banner});
        call(*ads, s.hide);
        EXPECT_TRUE(kit.shownBanners().empty());
    }
}

// Only two banners are shown, yet eleven hide lines are expected: the operation hides each
// requested slot without looking at whether it is up.
TEST_F(AdsScriptTest, RemoveAllAdsHidesEverySlotInItsOrder) {
    AdsScript* ads = start(allFlags(true));
    ASSERT_NE(ads, nullptr);
    ads->ShowTopLeftBanner();
    ads->ShowBottomRightLargeBanner();
    size_t mark = journal.calls.size();
    ads->RemoveAllAds();
    EXPECT_EQ(since(mark),
              (Strings{"hide TopCenter smart", "hide TopLeft 320x50", "hide TopRight 320x50",
                       "hide TopCenter 320x50", "hide BottomLeft 320x50", "hide BottomRight 320x50",
                       "hide BottomCenter 320x50", "hide TopLeft 300x250", "hide TopRight 300x250",
                       "hide BottomLeft 300x250", "hide BottomRight 300x250"}));
    EXPECT_TRUE(kit.shownBanners().empty());
    // Hiding everything is not the same as turning ads off: the "RemoveAds" value that gates later
    // shows is left untouched.
    EXPECT_EQ(engine.store().entries().size(), 0u) << "writes no key";
}

// "RemoveAds" as stored (or absent) against every gated and ungated operation.
TEST_F(AdsScriptTest, RemoveAdsSwitchGatesOnlyTheValueOne) {
    // When `stored` is false the key is not written and `value` is ignored. Only 1 turns ads off;
    // 2 and -1 leave them on, so a plain non-zero test in the manager would fail here.
    struct Case {
        const char* label;
        bool stored;
        int value;
        bool adsOn;
    } cases[] = {{"absent", false, 0, true},
                 {"0", true, 0, true},
                 {"1", true, 1, false},
                 {"2", true, 2, true},
                 {"-1", true, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The kits belong to the fixture and outlive each case's engine, so their lists are
        // emptied to make sizes and back() speak of this case only.
        journal.calls.clear();
        kit.banners.clear();
        kit.interstitials.clear();
        kit.rewarded.clear();
        rh::Engine e(registry, rhtest::assetsDesc());
        // Stored before the scene loads, so that start-up itself runs with the switch in place and
        // can be seen to load its two banners anyway.
        if (c.stored)
            e.store().setInt("RemoveAds", c.value);
        std::string error;
        ASSERT_TRUE(
            e.loadSceneJson(R"({"objects": [{"name": "Ads", "components": [{"type": "AdsScript",
            "Req_TopLeftBanner": true, "Req_BottomLeftLargeBanner": true, "Req_RewardedVideo": true}]}]})",
                            "ads.json", &error))
            << error;
        AdsScript* ads = AdsScript::instance.get();
        ASSERT_NE(ads, nullptr);
        EXPECT_EQ(kit.banners.size(), 2u) << "start-up loading is never gated";

        ads->ShowTopLeftBanner();
        ads->ShowBottomLeftLargeBanner();
        EXPECT_EQ(kit.shownBanners().size(), c.adsOn ? 2u : 0u);

        // back() is the interstitial requested at start-up. It is marked loaded so that with ads
        // off, the missing show can only come from the switch.
        kit.interstitials.back()->loaded = true;
        size_t mark = journal.calls.size();
        ads->ShowInterstitial();
        // With ads off not even the fresh request is made, so the journal stays still.
        EXPECT_EQ(since(mark),
                  c.adsOn ? (Strings{"show interstitial", "interstitial ", "load interstitial"})
                          : Strings{});

        // Video ready and no interstitial loaded: with ads on, LevelComplete shows the video,
        // which uses it up, LevelFail then requests an interstitial, and LevelPause finds nothing
        // to show. With ads off all three must leave the journal unchanged.
        video.ready = true;
        kit.interstitials.back()->loaded = false;
        mark = journal.calls.size();
        ads->LevelComplete();
        ads->LevelFail();
        ads->LevelPause();
        EXPECT_EQ(since(mark).empty(), !c.adsOn);
        // With ads off nothing has used up the video, so the flag is put back by hand.
        video.ready = false;

        kit.rewarded.back()->loaded = true;
        mark = journal.calls.size();
        ads->ShowRewardedVideo();
        EXPECT_EQ(since(mark), Strings{"show rewarded"}) << "never gated";

        ads->HideTopLeftBanner();
        ads->HideBottomLeftLargeBanner();
        EXPECT_TRUE(kit.shownBanners().empty()) << "hiding is never gated";
        // Cleared before this case's engine goes out of scope, so the next case can only find a
        // manager that its own load has put there.
        AdsScript::instance.reset();
    }
}

TEST_F(AdsScriptTest, ShowInterstitialShowsALoadedOneAndAlwaysRequestsAFreshOne) {
    AdsScript* ads = start({});
    ASSERT_NE(ads, nullptr);
    size_t mark = journal.calls.size();
    ads->ShowInterstitial();
    EXPECT_EQ(since(mark), (Strings{"interstitial ", "load interstitial"}))
        << "not loaded: request only";

    kit.interstitials.back()->loaded = true;
    mark = journal.calls.size();
    ads->ShowInterstitial();
    EXPECT_EQ(since(mark), (Strings{"show interstitial", "interstitial ", "load interstitial"}));
    // The manager drops the shown ad at once and holds the new request, which is why tests take
    // back() again after each show.
    EXPECT_EQ(ads->interstitial(), kit.interstitials.back()) << "the fresh one takes the field";
}

TEST_F(AdsScriptTest, ShowRewardedVideoShowsALoadedOneOrRequestsOne) {
    AdsScript* ads = start({});
    ASSERT_NE(ads, nullptr);
    // Start-up made no rewarded request, because its flag is unset, so the first call starts with
    // no ad at all.
    size_t mark = journal.calls.size();
    ads->ShowRewardedVideo();
    EXPECT_EQ(since(mark), (Strings{"rewarded ", "load rewarded"})) << "none ever requested";
    ads->ShowRewardedVideo();
    // The mark is still the one from before the first call: two calls with two lines each make 4.
    EXPECT_EQ(since(mark).size(), 4u) << "not loaded: another request";

    kit.rewarded.back()->loaded = true;
    mark = journal.calls.size();
    ads->ShowRewardedVideo();
    // Unlike the interstitial, showing a rewarded ad does not line up the next one; that takes a
    // further call.
    EXPECT_EQ(since(mark), Strings{"show rewarded"}) << "no request on show";
}

// Two different store keys are in play. "RemoveAds" at 1 does not stop the destroy, while
// "RemoveAD" stops it at 1 and also at 2, so here any tested non-zero value counts, not just 1.
TEST_F(AdsScriptTest, DestroyInterstitialReadsRemoveADNotRemoveAds) {
    struct Case {
        int removeAD; // -1 absent
        int removeAds;
        bool destroys;
    } cases[] = {{-1, 0, true}, {0, 1, true}, {1, 0, false}, {2, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.removeAD << "/" << c.removeAds);
        rh::Engine e(registry, rhtest::assetsDesc());
        if (c.removeAD != -1)
            e.store().setInt("RemoveAD", c.removeAD);
        e.store().setInt("RemoveAds", c.removeAds);
        std::string error;
        ASSERT_TRUE(e.loadSceneJson(
            R"({"objects": [{"name": "Ads", "components": [{"type": "AdsScript"}]}]})", "ads.json",
            &error));
        // A reference into the kit's list, so no interstitial may be requested between here and
        // the last check: a push could move the elements.
        auto& current = kit.interstitials.back();
        current->loaded = true;
        AdsScript::instance->DestroyInterstitial();
        EXPECT_EQ(current->destroyed, c.destroys);
        // The field still points to the destroyed ad, which the fake then reports as not loaded.
        EXPECT_EQ(AdsScript::instance->interstitial(), current) << "the field keeps it";
        AdsScript::instance.reset();
    }
}

// Level end prefers a loaded interstitial, then a ready video, and otherwise requests an
// interstitial for next time. Pause looks only at the video: with an interstitial loaded and no
// video it does nothing and requests nothing.
TEST_F(AdsScriptTest, LevelEndAndPauseChooseBetweenInterstitialAndVideo) {
    struct Case {
        const char* op;
        bool interstitialLoaded, videoReady;
        Strings calls;
    } cases[] = {
        {"LevelComplete", true, true, {"show interstitial", "interstitial ", "load interstitial"}},
        {"LevelComplete", false, true, {"video show"}},
        {"LevelComplete", false, false, {"interstitial ", "load interstitial"}},
        {"LevelFail", true, false, {"show interstitial", "interstitial ", "load interstitial"}},
        {"LevelFail", false, true, {"video show"}},
        {"LevelFail", false, false, {"interstitial ", "load interstitial"}},
        {"LevelPause", true, true, {"video show"}},
        {"LevelPause", true, false, {}},
        {"LevelPause", false, false, {}},
    };
    AdsScript* ads = start({});
    ASSERT_NE(ads, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " interstitial " << c.interstitialLoaded
                                        << " video " << c.videoReady);
        // One manager serves all cases, and a case that shows or requests an interstitial replaces
        // it. back() is the one held now, so the state is set on the ad that the next call will
        // look at.
        kit.interstitials.back()->loaded = c.interstitialLoaded;
        video.ready = c.videoReady;
        size_t mark = journal.calls.size();
        call(*ads, c.op);
        EXPECT_EQ(since(mark), c.calls);
    }
}

TEST_F(AdsScriptTest, ManagerSurvivesSceneLoadsAndALaterOneTakesOver) {
    AdsScript* first = start({{"Req_TopLeftBanner", true}});
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->gameObject().keepAcrossScenes());
    // A reference that can be asked whether its object is still live, so the check after the later
    // loads does not depend on a raw pointer.
    rh::ObjRef firstObject = first->gameObject().ref();
    first->ShowTopLeftBanner();

    std::string error;
    ASSERT_TRUE(engine.loadSceneJson(R"({"objects": [{"name": "Other"}]})", "other.json", &error))
        << error;
    EXPECT_EQ(AdsScript::instance.get(), first);
    EXPECT_EQ(kit.shownBanners(), Strings{"TopLeft 320x50"}) << "banners stay up across scenes";

    // The carrying scene loads again: its fresh manager runs the whole
    // start-up and takes over `instance`; the first one and its banner live on.
    AdsScript* second = start({{"Req_TopLeftBanner", true}});
    // Two "TopLeft 320x50" banners now exist in the kit. The second manager's was hidden at its
    // start-up, so the single shown name below belongs to the first manager.
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(AdsScript::instance.get(), second);
    ASSERT_TRUE(firstObject.live());
    EXPECT_EQ(firstObject->getComponent<AdsScript>(), first);
    EXPECT_EQ(journal.count("initialise"), 2);
    EXPECT_EQ(kit.shownBanners(), Strings{"TopLeft 320x50"}) << "the first one's banner stays up";
    int managers = 0;
    // Counts over all the engine's objects, as `instance` can only name one of the two managers.
    for (rh::GameObject* o : engine.objects())
        managers += o->getComponent<AdsScript>() != nullptr;
    EXPECT_EQ(managers, 2);
    // Both go with the engine, at the app's end.
}

TEST_F(AdsScriptTest, TwoManagersOnOneObjectAreRefusedAndTheSceneStays) {
    ASSERT_NE(start({}), nullptr);
    std::string error;
    // The load is refused as a whole: the error names file, object and reason, and the scene
    // loaded before, with its manager, stays current.
    EXPECT_FALSE(engine.loadSceneJson(
        R"({"objects": [{"name": "Twice", "components": [{"type": "AdsScript"}, {"type": "AdsScript"}]}]})",
        "twice.json", &error));
    EXPECT_EQ(error, "twice.json: Twice: a second AdsScript: one per object");
    EXPECT_EQ(engine.sceneName(), "ads");
    EXPECT_NE(AdsScript::instance.get(), nullptr);
}

TEST_F(AdsScriptTest, BanneradsShowsItsAdsEachTimeItsObjectComesOn) {
    // The overlay starts inactive, so loading the scene shows nothing. Only the two requested
    // slots can appear when it comes on.
    AdsScript* ads = start(
        {{"Req_TopLeftBanner", true}, {"Req_BottomLeftLargeBanner", true}},
        {{{"name", "Overlay"}, {"active", false}, {"components", {{{"type", "bannerads"}}}}}});
    ASSERT_NE(ads, nullptr);
    rh::GameObject* overlay = engine.findPath("Overlay");
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(kit.shownBanners().empty()) << "starts off: nothing yet";

    // The second round proves that the ads are shown on each activation, not just the first.
    // RemoveAllAds at the end of a round hides the banners, so those seen in the next were shown
    // anew.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        kit.interstitials.back()->loaded = true;
        size_t mark = journal.calls.size();
        overlay->setActive(true);
        EXPECT_EQ(since(mark),
                  (Strings{"show interstitial", "interstitial ", "load interstitial"}));
        EXPECT_EQ(kit.shownBanners(), (Strings{"TopLeft 320x50", "BottomLeft 300x250"}));
        overlay->setActive(false);
        ads->RemoveAllAds();
    }
}

// The overlay announces the interstitial: it stays while one is coming and
// goes once it has opened or closed, or at once when none can come.
TEST_F(AdsScriptTest, BanneradsOverlayGoesWhenItsInterstitialOpensClosesOrCannotShow) {
    enum class Then { Opens, Closes, Nothing };
    struct Case {
        const char* name;
        bool loaded;
        int removeAds;
        Then then;
    } cases[] = {
        {"opens", true, 0, Then::Opens},
        {"closes", true, 0, Then::Closes},
        {"none loaded", false, 0, Then::Nothing},
        {"ads removed", true, 1, Then::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case loads a fresh overlay into the same engine, while the kept managers of earlier
        // cases stay alive. The overlay works with the newest, which `instance` names.
        AdsScript* ads = start(
            {},
            {{{"name", "Overlay"}, {"active", false}, {"components", {{{"type", "bannerads"}}}}}});
        ASSERT_NE(ads, nullptr);
        // Set after the manager has started, so the "ads removed" case also shows that the switch
        // is read when an ad is due, not remembered from start-up.
        engine.store().setInt("RemoveAds", c.removeAds);
        // A shared pointer copy, not a reference into the list: the show below appends a new
        // interstitial, and this one is needed later to raise its late event.
        std::shared_ptr<FakeInterstitial> ad = kit.interstitials.back();
        ad->loaded = c.loaded;
        rh::GameObject* overlay = engine.findPath("Overlay");
        overlay->setActive(true);
        if (c.then != Then::Nothing) {
            // The fake clears `loaded` when it is shown, so false here means that the overlay's
            // activation did show this ad.
            ASSERT_FALSE(ad->loaded) << "shown";
            // Several frames pass to prove that the overlay waits for the ad's event and not for a
            // length of time.
            for (int i = 0; i < 3; ++i)
                engine.frame(1.0 / 60);
            EXPECT_TRUE(overlay->activeSelf()) << "the ad has not come up yet";
            if (c.then == Then::Opens)
                ad->opening.raise(*ad);
            else
                ad->closed.raise(*ad);
        }
        // The overlay goes during a frame, not inside the event or the activation, so one frame
        // must run before the check.
        engine.frame(1.0 / 60);
        EXPECT_FALSE(overlay->activeSelf());
        // Switched on again, it announces again; a late event of the earlier
        // ad does not take the new one away.
        kit.interstitials.back()->loaded = true;
        overlay->setActive(true);
        ad->closed.raise(*ad);
        engine.frame(1.0 / 60);
        // With ads on, a new interstitial was shown and the overlay waits for that one. With ads
        // removed none can come, so it goes again.
        EXPECT_EQ(overlay->activeSelf(), c.removeAds == 0);
        // The store belongs to the engine and outlasts the scene, so the value would otherwise
        // gate the next case.
        engine.store().setInt("RemoveAds", 0);
    }
}

TEST_F(AdsScriptTest, BanneradsWithoutAManagerShowsNothingAndItsOverlayGoes) {
    std::string error;
    ASSERT_TRUE(engine.loadSceneJson(
        R"({"objects": [{"name": "Overlay", "components": [{"type": "bannerads"}]}]})",
        "overlay.json", &error))
        << error;
    // The overlay is active from the load, so it is switched off and on to run the activation once
    // more without a manager.
    engine.findPath("Overlay")->setActive(false);
    engine.findPath("Overlay")->setActive(true);
    EXPECT_TRUE(journal.calls.empty());
    engine.frame(1.0 / 60);
    EXPECT_FALSE(engine.findPath("Overlay")->activeSelf());
}

TEST_F(AdsScriptTest, WithoutKitsEveryOperationIsSafe) {
    // Replaces the fixture's kits before the manager starts, so start-up and every operation run
    // with none.
    setAdKits(nullptr, nullptr);
    AdsScript* ads = start(allFlags(true));
    ASSERT_NE(ads, nullptr);
    // Walks the reflected table, so an operation registered later is covered without a change
    // here. The fakes still write to the journal if reached, so an empty one proves they were not.
    for (const rh::OperationInfo& op : ads->type()->operations)
        op.call(*ads);
    EXPECT_TRUE(journal.calls.empty());
}

} // namespace
