/*
 * Turns the command line into an Options value and writes the help and the manual page, all three
 * from one table of options. parseOptions looks each argument up in that table, takes a value when
 * the entry calls for one and hands it to the entry's function, which checks and stores it;
 * conflicts between options are judged once all arguments are read. helpText and manPage walk the
 * same table and the same prose sections, so a new entry shows up in both. Nothing is printed
 * here: errors and pages go back to the caller as strings.
 */
#include "app/options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#ifndef RH_VERSION
#error "the build sets RH_VERSION to the project's version"
#endif

namespace {

// The upper bound --level accepts. The option table and kDescription spell the number out in their
// texts, so a change here has to be made there too.
constexpr int kLevels = 15;

// Whole numbers in [lo, hi], nothing before or after the digits.
template <class T> bool wholeNumber(const std::string& s, T lo, T hi, T& out) {
    T v{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // "15a" parses as 15 but stops at the a, so the end pointer gives it away; an empty string or
    // a number too big for T comes back as an error code. `out` is written only after every test
    // has passed.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// A screenshot's game time is run frame by frame: NaN, infinity or days of
// it would run for hours, so it is finite and at most kMaxScreenshotSeconds.
bool seconds(const std::string& s, double& out) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // strtod reads an empty string as 0 without complaint, hence the test for it; *end catches
    // leftovers such as the s of "5s". The range is tested as a negated "inside" because every
    // comparison with NaN is false, so NaN is refused as well.
    if (s.empty() || *end || !(v >= 0 && v <= kMaxScreenshotSeconds))
        return false;
    out = v;
    return true;
}

bool size(const std::string& s, int& width, int& height) {
    auto x = s.find('x');
    // Splits at the first x: "1280x720" gives 1280 and 720, while "1280x720x2" fails because
    // "720x2" is no whole number. A good width is already stored when the height turns out bad,
    // which does no harm as parseOptions then drops the whole Options.
    return x != std::string::npos && wholeNumber(s.substr(0, x), 64, 8192, width) &&
           wholeNumber(s.substr(x + 1), 64, 8192, height);
}

// One option: its name, the value it takes (none for a switch), one line of
// help, and what it does to the options. `apply` returns false when the value
// is not one the option takes; the error then says what it takes (`takes`).
struct Option {
    const char* name;
    const char* value; // nullptr: a switch
    const char* help;
    const char* takes; // what the error says a bad value should be
    // A plain function pointer, so the table's lambdas can't capture anything; they work only
    // through their two arguments.
    bool (*apply)(Options& o, const std::string& value);
};

// The order here is the order in the help and the manual page. An entry whose function can't fail
// has no `takes`; a switch's function assigns true and returns that same true as its success.
const Option kOptions[] = {
    {"--level", "N", "straight into level N (1 to 15)", "a level number, 1 to 15",
     [](Options& o, const std::string& v) { return wholeNumber(v, 1, kLevels, o.level); }},
    {"--scene", "NAME", "start in the scene NAME (MainMenu, Store, ...)", nullptr,
     [](Options& o, const std::string& v) {
         o.scene = v;
         return true;
     }},
    {"--data-dir", "DIR", "saved progress, log and screenshots in DIR", nullptr,
     [](Options& o, const std::string& v) {
         o.dataDir = v;
         return true;
     }},
    {"--assets", "DIR", "the game's scenes, sounds and fonts from DIR", nullptr,
     [](Options& o, const std::string& v) {
         o.assetsDir = v;
         return true;
     }},
    {"--seed", "N", "fixed random numbers from the whole number N", "a whole number",
     [](Options& o, const std::string& v) {
         // The type is spelled out because 0 and UINT64_MAX would deduce different ones. For an
         // unsigned type from_chars knows no minus sign, so "-1" is refused, not wrapped round to
         // a huge seed.
         return wholeNumber<uint64_t>(v, 0, UINT64_MAX, o.seed);
     }},
    {"--headless", nullptr, "no window: the autopilot drives the levels", nullptr,
     [](Options& o, const std::string&) { return o.headless = true; }},
    {"--console", nullptr, "automation commands on standard input", nullptr,
     [](Options& o, const std::string&) { return o.console = true; }},
    {"--script", "FILE", "the console, its commands read from FILE", nullptr,
     [](Options& o, const std::string& v) {
         o.script = v;
         // A script implies the console, so --script alone is enough, and it clashes with
         // --autoplay and --screenshot just as --console does.
         return o.console = true;
     }},
    {"--autoplay", nullptr, "the autopilot drives, one JSON line a level", nullptr,
     [](Options& o, const std::string&) { return o.autoplay = true; }},
    {"--profile", "NAME", "the autopilot: careful (default), reckless, human",
     "careful, reckless or human",
     [](Options& o, const std::string& v) {
         if (v != "careful" && v != "reckless" && v != "human")
             return false;
         o.profile = v;
         return true;
     }},
    {"--start-delay", "FRAMES", "the autopilot sets off FRAMES later (0 to 600)",
     "a number of frames, 0 to 600",
     [](Options& o, const std::string& v) { return wholeNumber(v, 0, 600, o.startDelay); }},
    {"--truck", "N", "the level's truck, as the store's choice", "1, 2 or 3",
     [](Options& o, const std::string& v) { return wholeNumber(v, 1, 3, o.truck); }},
    {"--screenshot", "FILE.png", "render offscreen into a PNG, no display needed", nullptr,
     [](Options& o, const std::string& v) {
         o.screenshot = v;
         return true;
     }},
    {"--at", "SECONDS", "the screenshot's game time (0)", "a number of seconds, 0 to 3600",
     [](Options& o, const std::string& v) { return seconds(v, o.at); }},
    {"--size", "WxH", "the screenshot's size in pixels (1280x720)", "WIDTHxHEIGHT, each 64 to 8192",
     [](Options& o, const std::string& v) { return size(v, o.width, o.height); }},
    {"--frame-stats", "FILE", "each frame's times in the window, into FILE", nullptr,
     [](Options& o, const std::string& v) {
         o.frameStats = v;
         return true;
     }},
    {"--uncapped", nullptr, "no rest between frames in the window (benchmarks)", nullptr,
     [](Options& o, const std::string&) { return o.uncapped = true; }},
    {"--help", nullptr, "print this help and exit (also -h)", nullptr,
     [](Options& o, const std::string&) { return o.help = true; }},
    {"--version", nullptr, "print the version and exit", nullptr,
     [](Options& o, const std::string&) { return o.version = true; }},
    {"--man", nullptr, "print this help as a manual page and exit", nullptr,
     [](Options& o, const std::string&) { return o.man = true; }},
};

// The match is exact, with -h as the one short form. The pointer returned is into the static table
// and stays good for the whole run; nullptr means no such option.
const Option* findOption(const std::string& name) {
    const std::string wanted = name == "-h" ? "--help" : name;
    for (const Option& opt : kOptions)
        if (wanted == opt.name)
            return &opt;
    return nullptr;
}

const char* kSummary = "drive a loaded cargo truck through fifteen off-road levels";

const char* kDescription =
    "With no option the game opens in a window on its splash screen. Drive the\n"
    "truck and its load to the parking target before the countdown runs out,\n"
    "without driving into water, losing cargo or taking three rock hits.\n"
    "Without a display it runs headless and the autopilot drives the levels.\n";

// Sections after the options: a title and its text, either prose or a list
// whose lines stay as they are (a manual page fills the one, not the other).
struct Section {
    const char* title;
    bool list;
    const char* text;
};

// Each text must end in a newline: the loops that print them take one line per newline and would
// drop an unfinished last line.
const Section kSections[] = {
    {"Controls", false,
     "Arrows or WASD drive, space brakes, Esc pauses or goes back, C changes the\n"
     "camera, R recovers a truck that is stuck or on its side (when RECOVER\n"
     "shows), Tab moves between buttons and Enter presses one, F11 toggles full\n"
     "screen, F12 saves a screenshot into the data folder. A gamepad drives too.\n"},
    {"Files", true,
     "DATA/store.txt        saved progress: coins, completed levels, trucks\n"
     "DATA/roughhaul.log    the log of the last run\n"
     "DATA                  --data-dir, else $XDG_DATA_HOME/roughhaul,\n"
     "                      else ~/.local/share/roughhaul\n"
     "share/roughhaul       the game's own files, beside the bin folder it runs in\n"},
    {"Environment", true,
     "ROUGHHAUL_ASSETS    the assets folder when --assets is not given\n"
     "SDL_VIDEODRIVER     the window system SDL uses (x11, wayland, ...)\n"
     "SDL_AUDIODRIVER     the sound device SDL uses (pulseaudio, alsa, dummy)\n"},
    {"Exit status", true,
     "0  the game ended normally; with --autoplay, every level was completed\n"
     "1  a level failed, or something could not be loaded or written\n"
     "2  a bad command line\n"},
};

std::string optionLead(const Option& opt) {
    std::string lead = opt.name;
    if (opt.value)
        lead += std::string(" ") + opt.value;
    return lead;
}

} // namespace

const char* gameVersion() {
    return RH_VERSION;
}

// Stops at the first bad argument. Options given twice are applied in order, so the last value
// stands.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const Option* opt = findOption(a);
        if (!opt) {
            error = "unknown option '" + a + "'";
            return std::nullopt;
        }
        std::string value;
        if (opt->value) {
            // An option's value is never empty and never the next option.
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].rfind("--", 0) == 0) {
                error = a + " needs a value: " + opt->name + " " + opt->value;
                return std::nullopt;
            }
            // Steps over the value so the loop doesn't read it as an option: for "--level 3" i
            // moves from 0 to 1 here, and the loop goes on at 2. A value with a single dash, such
            // as -1, gets this far and is left to `apply` to judge.
            value = args[++i];
        }
        if (!opt->apply(o, value)) {
            // For "--level 16" this reads "--level takes a level number, 1 to 15, not '16'".
            // Without a `takes` text the value's placeholder stands in, so an option whose
            // function can fail should have one or the other.
            error =
                a + " takes " + (opt->takes ? opt->takes : opt->value) + ", not '" + value + "'";
            return std::nullopt;
        }
    }
    // Level 0 can only mean "not given", since --level takes nothing below 1.
    if (o.level != 0 && !o.scene.empty()) {
        error = "--level and --scene both name the first scene; give one";
        return std::nullopt;
    }
    // Counts the kinds of run asked for, each as 0 or 1. --headless isn't counted, as it goes
    // together with any of them.
    if (int(o.console) + int(o.autoplay) + int(!o.screenshot.empty()) > 1) {
        error = "--console (or --script), --autoplay and --screenshot are different runs; give one";
        return std::nullopt;
    }
    return o;
}

std::string helpText() {
    std::string s = "Usage: roughhaul [OPTION]...\n";
    s += std::string("Rough Haul ") + gameVersion() + ": " + kSummary + ".\n\n" + kDescription;
    s += "\nOptions:\n";
    size_t column = 0;
    // The longest lead sets the column for all of them. "--screenshot FILE.png" has 21 characters,
    // so every lead is padded to 25: two of indent, 21 of text and two of gap before the help.
    for (const Option& opt : kOptions)
        column = std::max(column, optionLead(opt).size());
    for (const Option& opt : kOptions) {
        std::string lead = "  " + optionLead(opt);
        lead.resize(column + 4, ' ');
        s += lead + opt.help + "\n";
    }
    for (const Section& sec : kSections) {
        s += std::string("\n") + sec.title + ":\n";
        const std::string text = sec.text;
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            s += "  " + text.substr(at, nl - at + 1);
    }
    return s;
}

namespace {

// Roff escapes: a backslash, and a dash that must print as a minus.
std::string roff(const std::string& text) {
    // Turns "--data-dir" into "\-\-data\-dir". Only the start of the whole string is checked for a
    // request, so text of several lines has to come in one line at a time, as manPage passes it.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A line starting with a dot or quote would read as a request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

} // namespace

std::string manPage() {
    std::string s;
    s += std::string(".TH ROUGHHAUL 6 \"\" \"roughhaul ") + gameVersion() + "\" \"Games\"\n";
    s += ".SH NAME\nroughhaul \\- " + roff(kSummary) + "\n";
    s += ".SH SYNOPSIS\n.B roughhaul\n[\\fIOPTION\\fR]...\n";
    s += ".SH DESCRIPTION\n";
    // Each turn builds fresh copies of the description; the offsets carry over between them
    // because the text is the same.
    for (size_t at = 0, nl; (nl = std::string(kDescription).find('\n', at)) != std::string::npos;
         at = nl + 1)
        s += roff(std::string(kDescription).substr(at, nl - at)) + "\n";
    s += ".SH OPTIONS\n";
    for (const Option& opt : kOptions) {
        // After .TP the next line is the tag and the one below it the indented text, so the lead
        // must stay on one line and the help on another.
        s += ".TP\n.B " + roff(opt.name);
        if (opt.value)
            s += std::string(" \\fI") + roff(opt.value) + "\\fR";
        s += "\n" + roff(opt.help) + "\n";
    }
    for (const Section& sec : kSections) {
        s += ".SH " + upper(sec.title) + "\n";
        // Between .nf and .fi roff leaves line breaks alone; filled, the aligned columns of a list
        // would run together into a paragraph.
        if (sec.list)
            s += ".nf\n";
        std::string text = sec.text;
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            s += roff(text.substr(at, nl - at)) + "\n";
        if (sec.list)
            s += ".fi\n";
    }
    return s;
}
