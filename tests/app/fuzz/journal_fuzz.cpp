// The saved store's journal parser on hostile text: every record it keeps
// writes back to a line that reads as the same record.
#include "engine/saved_store_format.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace fmt = rh::saved_store_format;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    fmt::Journal j = fmt::parseJournal(text);
    if (j.records.size() + j.bad != j.lines || (j.bad > 0) != (j.firstBadLine > 0))
        std::abort();
    for (const fmt::Record& r : j.records) {
        std::string line = fmt::encodeRecord(r.key, r.value);
        auto again = fmt::decodeRecord(line);
        if (!again || again->key != r.key || again->value != r.value ||
            line.find('\n') != std::string::npos)
            std::abort();
    }
    return 0;
}
