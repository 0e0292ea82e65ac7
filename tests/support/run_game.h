// Runs the real game executable on a console script, for the tests that
// drive whole sessions through its automation console. The executable is
// the one built beside the tests (RH_BINARY_DIR/app/roughhaul).
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rhtest {

// Writes `commands` and a closing "quit" to `scriptFile`, runs the game on it
// with `args` besides, and returns what it printed, a line an entry (stderr
// is dropped). Empty when the game cannot be started.
inline std::vector<std::string> runGameScript(const std::vector<std::string>& commands,
                                              const std::filesystem::path& scriptFile,
                                              const std::string& args) {
    {
        std::ofstream out(scriptFile);
        for (const std::string& c : commands)
            out << c << "\n";
        out << "quit\n";
    }
    std::string cmd = std::string(RH_BINARY_DIR) + "/app/roughhaul --script '" +
                      scriptFile.string() + "' " + args + " 2>/dev/null";
    std::vector<std::string> lines;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return lines;
    char buf[4096];
    std::string line;
    while (std::fgets(buf, sizeof buf, p)) {
        line += buf;
        if (line.back() != '\n')
            continue; // a line longer than the buffer: read on
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty())
        lines.push_back(line);
    pclose(p);
    return lines;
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
