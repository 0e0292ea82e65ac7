/*
 * Passes each line to a bounded buffer, to stderr and to an optional file, with one mutex guarding
 * the buffer, the read position and the file handle. The public methods take the lock and
 * writeLocked() does the writing, so openFile() can log its own failure while it holds the lock.
 */
#include "engine/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rh {

void Log::write(std::string_view line) {
    std::lock_guard lock(mutex_);
    writeLocked(line);
}

// The caller holds mutex_. It is not recursive, so calling write() from under the lock would
// deadlock.
void Log::writeLocked(std::string_view line) {
    lines_.emplace_back(line);
    if (lines_.size() > kKeptLines) {
        lines_.pop_front();
        // Dropping the front line moves the rest down by one. With 10000 lines kept and all taken,
        // firstNew_ goes from 10000 to 9999, where the new line now stands.
        if (firstNew_ > 0)
            --firstNew_;
    }
    // Whole lines under the lock, so lines from several threads never interleave.
    if (echo_) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
    if (file_) {
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fputc('\n', file_);
        // Flushed per line, so the file holds everything up to a crash.
        std::fflush(file_);
    }
}

std::vector<std::string> Log::takeNew() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out(lines_.begin() + static_cast<std::ptrdiff_t>(firstNew_),
                                 lines_.end());
    firstNew_ = lines_.size();
    return out;
}

std::vector<std::string> Log::all() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

bool Log::contains(std::string_view line) const {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

void Log::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    firstNew_ = 0;
}

void Log::setEcho(bool toStderr) {
    std::lock_guard lock(mutex_);
    echo_ = toStderr;
}

void Log::openFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (file_)
        std::fclose(file_);
    // "e": close on exec, so launched programs do not inherit the log.
    file_ = std::fopen(path.c_str(), "ae");
    if (file_) {
        failedPath_.clear();
        return;
    }
    // Saved at once, since later library calls may change errno.
    int err = errno;
    // A success clears failedPath_, so the same path is reported again if it fails after that.
    if (failedPath_ == path)
        return;
    failedPath_ = path;
    writeLocked("log: cannot open " + path + ": " + std::strerror(err));
}

void Log::closeFile() {
    std::lock_guard lock(mutex_);
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

Log::~Log() {
    closeFile();
}

Log& log() {
    static Log* instance = new Log;
    return *instance;
}

} // namespace rh
