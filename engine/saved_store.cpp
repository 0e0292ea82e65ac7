#include "engine/saved_store.h"

#include "engine/log.h"
#include "engine/platform.h"
#include "engine/saved_store_format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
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

std::string plural(size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

} // namespace

bool StoreFileOps::syncFile(int fd, bool dataOnly) {
    return (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0;
}

bool StoreFileOps::syncFolder(const std::string& dir) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return false;
    bool ok = ::fsync(dfd) == 0;
    int err = errno;
    ::close(dfd);
    errno = err;
    return ok;
}

SavedStore::~SavedStore() {
    close();
}

void SavedStore::setFileOps(StoreFileOps* ops) {
    ops_ = ops;
}

StoreFileOps& SavedStore::ops() {
    static StoreFileOps real;
    return ops_ ? *ops_ : real;
}

// A file's new or removed name is durable only once its folder is synced.
bool SavedStore::syncFolderOf(const std::string& path) {
    return ops().syncFolder(parentOf(path));
}

// Writes `content` to a new, synced file "<base><n>" for the first free n;
// returns its name, or "" with errno set. When only the copy's folder entry
// cannot be synced, the copy stays (its bytes are durable) and a folder sync
// is left pending, which fails writes until it succeeds.
std::string SavedStore::keepCopy(const std::string& base, const std::string& content) {
    for (int n = 1; n < 10000; ++n) {
        std::string name = base + std::to_string(n);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return "";
        }
        bool ok = writeAll(fd, content) && ops().syncFile(fd, false);
        int err = errno;
        ::close(fd);
        if (!ok) {
            ::unlink(name.c_str());
            errno = err;
            return "";
        }
        // The copy's name must survive a power loss as well as its bytes.
        if (!syncFolderOf(name)) {
            folderSyncPending_ = true;
            folderSyncError_ = errorText(errno);
        }
        return name;
    }
    errno = EEXIST;
    return "";
}

bool SavedStore::lockFolder(const std::string& dir) {
    lockFd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd_ < 0)
        return false;
    while (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        int err = errno;
        ::close(lockFd_);
        lockFd_ = -1;
        errno = err;
        return false;
    }
    return true;
}

bool SavedStore::open(const std::string& path) {
    close();
    values_.clear();
    records_ = fileSize_ = compactRetryAt_ = 0;
    writeFailing_ = readOnly_ = folderSyncPending_ = false;
    lastError_.clear();
    unavailable_.clear();

    auto refuse = [&](const std::string& why) {
        logLine("saved keys: " + why + "; keeping them in memory only");
        unavailable_ = why;
        return false;
    };
    auto fail = [&](const char* what, int err) {
        return refuse("cannot " + std::string(what) + " " + path + ": " + errorText(err));
    };

    std::string dir = parentOf(path);
    if (!makeDirs(dir))
        return fail("create the folder of", errno);
    if (!lockFolder(dir)) {
        if (errno != EWOULDBLOCK)
            return fail("lock the folder of", errno);
        // Another running copy writes here: read what it has saved, write nothing.
        readOnly_ = true;
        unavailable_ = dir + " is in use by another running copy of the game";
        logLine("saved keys: " + unavailable_ + "; this one reads it and saves nothing");
        int rfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::string content;
        struct stat rst {};
        if (rfd >= 0 && ::fstat(rfd, &rst) == 0 && S_ISREG(rst.st_mode) && readAll(rfd, content))
            for (auto& rec : fmt::parseJournal(content).records)
                values_[rec.key] = std::move(rec.value);
        if (rfd >= 0)
            ::close(rfd);
        path_ = path;
        return true;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return fail("create", errno);
        if (!ops().syncFile(fd, false) || !syncFolderOf(path)) {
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
    fmt::Journal j = fmt::parseJournal(content);
    for (auto& rec : j.records)
        values_[rec.key] = std::move(rec.value);
    records_ = j.records.size();
    fileSize_ = content.size();
    const size_t bad = j.bad, total = j.lines, firstBadLine = j.firstBadLine;
    const std::string& firstWhy = j.firstWhy;
    const bool tornTail = j.tornTail;
    if (bad == 0 && !tornTail)
        return;

    std::string what = bad == 0 ? std::string("last line has no line end")
                                : plural(bad, "bad line") + " of " + std::to_string(total) +
                                      ", first at line " + std::to_string(firstBadLine) + ": " +
                                      firstWhy;
    std::string copy = keepCopy(path_ + ".damaged-", content);
    std::string where = copy.empty()
                            ? "could not keep a copy (" + errorText(errno) + ") so left it as it is"
                            : "kept it as " + copy;
    // Until the copy is known to last, the damaged file stays as it is: it is
    // the only lasting record of the lines dropped.
    const bool copyLasts = !copy.empty() && !folderSyncPending_;
    if (!copy.empty() && !copyLasts)
        where += " but left the file as it is, since the copy's name may not last (cannot sync "
                 "its folder: " +
                 folderSyncError_ + ")";
    bool rewritten = copyLasts && rewriteCompacted();
    if (!rewritten && tornTail) {
        // Appending after a line with no end would glue the next record to it.
        if (writeAll(fd_, "\n")) {
            ops().syncFile(fd_, false);
            ++fileSize_;
        }
    }
    logLine("saved keys: " + path_ + " is damaged (" + what + "); " + where + ", went on with " +
            plural(values_.size(), "key") +
            (rewritten || !copyLasts ? "" : "; could not rewrite it (" + errorText(errno) + ")"));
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
    if (!writeAll(fd, content) || !ops().syncFile(fd, false) ||
        ::rename(tmp.c_str(), path_.c_str()) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = err;
        return false;
    }
    // The rename is done, so the new file is the journal from here on; until
    // its folder is synced the rename may not survive a power loss.
    folderSyncPending_ = !syncFolderOf(path_);
    if (folderSyncPending_) {
        folderSyncError_ = errorText(errno);
        logLine("saved keys: cannot sync the folder of " + path_ + ": " + folderSyncError_);
    }
    ::close(fd_);
    fd_ = fd;
    records_ = values_.size();
    fileSize_ = content.size();
    persistDataFiles();
    return true;
}

void SavedStore::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (lockFd_ >= 0)
        ::close(lockFd_); // and the lock with it
    lockFd_ = -1;
    path_.clear();
    readOnly_ = false;
    unavailable_.clear();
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

bool SavedStore::setInt(const std::string& key, int32_t value) {
    values_[key] = value;
    return append(key, value);
}

bool SavedStore::setString(const std::string& key, const std::string& value) {
    values_[key] = value;
    return append(key, value);
}

bool SavedStore::failed(const std::string& why) {
    lastError_ = why;
    if (!writeFailing_) {
        logLine("saved keys: " + why + "; the value is kept in memory only");
        if (onWriteFailed)
            onWriteFailed(why);
    }
    writeFailing_ = true;
    return false;
}

bool SavedStore::followReplacedFile() {
    struct stat mine {
    }, named{};
    if (::fstat(fd_, &mine) != 0)
        return false;
    if (::stat(path_.c_str(), &named) == 0 && named.st_dev == mine.st_dev &&
        named.st_ino == mine.st_ino)
        return true;
    // Something renamed another file over the journal, or took it away:
    // append to what the name stands for now, so the writes are not lost
    // into a file nobody will read.
    int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    logLine("saved keys: " + path_ + " was replaced by another file; writing to that one");
    ::close(fd_);
    fd_ = fd;
    fileSize_ = static_cast<size_t>(st.st_size);
    records_ = 0;
    return true;
}

bool SavedStore::append(const std::string& key, const Value& value) {
    if (!unavailable_.empty())
        return failed(unavailable_);
    if (fd_ < 0)
        return true; // in memory only, as asked
    if (!followReplacedFile())
        return failed("cannot write " + path_ + ": " + errorText(errno));
    std::string line = fmt::encodeRecord(key, value);
    line += '\n';
    if (!writeAll(fd_, line) || !ops().syncFile(fd_, true)) {
        int err = errno;
        // Cut off a partly written line so that later records start on a line of their own.
        if (::ftruncate(fd_, static_cast<off_t>(fileSize_)) != 0) {
            writeAll(fd_, "\n");
            struct stat st {};
            if (::fstat(fd_, &st) == 0)
                fileSize_ = static_cast<size_t>(st.st_size);
        }
        return failed("cannot write " + path_ + ": " + errorText(err));
    }
    fileSize_ += line.size();
    ++records_;
    if (folderSyncPending_ && syncFolderOf(path_))
        folderSyncPending_ = false;
    else if (folderSyncPending_)
        folderSyncError_ = errorText(errno);
    persistDataFiles();

    if (records_ >= kCompactMinRecords && records_ >= 2 * values_.size() &&
        records_ >= compactRetryAt_) {
        if (!rewriteCompacted()) {
            int err = errno;
            compactRetryAt_ = records_ + kCompactMinRecords;
            logLine("saved keys: cannot rewrite " + path_ + " compacted: " + errorText(err) +
                    "; the journal goes on growing");
        }
    }
    if (folderSyncPending_)
        return failed("cannot sync the folder of " + path_ + ": " + folderSyncError_);
    if (writeFailing_)
        logLine("saved keys: writing " + path_ + " works again");
    writeFailing_ = false;
    lastError_.clear();
    return true;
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
