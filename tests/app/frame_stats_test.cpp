// `--frame-stats`: every line has the columns the header names, and the
// processor times are each frame's own (the difference from the frame
// before), so a frame that worked shows its work and one that slept does not.
#include "app/frame_stats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

std::vector<std::string> fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string f; in >> f;)
        out.push_back(f);
    return out;
}

// Keeps this thread running for `ms` of wall time.
void burn(double ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(ms);
    volatile unsigned spin = 0;
    while (std::chrono::steady_clock::now() < until)
        spin = spin + 1;
}

TEST(FrameStatsFile, ColumnsAndEachFramesOwnProcessorTime) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("rh_frame_stats_test_" + std::to_string(::getpid()) + ".txt"))
                                 .string();
    {
        FrameStatsFile stats;
        std::string error;
        ASSERT_TRUE(stats.open(path, &error)) << error;
        FrameStatsFile::Frame f;
        burn(30.0); // a frame that works
        f.intervalMs = 30.0;
        stats.write(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // one that waits
        stats.write(f);
    }
    std::ifstream in(path);
    std::string header, working, waiting;
    ASSERT_TRUE(std::getline(in, header) && std::getline(in, working) && std::getline(in, waiting));
    const std::vector<std::string> names = fields(header);
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(fields(working).size(), names.size());
    ASSERT_EQ(fields(waiting).size(), names.size());

    auto row = [&](const std::string& line) {
        std::map<std::string, double> m;
        std::vector<std::string> v = fields(line);
        for (size_t i = 0; i < names.size(); ++i)
            m[names[i]] = std::stod(v[i]);
        return m;
    };
    std::map<std::string, double> a = row(working), b = row(waiting);
    // Running for 30 ms of wall time: most of it on a processor, unless the
    // machine left it waiting for one.
    EXPECT_GT(a["cpu_ms"] + a["runq_ms"], 15.0);
    EXPECT_LT(a["cpu_ms"], 31.0 + 5.0);
    // The process's clock covers the thread's, with a tick's slack (4 ms at
    // 250 Hz) for a kernel that brings a running thread's count up to date
    // only at its ticks.
    EXPECT_GE(a["proc_cpu_ms"], a["cpu_ms"] * 0.9 - 5.0);
    // Asleep for 30 ms: little time run, and not the previous frame's again.
    EXPECT_LT(b["cpu_ms"], 10.0);
    EXPECT_GE(b["cpu_ms"], 0.0);
    EXPECT_GE(b["runq_ms"], 0.0);
    std::filesystem::remove(path);
}

} // namespace
