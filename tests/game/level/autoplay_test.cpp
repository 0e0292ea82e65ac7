// The fifteen levels played by the autopilot through the real executable:
// `roughhaul --autoplay --level N --headless [--profile P]`, on the game's own
// scene, truck and physics: careful and reckless on analog commands along the
// level's driving line, human on the keys by what the screen shows.
//
// Each level is its own ctest test (tests/level/CMakeLists.txt), so they run
// side by side. A run leaves its JSON line in the results folder; the tests
// over all levels read those lines (running any level whose line is missing
// or older than the executable and the scene) and are ordered after the runs.
#include "tests/support/run_game.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const int kLimit[16] = {0,   101, 101, 121, 121, 141, 141, 141,
                        151, 151, 151, 151, 151, 151, 151, 151};
const int kReward[16] = {0,   200, 200, 200, 400, 400, 500, 500,
                         500, 500, 500, 600, 600, 600, 600, 600};

using rhtest::gameExecutable;
using Run = rhtest::GameRun;
using rhtest::runGame;

fs::path freshDir(const std::string& name) {
    fs::path d =
        fs::temp_directory_path() / ("rh_autoplay_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

fs::path resultsDir() {
    fs::path d = fs::path(RH_BINARY_DIR) / "autoplay_results";
    fs::create_directories(d);
    return d;
}

fs::path resultFile(const std::string& profile, int level) {
    return resultsDir() / (profile + "_" + std::to_string(level) + ".json");
}

// Plays one level in a fresh data folder, the pilot taking the wheel
// `startDelay` frames late, in truck `truck` (0: the level's own); the parsed
// line (null when the run printed none) and the exit code. The line of an
// undelayed run in the level's own truck is kept for the tests over all
// levels.
json play(const std::string& profile, int level, int* exitCode = nullptr,
          fs::path* dataDir = nullptr, int startDelay = 0, int truck = 0) {
    fs::path dir = freshDir(profile + std::to_string(level) + "_" + std::to_string(startDelay) +
                            "_" + std::to_string(truck));
    Run r = runGame("--autoplay --headless --level " + std::to_string(level) + " --profile " +
                    profile + " --start-delay " + std::to_string(startDelay) +
                    (truck ? " --truck " + std::to_string(truck) : std::string()) +
                    " --seed 1 --data-dir '" + dir.string() + "'");
    if (exitCode)
        *exitCode = r.exitCode;
    if (dataDir)
        *dataDir = dir;
    else
        fs::remove_all(dir);
    if (r.lines.size() != 1)
        return nullptr;
    json j = json::parse(r.lines[0], nullptr, false);
    if (j.is_discarded())
        return nullptr;
    if (startDelay == 0 && truck == 0)
        std::ofstream(resultFile(profile, level)) << r.lines[0] << "\n";
    return j;
}

// The kept line of a level, or a new run when there is none newer than the
// executable and the scene.
json result(const std::string& profile, int level) {
    fs::path f = resultFile(profile, level);
    std::error_code ec;
    auto newest =
        std::max({fs::last_write_time(gameExecutable(), ec),
                  fs::last_write_time(std::string(RH_ASSETS_DIR) + "/scenes/GamePlay.json", ec),
                  fs::last_write_time(std::string(RH_ASSETS_DIR) + "/world/terrain.r16", ec)});
    if (fs::exists(f) && fs::last_write_time(f, ec) > newest) {
        std::ifstream in(f);
        std::string line;
        std::getline(in, line);
        json j = json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.value("level", 0) == level)
            return j;
    }
    return play(profile, level);
}

std::vector<json> allResults(const std::string& profile) {
    std::vector<std::future<json>> runs;
    for (int n = 1; n <= 15; ++n)
        runs.push_back(std::async(std::launch::async, [=] { return result(profile, n); }));
    std::vector<json> out;
    for (auto& r : runs)
        out.push_back(r.get());
    return out;
}

std::string consoleAnswer(const fs::path& dir, const std::string& command) {
    fs::path script = dir / "ask.txt";
    std::ofstream(script) << command << "\nquit\n";
    Run r =
        runGame("--console --data-dir '" + dir.string() + "' --script '" + script.string() + "'");
    return r.lines.empty() ? "" : r.lines[0];
}

class Careful : public ::testing::TestWithParam<int> {};

// The careful autopilot completes the level with a fifth of its time left,
// its load on board (else the level fails) and fewer than three hits; the
// reward lands in the saved balance and the level's key is set.
TEST_P(Careful, CompletesWithTimeToSpare) {
    const int n = GetParam();
    int code = -1;
    fs::path dir;
    json r = play("careful", n, &code, &dir);
    ASSERT_TRUE(r.is_object()) << "no result line";
    EXPECT_EQ(r["level"], n);
    EXPECT_EQ(r["outcome"], "completed") << r.dump();
    EXPECT_TRUE(r["cause"].is_null()) << r.dump();
    EXPECT_EQ(code, 0);
    EXPECT_GE(r["time_left"].get<double>(), 0.2 * kLimit[n]) << r.dump();
    EXPECT_NEAR(r["seconds"].get<double>() + r["time_left"].get<double>(), kLimit[n], 0.05);
    EXPECT_LT(r["hits"].get<int>(), 3);
    EXPECT_EQ(r["coins"], kReward[n]);
    EXPECT_EQ(consoleAnswer(dir, "key get-int TotalScore"), std::to_string(kReward[n]));
    EXPECT_EQ(consoleAnswer(dir, "key get-int lvl" + std::to_string(n)), "1");
    fs::remove_all(dir);
}

// The same level with the pilot starting a few frames later: a careful run
// that only holds its load from one exact starting frame is luck, not
// careful driving. Every delay here lost level 8's logs in the junction
// corner at 322 m before that corner was slowed.
class CarefulLate : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(CarefulLate, CompletesAsWell) {
    const auto [n, delay] = GetParam();
    int code = -1;
    json r = play("careful", n, &code, nullptr, delay);
    ASSERT_TRUE(r.is_object()) << "no result line";
    EXPECT_EQ(r["level"], n);
    EXPECT_EQ(r["outcome"], "completed") << r.dump();
    EXPECT_EQ(code, 0);
    EXPECT_GE(r["time_left"].get<double>(), 0.2 * kLimit[n]) << r.dump();
    EXPECT_LT(r["hits"].get<int>(), 3) << r.dump();
}

// Level 9's stacked crates as a player on the keys carries them, set off 4
// frames late: from that start a top crate walked off the bed in the
// hairpin, at rest on the crate below: its friction started afresh each
// step along the way it was sliding, a direction that turned with the truck.
class HumanLate : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(HumanLate, KeepsTheLoadToTheEnd) {
    const auto [n, delay] = GetParam();
    int code = -1;
    json r = play("human", n, &code, nullptr, delay);
    ASSERT_TRUE(r.is_object()) << "no result line";
    EXPECT_EQ(r["outcome"], "completed") << r.dump();
    EXPECT_EQ(code, 0);
}

// Every level as a player on the keys, set off 0 to 20 frames late: 315
// drives, four processor minutes (under a minute on six cores), so no ctest
// entry runs it unless the build is configured with -DRH_AUTOPLAY_SWEEP=ON
// (or run autoplay_tests --gtest_filter=AutoplaySweep.*). Each drive keeps
// its load and wins.
TEST(AutoplaySweep, HumanWinsEveryLevelFromEveryStartFrame) {
    std::vector<std::tuple<int, int>> runs;
    for (int n = 1; n <= 15; ++n)
        for (int delay = 0; delay <= 20; ++delay)
            runs.emplace_back(n, delay);
    std::vector<json> results(runs.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < runs.size();)
                results[i] =
                    play("human", std::get<0>(runs[i]), nullptr, nullptr, std::get<1>(runs[i]));
        });
    for (std::thread& w : workers)
        w.join();
    int won = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const json& r = results[i];
        const bool completed = r.is_object() && r["outcome"] == "completed";
        won += completed;
        EXPECT_TRUE(completed) << "level " << std::get<0>(runs[i]) << ", start delay "
                               << std::get<1>(runs[i]) << ": " << r.dump();
    }
    std::printf("human drives won: %d of %zu\n", won, runs.size());
}

// A start delay holds the truck back by its number of frames: the same
// drive, that much later (the delayed tests above would prove nothing if it
// were ignored). It is a whole number of frames, and not a huge one.
TEST(AutoplayOptions, StartDelayHoldsTheDriveBackByItsFrames) {
    json now = play("careful", 1, nullptr, nullptr, 0);
    json later = play("careful", 1, nullptr, nullptr, 120);
    ASSERT_TRUE(now.is_object() && later.is_object());
    EXPECT_EQ(later["outcome"], "completed") << later.dump();
    EXPECT_NEAR(later["seconds"].get<double>() - now["seconds"].get<double>(), 2.0, 0.1)
        << now.dump() << "\n"
        << later.dump();

    for (const char* bad : {"-1", "x", "2.5", "601", ""}) {
        rhtest::GameRun r =
            runGame(std::string("--autoplay --headless --level 1 --start-delay '") + bad + "'");
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(r.lines.empty()) << bad;
    }
}

// The trucks the store sells win every level too, driven with care.
class CarefulTruck : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(CarefulTruck, CompletesAsWell) {
    const auto [n, truck] = GetParam();
    int code = -1;
    json r = play("careful", n, &code, nullptr, 0, truck);
    ASSERT_TRUE(r.is_object()) << "no result line";
    EXPECT_EQ(r["outcome"], "completed") << r.dump();
    EXPECT_EQ(code, 0);
    EXPECT_GE(r["time_left"].get<double>(), 0.2 * kLimit[n]) << r.dump();
    EXPECT_LT(r["hits"].get<int>(), 3) << r.dump();
}

class Reckless : public ::testing::TestWithParam<int> {};

// The reckless run of a level ends one way or the other, and says so
// consistently: exit code 0 only on completion, a failure names its cause.
TEST_P(Reckless, EndsWithAnOutcome) {
    const int n = GetParam();
    int code = -1;
    json r = play("reckless", n, &code);
    ASSERT_TRUE(r.is_object()) << "no result line";
    EXPECT_EQ(r["level"], n);
    if (r["outcome"] == "completed") {
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(r["cause"].is_null());
    } else {
        EXPECT_EQ(r["outcome"], "failed");
        EXPECT_NE(code, 0);
        const std::vector<std::string> causes = {"time", "water", "cargo", "rocks"};
        EXPECT_NE(std::find(causes.begin(), causes.end(), r["cause"].get<std::string>()),
                  causes.end())
            << r.dump();
        EXPECT_EQ(r["coins"], 0);
    }
}

class Human : public ::testing::TestWithParam<int> {};

// A player at the keyboard: keys through the truck's ramp, a look every
// 0.1 s pressed 0.25 s later, steering by the road drawn on the ground and
// the parking target. It wins with the first truck and the whole load (a
// load item lost fails the level at once).
TEST_P(Human, WinsWithTheKeysAlone) {
    const int n = GetParam();
    int code = -1;
    json r = play("human", n, &code);
    ASSERT_TRUE(r.is_object()) << "no result line";
    EXPECT_EQ(r["level"], n);
    EXPECT_EQ(r["outcome"], "completed") << r.dump();
    EXPECT_EQ(code, 0);
    EXPECT_LT(r["hits"].get<int>(), 3);
    EXPECT_EQ(r["coins"], kReward[n]);
}

// And in the store's other two trucks, each on its own wheels and bed.
class HumanTruck : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(HumanTruck, WinsWithTheKeysAlone) {
    const auto [n, truck] = GetParam();
    int code = -1;
    json r = play("human", n, &code, nullptr, 0, truck);
    ASSERT_TRUE(r.is_object()) << "no result line";
    EXPECT_EQ(r["outcome"], "completed") << r.dump();
    EXPECT_EQ(code, 0);
    EXPECT_LT(r["hits"].get<int>(), 3) << r.dump();
    EXPECT_EQ(r["coins"], kReward[n]);
}

auto levelName = [](const ::testing::TestParamInfo<int>& info) {
    return "L" + std::to_string(info.param);
};
INSTANTIATE_TEST_SUITE_P(Level, Careful, ::testing::Range(1, 16), levelName);
INSTANTIATE_TEST_SUITE_P(Level, Reckless, ::testing::Range(1, 16), levelName);
INSTANTIATE_TEST_SUITE_P(Level, Human, ::testing::Range(1, 16), levelName);
// The delays are those of the test names in tests/level/CMakeLists.txt.
INSTANTIATE_TEST_SUITE_P(Level, CarefulLate,
                         ::testing::Combine(::testing::Range(1, 16), ::testing::Values(4, 9)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return "L" + std::to_string(std::get<0>(info.param)) + "_D" +
                                    std::to_string(std::get<1>(info.param));
                         });
INSTANTIATE_TEST_SUITE_P(Level, HumanLate, ::testing::Values(std::make_tuple(9, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return "L" + std::to_string(std::get<0>(info.param)) + "_D" +
                                    std::to_string(std::get<1>(info.param));
                         });

// The trucks are those of the test names in tests/level/CMakeLists.txt.
auto levelAndTruck = [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
    return "L" + std::to_string(std::get<0>(info.param)) + "_T" +
           std::to_string(std::get<1>(info.param));
};
INSTANTIATE_TEST_SUITE_P(Level, CarefulTruck,
                         ::testing::Combine(::testing::Range(1, 16), ::testing::Values(2, 3)),
                         levelAndTruck);
INSTANTIATE_TEST_SUITE_P(Level, HumanTruck,
                         ::testing::Combine(::testing::Range(1, 16), ::testing::Values(2, 3)),
                         levelAndTruck);

// The dangers are real: driven recklessly, at least five levels are lost to
// the load, the water or the rocks.
TEST(AutoplayOverAllLevels, RecklessDrivingLosesAtLeastFiveToTheDangers) {
    int lost = 0;
    std::string seen;
    for (const json& r : allResults("reckless")) {
        ASSERT_TRUE(r.is_object());
        seen += r.dump() + "\n";
        if (r["outcome"] == "failed" && r["cause"] != "time")
            ++lost;
    }
    EXPECT_GE(lost, 5) << seen;
}

// The levels take longer as they go: the careful times rise on the whole
// (a clearly positive rank correlation with the level number) and the last
// five take longer on average than the first five.
TEST(AutoplayOverAllLevels, CarefulTimesRiseFromTheFirstLevelToTheLast) {
    std::vector<double> t;
    std::string seen;
    for (const json& r : allResults("careful")) {
        ASSERT_TRUE(r.is_object());
        seen += r.dump() + "\n";
        t.push_back(r["seconds"].get<double>());
    }
    ASSERT_EQ(t.size(), 15u);
    auto mean = [&](int from, int to) {
        return std::accumulate(t.begin() + from - 1, t.begin() + to, 0.0) / (to - from + 1);
    };
    EXPECT_GT(mean(11, 15), mean(1, 5)) << seen;

    std::vector<int> order(15);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return t[size_t(a)] < t[size_t(b)]; });
    std::vector<double> rank(15);
    for (int k = 0; k < 15; ++k)
        rank[size_t(order[size_t(k)])] = k;
    double d2 = 0.0;
    for (int i = 0; i < 15; ++i)
        d2 += (rank[size_t(i)] - i) * (rank[size_t(i)] - i);
    const double spearman = 1.0 - 6.0 * d2 / (15.0 * (15.0 * 15.0 - 1.0));
    EXPECT_GT(spearman, 0.6) << seen;
}

} // namespace
