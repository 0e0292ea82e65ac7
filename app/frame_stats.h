// `--frame-stats FILE`: one line per presented frame, for any windowed run.
//
//     frame interval_ms sim_ms draw_ms swap_ms sleep_ms drawn at_ms view_scale
//           cpu_ms runq_ms proc_cpu_ms
//
// interval_ms is the time from the previous frame's present to this one's
// (what the player sees as the frame time); sim_ms the engine's frame (input,
// physics steps, components); draw_ms the scene handed to the renderer and
// its GL calls issued; swap_ms the present; sleep_ms the time the loop slept
// to pace itself before the frame; drawn is 0 when the frame showed nothing
// new and was neither drawn nor presented; at_ms is the time from the
// process's start (its static initialisation, before main) to the present,
// which for the first frame is how long the player waited for content;
// view_scale the 3D view's scale it was drawn at. The last three tell a
// frame that worked from one that waited, over the same interval: cpu_ms
// the time the loop's thread ran, runq_ms the time it was ready but waited
// for a processor (others' work), proc_cpu_ms the processor time of the
// whole process (the driver's threads included); runq_ms is 0 where the
// system does not tell it. The first line names the columns.
#pragma once

#include <cstdio>
#include <string>

// Milliseconds since the process started (its static initialisation).
double msSinceProcessStart();

class FrameStatsFile {
  public:
    FrameStatsFile() = default;
    ~FrameStatsFile();
    FrameStatsFile(const FrameStatsFile&) = delete;
    FrameStatsFile& operator=(const FrameStatsFile&) = delete;

    // False, with the reason, when the file cannot be written.
    bool open(const std::string& path, std::string* error);
    bool isOpen() const { return file_ != nullptr; }

    struct Frame {
        double intervalMs = 0.0;
        double simMs = 0.0;
        double drawMs = 0.0;
        double swapMs = 0.0;
        double sleepMs = 0.0;
        bool drawn = true;
        double atMs = 0.0;
        float viewScale = 1.0f;
    };
    // Writes the frame's line; the processor times are read here, at the
    // present, as the difference from the previous frame's.
    void write(const Frame& frame);

  private:
    std::FILE* file_ = nullptr;
    long frames_ = 0;
    double lastRunMs_ = 0.0, lastWaitMs_ = 0.0, lastProcMs_ = 0.0;
};
