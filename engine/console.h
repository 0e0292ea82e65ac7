// The automation console: one text command in, one line out (the `log`
// command answers with several lines ended by "end"). It drives the same
// engine the game runs, headless. The commands are documented in
// docs/console.md; their spelling is fixed once published.
//
// Every command, built in or added by another module, is one entry in one
// table of handlers. An answer is always one line: an empty value is an
// empty line, and a value holding a line break or a backslash comes back
// escaped (escapeAnswer), so a client can read exactly one line per command.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rh {

class Engine;

class Console {
  public:
    explicit Console(Engine& engine);

    // Runs one command line; returns its answer, one line without the final
    // newline (an empty answer is an empty line). Errors answer
    // "error: <reason>". Lines that are no command (see isCommand) answer "".
    std::string execute(const std::string& line);
    // Whether `line` is a command to answer: blank lines and lines starting
    // with '#' get no answer at all.
    static bool isCommand(const std::string& line);
    bool quitRequested() const { return quit_; }

    // A command: `handler(args)` gets the words after the command's name and
    // returns the answer; it may throw std::exception for an error answer.
    using Handler = std::function<std::string(const std::vector<std::string>& args)>;
    // Adds or replaces the command `name` (the ad kits' `ads`, the truck's
    // `drive` and `truck`, and every built-in command).
    void addCommand(const std::string& name, Handler handler);

    // The longest run `frames` and `advance` accept, in 1/60 s frames (100
    // minutes of game time at a time scale of 1).
    static constexpr long kMaxFrames = 360000;
    // The largest time scale `timescale V` accepts.
    static constexpr double kMaxTimeScale = 100.0;

  private:
    void addBuiltInCommands();
    Engine& engine_;
    std::map<std::string, Handler> commands_;
    bool quit_ = false;
};

// Splits a command line at spaces; "double quotes" keep spaces in one word.
std::vector<std::string> splitCommand(const std::string& line);

// An answer as one line: backslash as "\\", line feed as "\n", carriage
// return as "\r"; every other byte as it stands.
std::string escapeAnswer(const std::string& text);

} // namespace rh
