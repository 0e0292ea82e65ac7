/*
 * Runs one level from placing the truck to its outcome. start picks the table row for LevelNo,
 * resets the run and starts the sequences for clock, cargo and camera. Sequences and triggers
 * raise flags such as TimeOver, isFailed and dropBool, and update turns them into a failure or a
 * completion. checkcf is true while the outcome is open and is lowered by whichever comes first,
 * which keeps the other from following. While it is open, watchTruck looks for a lost or stuck
 * truck and notes good places, which Recover uses to put the truck back.
 */
#include "game/level/game_play1.h"

#include "bridge/physics/physics_bridge.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "game/ads/ads_script.h"
#include "game/core/saved_keys.h"
#include "game/core/scene_names.h"
#include "game/core/vehicle_controller.h"
#include "truck/chase_camera.h"
#include "truck/truck_controller.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

using Group = rh::ObjRef GamePlay1::*;

struct Placement {
    glm::vec3 position;
    glm::vec3 euler; // degrees
};

// Everything that differs between the levels. Row N - 1 is level N.
struct LevelRow {
    int targetTime;                  // seconds; the clock first shows one less
    int reward;                      // coins paid on completion
    Group group;                     // the level's own objects, switched on at start
    Group cargo;                     // switched on 0.01 s after start
    // Served one after another: 2.0, 2.0 and 0.0 hold level 1 back for 4 s, while a lone 0.0 goes
    // on as soon as the sequence resumes.
    std::vector<double> startWaits;  // waits before the chase camera comes on
    const char* startLog;            // written to the log at level start
    std::optional<Placement> player; // where playerTag goes at level start
};

// Level 13 puts playerTag at a fixed place, whatever its start point holds.
const Placement kLevel13Player{{171.24f, 45.96f, 297.81f}, {0.0f, -90.0f, 0.0f}};

const std::array<LevelRow, 15>& levels() {
    using G = GamePlay1;
    // Built on the first call and kept for the whole run, so pointers to its rows stay valid, also
    // across the waits of a sequence.
    static const std::array<LevelRow, 15> rows = {{
        {101, 200, &G::lv1, &G::Wood, {2.0, 2.0, 0.0}, nullptr, {}},
        {101, 200, &G::lv2, &G::Barrel, {0.0}, "Lvl2", {}},
        {121, 200, &G::lv3, &G::Wood1, {0.0}, nullptr, {}},
        {121, 400, &G::lv4, &G::Drum, {0.0}, nullptr, {}},
        {141, 400, &G::lv5, &G::Rock, {0.0}, nullptr, {}},
        {141, 500, &G::lv6, &G::Bale, {0.0}, nullptr, {}},
        {141, 500, &G::lv7, &G::Crate1, {0.0}, nullptr, {}},
        {151, 500, &G::lv8, &G::CuttenWood, {0.0}, nullptr, {}},
        {151, 500, &G::lv9, &G::Crate, {0.0}, nullptr, {}},
        {151, 500, &G::lv10, &G::Wood1, {0.0}, nullptr, {}},
        {151, 600, &G::lv11, &G::Wood, {0.0}, nullptr, {}},
        {151, 600, &G::lv12, &G::Barrel, {0.0}, nullptr, {}},
        {151, 600, &G::lv13, &G::Crate1, {0.0}, nullptr, kLevel13Player},
        {151, 600, &G::lv14, &G::Drum, {0.0}, nullptr, {}},
        {151, 600, &G::lv15, &G::Rock, {0.0}, nullptr, {}},
    }};
    return rows;
}

// The row of `level`, or nullptr outside 1..15.
const LevelRow* row(int level) {
    return level >= 1 && level <= 15 ? &levels()[size_t(level - 1)] : nullptr;
}

// The nine cargo groups in their look-up order, with the tags they bear.
struct CargoSlot {
    const char* tag;
    Group field;
    const char* name;
};
constexpr std::array<CargoSlot, 9> kCargo = {{
    {"Woods", &GamePlay1::Wood, "Wood"},
    {"Drums", &GamePlay1::Drum, "Drum"},
    {"Rocks", &GamePlay1::Rock, "Rock"},
    {"Bales", &GamePlay1::Bale, "Bale"},
    {"Crates", &GamePlay1::Crate, "Crate"},
    {"Barrels", &GamePlay1::Barrel, "Barrel"},
    {"CuttenWoods", &GamePlay1::CuttenWood, "CuttenWood"},
    {"Woods1", &GamePlay1::Wood1, "Wood1"},
    {"Crates1", &GamePlay1::Crate1, "Crate1"},
}};

const char* cargoName(Group g) {
    for (const auto& c : kCargo)
        if (c.field == g)
            return c.name;
    return "cargo";
}

std::string groupName(int level) {
    return "lv" + std::to_string(level);
}

// start asks for the sequence by this name and bindStarts registers it under the same one, so
// level 7 is "Lvl7_Start" in both.
std::string startSequenceName(int level) {
    return "Lvl" + std::to_string(level) + "_Start";
}

// "0M:SS" for a whole number of seconds under ten minutes.
std::string clockText(int time) {
    // 75 gives "01:15"; 65 leaves 5 seconds and gets the extra zero, "01:05".
    int s = time % 60;
    return "0" + std::to_string(time / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
}

AdsScript* ads() {
    return AdsScript::instance.get();
}

// "MM:SS.t" for tenths of a second.
std::string tenthsText(int tenths) {
    return clockText(tenths / 10) + "." + std::to_string(tenths % 10);
}

constexpr double kSlowed = 0.01; // the clock behind the pause, failure and completion panels
// Three hits empty a bar that starts at 1.0: 0.66, 0.32, then 0. At 0.33 a sliver of 0.01 would
// remain and a fourth hit be needed.
constexpr float kHitDamage = 0.34f;

} // namespace

bool GamePlay1::setOn(const rh::ObjRef& ref, const char* field, bool on) {
    rh::GameObject* o = need(ref, field);
    if (o)
        o->setActive(on);
    return o != nullptr;
}

bool GamePlay1::setText(const rh::CompRef<rh::Text>& ref, const char* field,
                        const std::string& text) {
    rh::Text* t = need(ref, field);
    if (t)
        t->text = text;
    return t != nullptr;
}

void GamePlay1::start() {
    rh::Engine& e = engine();
    // A reference, so the correction below is written to the static, and Objects, update and Next
    // see level 1 as well.
    int& level = levelselectionsStatics::LevelNo;
    if (!row(level)) {
        rh::logLine(gameObject().path() + " (GamePlay1): LevelNo " + std::to_string(level) +
                    " is not a level (1..15); playing level 1");
        level = 1;
    }
    const LevelRow& setup = *row(level);

    // The panels of the run before leave the clock at 0.01, and Next loads this scene without
    // resetting it; the waits started below would then take a hundred times as long.
    e.setTimeScale(1.0);

    rh::GameObject* placeTo = nullptr;
    if (size_t(level) <= startpos.size())
        placeTo = startpos[size_t(level - 1)].get();
    if (!placeTo)
        reportMissing("startpos");
    rh::GameObject* t = need(truck, "truck");
    if (!t)
        return;
    if (placeTo) {
        t->setPosition(placeTo->position());
        t->setRotation(placeTo->rotation());
    }

    checkcf = true;
    TimeOver = false;
    ind = 0;
    if (!setOn(ParkImage, "ParkImage", false))
        return;
    isFailed = false;
    failCause = fail::None;
    recoveries = 0;
    stood_.clear();
    onSide_ = stuck_ = airborne_ = 0.0f;
    // Read after the truck has been placed, so that the stuck check measures from the start point.
    stuckFrom_ = t->position();
    canRecover_ = false;
    if (recoverButton.isSet())
        setOn(recoverButton, "recoverButton", false);
    startedAt = e.gameTime();
    // 0 stands for no time taken yet; showCompletion saves a best time for values above it alone.
    takenTenths = 0;
    check = false;

    if (!setText(Leveltext, "Leveltext", "Level No:  " + std::to_string(level)) || !pickPaint())
        return;
    coinBalance = e.store().getInt(keys::TotalScore);
    if (!setOn(music, "music", MainMenuStatics::musicCheck))
        return;

    int body = StoreStatics::counter;
    if (body >= 1 && body <= 3) {
        if (!setOn(Truck1, "Truck1", body == 1) || !setOn(Truck2, "Truck2", body == 2) ||
            !setOn(Truck3, "Truck3", body == 3))
            return;
    }

    // Only switched-on objects are found, so groups inside a truck body
    // switched off above stay unset.
    for (const auto& c : kCargo) {
        rh::GameObject* g = e.findWithTag(c.tag);
        this->*c.field = g ? g->ref() : rh::ObjRef();
    }
    // A second loop, because a group switched off during the first could hide another inside it
    // from findWithTag. A group that was not found is logged and the rest go on.
    for (const auto& c : kCargo)
        setOn(this->*c.field, c.name, false);

    if (!setOn(star1, "star1", false) || !setOn(star2, "star2", false) ||
        !setOn(star3, "star3", false))
        return;

    if (setup.player) {
        rh::GameObject* p = need(playerTag, "playerTag");
        if (!p)
            return;
        p->setPosition(setup.player->position);
        p->setEulerDegrees(setup.player->euler);
    }
    if (setup.startLog)
        rh::logLine(setup.startLog);
    if (!setOn(this->*setup.group, groupName(level).c_str(), true))
        return;
    targetTime = setup.targetTime;
    startSequence(startSequenceName(level));

    startSequence(LevelTimeDisplay(targetTime));
    startSequence(Objects());

    if (AdsScript* a = ads()) {
        a->HideTopLeftBanner();
        a->ShowTopRighttBanner();
        a->HideBottomLeftLargeBanner();
        a->HideBottomRightLargeBanner();
    }
}

// Answers false for a missing material alone; without textures the material keeps the one it has
// and the level goes on.
bool GamePlay1::pickPaint() {
    if (!busmaterial) {
        reportMissing("busmaterial");
        return false;
    }
    if (TextureBus.empty()) {
        reportMissing("TextureBus");
        return true;
    }
    // Drawn again at every level start, Replay included.
    int r = engine().randomRange(0, int(TextureBus.size()));
    busmaterial->mainTexture = TextureBus[size_t(r)];
    return true;
}

// The outcome rules, in this order every frame (the order settles which
// outcome wins when several flags are up at once).
void GamePlay1::update() {
    bool& parked = ParkPointStatics::isCollided;

    // 1. The parking hint goes while the park sensor is outside the target.
    if (!parked && !setOn(ParkImage, "ParkImage", false))
        return;

    // Out of the world fails at once; recovery is offered when stuck.
    if (checkcf)
        watchTruck();

    // 2. Failure: the clock ran out, or a trigger failed the level while
    //    the outcome is open.
    if (TimeOver || (isFailed && checkcf)) {
        // A cause noted earlier is kept, so a truck already in the water is not told that its time
        // is up.
        if (TimeOver && failCause == fail::None)
            failCause = fail::TimeUp;
        // Closed here, so rule 6 further down cannot pay for the level in the same frame: failure
        // beats completion.
        checkcf = false;
        startSequence(GameFail());
    }

    // 3. Parked: paid two frames from now at the earliest (DropBool).
    if (parked)
        startSequence(DropBool());

    // 4. A hit takes a third of the bar (held at 0); 5. an empty bar fails
    //    the level.
    rh::Image* bar = need(Hitt, "Hitt");
    if (!bar)
        return;
    // The flag is lowered once it is used, so a hit costs its share a single time; hits between
    // two frames count as one.
    if (HealthStatics::hitttt) {
        bar->setFill(bar->fill() - kHitDamage);
        HealthStatics::hitttt = false;
    }
    // The exact comparison works because the bar is held at 0 rather than falling below it.
    if (bar->fill() == 0.0f)
        failWith(fail::RockHits);

    // 6. Completion.
    if (dropBool && checkcf) {
        // While the truck is parked a DropBool starts in each frame, so dropBool can come up again
        // after it is lowered below; the closed outcome keeps the reward from being paid twice.
        checkcf = false;
        int level = levelselectionsStatics::LevelNo;
        if (const LevelRow* r = row(level)) {
            currentCoins = r->reward;
            if (!setText(coins, "coins", std::to_string(currentCoins)))
                return;
            coinBalance += currentCoins;
            engine().store().setInt(keys::TotalScore, coinBalance);
            // Rounded to the nearest tenth: 75.43 s gives 754.3 + 0.5, cut to 754. At least 1,
            // because 0 means that no time was taken.
            takenTenths = std::max(1, int((engine().gameTime() - startedAt) * 10.0 + 0.5));
        }
        if (!setOn(music, "music", false))
            return;
        check = true;
        if (!setOn(driveButtons, "driveButtons", false) || !setOn(ParkImage, "ParkImage", false))
            return;
        startSequence(Stars());
        dropBool = false;
        if (!setOn(loadingad, "loadingad", true))
            return;
        startSequence(Compp());
    }

    // 7. Unlock: the level key, in the same frame as the reward.
    if (check) {
        int level = levelselectionsStatics::LevelNo;
        if (row(level)) {
            engine().store().setInt(keys::level(level), 1);
            showCompletion(level);
        }
        check = false;
    }
}

rh::Sequence GamePlay1::LevelTimeDisplay(int time) {
    for (;;) {
        // With 101 the text starts at "01:40" and reaches "00:00" after 100 s; time is over one
        // wait later, at 101 s, so the last second is played in full.
        if (time <= 0) {
            if (setText(TimeDisplay, "TimeDisplay", "00:00"))
                TimeOver = true;
            co_return;
        }
        --time;
        if (!setText(TimeDisplay, "TimeDisplay", clockText(time)))
            co_return;
        co_await rh::wait(1.0);
        // The outcome is decided: the clock stands where it is.
        if (!checkcf)
            co_return;
    }
}

rh::Sequence GamePlay1::DropBool() {
    co_await rh::wait(0.0);
    // Lowering the sensor's flag stops update from starting more of these; dropBool stays up until
    // completion takes it.
    ParkPointStatics::isCollided = false;
    dropBool = true;
}

// Gives the texts for a cause, with the default for None and unknown numbers. "Three rock hits"
// rests on kHitDamage, so the two change together.
GamePlay1::FailureText GamePlay1::failureText(int cause) {
    switch (cause) {
    case fail::TimeUp:
        return {"Time is up", "Keep the truck moving: the clock runs from the start."};
    case fail::Water:
        return {"The truck went into the water", "Keep to the track and cross on the bridges."};
    case fail::LoadLost:
        return {"Load lost", "Slow down before bumps and sharp turns."};
    case fail::RockHits:
        return {"Three rock hits", "Where rocks fall, drive on through without stopping."};
    case fail::OutOfWorld:
        return {"Out of the world", "Keep the truck on its wheels and on the map."};
    default:
        return {"Level failed", "Try again."};
    }
}

void GamePlay1::showFailure() {
    FailureText t = failureText(failCause);
    if (rh::Text* r = failReason.get())
        r->text = t.reason;
    if (rh::Text* a = failAdvice.get())
        a->text = t.advice;
}

void GamePlay1::showCompletion(int level) {
    rh::SavedStore& s = engine().store();
    const std::string key = keys::bestTime(level);
    int best = s.getInt(key);
    // A saved value of 0 or less counts as no best time. With 754 saved, 702 is stored and shown
    // as "NEW BEST  01:10.2"; an equal time leaves the old one.
    bool improved = takenTenths > 0 && (best <= 0 || takenTenths < best);
    if (improved) {
        best = takenTenths;
        s.setInt(key, best);
    }
    if (rh::Text* t = timeLeft.get()) {
        const rh::Text* clock = TimeDisplay.get();
        t->text = "TIME LEFT  " + (clock ? clock->text : std::string("--:--"));
    }
    if (rh::Text* t = bestTime.get())
        t->text = std::string(improved ? "NEW BEST  " : "BEST  ") + tenthsText(best);
}

rh::Sequence GamePlay1::GameFail() {
    showFailure();
    if (!setOn(loadingad, "loadingad", true))
        co_return;
    // Lowered before the first wait; a TimeOver still up in the next frame would make update start
    // GameFail again.
    TimeOver = false;
    isFailed = false;
    if (!setOn(ParkImage, "ParkImage", false) || !setOn(driveButtons, "driveButtons", false))
        co_return;
    co_await rh::wait(1.3);
    if (!setOn(failPanel, "failPanel", true) || !setOn(music, "music", false))
        co_return;
    // Last, because the wait above runs in game time and 1.3 s would become 130 s at this speed.
    engine().setTimeScale(kSlowed);
}

rh::Sequence GamePlay1::Stars() {
    co_await rh::wait(0.5);
    if (!setOn(star1, "star1", true))
        co_return;
    co_await rh::wait(0.5);
    if (!setOn(star2, "star2", true))
        co_return;
    co_await rh::wait(0.5);
    if (!setOn(star3, "star3", true))
        co_return;
    // Comes 1.5 s in, after the 1.3 s wait of Compp has ended. Were the stars faster than that,
    // the rest of Compp's wait would run a hundred times slower.
    engine().setTimeScale(kSlowed);
}

rh::Sequence GamePlay1::Compp() {
    co_await rh::wait(1.3);
    if (setOn(completePanel, "completePanel", true))
        setOn(loadingad, "loadingad", false);
}

rh::Sequence GamePlay1::Objects() {
    co_await rh::wait(0.01);
    if (const LevelRow* r = row(levelselectionsStatics::LevelNo))
        setOn(this->*r->cargo, cargoName(r->cargo), true);
}

// level has to be 1..15, as the row is used without a null check. The controls come on after the
// camera and are not switched on when the camera is missing.
rh::Sequence GamePlay1::startOfDriving(int level) {
    for (double s : row(level)->startWaits)
        co_await rh::wait(s);
    if (setOn(driveCamera, "driveCamera", true))
        setOn(controllerbuttons, "controllerbuttons", true);
}

// Play goes on at normal speed for the 1.3 s in which loadingad is shown; the clock is slowed
// last, once the panel is up, so the wait keeps its length.
rh::Sequence GamePlay1::Pausee() {
    if (!setOn(loadingad, "loadingad", true) || !setOn(music, "music", false) ||
        !setOn(driveButtons, "driveButtons", false))
        co_return;
    co_await rh::wait(1.3);
    if (!setOn(pausePanel, "pausePanel", true) || !setOn(loadingad, "loadingad", false))
        co_return;
    engine().setTimeScale(kSlowed);
}

void GamePlay1::Pause() {
    startSequence(Pausee());
}

void GamePlay1::Resume() {
    // Set before the switches, so a missing panel cannot leave the game running at 0.01.
    engine().setTimeScale(1.0);
    if (!setOn(pausePanel, "pausePanel", false) || !setOn(music, "music", true) ||
        !setOn(driveButtons, "driveButtons", true))
        return;
    if (AdsScript* a = ads()) {
        a->HideTopLeftBanner();
        a->HideBottomLeftLargeBanner();
    }
}

void GamePlay1::Replay() {
    engine().setTimeScale(1.0);
    if (setOn(music, "music", true))
        engine().loadScene(scenes::GamePlay);
}

void GamePlay1::Home() {
    engine().loadScene(scenes::MainMenu);
    if (AdsScript* a = ads())
        a->HideBottomLeftLargeBanner();
}

// Reads nothing but LevelNo: a level need not be completed to go on.
void GamePlay1::Next() {
    int& level = levelselectionsStatics::LevelNo;
    if (level > 14) {
        if (AdsScript* a = ads())
            a->HideBottomLeftLargeBanner();
        engine().loadScene(scenes::LevelSelection);
    } else {
        ++level;
        engine().loadScene(scenes::GamePlay);
    }
}

void GamePlay1::Camera() {
    if (cameras.empty()) {
        reportMissing("cameras");
        return;
    }
    // Also checks every reference, so that cameras[at] can be followed below without a test.
    for (const rh::ObjRef& c : cameras)
        if (!setOn(c, "cameras", false))
            return;
    size_t last = cameras.size() - 1;
    // An ind outside the list counts as 0. With three cameras, 1 leads to 2 and 2 back to 0.
    size_t at = ind >= 0 && size_t(ind) <= last ? size_t(ind) : 0;
    cameras[at]->setActive(false);
    at = at >= last ? 0 : at + 1;
    ind = int(at);
    cameras[at]->setActive(true);
}

// "Button" -> "Tilt" -> "Steering" -> "Button"; any other value stays.
void GamePlay1::ControlChange() {
    rh::SavedStore& s = engine().store();
    if (s.getString(keys::Control) == "Button") {
        s.setString(keys::Control, "Tilt");
        // The return matters: each test reads the store again, so without it "Button" would become
        // "Tilt" and then "Steering" in one call.
        return;
    }
    if (s.getString(keys::Control) == "Tilt") {
        s.setString(keys::Control, "Steering");
        return;
    }
    if (s.getString(keys::Control) == "Steering")
        s.setString(keys::Control, "Button");
}

// The key is written before the vehicle controller's mode is set.
void GamePlay1::ChangeControl() {
    rh::SavedStore& s = engine().store();
    if (s.getInt(keys::control) != 0) {
        s.setInt(keys::control, 0);
        VehicleController::SetMobileInputMode(VehicleController::Buttons);
    } else {
        s.setInt(keys::control, 1);
        VehicleController::SetMobileInputMode(VehicleController::SteeringWheel);
    }
}

void GamePlay1::SmokeTrue() {
    setSmoke(true);
}

void GamePlay1::SmokeFalse() {
    setSmoke(false);
}

void GamePlay1::setSmoke(bool on) {
    if (setOn(SmokeEffect1, "SmokeEffect1", on) && setOn(SmokeEffect2, "SmokeEffect2", on))
        setOn(SmokeEffect3, "SmokeEffect3", on);
}

namespace {

// The up vector's y is the cosine of the lean, so 0.5 is reached at 60 degrees.
constexpr float kOnSideUp = 0.5f; // the truck's up below this: on its side or roof
constexpr float kOnSideSeconds = 2.0f;
constexpr float kStuckSeconds = 5.0f; // with the throttle held ...
constexpr float kStuckMetres = 1.0f;  // ... and no farther than this
constexpr float kAirborneSeconds = 3.0f;
constexpr float kUnderGround = 3.0f; // m under the terrain: fallen through it
constexpr float kRecoverBack = 6.0f; // m back from where the truck is now
constexpr size_t kStoodKept = 40;    // places, 2 m apart

// The live terrain, `known` tried before every object (looked for every
// frame, the search through the whole scene would cost the headless game
// about 2% of its time).
rh::Terrain* terrainOf(rh::Engine& e, rh::ObjRef& known, rh::GameObject** where) {
    auto live = [&](rh::GameObject* o) -> rh::Terrain* {
        auto* t = o ? o->getComponent<rh::Terrain>() : nullptr;
        return t && o->activeInHierarchy() && t->load() ? t : nullptr;
    };
    if (rh::Terrain* t = live(known.get())) {
        *where = known.get();
        return t;
    }
    for (rh::GameObject* o : e.objects())
        if (rh::Terrain* t = live(o)) {
            // Kept for the next frame; a terrain that is later switched off fails the test in live
            // and is searched for anew.
            known = o->ref();
            *where = o;
            return t;
        }
    return nullptr;
}

// Lists a body before the bodies beneath it, which Recover relies on when it sets positions in
// this order. Switched-off branches are left out, and o itself is not listed.
void collectBodies(rh::GameObject& o, std::vector<rh::GameObject*>& out) {
    for (const rh::ObjRef& c : o.children())
        if (rh::GameObject* child = c.get(); child && child->activeInHierarchy()) {
            if (child->getComponent<rh::Rigidbody>())
                out.push_back(child);
            collectBodies(*child, out);
        }
}

} // namespace

void GamePlay1::watchTruck() {
    rh::GameObject* t = truck.get();
    rh::PhysicsBridge* b = rh::PhysicsBridge::of(engine());
    auto* tc = t ? t->getComponent<rh::TruckController>() : nullptr;
    if (!tc || !b || !t->activeInHierarchy())
        return;
    const rh::physics::VehicleHandle v = b->vehicleOf(*t);
    if (!b->world().isValid(v))
        return;
    const rh::physics::VehicleState s = tc->state();
    const float dt = engine().deltaTime();
    const glm::vec3 p = s.position;
    // Its y is 1 upright, 0 on the side and -1 on the roof.
    const glm::vec3 up = s.rotation * glm::vec3(0, 1, 0);

    // Out of the world: off the terrain, under it, or flying for long.
    rh::GameObject* groundObject = nullptr;
    const char* out = nullptr;
    if (rh::Terrain* ground = terrainOf(engine(), ground_, &groundObject)) {
        const glm::vec3 o = groundObject->position();
        if (p.x < o.x || p.z < o.z || p.x > o.x + ground->size || p.z > o.z + ground->size)
            out = "outside the world";
        else if (p.y < ground->heightAt(p.x, p.z) - kUnderGround)
            out = "under the ground";
    }
    const glm::vec3 centre = b->world().position(b->world().vehicleChassis(v));
    // Wheels off the ground are not enough: a truck on its roof has none down either, but there
    // the ray finds the ground within 3.5 m below its centre.
    const bool flying =
        s.wheelsOnGround == 0 && !b->world().rayCast(centre, centre - glm::vec3(0, 3.5f, 0));
    airborne_ = flying ? airborne_ + dt : 0.0f;
    if (!out && airborne_ > kAirborneSeconds)
        out = "in the air";
    if (out) {
        rh::logLine(std::string("Out of the world: the truck is ") + out);
        failWith(fail::OutOfWorld);
        if (recoverButton.isSet())
            setOn(recoverButton, "recoverButton", false);
        canRecover_ = false;
        return;
    }

    // Where it last stood on its wheels, upright.
    if (s.wheelsOnGround == b->world().vehicleWheelCount(v) && up.y > 0.9f &&
        (stood_.empty() || glm::distance(stood_.back().position, p) > 2.0f)) {
        // Reached with all wheels down, a lean under about 26 degrees and more than 2 m from the
        // last entry, so a standing truck does not fill the list. Beyond 40 entries the oldest
        // goes.
        stood_.push_back({p, s.rotation});
        if (stood_.size() > kStoodKept)
            stood_.erase(stood_.begin());
    }

    onSide_ = up.y < kOnSideUp ? onSide_ + dt : 0.0f;
    // Under throttle the truck has to get more than 1 m away within 5 s: at 0.1 m/s it has come
    // 0.5 m and counts as stuck, at 0.3 m/s it is out after about 3.3 s.
    if (tc->lastCommand().throttle > 0.05f && glm::distance(p, stuckFrom_) <= kStuckMetres) {
        stuck_ += dt;
    } else {
        stuck_ = 0.0f;
        stuckFrom_ = p;
    }
    const bool can = onSide_ >= kOnSideSeconds || stuck_ >= kStuckSeconds;
    // The button is switched on a change alone, not in each frame; canRecover_ is kept up to date
    // even without a button.
    if (can != canRecover_ && recoverButton.isSet())
        setOn(recoverButton, "recoverButton", can);
    canRecover_ = can;
}

void GamePlay1::Recover() {
    rh::GameObject* t = truck.get();
    rh::PhysicsBridge* b = rh::PhysicsBridge::of(engine());
    if (!canRecover_ || !checkcf || !t || !b)
        return;
    const rh::physics::VehicleHandle v = b->vehicleOf(*t);
    const glm::vec3 now = t->position();

    // The place: the newest one far enough back, else the oldest, else the start.
    Stood to{now, t->rotation()};
    size_t keep = 0;
    if (!stood_.empty()) {
        size_t i = stood_.size();
        // i counts the places up to the candidate and stops at 1, the oldest. With places 10, 8, 5
        // and 3 m away, oldest first, it falls from 4 to 2 and picks the one at 8 m.
        while (i > 1 && glm::distance(stood_[i - 1].position, now) < kRecoverBack)
            --i;
        to = stood_[i - 1];
        keep = i;
    } else if (size_t(levelselectionsStatics::LevelNo) <= startpos.size()) {
        if (rh::GameObject* start = startpos[size_t(levelselectionsStatics::LevelNo - 1)].get())
            to = {start->position(), start->rotation()};
    }
    // The chosen place stays and newer ones go, so a second recovery soon after finds it too close
    // and reaches further back if an older one is left.
    stood_.resize(keep);
    // Upright, facing the way it stood, on what is under that place.
    const glm::vec3 f = to.rotation * glm::vec3(0, 0, 1);
    // Keeps the heading and drops pitch and roll: a forward of (1, 0, 0) gives atan2(1, 0), 90
    // degrees about y.
    const glm::quat upright = glm::angleAxis(std::atan2(f.x, f.z), glm::vec3(0, 1, 0));
    glm::vec3 at = to.position;
    // Looks from 3 m above to 10 m below the place; with nothing hit the stored height stands.
    if (auto hit = b->world().rayCast(at + glm::vec3(0, 3, 0), at - glm::vec3(0, 10, 0)))
        at.y = hit->point.y;

    // The load on the bed goes with the truck; what fell stays where it is.
    const rh::physics::BedFrame bed = b->world().vehicleBed(v);
    const glm::quat toBed = glm::inverse(bed.rotation);
    const glm::mat4 from = t->worldMatrix();
    // Takes a world point out of the truck's old frame and puts it into the new one, so an item 1
    // m behind the truck's origin stays 1 m behind it; turn does the same for rotations.
    const glm::mat4 moved =
        glm::translate(glm::mat4(1.0f), at) * glm::mat4_cast(upright) * glm::inverse(from);
    const glm::quat turn = upright * glm::inverse(t->rotation());
    std::vector<rh::GameObject*> items;
    collectBodies(*t, items);
    struct Place {
        rh::GameObject* item;
        glm::vec3 position;
        glm::quat rotation;
    };
    std::vector<Place> places;
    for (rh::GameObject* item : items) {
        // The item in the bed's own axes, so the limits hold however the truck lies. halfSize.y is
        // the half length along z, and 0.3 m is allowed beyond the edges.
        const glm::vec3 q = toBed * (item->position() - bed.position);
        const bool onBed = std::fabs(q.x) <= bed.halfSize.x + 0.3f &&
                           std::fabs(q.z) <= bed.halfSize.y + 0.3f && q.y > -0.3f && q.y < 4.0f;
        if (onBed)
            places.push_back({item, glm::vec3(moved * glm::vec4(item->position(), 1.0f)),
                              glm::normalize(turn * item->rotation())});
        else
            places.push_back({item, item->position(), item->rotation()});
    }
    // Moving the truck carries its children along, so each listed one is written back afterwards,
    // the fallen ones to the place they had.
    t->setPosition(at);
    t->setRotation(upright);
    // Parents come before their children here, so a later entry corrects what moving its parent
    // did to it.
    for (const Place& pl : places) {
        pl.item->setPosition(pl.position);
        pl.item->setRotation(pl.rotation);
    }

    ++recoveries;
    onSide_ = stuck_ = airborne_ = 0.0f;
    stuckFrom_ = at;
    canRecover_ = false;
    if (recoverButton.isSet())
        setOn(recoverButton, "recoverButton", false);
    rh::logLine("Recovered the truck (" + std::to_string(recoveries) + ")");
    if (rh::GameObject* cam = driveCamera.get())
        if (auto* chase = cam->getComponent<rh::ChaseCamera>())
            chase->snap();
}

void GamePlay1::Button() {
    setOn(BrackLight, "BrackLight", false);
}
void GamePlay1::Button1() {
    setOn(BrackLight, "BrackLight", true);
}

// Makes one registration for each N through a comma fold. The list of numbers in bind has to match
// the rows of levels(), since start asks for the sequence of its level by name.
template <int... N> void GamePlay1::bindStarts(rh::TypeBuilder<GamePlay1>& b) {
    (b.sequence(startSequenceName(N).c_str(), &GamePlay1::LvlStart<N>), ...);
}

void GamePlay1::bind(rh::TypeBuilder<GamePlay1>& b) {
    using G = GamePlay1;
    b.field("startpos", &G::startpos)
        .field("truck", &G::truck)
        .field("failPanel", &G::failPanel)
        .field("pausePanel", &G::pausePanel)
        .field("completePanel", &G::completePanel)
        .field("driveButtons", &G::driveButtons)
        .field("driveCamera", &G::driveCamera)
        .field("controllerbuttons", &G::controllerbuttons)
        .field("loadingad", &G::loadingad)
        .field("BrackLight", &G::BrackLight);
    for (int n = 1; n <= 15; ++n)
        b.field(groupName(n).c_str(), row(n)->group);
    b.field("cameras", &G::cameras)
        .field("TimeDisplay", &G::TimeDisplay)
        .field("star1", &G::star1)
        .field("star2", &G::star2)
        .field("star3", &G::star3)
        .field("coins", &G::coins)
        .field("Truck1", &G::Truck1)
        .field("Truck2", &G::Truck2)
        .field("Truck3", &G::Truck3)
        .field("SmokeEffect1", &G::SmokeEffect1)
        .field("SmokeEffect2", &G::SmokeEffect2)
        .field("SmokeEffect3", &G::SmokeEffect3)
        .field("playerTag", &G::playerTag)
        .field("ParkImage", &G::ParkImage)
        .field("music", &G::music)
        .field("Hitt", &G::Hitt)
        .field("busmaterial", &G::busmaterial)
        .field("TextureBus", &G::TextureBus)
        .field("Leveltext", &G::Leveltext)
        .field("recoverButton", &G::recoverButton)
        .field("recoveries", &G::recoveries)
        .field("failReason", &G::failReason)
        .field("failAdvice", &G::failAdvice)
        .field("timeLeft", &G::timeLeft)
        .field("bestTime", &G::bestTime)
        .field("checkcf", &G::checkcf)
        .field("ind", &G::ind)
        .field("targetTime", &G::targetTime)
        .field("coinBalance", &G::coinBalance)
        .field("TimeOver", &G::TimeOver)
        .field("check", &G::check)
        .field("dropBool", &G::dropBool)
        .field("takenTenths", &G::takenTenths);
    for (const auto& c : kCargo)
        b.field(c.name, c.field);

    b.op("Pause", &G::Pause)
        .op("Resume", &G::Resume)
        .op("Replay", &G::Replay)
        .op("Home", &G::Home)
        .op("Next", &G::Next)
        .op("Camera", &G::Camera)
        .op("ControlChange", &G::ControlChange)
        .op("ChangeControl", &G::ChangeControl)
        .op("SmokeTrue", &G::SmokeTrue)
        .op("SmokeFalse", &G::SmokeFalse)
        .op("Button", &G::Button)
        .op("Button1", &G::Button1)
        .op("Recover", &G::Recover);

    // LevelTimeDisplay takes an argument, so its name is bound to countdownFromTarget, while start
    // calls LevelTimeDisplay directly with the target time.
    b.sequence("DropBool", &G::DropBool)
        .sequence("GameFail", &G::GameFail)
        .sequence("Stars", &G::Stars)
        .sequence("Compp", &G::Compp)
        .sequence("LevelTimeDisplay", &G::countdownFromTarget)
        .sequence("Objects", &G::Objects)
        .sequence("Pausee", &G::Pausee);
    bindStarts<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>(b);
}
