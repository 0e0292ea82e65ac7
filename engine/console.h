// The automation console: one text command in, one line out (the `log`
// command answers with several lines ended by "end"). It drives the same
// engine the game runs, headless. The commands are documented in
// docs/console.md; their spelling is fixed once published.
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

    // Runs one command line; returns its answer without the final newline.
    // Errors answer "error: <reason>".
    std::string execute(const std::string& line);
    bool quitRequested() const { return quit_; }

    // Further commands from other modules (the ad kits' `ads`, the truck's
    // `drive` and `truck`): `handler(args)` returns the answer line.
    using Handler = std::function<std::string(const std::vector<std::string>& args)>;
    void addCommand(const std::string& name, Handler handler);

  private:
    std::string run(const std::vector<std::string>& args);
    Engine& engine_;
    std::map<std::string, Handler> extra_;
    bool quit_ = false;
};

// Splits a command line at spaces; "double quotes" keep spaces in one word.
std::vector<std::string> splitCommand(const std::string& line);

} // namespace rh
