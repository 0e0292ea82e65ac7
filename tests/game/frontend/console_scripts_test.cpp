// Console sessions through the real executable, one per file in scripts/.
//
// Script lines are console commands. A command followed by " => TEXT" must
// answer exactly TEXT, by " ~> TEXT" must answer something containing TEXT,
// and with neither must answer "ok". `log` answers with lines up to "end";
// its expectation is met by any one of them. Lines starting with "#" are
// comments; "#requires scenes/NAME.json" skips the script while that asset
// is missing.
#include "tests/support/run_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// One command with the answer it must get. The line number counts from 1 and serves the failure
// trace; contains picks a substring match over an exact one.
struct Step {
    int line;
    std::string command;
    std::string expected;
    bool contains = false;
};

struct Script {
    std::vector<Step> steps;
    // Paths relative to the assets folder. The trailing underscore avoids the C++20 keyword.
    std::vector<std::string> requires_;
};

Script parse(const fs::path& file) {
    Script s;
    std::ifstream in(file);
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
        // Looked for before comments are dropped, since it starts with '#' too; the prefix is 10
        // characters long.
        if (text.rfind("#requires ", 0) == 0)
            s.requires_.push_back(text.substr(10));
        if (text.empty() || text[0] == '#')
            continue;
        Step step{n, text, "ok"};
        // Both separators are four characters long and differ in the second. "a ~> b" gives
        // command "a", expected "b" and contains true. " => " is tried first, so it wins in a line
        // holding both.
        for (const char* sep : {" => ", " ~> "}) {
            if (auto at = text.find(sep); at != std::string::npos) {
                step.command = text.substr(0, at);
                step.expected = text.substr(at + 4);
                step.contains = sep[1] == '~';
                break;
            }
        }
        s.steps.push_back(step);
    }
    return s;
}

// Sends the commands alone; the expectations stay with the caller, which pairs them with the
// output by order. The fixed seed and a data folder of its own keep runs repeatable.
std::vector<std::string> runConsole(const Script& s, const fs::path& work) {
    fs::create_directories(work / "data");
    std::vector<std::string> commands;
    for (const Step& step : s.steps)
        commands.push_back(step.command);
    return rhtest::runGameScript(commands, work / "input.txt",
                                 "--data-dir '" + (work / "data").string() + "' --seed 1");
}

class ConsoleScript : public ::testing::TestWithParam<std::string> {};

TEST_P(ConsoleScript, AnswersAsWritten) {
    fs::path file = fs::path(RH_SCRIPTS_DIR) / GetParam();
    Script script = parse(file);
    for (const std::string& r : script.requires_)
        if (!fs::exists(fs::path(RH_ASSETS_DIR) / r))
            GTEST_SKIP() << r << " is not there yet";

    fs::path work =
        fs::temp_directory_path() / ("rh_script_" + std::to_string(::getpid()) + "_" + GetParam());
    // A failed ASSERT below returns before the final clean-up, so leftovers may be lying here.
    fs::remove_all(work);
    std::vector<std::string> out = runConsole(script, work);
    // Position in the output, shared by all steps: each takes one line, but log takes all up to
    // "end", which is then stepped over so the next answer lines up.
    size_t at = 0;
    for (const Step& step : script.steps) {
        SCOPED_TRACE(GetParam() + ":" + std::to_string(step.line) + ": " + step.command);
        std::vector<std::string> answer;
        if (step.command == "log") {
            while (at < out.size() && out[at] != "end")
                answer.push_back(out[at++]);
            ASSERT_LT(at, out.size()) << "the log answer ended early";
            ++at;
        } else {
            ASSERT_LT(at, out.size()) << "no answer";
            answer.push_back(out[at++]);
        }
        // One matching line is enough, and an empty log meets nothing.
        bool met = false;
        for (const std::string& a : answer)
            met = met ||
                  (step.contains ? a.find(step.expected) != std::string::npos : a == step.expected);
        std::ostringstream got;
        for (const std::string& a : answer)
            got << a << "\n";
        EXPECT_TRUE(met) << "expected " << (step.contains ? "something with: " : "")
                         << step.expected << "\nanswered:\n"
                         << got.str();
    }
    fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Frontend, ConsoleScript,
                         ::testing::ValuesIn(rhtest::scriptFiles(RH_SCRIPTS_DIR, ".txt")),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores here, so
                             // "main-menu.txt" loses its extension and becomes "main_menu".
                             std::string n = info.param.substr(0, info.param.size() - 4);
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

} // namespace
