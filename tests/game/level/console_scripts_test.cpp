// Plays whole levels through the real executable's automation console.
//
// Each file in tests/level/scripts is a session, one console command per
// line. "COMMAND => ANSWER" expects that exact answer, "COMMAND ~> TEXT" an
// answer containing TEXT; a bare COMMAND only expects no error. The answer
// of `log` is its lines joined by " | " (the closing "end" left out). Blank lines and lines
// starting with # are skipped.
#include "tests/support/run_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// One line of a script, parsed. The line number is kept just for failure messages.
struct Step {
    int line;
    std::string command;
    enum { NoError, Exact, Contains } expect = NoError;
    std::string answer;
};

// Carriage returns count as blanks, so a script saved with CRLF line endings reads the same. Blank
// text gives "".
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::vector<Step> readScript(const fs::path& file) {
    std::ifstream in(file);
    std::vector<Step> steps;
    std::string line;
    // Skipped lines are counted too, so a reported number matches the script file.
    for (int n = 1; std::getline(in, line); ++n) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        Step s{n, line};
        // "load 3 => ok" splits at index 7 into the command "load 3" and the answer "ok". Without
        // an arrow the whole line stays the command.
        for (const char* arrow : {"=>", "~>"})
            if (auto at = line.find(arrow); at != std::string::npos) {
                s.command = trim(line.substr(0, at));
                s.expect = arrow[0] == '=' ? Step::Exact : Step::Contains;
                s.answer = trim(line.substr(at + 2));
            }
        steps.push_back(s);
    }
    return steps;
}

// The whole session goes in at once and the answers come back as one flat list, which the caller
// pairs with the steps.
std::vector<std::string> runConsole(const std::vector<Step>& steps, const fs::path& dir) {
    std::vector<std::string> commands;
    for (const Step& s : steps)
        commands.push_back(s.command);
    return rhtest::runGameScript(commands, dir / "commands.txt",
                                 "--console --seed 1 --data-dir '" + dir.string() + "'");
}

class ConsoleScript : public ::testing::TestWithParam<std::string> {};

TEST_P(ConsoleScript, Plays) {
    fs::path file = fs::path(RH_LEVEL_SCRIPTS) / GetParam();
    std::vector<Step> steps = readScript(file);
    ASSERT_FALSE(steps.empty()) << file;
    // The process id and script name keep test processes running side by side apart. The folder is
    // emptied first, so saved data left there can't reach this run.
    fs::path dir = fs::temp_directory_path() / ("rh_level_script_" + std::to_string(::getpid()) +
                                                "_" + fs::path(GetParam()).stem().string());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> out = runConsole(steps, dir);

    // Index of the next unread output line. A step takes one line, except log, which takes lines
    // up to "end".
    size_t at = 0;
    for (const Step& s : steps) {
        ASSERT_LT(at, out.size()) << GetParam() << ":" << s.line << ": no answer to '" << s.command
                                  << "'";
        std::string got = out[at++];
        // Lines "a", "b", "end" become "a | b"; an immediate "end" gives "". The bound is checked
        // before the loop reads on.
        if (s.command == "log") {
            std::string joined;
            for (; got != "end"; got = out[at++]) {
                joined += (joined.empty() ? "" : " | ") + got;
                ASSERT_LT(at, out.size()) << GetParam() << ":" << s.line << ": log without end";
            }
            got = joined;
        }
        // For a bare command, rfind from position 0 matches a leading "error:" only, not one
        // further in.
        if (s.expect == Step::Exact)
            EXPECT_EQ(got, s.answer) << GetParam() << ":" << s.line << ": " << s.command;
        else if (s.expect == Step::Contains)
            EXPECT_NE(got.find(s.answer), std::string::npos)
                << GetParam() << ":" << s.line << ": " << got;
        else
            EXPECT_EQ(got.rfind("error:", 0), std::string::npos)
                << GetParam() << ":" << s.line << ": " << got;
    }
    // Extra output shows up here instead of "bye"; output that stopped early compares as "".
    EXPECT_EQ(at < out.size() ? out[at] : "", "bye");
    // A failed ASSERT returns before this and leaves the folder behind for inspection.
    fs::remove_all(dir);
}

// The file name without extension becomes the test name, so it must be unique and use just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Level, ConsoleScript,
                         ::testing::ValuesIn(rhtest::scriptFiles(RH_LEVEL_SCRIPTS, ".con")),
                         [](const auto& info) { return fs::path(info.param).stem().string(); });

} // namespace
