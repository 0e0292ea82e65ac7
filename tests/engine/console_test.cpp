/*
 * Sends text commands to a console over a live engine and checks each answer word for word. Most
 * tests share a fixture whose small scene holds two Recorder components, and they run tables of
 * command and answer from top to bottom on one console, so a row may depend on what the rows
 * before it changed. The last two tests do without the fixture: one has the saved data held by a
 * second store, the other runs the built program with a file as its input.
 */
#include "recorder.h"

#include "tests/support/temp_dir.h"

#include "engine/builtins.h"
#include "engine/console.h"
#include "engine/engine.h"
#include "engine/log.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

// A class-wide static owned by no component type, as the game has them.
int levelNo = 0;

class ConsoleTest : public ::testing::Test {
  protected:
    ConsoleTest() {
        rh::registerPlatformTypes(registry);
        registry.add<Recorder>("Recorder");
        rh::log().setEcho(false);
        rh::log().clear();
        // The variable and its registered address outlive a single test, so the value has to be
        // reset for each.
        levelNo = 0;
        registry.addStatic("levels", "LevelNo", &levelNo);
        std::string error;
        // The scene takes its name, console, from the file name given below. R and R2 are
        // Recorder#0 and Recorder#1; a command without a number means the first. Only EXPECT can
        // be used here, because ASSERT returns and a constructor does not allow that.
        EXPECT_TRUE(engine.loadSceneJson(R"({"objects": [
          {"name": "Label", "components": [{"type": "UiRect"}, {"type": "Text", "text": "01:40"}]},
          {"name": "Bar", "components": [{"type": "Image"}]},
          {"name": "R", "components": [{"type": "Recorder", "label": "r", "other": "Label", "list": ["Label", "Bar"]}]},
          {"name": "R2", "components": [{"type": "Recorder", "label": "r2", "counter": 7}]},
          {"name": "Btn", "components": [{"type": "Button", "onClick": [{"target": "R", "type": "Recorder", "op": "Poke"}]}]}
        ]})",
                                         "console.json", &error))
            << error;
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
    // The rows build on one another: the counter goes from 0 to 1 by the call and to 2 by the
    // button's click. Label is 100 by 40 in the middle of 1280x720, so its corner is at (1280 -
    // 100) / 2 = 590 and (720 - 40) / 2 = 340.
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
        {"object Label rect", "590 340 100 40"},
        {"set Recorder.list[1].fill 0.66", "ok"},
        {"get Recorder.list[1].fill", "0.66"},
        {"set Recorder.other.active false", "ok"},
        {"get Recorder.other.active", "false"},
        {"set Recorder.speed 2.5", "ok"},
        {"get Recorder.speed", "2.5"},
        {"set Recorder.label two words", "ok"},
        {"get Recorder.label", "two words"},
        {"set static levels.LevelNo 3", "ok"},
        {"get static levels.LevelNo", "3"},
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
    for (const auto& row : rows)
        EXPECT_EQ(run(row.command), row.answer) << row.command;
    EXPECT_TRUE(console.quitRequested());
    // Checks merely that something reached the recorders; the exact calls are compared in a later
    // test.
    EXPECT_EQ(calls().empty(), false);
}

TEST_F(ConsoleTest, ErrorsAnswerAndTheConsoleGoesOn) {
    // 99999999999 is well formed but beyond the 32-bit limit of 2147483647, while 12abc has text
    // left over after the number. The closing scene command shows that the console still answers
    // after all these errors.
    const Exchange rows[] = {
        {"frobnicate", "error: unknown command 'frobnicate'"},
        {"get Nope.x", "error: unknown type 'Nope'"},
        {"get Recorder.nope", "error: Recorder has no field 'nope'"},
        {"get Recorder#5.counter", "error: no live Recorder#5 in scene 'console'"},
        {"call Recorder Nope", "error: Recorder has no operation 'Nope'"},
        {"set Recorder.counter 12abc", "error: expected a 32-bit integer, got '12abc'"},
        {"set Recorder.counter 99999999999", "error: expected a 32-bit integer, got '99999999999'"},
        {"get static levels.Nope", "error: no static 'levels.Nope'"},
        {"get Recorder.counter.active", "error: 'counter' is not a reference"},
        {"object Bar rect", "error: 'Bar' has no UI rectangle"},
        {"load NoSuchScene",
         "error: " RH_ASSETS_DIR "/scenes/NoSuchScene.json: cannot open scene 'NoSuchScene'"},
        {"frames", "error: usage: frames N"},
        {"scene", "console"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(run(row.command), row.answer) << row.command;
}

// A client reads one line per command: empty values are empty lines, and
// line breaks and backslashes inside a value come back escaped.
TEST_F(ConsoleTest, EveryAnswerIsOneLine) {
    // Holds each character that needs escaping: a line feed, a backslash and a carriage return.
    engine.findPath("Label")->getComponent<rh::Text>()->text = "two\nlines C:\\x\r";
    const Exchange rows[] = {
        {"key get-string NeverSet", ""},
        {"get Text.text", "two\\nlines C:\\\\x\\r"},
        {"set Recorder.label \"\"", "ok"},
        {"get Recorder.label", ""},
        {"# a comment", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(run(row.command), row.answer) << row.command;
    // An empty answer alone is ambiguous: an unset key and a comment both give one. This tells
    // them apart, so a caller knows whether a line is owed an answer.
    EXPECT_TRUE(rh::Console::isCommand("key get-string NeverSet"));
    EXPECT_FALSE(rh::Console::isCommand("   "));
    EXPECT_FALSE(rh::Console::isCommand("# a comment"));
    EXPECT_EQ(rh::escapeAnswer("a\nb\\c"), "a\\nb\\\\c");
}

// Numbers from outside are finite and within what a run can do in reasonable time.
TEST_F(ConsoleTest, RunLengthsAndTimeScaleHaveLimits) {
    // The order matters, as a scale set in one row applies to the next ones. At 60 frames a second
    // the limit of 360000 frames is 6000 s at scale 1, but at 0.01 the same 6000 s would take a
    // hundred times as many. The bare timescale row shows that refused values left the scale at 1.
    const Exchange rows[] = {
        {"frames 360001", "error: frames is at most 360000"},
        {"frames 99999999999999999999", "error: frames is at most 360000"},
        {"frames -1", "error: frames must be 0 or more"},
        {"frames 1e3", "error: expected a whole number of frames, got '1e3'"},
        {"advance 1e308", "error: number out of range: '1e308'"},
        {"advance 1e30",
         "error: advance takes at most 360000 frames; 1e+30 s at time scale 1 takes more"},
        {"advance nan", "error: expected a number, got 'nan'"},
        {"advance inf", "error: expected a number, got 'inf'"},
        {"timescale nan", "error: expected a number, got 'nan'"},
        {"timescale -1", "error: the time scale is a number from 0 to 100"},
        {"timescale 101", "error: the time scale is a number from 0 to 100"},
        {"timescale", "1"},
        {"timescale 0.01", "ok"},
        {"advance 6000",
         "error: advance takes at most 360000 frames; 6000 s at time scale 0.01 takes more"},
        {"advance 0.05", "ok"},
        {"timescale 0", "ok"},
        {"advance 1", "error: the time scale is 0: the game clock does not move"},
        {"timescale", "0"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(run(row.command), row.answer) << row.command;
    // The engine itself ignores a scale or a step that is not a finite number.
    engine.setTimeScale(std::nan(""));
    engine.setFixedDeltaTime(std::nan(""));
    // The last accepted scale was 0, and the step is still the usual sixtieth of a second.
    EXPECT_EQ(engine.timeScale(), 0.0);
    EXPECT_FLOAT_EQ(engine.fixedDeltaTime(), 1.0f / 60.0f);
    EXPECT_FALSE(engine.advance(std::numeric_limits<double>::infinity()));
}

TEST_F(ConsoleTest, RectFollowsTheScreen) {
    // Twice the canvas in both directions: the size doubles to 200 by 80, and the corner is at
    // (2560 - 200) / 2 = 1180 and (1440 - 80) / 2 = 680.
    engine.screenSize = {2560, 1440};
    EXPECT_EQ(run("object Label rect"), "1180 680 200 80");
    // 780 / 720 is 1.0833, which makes the width 108.333; the corner follows from (1688 - 108.333)
    // / 2 = 789.833.
    engine.screenSize = {1688, 780}; // a phone held sideways: scaled by its height
    EXPECT_EQ(run("object Label rect"), "789.833 368.333 108.333 43.3333");
}

TEST_F(ConsoleTest, LogReturnsNewLinesThenEnd) {
    // Takes whatever was logged up to now, so that the next answer holds just the two lines
    // written below.
    run("log");
    rh::logLine("Parked");
    rh::logLine("Lvl2");
    // This answer can span several lines, so the closing end tells a client where to stop reading.
    EXPECT_EQ(run("log"), "Parked\nLvl2\nend");
    EXPECT_EQ(run("log"), "end");
}

TEST_F(ConsoleTest, TriggerReachesOnlyThatComponentWithTheTag) {
    // The list of calls is shared beyond one test, so it has to start empty for the exact
    // comparison.
    calls().clear();
    run("trigger enter Recorder#1 Parkk");
    run("trigger exit Recorder#1 Player");
    run("collide Recorder Rocc");
    // Each entry starts with the component's label: r2 for Recorder#1, and r for the first one,
    // which an unnumbered Recorder means.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"r2:enter Parkk", "r2:exit Player", "r:collide Rocc"}));
}

// The data folder is held by another running copy: writes answer an error,
// and the player sees the notice.
TEST(ConsoleStore, AWriteThatCannotBeSavedAnswersAnError) {
    rhtest::TempDir tmp{"rh_console_store_"};
    rh::SavedStore other;
    // This store must open the file before the engine is built on the same folder, so that the
    // engine is the one that finds it in use.
    ASSERT_TRUE(other.open(tmp.path() + "/store.txt"));
    ASSERT_TRUE(other.setInt("TotalScore", 7));
    rh::Registry registry;
    rh::Engine engine(registry, {.dataDir = tmp.path()});
    rh::Console console(engine);
    // Starting up beside another copy shows no notice yet; it takes a write that fails.
    EXPECT_EQ(engine.notice(), "");
    EXPECT_EQ(console.execute("key set-int TotalScore 9"),
              "error: the value is kept in memory only: " + tmp.path() +
                  " is in use by another running copy of the game");
    // The refused write still counts for this run: the engine reads back 9 while the store holding
    // the file keeps 7.
    EXPECT_EQ(console.execute("key get-int TotalScore"), "9");
    EXPECT_EQ(engine.notice(), "Progress cannot be saved");
    engine.advance(rh::Engine::kNoticeSeconds + 0.1);
    EXPECT_EQ(engine.notice(), "") << "the notice is short";
    EXPECT_EQ(other.getInt("TotalScore"), 7);
}

// The real executable, line by line on its standard input.
TEST(ConsoleExecutable, AnswersEachLine) {
    namespace fs = std::filesystem;
    rhtest::TempDir tmp{"rh_console_exe_"};
    fs::path dir = tmp.path();
    // The blank line and the comment get no answer at all, while the unset key gets an empty line,
    // which is the one blank line in the expected output. The stream closes with this statement,
    // so the file is complete before the program reads it.
    std::ofstream(dir / "in.txt")
        << "load Sandbox\nscene\n\n# no answer\nkey get-string Unset\nget Text.text\nbogus\nquit\n";
    std::string cmd = std::string(RH_BINARY_DIR) + "/app/roughhaul --console --data-dir " +
                      dir.string() + " < " + (dir / "in.txt").string();
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    std::array<char, 256> buf;
    // fgets returns at most 255 characters at a time; appending the pieces puts longer lines
    // together again.
    while (fgets(buf.data(), int(buf.size()), p))
        out += buf.data();
    // Waits for the program to end and gives its exit status: an unknown command on the way does
    // not make the run a failure.
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(out, "ok\nSandbox\n\nSandbox\nerror: unknown command 'bogus'\nbye\n");
}

} // namespace
