// The text form of the saved key store's journal: one record per line,
//
//   i 1c291ca3 "TotalScore" 1200
//   s 5a3e6b10 "Control" "Steering"
//
// The second field is the CRC-32 (eight lower-case hex digits) of the line
// with that field and the space after it removed, so a torn or edited line is
// told apart from a whole one. Keys and string values are quoted; inside the
// quotes \\ \" \n \r \t stand for themselves and \xHH for any other byte below
// 0x20 and 0x7f. Every other byte, UTF-8 included, is written as it is.
// Decoding is strict: anything the encoder would not have written is refused.
#pragma once

#include "engine/saved_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rh::saved_store_format {

uint32_t crc32(std::string_view bytes, uint32_t crc = 0);

// One record, without the line end.
std::string encodeRecord(const std::string& key, const SavedStore::Value& value);

struct Record {
    std::string key;
    SavedStore::Value value;
};
// The record on `line` (without its line end); nullopt with the reason in
// `why` when the line is not one the encoder could have written.
std::optional<Record> decodeRecord(std::string_view line, std::string* why = nullptr);

// A whole journal read line by line: the intact records in file order, and
// what was wrong with the rest.
struct Journal {
    std::vector<Record> records;
    size_t lines = 0;        // lines seen, the torn last one included
    size_t bad = 0;          // lines that are no record
    size_t firstBadLine = 0; // 1-based; 0 when none is bad
    std::string firstWhy;
    bool tornTail = false; // the content does not end with a line end
};
Journal parseJournal(std::string_view content);

} // namespace rh::saved_store_format
