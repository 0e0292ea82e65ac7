#include "app/frame_stats.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace {

// Set while the executable's statics are made, before main runs.
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

double clockMs(clockid_t clock) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return 0.0;
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

struct SchedTimes {
    double runMs = 0.0;  // on a processor
    double waitMs = 0.0; // ready to run, waiting for one
};

// The calling thread's times: run from its processor clock (exact), the
// wait from the kernel's scheduler statistics (Linux's
// /proc/thread-self/schedstat: nanoseconds run, nanoseconds waited, slices;
// its run count lags a running thread by up to a tick), 0 where there is no
// such file.
SchedTimes threadSchedTimes() {
    SchedTimes t;
    t.runMs = clockMs(CLOCK_THREAD_CPUTIME_ID);
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long run = 0, wait = 0;
        if (std::fscanf(f, "%llu %llu", &run, &wait) == 2)
            t.waitMs = double(wait) * 1e-6;
        std::fclose(f);
    }
    return t;
}

double processCpuMs() {
    return clockMs(CLOCK_PROCESS_CPUTIME_ID);
}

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
    std::fputs("frame interval_ms sim_ms draw_ms swap_ms sleep_ms drawn at_ms view_scale cpu_ms "
               "runq_ms proc_cpu_ms\n",
               file_);
    SchedTimes t = threadSchedTimes();
    lastRunMs_ = t.runMs;
    lastWaitMs_ = t.waitMs;
    lastProcMs_ = processCpuMs();
    return true;
}

void FrameStatsFile::write(const Frame& f) {
    if (!file_)
        return;
    SchedTimes t = threadSchedTimes();
    double proc = processCpuMs();
    std::fprintf(file_, "%ld %.3f %.3f %.3f %.3f %.3f %d %.3f %.3f %.3f %.3f %.3f\n", ++frames_,
                 f.intervalMs, f.simMs, f.drawMs, f.swapMs, f.sleepMs, f.drawn ? 1 : 0, f.atMs,
                 double(f.viewScale), t.runMs - lastRunMs_, t.waitMs - lastWaitMs_,
                 proc - lastProcMs_);
    lastRunMs_ = t.runMs;
    lastWaitMs_ = t.waitMs;
    lastProcMs_ = proc;
}
