// The saved key store: string keys with 32-bit integer or string values that
// last across runs of the app.
//
// Contract:
// - An integer key never written reads 0; a string key never written reads "".
//   A key holds one value; writing an int replaces a string under the same key
//   and the reverse (reading the other type then gives its default).
// - Durable: when a write returns, it survives a crash or power loss right
//   after it (the file is synced before returning).
// - A torn, truncated or garbled file never crashes the game and loses at most
//   the write that was under way: the damaged file is kept aside under another
//   name, the problem is logged, and the store goes on with what it could read.
// - The file is human-readable text: an append-only journal, one checksummed
//   record per line (saved_store_format.h), replayed at open; a later record of
//   a key overrides an earlier one. Once the journal holds at least
//   kCompactMinRecords records and twice as many as there are keys, it is
//   rewritten compacted (temp file, sync, rename over, sync the folder).
// - Recovery keeps every line whose checksum and syntax are intact, in order,
//   wherever it stands in the file, and drops the others (a torn last line
//   loses only its own record). An empty file is an empty store, not damage.
//   When any line is dropped the file is copied to "<path>.damaged-<n>", one
//   log line says what was found and where the copy is, and the journal is
//   rewritten from what was read.
// - Without a path (open() never called) the store lives in memory only.
// - Single-threaded: the store is used from the engine's main thread.
// - One writer per folder: open() takes an advisory lock (flock) on the
//   store's folder for as long as the store stays open. A second store on
//   the same folder (another running copy of the game) finds it taken, reads
//   the file as it stands and writes nothing: it says so in the log once,
//   and every write of it fails (below). So two copies never lose each
//   other's writes, and only the lock's holder ever rewrites the file.
// - A write reports whether it was made durable. When it fails (a full disk,
//   a read-only folder, an immutable file, the folder locked by another
//   copy) the value is still kept in memory for this run, the write returns
//   false, lastError() says why, one log line says so until a write works
//   again, and `onWriteFailed` hears of it (the engine shows the player a
//   notice). A compaction whose folder sync fails counts as a failed write,
//   since the renamed journal may not survive a power loss; the folder is
//   synced again before the next write reports success. The same holds for
//   the damaged file's copy: when its folder entry cannot be synced the copy
//   is kept, the journal is not rewritten (the damaged file stays the only
//   durable record of what was dropped), and writes fail until the folder
//   syncs.
// - Before each write the journal's name is checked to still name the file
//   being appended to; when something else replaced it, the store opens the
//   new file and appends there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>

namespace rh {

// The calls that make the store's writes durable. The default makes the real
// system calls; a test hands in one of its own to make a sync fail.
class StoreFileOps {
  public:
    virtual ~StoreFileOps() = default;
    // fdatasync(fd) when `dataOnly`, else fsync(fd); false with errno set.
    virtual bool syncFile(int fd, bool dataOnly);
    // fsync of the folder `dir`, so names made or renamed in it last; false
    // with errno set.
    virtual bool syncFolder(const std::string& dir);
};

class SavedStore {
  public:
    SavedStore() = default;
    ~SavedStore();
    SavedStore(const SavedStore&) = delete;
    SavedStore& operator=(const SavedStore&) = delete;

    // Opens (or creates) the store file at `path`, recovering it if damaged; the
    // folders on the way are created. The values already in memory are replaced
    // by the file's. Returns false only when the file cannot be opened or created
    // at all; the store then keeps working in memory and says so in the log.
    bool open(const std::string& path);
    void close();

    // Routes the store's syncs through `ops` (not owned; it must outlive the
    // store's use of it); nullptr restores the real calls.
    void setFileOps(StoreFileOps* ops);

    int32_t getInt(const std::string& key) const;
    // True when the value is durable (or the store lives in memory only, as
    // asked); a failure is also told through onWriteFailed.
    bool setInt(const std::string& key, int32_t value);
    std::string getString(const std::string& key) const;
    bool setString(const std::string& key, const std::string& value);

    // Why the last write failed; empty after one that worked.
    const std::string& lastError() const { return lastError_; }
    // Whether another store holds the folder's lock, so this one writes nothing.
    bool readOnly() const { return readOnly_; }
    // Called with the reason when writes start failing (again after one worked).
    std::function<void(const std::string& why)> onWriteFailed;

    // Every key and value, for tools and tests.
    using Value = std::variant<int32_t, std::string>;
    const std::map<std::string, Value>& entries() const { return values_; }

    static constexpr size_t kCompactMinRecords = 256;

  private:
    bool append(const std::string& key, const Value& value);
    std::string keepCopy(const std::string& base, const std::string& content);
    bool syncFolderOf(const std::string& path);
    bool failed(const std::string& why);
    bool followReplacedFile();
    bool lockFolder(const std::string& dir);
    void replay(const std::string& content);
    bool rewriteCompacted();

    StoreFileOps* ops_ = nullptr; // nullptr: the real calls
    StoreFileOps& ops();
    std::map<std::string, Value> values_;
    std::string path_;
    int fd_ = -1;
    size_t records_ = 0;             // records in the journal file
    size_t fileSize_ = 0;            // bytes of whole records in the journal file
    size_t compactRetryAt_ = 0;      // after a failed rewrite, the record count to try again at
    bool writeFailing_ = false;      // the last write failed (logged once until one succeeds)
    int lockFd_ = -1;                // the folder, flock()ed while the store is open
    bool readOnly_ = false;          // another store holds the lock
    bool folderSyncPending_ = false; // a compaction's rename is not known durable yet
    std::string lastError_;
    std::string folderSyncError_;
    // Why no write can be durable (open failed, another copy holds the lock).
    std::string unavailable_;
};

// The per-user data folder: $XDG_DATA_HOME/roughhaul, else
// ~/.local/share/roughhaul, created if missing. Overridden by --data-dir.
std::string defaultDataDir();

} // namespace rh
