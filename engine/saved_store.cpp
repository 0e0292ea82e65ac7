#include "engine/saved_store.h"

#include "engine/log.h"
#include "engine/saved_store_format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rh {
namespace {

namespace fmt = saved_store_format;

std::string errorText(int err) {
    return std::strerror(err);
}

std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// mkdir -p; true when `dir` exists as a folder afterwards.
bool makeDirs(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    std::string parent = parentOf(dir);
    if (parent != dir && !makeDirs(parent))
        return false;
    return ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

// A file's new or removed name is durable only once its folder is synced.
bool syncFolderOf(const std::string& path) {
    int dfd = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return false;
    bool ok = ::fsync(dfd) == 0;
    ::close(dfd);
    return ok;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool readAll(int fd, std::string& out) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

// Writes `content` to a new, synced file "<base><n>" for the first free n;
// returns its name, or "" with errno set.
std::string keepCopy(const std::string& base, const std::string& content) {
    for (int n = 1; n < 10000; ++n) {
        std::string name = base + std::to_string(n);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return "";
        }
        bool ok = writeAll(fd, content) && ::fsync(fd) == 0;
        int err = errno;
        ::close(fd);
        if (!ok) {
            ::unlink(name.c_str());
            errno = err;
            return "";
        }
        return name;
    }
    errno = EEXIST;
    return "";
}

std::string plural(size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

} // namespace

SavedStore::~SavedStore() {
    close();
}

bool SavedStore::open(const std::string& path) {
    close();
    values_.clear();
    records_ = fileSize_ = compactRetryAt_ = 0;
    writeFailing_ = false;

    auto refuse = [&](const std::string& why) {
        logLine("saved keys: " + why + "; keeping them in memory only");
        return false;
    };
    auto fail = [&](const char* what, int err) {
        return refuse("cannot " + std::string(what) + " " + path + ": " + errorText(err));
    };

    std::string dir = parentOf(path);
    if (!makeDirs(dir))
        return fail("create the folder of", errno);
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return fail("create", errno);
        if (::fsync(fd) != 0 || !syncFolderOf(path)) {
            int err = errno;
            ::close(fd);
            return fail("sync", err);
        }
    }
    if (fd < 0)
        return fail("open", errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // A pipe or a device could block or never end when read.
        return refuse(path + " is not a regular file");
    }

    std::string content;
    if (!readAll(fd, content)) {
        int err = errno;
        ::close(fd);
        return fail("read", err);
    }
    fd_ = fd;
    path_ = path;
    // A temp file left by a rewrite that was cut short holds nothing the journal lacks.
    ::unlink((path + ".tmp").c_str());
    replay(content);
    return true;
}

void SavedStore::replay(const std::string& content) {
    size_t total = 0, bad = 0, firstBadLine = 0;
    std::string firstWhy;
    bool tornTail = false;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        bool terminated = end != std::string::npos;
        if (!terminated)
            end = content.size();
        std::string_view line(content.data() + pos, end - pos);
        pos = end + 1;
        ++total;

        std::string why;
        auto rec = fmt::decodeRecord(line, &why);
        if (!terminated)
            tornTail = true;
        if (rec) {
            values_[rec->key] = std::move(rec->value);
            ++records_;
            continue;
        }
        if (bad++ == 0) {
            firstBadLine = total;
            firstWhy = why;
        }
    }
    fileSize_ = content.size();
    if (bad == 0 && !tornTail)
        return;

    std::string what = bad == 0 ? std::string("last line has no line end")
                                : plural(bad, "bad line") + " of " + std::to_string(total) +
                                      ", first at line " + std::to_string(firstBadLine) + ": " +
                                      firstWhy;
    std::string copy = keepCopy(path_ + ".damaged-", content);
    std::string where =
        copy.empty() ? "could not keep a copy (" + errorText(errno) + ")" : "kept it as " + copy;
    bool rewritten = rewriteCompacted();
    if (!rewritten && tornTail) {
        // Appending after a line with no end would glue the next record to it.
        if (writeAll(fd_, "\n")) {
            ::fsync(fd_);
            ++fileSize_;
        }
    }
    logLine("saved keys: " + path_ + " is damaged (" + what + "); " + where + ", went on with " +
            plural(values_.size(), "key") +
            (rewritten ? "" : "; could not rewrite it (" + errorText(errno) + ")"));
}

bool SavedStore::rewriteCompacted() {
    std::string content;
    for (const auto& [key, value] : values_) {
        content += fmt::encodeRecord(key, value);
        content += '\n';
    }
    std::string tmp = path_ + ".tmp";
    int fd = ::open(tmp.c_str(), O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    if (!writeAll(fd, content) || ::fsync(fd) != 0 || ::rename(tmp.c_str(), path_.c_str()) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = err;
        return false;
    }
    // The rename is done, so the new file is the journal from here on.
    if (!syncFolderOf(path_))
        logLine("saved keys: cannot sync the folder of " + path_ + ": " + errorText(errno));
    ::close(fd_);
    fd_ = fd;
    records_ = values_.size();
    fileSize_ = content.size();
    return true;
}

void SavedStore::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
}

int32_t SavedStore::getInt(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end())
        return 0;
    const auto* v = std::get_if<int32_t>(&it->second);
    return v ? *v : 0;
}

std::string SavedStore::getString(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end())
        return {};
    const auto* v = std::get_if<std::string>(&it->second);
    return v ? *v : std::string();
}

void SavedStore::setInt(const std::string& key, int32_t value) {
    values_[key] = value;
    append(key, value);
}

void SavedStore::setString(const std::string& key, const std::string& value) {
    values_[key] = value;
    append(key, value);
}

void SavedStore::append(const std::string& key, const Value& value) {
    if (fd_ < 0)
        return;
    std::string line = fmt::encodeRecord(key, value);
    line += '\n';
    if (!writeAll(fd_, line) || ::fdatasync(fd_) != 0) {
        int err = errno;
        // Cut off a partly written line so that later records start on a line of their own.
        if (::ftruncate(fd_, static_cast<off_t>(fileSize_)) != 0) {
            writeAll(fd_, "\n");
            struct stat st {};
            if (::fstat(fd_, &st) == 0)
                fileSize_ = static_cast<size_t>(st.st_size);
        }
        if (!writeFailing_)
            logLine("saved keys: cannot write " + path_ + ": " + errorText(err) +
                    "; the value is kept in memory only");
        writeFailing_ = true;
        return;
    }
    if (writeFailing_)
        logLine("saved keys: writing " + path_ + " works again");
    writeFailing_ = false;
    fileSize_ += line.size();
    ++records_;

    if (records_ >= kCompactMinRecords && records_ >= 2 * values_.size() &&
        records_ >= compactRetryAt_) {
        if (!rewriteCompacted()) {
            int err = errno;
            compactRetryAt_ = records_ + kCompactMinRecords;
            logLine("saved keys: cannot rewrite " + path_ + " compacted: " + errorText(err) +
                    "; the journal goes on growing");
        }
    }
}

std::string defaultDataDir() {
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Relative values are to be ignored, so a stray setting cannot scatter saves around.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        base = std::string(home ? home : ".") + "/.local/share";
    }
    std::string dir = base + "/roughhaul";
    if (!makeDirs(dir))
        logLine("saved keys: cannot create the data folder " + dir + ": " + errorText(errno));
    return dir;
}

} // namespace rh
