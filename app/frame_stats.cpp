#include "app/frame_stats.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Set while the executable's statics are made, before main runs.
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

} // namespace

double msSinceProcessStart() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                     processStart)
        .count();
}

FrameStatsFile::~FrameStatsFile() {
    if (file_)
        std::fclose(file_);
}

bool FrameStatsFile::open(const std::string& path, std::string* error) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        if (error)
            *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // A line at a time: a run ended by a signal keeps every frame it showed.
    std::setvbuf(file_, nullptr, _IOLBF, 1 << 12);
    std::fputs("frame interval_ms sim_ms draw_ms swap_ms sleep_ms drawn at_ms view_scale\n", file_);
    return true;
}

void FrameStatsFile::write(const Frame& f) {
    if (!file_)
        return;
    std::fprintf(file_, "%ld %.3f %.3f %.3f %.3f %.3f %d %.3f %.3f\n", ++frames_, f.intervalMs,
                 f.simMs, f.drawMs, f.swapMs, f.sleepMs, f.drawn ? 1 : 0, f.atMs,
                 double(f.viewScale));
}
