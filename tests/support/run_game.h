// Runs the real game executable on a console script, for the tests that
// drive whole sessions or levels through it. The executable is the one
// built beside the tests (RH_BINARY_DIR/app/roughhaul).
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace rhtest {

// The path of the game executable built beside the tests.
inline std::string gameExecutable() {
    return std::string(RH_BINARY_DIR) + "/app/roughhaul";
}

struct GameRun {
    int exitCode = -1; // -1: the game could not be started or did not exit normally
    std::vector<std::string> lines;
};

// Runs the game with `args` and returns what it printed, a line an entry
// (stderr is dropped), and how it exited.
inline GameRun runGame(const std::string& args) {
    GameRun r;
    std::string cmd = gameExecutable() + " " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::string line;
    while (std::fgets(buf, sizeof buf, p)) {
        line += buf;
        if (line.back() != '\n')
            continue; // a line longer than the buffer: read on
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        r.lines.push_back(line);
        line.clear();
    }
    if (!line.empty())
        r.lines.push_back(line);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Writes `commands` and a closing "quit" to `scriptFile`, runs the game on it
// with `args` besides, and returns its output lines.
inline std::vector<std::string> runGameScript(const std::vector<std::string>& commands,
                                              const std::filesystem::path& scriptFile,
                                              const std::string& args) {
    {
        std::ofstream out(scriptFile);
        for (const std::string& c : commands)
            out << c << "\n";
        out << "quit\n";
    }
    return runGame("--script '" + scriptFile.string() + "' " + args).lines;
}

// The names of the files in `dir` ending in `extension` (".txt"), sorted.
inline std::vector<std::string> scriptFiles(const std::filesystem::path& dir,
                                            const std::string& extension) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == extension)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace rhtest
