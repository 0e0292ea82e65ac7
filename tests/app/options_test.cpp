// The command line: what each option sets, the one-line errors and exit
// status 2 for a bad one, and the help and manual page that list them all.
#include "app/options.h"

#include "tests/support/run_game.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

// Splits on whitespace only, with no shell quoting, so an argument can't contain a space. Since >>
// never yields an empty word, the token '' stands for an empty argument: "--screenshot ''" becomes
// {"--screenshot", ""}.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w == "''" ? "" : w);
    return out;
}

// Returns an empty optional when the line is refused. The caller's error string is overwritten on
// success too, so nothing from an earlier call is left in it.
std::optional<Options> parse(const std::string& line, std::string* error = nullptr) {
    std::string e;
    auto o = parseOptions(words(line), e);
    if (error)
        *error = e;
    return o;
}

// The options named at the start of the help's "Options:" lines.
std::vector<std::string> helpOptions() {
    std::istringstream in(helpText());
    std::vector<std::string> names;
    bool inOptions = false;
    // A blank line ends the section and the heading itself is not collected. Each other line in
    // between gives its first word as a name, so a description wrapped onto a second line would be
    // taken for an option.
    for (std::string line; std::getline(in, line);) {
        if (line == "Options:")
            inOptions = true;
        else if (line.empty())
            inOptions = false;
        else if (inOptions)
            names.push_back(words(line).at(0));
    }
    return names;
}

} // namespace

TEST(Options, EachOptionSetsItsField) {
    // Two values sit on their limits: the seed is 2^64 - 1, which a signed or floating-point parse
    // would not keep exactly, and a start delay of 600 is the last one accepted, as 601 is refused
    // below.
    auto o = parse("--level 3 --autoplay --headless --profile reckless --start-delay 600 "
                   "--seed 18446744073709551615 --data-dir /tmp/d --assets /tmp/a");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->level, 3);
    EXPECT_TRUE(o->autoplay && o->headless && !o->console);
    EXPECT_EQ(o->profile, "reckless");
    EXPECT_EQ(o->startDelay, 600);
    EXPECT_EQ(o->seed, UINT64_MAX);
    EXPECT_EQ(o->dataDir, "/tmp/d");
    EXPECT_EQ(o->assetsDir, "/tmp/a");

    // A width of 64 is the smallest allowed; 63x600 is among the refused lines below.
    o = parse("--screenshot a.png --scene Store --at 2.5 --size 64x8192");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->screenshot, "a.png");
    EXPECT_EQ(o->scene, "Store");
    EXPECT_DOUBLE_EQ(o->at, 2.5);
    EXPECT_EQ(o->width, 64);
    EXPECT_EQ(o->height, 8192);

    o = parse("--script cmds.txt");
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->console) << "a script is read by the console";
    EXPECT_EQ(o->script, "cmds.txt");

    EXPECT_TRUE(parse("-h")->help);
    EXPECT_TRUE(parse("--version")->version);
    EXPECT_TRUE(parse("--man")->man);
    // words("") gives no arguments at all. Level 0 can mean "none chosen" because --level itself
    // accepts only 1 to 15.
    EXPECT_EQ(parse("")->level, 0) << "no option: the splash screen";
}

TEST(Options, BadCommandLinesSayWhatIsWrong) {
    // The error is a fragment looked for anywhere in the message, so a case pins only the wording
    // it spells out. Those ending in "not '0'" or the like also check that the refused value is
    // quoted back.
    struct Case {
        const char* line;
        const char* error;
    };
    // A value can be missing in three ways: the line ends, the argument is empty, or another
    // option stands in its place, as in "--data-dir --headless". A single dash does not count as
    // that: "--seed -1" is read as a value and refused as a number. The nan case matters because
    // nan compares false with both limits, so a test for "below 0 or above 3600" alone would let
    // it through.
    const Case cases[] = {
        {"--bogus", "unknown option '--bogus'"},
        {"--level 1 extra", "unknown option 'extra'"},
        {"--level", "--level needs a value: --level N"},
        {"--screenshot ''", "--screenshot needs a value"},
        {"--data-dir --headless", "--data-dir needs a value"},
        {"--scene ''", "--scene needs a value"},
        {"--level 0", "--level takes a level number, 1 to 15, not '0'"},
        {"--level 16 --console", "--level takes a level number, 1 to 15, not '16'"},
        {"--level 2x", "--level takes a level number"},
        {"--seed -1", "--seed takes a whole number"},
        {"--profile fast", "--profile takes careful, reckless or human, not 'fast'"},
        {"--start-delay 601", "--start-delay takes a number of frames"},
        {"--at -1", "--at takes a number of seconds"},
        {"--screenshot a.png --at inf", "--at takes a number of seconds, 0 to 3600, not 'inf'"},
        {"--at nan", "--at takes a number of seconds, 0 to 3600, not 'nan'"},
        {"--at 3600.5", "--at takes a number of seconds, 0 to 3600"},
        {"--size 800", "--size takes WIDTHxHEIGHT"},
        {"--size 63x600", "--size takes WIDTHxHEIGHT"},
        {"--level 2 --scene Store", "--level and --scene"},
        {"--console --screenshot a.png", "different runs"},
        {"--script s.txt --autoplay", "different runs"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.line, &error)) << c.line;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.line << " -> " << error;
        // The executable's output is held to exactly one newline further down, so the message must
        // not bring its own.
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.line;
    }
}

// Every option the help lists is one the parser takes, each on a line of its
// own that fits a terminal, and the manual page has each of them too.
TEST(Options, HelpAndManualPageListEveryOption) {
    const std::vector<std::string> names = helpOptions();
    // Without this floor, a changed "Options:" heading would leave the list empty and the loop
    // below would pass without checking anything.
    ASSERT_GE(names.size(), 17u);
    const std::string man = manPage();
    for (const std::string& name : names) {
        std::string error;
        // The option is given alone, so one that takes a value is refused for lacking it. That is
        // fine here: only an "unknown option" message counts against it, and the result is
        // dropped.
        parseOptions({name}, error);
        EXPECT_EQ(error.find("unknown option"), std::string::npos) << name;
        // The manual page writes each hyphen as \- in roff, so --level is looked for as \-\-level
        // after the bold macro.
        std::string roffName;
        for (char c : name)
            roffName += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(man.find(".B " + roffName), std::string::npos) << name;
    }
    std::istringstream in(helpText());
    for (std::string line; std::getline(in, line);)
        EXPECT_LE(line.size(), 79u) << line;
    EXPECT_NE(helpText().find("--level N "), std::string::npos);
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // test.
    EXPECT_EQ(man.rfind(".TH ROUGHHAUL 6 ", 0), 0u);
}

TEST(Options, VersionIsTheProjects) {
    EXPECT_STREQ(gameVersion(), RH_PROJECT_VERSION);
}

// The executable itself: a bad command line is one line on stderr, nothing
// on stdout and exit status 2, before anything starts (a bad --level with
// --console used to start level 1).
TEST(Options, ExecutableRefusesABadCommandLineWithStatus2) {
    rhtest::TempDir dir("options");
    // The command goes through the shell, which turns '' into an empty argument just as words()
    // does. Input comes from /dev/null, so a run that wrongly reached the console would meet end
    // of file instead of waiting. A process ended by a signal gives -1, which matches no expected
    // status.
    auto run = [&](const std::string& args, std::string& out, std::string& err) {
        const std::string o = dir.path() + "/out", e = dir.path() + "/err";
        std::string cmd = rhtest::gameExecutable() + " " + args + " --data-dir '" + dir.path() +
                          "/data' >" + o + " 2>" + e + " </dev/null";
        int status = std::system(cmd.c_str());
        out = rhtest::readFile(o);
        err = rhtest::readFile(e);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out, err;
    // run() appends --data-dir, so the last case really reads "--seed --data-dir ...", and the
    // option after --seed still counts as a missing value.
    for (const char* bad : {"--screenshot ''", "--level 99 --console", "--frobnicate", "--seed"}) {
        EXPECT_EQ(run(bad, out, err), 2) << bad;
        EXPECT_EQ(out, "") << bad;
        EXPECT_EQ(err.rfind("roughhaul: ", 0), 0u) << bad << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << bad << ": " << err;
    }
    EXPECT_EQ(run("--version", out, err), 0);
    EXPECT_EQ(out, std::string("roughhaul ") + RH_PROJECT_VERSION + "\n");
    EXPECT_EQ(run("--help", out, err), 0);
    EXPECT_EQ(out, helpText());
}
