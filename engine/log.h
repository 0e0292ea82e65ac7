// The engine's log: every line goes to stderr (unless muted), to the log
// file in the data folder when one is open, and to an in-memory buffer that
// the automation console and the tests read back.
//
// Lines are plain text; the game's own fixed lines ("Parked", "Lvl2", the ad
// manager's event texts) are written exactly as given, with nothing added.
// Safe to call from any thread: the ad kits log from their own threads.
#pragma once

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rh {

class Log {
  public:
    void write(std::string_view line);

    // Lines written since the last call, oldest first.
    std::vector<std::string> takeNew();
    // Every line kept so far (the buffer keeps the most recent 10000).
    std::vector<std::string> all() const;
    // True when a kept line equals `line` exactly.
    bool contains(std::string_view line) const;
    void clear();

    void setEcho(bool toStderr);
    // Appends to the file as well; an unopenable path is reported once and ignored.
    void openFile(const std::string& path);
    void closeFile();

    ~Log();

    static constexpr size_t kKeptLines = 10000;

  private:
    void writeLocked(std::string_view line);

    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    size_t firstNew_ = 0; // index in lines_ of the oldest line takeNew() has not returned
    bool echo_ = true;
    std::FILE* file_ = nullptr;
    std::string failedPath_; // the last path openFile() could not open, reported once
};

// The process-wide log used by the engine and every component. It is never
// destroyed, so that threads and static destructors can still log at exit.
Log& log();
inline void logLine(std::string_view line) {
    log().write(line);
}

} // namespace rh
