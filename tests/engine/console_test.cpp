#include "recorder.h"

#include "tests/support/temp_dir.h"

#include "app/game.h"
#include "game/core/shared_statics.h"
#include "engine/console.h"
#include "engine/engine.h"
#include "engine/log.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    ConsoleTest() {
        registerAllTypes(registry);
        registry.add<Recorder>("Recorder");
        rh::log().setEcho(false);
        rh::log().clear();
        resetSharedStatics();
        std::string error;
        EXPECT_TRUE(engine.loadSceneJson(R"({"objects": [
          {"name": "Label", "components": [{"type": "UiRect"}, {"type": "Text", "text": "01:40"}]},
          {"name": "Bar", "components": [{"type": "Image"}]},
          {"name": "R", "components": [{"type": "Recorder", "label": "r", "other": "Label", "list": ["Label", "Bar"]}]},
          {"name": "R2", "components": [{"type": "Recorder", "label": "r2", "counter": 7}]},
          {"name": "Btn", "components": [{"type": "Button", "onClick": [{"target": "R", "type": "Recorder", "op": "Poke"}]}]}
        ]})", "console.json", &error)) << error;
    }
    std::string run(const std::string& line) { return console.execute(line); }
    rh::Registry registry;
    rh::Engine engine{registry, {.assetsDir = RH_ASSETS_DIR}};
    rh::Console console{engine};
};

struct Exchange {
    const char* command;
    const char* answer;
};

// Each row runs in order on one console; a table reads like a session.
TEST_F(ConsoleTest, Session) {
    const Exchange rows[] = {
        {"scene", "console"},
        {"get Recorder.counter", "0"},
        {"get Recorder#1.counter", "7"},
        {"call Recorder Poke", "ok"},
        {"get Recorder.counter", "1"},
        {"press Btn", "ok"},
        {"get Recorder.counter", "2"},
        {"get Recorder.other", "Label"},
        {"get Recorder.other.text", "01:40"},
        {"get Recorder.other.active", "true"},
        {"get Recorder.list[1].fill", "1"},
        {"set Recorder.list[1].fill 0.66", "ok"},
        {"get Recorder.list[1].fill", "0.66"},
        {"set Recorder.other.active false", "ok"},
        {"get Recorder.other.active", "false"},
        {"set Recorder.speed 2.5", "ok"},
        {"get Recorder.speed", "2.5"},
        {"set Recorder.label two words", "ok"},
        {"get Recorder.label", "two words"},
        {"set static levelselections.LevelNo 3", "ok"},
        {"get static levelselections.LevelNo", "3"},
        {"get static Recorder.shared", "0"},
        {"key get-int TotalScore", "0"},
        {"key set-int TotalScore 1200", "ok"},
        {"key get-int TotalScore", "1200"},
        {"key get-string Control", ""},
        {"key set-string Control Button", "ok"},
        {"key get-string Control", "Button"},
        {"timescale", "1"},
        {"trigger enter Recorder Parkk", "ok"},
        {"collide Recorder#1 Rocc", "ok"},
        {"start Recorder Steps", "ok"},
        {"frames 2", "ok"},
        {"advance 1.5", "ok"},
        {"touch begin 10 20", "ok"},
        {"frames 1", "ok"},
        {"touch", "0:began"},
        {"quit", "bye"},
    };
    for (const auto& row : rows) EXPECT_EQ(run(row.command), row.answer) << row.command;
    EXPECT_TRUE(console.quitRequested());
    EXPECT_EQ(calls().empty(), false);
}

TEST_F(ConsoleTest, ErrorsAnswerAndTheConsoleGoesOn) {
    const Exchange rows[] = {
        {"frobnicate", "error: unknown command 'frobnicate'"},
        {"get Nope.x", "error: unknown type 'Nope'"},
        {"get Recorder.nope", "error: Recorder has no field 'nope'"},
        {"get Recorder#5.counter", "error: no live Recorder#5 in scene 'console'"},
        {"call Recorder Nope", "error: Recorder has no operation 'Nope'"},
        {"set Recorder.counter 12abc", "error: expected a 32-bit integer, got '12abc'"},
        {"set Recorder.counter 99999999999", "error: expected a 32-bit integer, got '99999999999'"},
        {"get static levelselections.Nope", "error: no static 'levelselections.Nope'"},
        {"get Recorder.counter.active", "error: 'counter' is not a reference"},
        {"load NoSuchScene", "error: " RH_ASSETS_DIR "/scenes/NoSuchScene.json: cannot open scene 'NoSuchScene'"},
        {"frames", "error: usage: frames N"},
        {"scene", "console"},
    };
    for (const auto& row : rows) EXPECT_EQ(run(row.command), row.answer) << row.command;
}

TEST_F(ConsoleTest, LogReturnsNewLinesThenEnd) {
    run("log");
    rh::logLine("Parked");
    rh::logLine("Lvl2");
    EXPECT_EQ(run("log"), "Parked\nLvl2\nend");
    EXPECT_EQ(run("log"), "end");
}

TEST_F(ConsoleTest, TriggerReachesOnlyThatComponentWithTheTag) {
    calls().clear();
    run("trigger enter Recorder#1 Parkk");
    run("trigger exit Recorder#1 Player");
    run("collide Recorder Rocc");
    EXPECT_EQ(calls(), (std::vector<std::string>{"r2:enter Parkk", "r2:exit Player", "r:collide Rocc"}));
}

// The real executable, line by line on its standard input.
TEST(ConsoleExecutable, AnswersEachLine) {
    namespace fs = std::filesystem;
    rhtest::TempDir tmp{"rh_console_exe_"};
    fs::path dir = tmp.path();
    std::ofstream(dir / "in.txt") << "load Sandbox\nscene\nget Text.text\nbogus\nquit\n";
    std::string cmd = std::string(RH_BINARY_DIR) + "/app/roughhaul --console --data-dir " + dir.string() +
                      " < " + (dir / "in.txt").string();
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    std::array<char, 256> buf;
    while (fgets(buf.data(), int(buf.size()), p)) out += buf.data();
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(out, "ok\nSandbox\nSandbox\nerror: unknown command 'bogus'\nbye\n");
}

} // namespace
