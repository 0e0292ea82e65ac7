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
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace rh {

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

    int32_t getInt(const std::string& key) const;
    void setInt(const std::string& key, int32_t value);
    std::string getString(const std::string& key) const;
    void setString(const std::string& key, const std::string& value);

    // Every key and value, for tools and tests.
    using Value = std::variant<int32_t, std::string>;
    const std::map<std::string, Value>& entries() const { return values_; }

    static constexpr size_t kCompactMinRecords = 256;

  private:
    void append(const std::string& key, const Value& value);
    void replay(const std::string& content);
    bool rewriteCompacted();

    std::map<std::string, Value> values_;
    std::string path_;
    int fd_ = -1;
    size_t records_ = 0;        // records in the journal file
    size_t fileSize_ = 0;       // bytes of whole records in the journal file
    size_t compactRetryAt_ = 0; // after a failed rewrite, the record count to try again at
    bool writeFailing_ = false; // the last write failed (logged once until one succeeds)
};

// The per-user data folder: $XDG_DATA_HOME/roughhaul, else
// ~/.local/share/roughhaul, created if missing. Overridden by --data-dir.
std::string defaultDataDir();

} // namespace rh
