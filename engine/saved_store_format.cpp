/*
 * Turns keys and values into checksummed text lines and back, and sorts a whole journal into
 * intact records and a tally of the rest. Encoding quotes the text first, then checksums the type
 * letter, its space and the body. Decoding goes through fixed columns, then checksum, then syntax,
 * so the quote parser sees only text whose checksum matched. The journal reader splits on line
 * feeds before it looks at quotes, which works because the encoder escapes every line feed inside
 * them.
 */
#include "engine/saved_store_format.h"

#include <array>
#include <charconv>

namespace rh::saved_store_format {
namespace {

// Each entry is its index put through eight single-bit steps, lowest bit first, so crc32 can take
// a byte at a time. Index 128 shifts down to 1 in seven steps and the eighth yields 0xEDB88320.
constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

constexpr char kHex[] = "0123456789abcdef";

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    // The byte must be unsigned: where char is signed, UTF-8 bytes would be negative, pass the c <
    // 0x20 test and be escaped.
    for (unsigned char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads a quoted text at the start of `in` and removes it from `in`.
bool takeQuoted(std::string_view& in, std::string& out, std::string* why) {
    // On success `in` starts just past the closing quote. On failure `in` is untouched but `out`
    // may hold part of the text, so the caller must drop it.
    auto fail = [&](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (in.empty() || in[0] != '"')
        return fail("missing opening quote");
    size_t i = 1;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '"') {
            in.remove_prefix(i + 1);
            return true;
        }
        if (c < 0x20 || c == 0x7f)
            return fail("raw control byte inside quotes");
        if (c != '\\') {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (i + 1 >= in.size())
            return fail("escape cut short");
        char e = in[i + 1];
        switch (e) {
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            if (i + 3 >= in.size())
                return fail("escape cut short");
            int hi = hexDigit(in[i + 2]), lo = hexDigit(in[i + 3]);
            if (hi < 0 || lo < 0)
                return fail("bad \\x escape");
            out += static_cast<char>(hi * 16 + lo);
            // Skips the two digits; the shared step below skips the backslash and the x, four
            // bytes in all.
            i += 2;
            break;
        }
        default:
            return fail("unknown escape");
        }
        i += 2;
    }
    return fail("missing closing quote");
}

} // namespace

// The inversion on entry undoes the one on return, so a checksum can be continued: crc32(b,
// crc32(a)) equals the checksum of a followed by b.
uint32_t crc32(std::string_view bytes, uint32_t crc) {
    crc = ~crc;
    for (unsigned char c : bytes)
        crc = kCrcTable[(crc ^ c) & 0xff] ^ (crc >> 8);
    return ~crc;
}

std::string encodeRecord(const std::string& key, const SavedStore::Value& value) {
    std::string body;
    appendQuoted(body, key);
    body += ' ';
    if (const auto* i = std::get_if<int32_t>(&value))
        body += std::to_string(*i);
    else
        appendQuoted(body, std::get<std::string>(value));

    std::string head = std::holds_alternative<int32_t>(value) ? "i " : "s ";
    uint32_t crc = crc32(body, crc32(head));
    std::string line = head;
    // Leading zeros are kept, so 0x1c2 becomes 000001c2 and the body starts at column 11, where
    // decodeRecord expects it.
    for (int shift = 28; shift >= 0; shift -= 4)
        line += kHex[(crc >> shift) & 15];
    line += ' ';
    line += body;
    return line;
}

std::optional<Record> decodeRecord(std::string_view line, std::string* why) {
    auto fail = [&](const char* reason) -> std::optional<Record> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // The length test comes first because it keeps the fixed-column reads here and below in range.
    if (line.size() < 11 || (line[0] != 'i' && line[0] != 's') || line[1] != ' ' || line[10] != ' ')
        return fail("not a record");
    uint32_t stored = 0;
    for (size_t k = 2; k < 10; ++k) {
        int d = hexDigit(line[k]);
        if (d < 0)
            return fail("bad checksum field");
        stored = stored * 16 + static_cast<uint32_t>(d);
    }
    std::string_view body = line.substr(11);
    if (crc32(body, crc32(line.substr(0, 2))) != stored)
        return fail("checksum mismatch");

    Record rec;
    if (!takeQuoted(body, rec.key, why))
        return std::nullopt;
    if (body.empty() || body[0] != ' ')
        return fail("no value after the key");
    body.remove_prefix(1);
    if (line[0] == 'i') {
        int32_t v = 0;
        auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
        if (ec == std::errc::result_out_of_range)
            return fail("integer out of range");
        // Parsing stops at the first byte that is no digit, so "12x" leaves `end` short of the
        // body's end and is refused.
        if (ec != std::errc() || body.empty() || end != body.data() + body.size())
            return fail("malformed integer");
        rec.value = v;
    } else {
        std::string s;
        if (!takeQuoted(body, s, why))
            return std::nullopt;
        if (!body.empty())
            return fail("bytes after the value");
        rec.value = std::move(s);
    }
    return rec;
}

Journal parseJournal(std::string_view content) {
    Journal j;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        bool terminated = end != std::string_view::npos;
        if (!terminated)
            end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        // For an unterminated last line this passes the content's size and ends the loop. That
        // line is still decoded, so a whole record lacking only its line end is kept while
        // tornTail is set.
        pos = end + 1;
        ++j.lines;
        if (!terminated)
            j.tornTail = true;
        std::string why;
        if (auto rec = decodeRecord(line, &why)) {
            // The count in the condition goes up for each bad line, blank ones included, but only
            // the first leaves its number and reason.
            j.records.push_back(std::move(*rec));
        } else if (j.bad++ == 0) {
            j.firstBadLine = j.lines;
            j.firstWhy = why;
        }
    }
    return j;
}

} // namespace rh::saved_store_format
