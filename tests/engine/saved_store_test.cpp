/*
 * Tests a key-value store kept as a journal of text lines, each with a type letter, a checksum, a
 * quoted key and a value. Most tests write through one store, end it, and open a second on the
 * same path to see what really reached the disk. Others prepare the file by hand, kill a writing
 * child process, limit the file size or make syncs fail. The fixture supplies the folder and path;
 * messages are read from the process-wide log, which is cleared before each test. A store must be
 * closed or destroyed before the next can write, because it holds a lock on the folder.
 */
#include "engine/saved_store.h"

#include "engine/log.h"
#include "engine/saved_store_format.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using rh::SavedStore;
namespace fmt = rh::saved_store_format;
using rhtest::readFile;

namespace {

// Replaces the file with exactly these bytes. The stream closes on return, so a store opened next
// sees them all.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Splits at line feeds. An unfinished last line still counts as one, and a final line feed adds no
// empty line, so the size equals the number of records in a whole journal.
std::vector<std::string> lineStarts(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);)
        lines.push_back(line);
    return lines;
}

// A record line with a valid checksum around any body, for lines the encoder
// would never write.
std::string withChecksum(char type, const std::string& body) {
    // The checksum covers the type letter, the space and the body: the result for the head is
    // passed on as the start value for the body. Changing the type letter alone therefore breaks a
    // record too.
    std::string head = std::string(1, type) + " ";
    // Eight hex digits and the terminating zero.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", fmt::crc32(body, fmt::crc32(head)));
    return head + crc + " " + body;
}

class SavedStoreTest : public ::testing::Test {
  protected:
    // The log is shared by the whole process, so lines from earlier tests must go before a test
    // can expect it to be empty or count its lines.
    void SetUp() override {
        path = dir + "/store.txt";
        rh::log().setEcho(false);
        rh::log().clear();
    }

    // Sorted because a directory is listed in no fixed order. The order is by text, which would
    // put -10 before -2, so it matches the numbering only up to nine copies.
    std::vector<std::string> damagedCopies() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            // Searching backwards from position 0 can match only there, so this tests for a
            // prefix.
            if (name.rfind("store.txt.damaged-", 0) == 0)
                out.push_back(e.path().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> logLinesWith(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& l : rh::log().all())
            if (l.find(part) != std::string::npos)
                out.push_back(l);
        return out;
    }

    rhtest::TempDir tmp{"saved_store_"};
    const std::string dir = tmp.path();
    std::string path;
};

TEST_F(SavedStoreTest, ValuesSurviveReopenAndAbsentKeysReadDefaults) {
    {
        // The block ends this store before the next one opens; two at once would leave the second
        // read-only.
        SavedStore s;
        ASSERT_TRUE(s.open(path));
        EXPECT_EQ(s.getInt("TotalScore"), 0);
        EXPECT_EQ(s.getString("Control"), "");
        s.setInt("TotalScore", 1200);
        s.setInt("lvl1", 1);
        s.setInt("min", INT32_MIN);
        s.setInt("max", INT32_MAX);
        s.setString("Control", "Steering");
        // Differs from "Control" only in case, and the two must stay separate keys with values of
        // different types.
        s.setInt("control", 1);
        s.setString("empty", "");
        s.setInt("TotalScore", 900);
    }
    SavedStore s;
    ASSERT_TRUE(s.open(path));
    EXPECT_EQ(s.getInt("TotalScore"), 900);
    EXPECT_EQ(s.getInt("lvl1"), 1);
    EXPECT_EQ(s.getInt("min"), INT32_MIN);
    EXPECT_EQ(s.getInt("max"), INT32_MAX);
    EXPECT_EQ(s.getString("Control"), "Steering");
    EXPECT_EQ(s.getInt("control"), 1);
    // Reading a key as the wrong type gives the default: "Control" holds a string, so the int is
    // 0.
    EXPECT_EQ(s.getInt("Control"), 0);
    EXPECT_EQ(s.getString("control"), "");
    // getString returns "" for an absent key as well, so only the entries show that the empty
    // string was stored.
    EXPECT_EQ(s.entries().count("empty"), 1u);
    EXPECT_EQ(s.getInt("lvl2"), 0);
    EXPECT_EQ(s.getString("Car"), "");
    EXPECT_TRUE(damagedCopies().empty());
    EXPECT_TRUE(rh::log().all().empty());
    // Readable by a person.
    EXPECT_NE(readFile(path).find("\"TotalScore\" 900\n"), std::string::npos);
}

// A key holds one value of one type, and the later set wins in memory and again when the journal
// is read back.
TEST_F(SavedStoreTest, IntAndStringReplaceEachOtherUnderOneKey) {
    {
        SavedStore s;
        ASSERT_TRUE(s.open(path));
        s.setInt("a", 5);
        s.setString("a", "five");
        EXPECT_EQ(s.getInt("a"), 0);
        EXPECT_EQ(s.getString("a"), "five");
        s.setString("b", "two");
        s.setInt("b", 2);
        EXPECT_EQ(s.getString("b"), "");
        EXPECT_EQ(s.getInt("b"), 2);
    }
    SavedStore s;
    ASSERT_TRUE(s.open(path));
    // Comparing the variants checks the stored type as well as the value, which the getters'
    // defaults would hide.
    EXPECT_EQ(s.entries().at("a"), SavedStore::Value(std::string("five")));
    EXPECT_EQ(s.entries().at("b"), SavedStore::Value(int32_t{2}));
}

// open is not called here, so the sets and gets work on memory alone.
TEST_F(SavedStoreTest, WithoutAFileTheStoreLivesInMemory) {
    SavedStore s;
    s.setInt("TotalScore", 7);
    s.setString("Control", "Arrows");
    EXPECT_EQ(s.getInt("TotalScore"), 7);
    EXPECT_EQ(s.getString("Control"), "Arrows");
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(SavedStoreTest, OddBytesInKeysAndValuesRoundTripOnOneLineEach) {
    // Each entry tries to break the line format: line feeds, quotes, backslashes, control bytes,
    // invalid UTF-8. The one with a zero byte needs its length given, or the string would stop
    // there. "\\x41" is plain text that must not come back as an escape. The last entry looks like
    // two records. One literal is split before "e", which the hex escape would otherwise take in
    // as a digit.
    const std::vector<std::string> odd = {
        "",
        " ",
        "two words",
        "line\nbreak",
        "cr\rtab\t",
        "quote\"inside\"",
        "back\\slash\\",
        "\\x41 is not A",
        std::string("nul\0byte", 8),
        "\x01\x1f\x7f",
        "Gr\xc3\xbc\xc3\x9f"
        "e \xf0\x9f\x9a\x9a",
        "\xff\xfe not UTF-8",
        "i 00000000 \"x\" 1\ns 00000000 \"y\" \"z\"",
    };
    {
        SavedStore s;
        ASSERT_TRUE(s.open(path));
        for (size_t i = 0; i < odd.size(); ++i) {
            // Pairs each key with the entry from the other end of the list, so the strings are
            // tried on both sides of a record: the first key gets the last value.
            s.setString(odd[i], odd[odd.size() - 1 - i]);
            s.setInt("int " + odd[i], static_cast<int32_t>(i));
        }
    }
    // There are 13 entries and two records for each, so 26 lines; a line feed written raw would
    // raise the count.
    EXPECT_EQ(lineStarts(readFile(path)).size(), 2 * odd.size());
    SavedStore s;
    ASSERT_TRUE(s.open(path));
    EXPECT_TRUE(damagedCopies().empty());
    EXPECT_EQ(s.entries().size(), 2 * odd.size());
    for (size_t i = 0; i < odd.size(); ++i) {
        EXPECT_EQ(s.getString(odd[i]), odd[odd.size() - 1 - i]) << "key #" << i;
        EXPECT_EQ(s.getInt("int " + odd[i]), static_cast<int32_t>(i)) << "key #" << i;
    }
}

TEST(SavedStoreFormat, DecodingIsStrict) {
    struct Case {
        std::string line;
        bool ok;
    };
    // All but the last three lines carry a correct checksum, so a refusal has to come from the
    // type or the body, not from a mismatch. The limits are tried on both sides: 2147483647 is
    // accepted and 2147483648, one more, is refused.
    const std::vector<Case> cases = {
        {withChecksum('i', "\"k\" -2147483648"), true},
        {withChecksum('i', "\"k\" 2147483647"), true},
        {withChecksum('s', "\"k\" \"\""), true},
        {withChecksum('i', "\"k\" 99999999999"), false},
        {withChecksum('i', "\"k\" 2147483648"), false},
        {withChecksum('i', "\"k\" -2147483649"), false},
        {withChecksum('i', "\"k\" 12abc"), false},
        {withChecksum('i', "\"k\" "), false},
        {withChecksum('i', "\"k\" +5"), false},
        {withChecksum('i', "\"k\" 5 "), false},
        {withChecksum('i', "\"k\" 0x10"), false},
        {withChecksum('i', "\"k\""), false},
        {withChecksum('i', "k 5"), false},
        {withChecksum('s', "\"k\" \"open"), false},
        {withChecksum('s', "\"k\" \"v\" extra"), false},
        {withChecksum('s', "\"k\" 5"), false},
        {withChecksum('s', "\"k\" \"bad \\q escape\""), false},
        {withChecksum('s', "\"k\" \"bad \\xg1 escape\""), false},
        {withChecksum('s', "\"k\" \"cut \\x4"), false},
        {withChecksum('s', "\"k\" \"raw\ttab\""), false},
        {withChecksum('x', "\"k\" 5"), false},
        {"i 00000000 \"k\" 5", false},
        {"", false},
        {"i", false},
    };
    for (const auto& c : cases) {
        std::string why;
        auto rec = fmt::decodeRecord(c.line, &why);
        EXPECT_EQ(rec.has_value(), c.ok) << c.line;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.line;
        }
    }
    // The reason is optional: a failing decode must also cope with a null pointer for it.
    auto big = fmt::decodeRecord(withChecksum('i', "\"k\" 99999999999"), nullptr);
    EXPECT_FALSE(big);

    std::string line = fmt::encodeRecord("k", int32_t{42});
    ASSERT_TRUE(fmt::decodeRecord(line));
    // Turns 42 into 43. The line is still well formed, so only the checksum can tell that it
    // changed.
    line.back() = '3';
    std::string why;
    EXPECT_FALSE(fmt::decodeRecord(line, &why));
    EXPECT_EQ(why, "checksum mismatch");
}

// A journal of three records, damaged in several ways. Every intact line is
// kept, the file as found is kept aside, one line is logged, and the store goes
// on cleanly (a later write and reopen report nothing more).
TEST_F(SavedStoreTest, DamagedFileKeepsIntactRecordsAndIsKeptAside) {
    const std::string a = fmt::encodeRecord("TotalScore", int32_t{1200}) + "\n";
    const std::string b = fmt::encodeRecord("Control", std::string("Steering")) + "\n";
    const std::string c = fmt::encodeRecord("lvl1", int32_t{1}) + "\n";
    std::string flipped = b;
    // The record ends in g, a quote and a line feed, so this hits the g and turns "Steering" into
    // "Steerinf". The line still parses, and only its checksum gives it away.
    flipped[flipped.size() - 3] ^= 0x01;
    std::string binary(4096, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (char& ch : binary)
        ch = static_cast<char>(rng());

    // bytes is the file as found, kept lists the keys that must survive, and damaged says whether
    // a copy and a log line are expected.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> kept;
        bool damaged;
    };
    // Damage is more than lost data: a last line without its line feed keeps its record but still
    // counts as damaged. A good checksum does not save a number that is out of range. An empty
    // file is simply an empty store.
    const std::vector<Case> cases = {
        {"truncated last line", a + b + c.substr(0, c.size() / 2), {"TotalScore", "Control"}, true},
        {"last line without its end",
         a + b + c.substr(0, c.size() - 1),
         {"TotalScore", "Control", "lvl1"},
         true},
        {"garbage appended",
         a + b + c + "\x01\x02 garbage",
         {"TotalScore", "Control", "lvl1"},
         true},
        {"garbage line in the middle",
         a + "not a record\n" + b + c,
         {"TotalScore", "Control", "lvl1"},
         true},
        {"a flipped byte in the middle", a + flipped + c, {"TotalScore", "lvl1"}, true},
        {"out-of-range number with a good checksum",
         a + withChecksum('i', "\"big\" 99999999999") + "\n" + b,
         {"TotalScore", "Control"},
         true},
        {"binary file", binary, {}, true},
        {"empty file", "", {}, false},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        // Starts each case in an empty folder, so the copy is always numbered 1 and none from an
        // earlier case is counted.
        fs::remove_all(dir);
        fs::create_directory(dir);
        rh::log().clear();
        writeFile(path, cs.bytes);

        std::vector<std::string> keys;
        {
            SavedStore s;
            ASSERT_TRUE(s.open(path));
            for (const auto& [k, v] : s.entries())
                keys.push_back(k);
            std::vector<std::string> want = cs.kept;
            // The entries come out in key order, so the expected keys are sorted to match.
            std::sort(want.begin(), want.end());
            EXPECT_EQ(keys, want);
            if (s.entries().count("TotalScore")) {
                EXPECT_EQ(s.getInt("TotalScore"), 1200);
            }
            if (s.entries().count("Control")) {
                EXPECT_EQ(s.getString("Control"), "Steering");
            }
            EXPECT_EQ(s.getInt("big"), 0);

            auto copies = damagedCopies();
            auto lines = logLinesWith("damaged");
            if (cs.damaged) {
                ASSERT_EQ(copies.size(), 1u);
                EXPECT_EQ(copies[0], path + ".damaged-1");
                EXPECT_EQ(readFile(copies[0]), cs.bytes);
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
                EXPECT_NE(lines[0].find(copies[0]), std::string::npos) << lines[0];
            } else {
                EXPECT_TRUE(copies.empty());
                EXPECT_TRUE(rh::log().all().empty());
            }
            // This write goes into the file after it was repaired. The reopen below must find it,
            // with one entry more than before and nothing new in the log.
            s.setInt("after", 5);
        }
        rh::log().clear();
        SavedStore s;
        ASSERT_TRUE(s.open(path));
        EXPECT_EQ(s.getInt("after"), 5);
        EXPECT_EQ(s.entries().size(), keys.size() + 1);
        // Still the one copy from the first open: the second found nothing to set aside.
        EXPECT_EQ(damagedCopies().size(), cs.damaged ? 1u : 0u);
        EXPECT_TRUE(rh::log().all().empty());
    }
}

// A write cut short at any byte loses that write only: the key keeps its
// previous value (or, with every byte there but the line end, the new one).
TEST_F(SavedStoreTest, ATornLastRecordLosesOnlyThatRecordAtEveryCutPoint) {
    // TotalScore is written here as 200 and again as 600 in the record that gets cut, so there is
    // an older value to fall back on.
    const std::string before = fmt::encodeRecord("TotalScore", int32_t{200}) + "\n" +
                               fmt::encodeRecord("Control", std::string("Arrows")) + "\n";
    const std::string last = fmt::encodeRecord("TotalScore", int32_t{600}) + "\n";
    // Runs from one byte to all but one; cutting at 0 would leave no torn record and cutting at
    // the full size a whole one.
    for (size_t cut = 1; cut < last.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        fs::remove_all(dir);
        fs::create_directory(dir);
        writeFile(path, before + last.substr(0, cut));
        SavedStore s;
        ASSERT_TRUE(s.open(path));
        // With only the line feed missing, the checksum and value are complete, so 600 counts. Any
        // shorter piece is dropped and 200 stands.
        EXPECT_EQ(s.getInt("TotalScore"), cut == last.size() - 1 ? 600 : 200);
        EXPECT_EQ(s.getString("Control"), "Arrows");
        EXPECT_EQ(s.entries().size(), 2u);
    }
}

TEST_F(SavedStoreTest, RepeatedDamageIsKeptUnderNewNames) {
    // Each round ends its store, so the next adds junk to a file that has already been repaired.
    // Its copy must take the next free number and leave the earlier ones alone.
    for (int round = 1; round <= 3; ++round) {
        writeFile(path, readFile(path) + "junk\n");
        SavedStore s;
        ASSERT_TRUE(s.open(path));
        s.setInt("round", round);
    }
    EXPECT_EQ(damagedCopies(), (std::vector<std::string>{path + ".damaged-1", path + ".damaged-2",
                                                         path + ".damaged-3"}));
    SavedStore s;
    ASSERT_TRUE(s.open(path));
    EXPECT_EQ(s.getInt("round"), 3);
}

TEST_F(SavedStoreTest, CompactionKeepsEveryValueAndBoundsTheFile) {
    // Five times the compaction minimum makes the journal outgrow its limit repeatedly, while only
    // 40 keys are live.
    const size_t keys = 40, writes = SavedStore::kCompactMinRecords * 5;
    std::map<std::string, SavedStore::Value> want;
    {
        SavedStore s;
        ASSERT_TRUE(s.open(path));
        for (size_t i = 0; i < writes; ++i) {
            std::string key = "k" + std::to_string(i % keys);
            // 40 is even, so a key's index and i are both odd or both even: k1 is given ints
            // throughout and k0 strings.
            if (i % 2) {
                s.setInt(key, static_cast<int32_t>(i));
                want[key] = static_cast<int32_t>(i);
            } else {
                s.setString(key, "v" + std::to_string(i));
                want[key] = "v" + std::to_string(i);
            }
            // Checked after each write, so the journal may not exceed the limit even briefly. With
            // 40 keys the bound is the larger of the minimum and 80 lines.
            ASSERT_LE(lineStarts(readFile(path)).size(),
                      std::max(SavedStore::kCompactMinRecords, 2 * keys));
        }
        EXPECT_EQ(s.entries(), want);
    }
    // The temporary file must not be left behind.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    SavedStore s;
    ASSERT_TRUE(s.open(path));
    EXPECT_EQ(s.entries(), want);
    EXPECT_TRUE(damagedCopies().empty());
}

TEST_F(SavedStoreTest, ManyDistinctKeysAllSurviveCompaction) {
    // More live keys than the compaction minimum, so rewriting alone cannot bring the journal
    // below it and no key may be dropped to get there.
    const int keys = static_cast<int>(SavedStore::kCompactMinRecords) * 3;
    {
        SavedStore s;
        ASSERT_TRUE(s.open(path));
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < keys; ++i)
                s.setInt("key " + std::to_string(i), round * keys + i);
    }
    // Three rounds wrote 3 * keys records, so a shorter file proves that compaction ran.
    EXPECT_LT(lineStarts(readFile(path)).size(), static_cast<size_t>(3 * keys));
    SavedStore s;
    ASSERT_TRUE(s.open(path));
    ASSERT_EQ(s.entries().size(), static_cast<size_t>(keys));
    // The last round, number 2, wrote 2 * keys + i, and that is the value that must remain.
    for (int i = 0; i < keys; ++i)
        EXPECT_EQ(s.getInt("key " + std::to_string(i)), 2 * keys + i);
}

// A child writes a burst of keys and reports each write that returned; it is
// killed mid-burst, three times over the same file. Every reported write must
// be found, and nothing but the one write under way may differ.
TEST_F(SavedStoreTest, EveryReturnedWriteSurvivesAKill) {
    const int keyCount = 700;
    const int killAfter[] = {300, 1700, 1100};
    // The value follows from the number alone, so the child sends just the number and the parent
    // works out what was stored.
    auto valueOf = [](int i) -> SavedStore::Value {
        if (i % 3 == 0)
            return std::string("value ") + std::to_string(i);
        return int32_t{i};
    };
    std::map<std::string, SavedStore::Value> expected;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Gives each round its own range of numbers, so a value left from an earlier round cannot
        // pass for a new one.
        const int base = round * 1000000;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            // From here to _exit the child runs alone. It leaves through _exit so that it does not
            // go on with the parent's tests or run its exit handlers.
            SavedStore s;
            if (!s.open(path))
                ::_exit(2);
            for (int i = base; i < base + 1000000; ++i) {
                std::string key = "k" + std::to_string(i % keyCount);
                auto v = valueOf(i);
                if (auto* n = std::get_if<int32_t>(&v))
                    s.setInt(key, *n);
                else
                    s.setString(key, std::get<std::string>(v));
                // The number is sent only after the set has returned, so whatever the parent reads
                // must already be on disk.
                if (::write(fds[1], &i, sizeof i) != sizeof i)
                    ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        int acked = 0, last = base - 1, got = 0;
        bool killed = false;
        // Ends at end of file, which comes when the child is dead, because the parent has closed
        // its own writing end. Without that close the loop would wait forever.
        while (::read(fds[0], &got, sizeof got) == sizeof got) {
            ASSERT_EQ(got, last + 1);
            last = got;
            expected["k" + std::to_string(got % keyCount)] = valueOf(got);
            // The child may finish more writes before the signal lands. The loop reads on, so
            // those reports are expected on disk as well.
            if (++acked == killAfter[round] && !killed) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
        }
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The child has to die from the signal. An exit of its own means that opening failed (2),
        // that reporting failed (3) or that it ran out of numbers (0).
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << status;

        SavedStore s;
        ASSERT_TRUE(s.open(path));
        // The write after the last reported one may have been cut off before, during or after
        // reaching the disk, so both outcomes are allowed for its key.
        const int underWay = last + 1;
        const std::string underWayKey = "k" + std::to_string(underWay % keyCount);
        for (const auto& [key, value] : expected) {
            auto it = s.entries().find(key);
            ASSERT_NE(it, s.entries().end()) << key;
            // A difference is accepted only for that key, and then it must be the complete new
            // value, not a mixture.
            if (it->second != value) {
                EXPECT_EQ(key, underWayKey);
                EXPECT_EQ(it->second, valueOf(underWay));
            }
        }
        EXPECT_LE(s.entries().size(), static_cast<size_t>(keyCount));
        // Takes over what was really found, including an unreported write that made it, as the
        // starting point for the next round.
        expected = s.entries();
    }
}

TEST_F(SavedStoreTest, AnUnusablePathLeavesTheStoreInMemoryAndSaysSo) {
    writeFile(dir + "/plain", "x");
    // Opening a pipe normally blocks until the other end is opened too, so the store has to refuse
    // it without hanging.
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
    for (const std::string& bad : {dir + "/plain/store.txt", dir, dir + "/fifo"}) {
        SCOPED_TRACE(bad);
        rh::log().clear();
        SavedStore s;
        EXPECT_FALSE(s.open(bad));
        ASSERT_EQ(logLinesWith("in memory only").size(), 1u);
        EXPECT_NE(logLinesWith("in memory only")[0].find(bad), std::string::npos);
        // The false return is about the disk alone; the next line shows that the value is still
        // kept in memory.
        EXPECT_FALSE(s.setInt("TotalScore", 3)) << "the write is not durable";
        EXPECT_EQ(s.getInt("TotalScore"), 3);
    }
}

// Two running copies of the game on one data folder: the first holds the
// folder's lock and writes; the second reads and writes nothing, and says so.
TEST_F(SavedStoreTest, ASecondStoreOnTheFolderOnlyReadsAndNeverLosesTheFirstOnesWrites) {
    SavedStore first;
    ASSERT_TRUE(first.open(path));
    ASSERT_TRUE(first.setInt("TotalScore", 1200));
    {
        SavedStore second;
        // Opening succeeds even without the lock; readOnly is what tells the two cases apart.
        ASSERT_TRUE(second.open(path));
        EXPECT_TRUE(second.readOnly());
        EXPECT_EQ(second.getInt("TotalScore"), 1200);
        std::vector<std::string> told;
        second.onWriteFailed = [&](const std::string& why) { told.push_back(why); };
        // Six writes fail here, two in each round, but the callback must run once. The first
        // store's writes in between go to Lvl2, Lvl3 and Lvl4.
        for (int round = 0; round < 3; ++round) {
            EXPECT_FALSE(second.setInt("TotalScore", 5));
            EXPECT_FALSE(second.setString("Control", "Tilt"));
            ASSERT_TRUE(first.setInt("Lvl" + std::to_string(round + 2), 1));
        }
        EXPECT_EQ(second.getInt("TotalScore"), 5) << "kept in memory for this run";
        ASSERT_EQ(told.size(), 1u) << "told once, not per write";
        EXPECT_EQ(told[0], dir + " is in use by another running copy of the game");
        EXPECT_EQ(second.lastError(), told[0]);
        EXPECT_EQ(logLinesWith("in use by another running copy").size(), 2u)
            << "one line at open, one at the first failed write";
    }
    // Releases the lock, without which the next store would be read-only like the second.
    first.close();
    SavedStore after;
    ASSERT_TRUE(after.open(path));
    EXPECT_FALSE(after.readOnly()) << "the lock went with the first store";
    EXPECT_EQ(after.getInt("TotalScore"), 1200);
    // The second store's values stayed in its memory, so neither "Tilt" nor the score of 5 is in
    // the file.
    EXPECT_EQ(after.getString("Control"), "");
    for (int level = 2; level <= 4; ++level)
        EXPECT_EQ(after.getInt("Lvl" + std::to_string(level)), 1) << level;
}

// A full disk, as far as this process is concerned: the file may not grow.
// The write fails and says so once, and the store recovers when it can write.
TEST_F(SavedStoreTest, AFailedWriteReturnsFalseIsToldOnceAndRecovers) {
    SavedStore s;
    ASSERT_TRUE(s.open(path));
    ASSERT_TRUE(s.setInt("TotalScore", 100));
    int failures = 0;
    s.onWriteFailed = [&](const std::string&) { ++failures; };

    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error that the store can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = was;
    // Set to the current size, so that appending even one byte fails. Only the soft limit is
    // lowered, because an ordinary process may raise that again.
    full.rlim_cur = static_cast<rlim_t>(fs::file_size(path));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    // The results are kept and checked after the limit is lifted, since it applies to all files
    // this process writes.
    bool a = s.setInt("TotalScore", 200);
    bool b = s.setString("Control", "Steering");
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    EXPECT_EQ(failures, 1);
    EXPECT_NE(s.lastError().find("File too large"), std::string::npos) << s.lastError();
    EXPECT_EQ(logLinesWith("cannot write").size(), 1u);
    // The first write that works clears the error and logs the recovery once.
    EXPECT_TRUE(s.setInt("Lvl2", 1));
    EXPECT_EQ(s.lastError(), "");
    EXPECT_EQ(logLinesWith("works again").size(), 1u);

    SavedStore reopened;
    // Closed first so that the reopened store gets the lock.
    s.close();
    ASSERT_TRUE(reopened.open(path));
    EXPECT_EQ(reopened.getInt("TotalScore"), 100) << "the failed write is not on disk";
    EXPECT_EQ(reopened.getInt("Lvl2"), 1);
    EXPECT_EQ(readFile(path).back(), '\n') << "no torn line left behind";
}

// The store's syncs with one kind made to fail (EIO), counting the calls.
struct FailingSyncs : rh::StoreFileOps {
    bool failFolder = false;
    bool failFile = false;
    int folderSyncs = 0;
    // Sets errno as a real failure would, since the tests look for its text in lastError.
    // Otherwise the real sync runs.
    bool syncFile(int fd, bool dataOnly) override {
        if (failFile) {
            errno = EIO;
            return false;
        }
        return StoreFileOps::syncFile(fd, dataOnly);
    }
    bool syncFolder(const std::string& d) override {
        // Counted before the failure check, so failed attempts are included.
        ++folderSyncs;
        if (failFolder) {
            errno = EIO;
            return false;
        }
        return StoreFileOps::syncFolder(d);
    }
};

// Compaction renames a new journal over the old one; until the folder is
// synced that rename may not last, so the write that compacted, and every
// write after it while the folder will not sync, reports failure.
TEST_F(SavedStoreTest, AFailedFolderSyncAfterCompactionIsAFailedWrite) {
    FailingSyncs ops;
    SavedStore s;
    // Set before open so that the syncs made while opening go through it too. ops is declared
    // before the store and so outlives it.
    s.setFileOps(&ops);
    ASSERT_TRUE(s.open(path));
    std::vector<std::string> told;
    s.onWriteFailed = [&](const std::string& why) { told.push_back(why); };
    // Starts at 1 and so writes one record fewer than the minimum; the next write is the one that
    // compacts.
    for (size_t i = 1; i < SavedStore::kCompactMinRecords; ++i)
        ASSERT_TRUE(s.setInt("Score", static_cast<int32_t>(i)));
    ASSERT_EQ(lineStarts(readFile(path)).size(), SavedStore::kCompactMinRecords - 1);

    ops.failFolder = true;
    const int syncsBefore = ops.folderSyncs;
    EXPECT_FALSE(s.setInt("Score", 1000)) << "this write compacts the journal";
    EXPECT_GT(ops.folderSyncs, syncsBefore);
    // All records were for one key, so the new journal is a single line. The rename took place
    // even though the write reports failure.
    EXPECT_EQ(lineStarts(readFile(path)).size(), 1u) << "compacted";
    EXPECT_FALSE(s.setInt("Score", 1001)) << "the folder is still not synced";
    // Two writes failed, but they belong to one run of failures and are told once.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("cannot sync the folder"), std::string::npos) << told[0];
    EXPECT_NE(s.lastError().find("Input/output error"), std::string::npos) << s.lastError();

    // With the folder syncing again, the next write succeeds and ends the run of failures.
    ops.failFolder = false;
    EXPECT_TRUE(s.setInt("Score", 1002));
    EXPECT_EQ(s.lastError(), "");
    EXPECT_EQ(logLinesWith("works again").size(), 1u);
    s.close();
    SavedStore reopened;
    ASSERT_TRUE(reopened.open(path));
    EXPECT_EQ(reopened.getInt("Score"), 1002);
}

// Opening a damaged file keeps a copy of it before rewriting it. When the
// copy cannot be made lasting, the damaged file is left as it stands (it is
// then the only lasting record of the dropped lines) and nothing is lost.
TEST_F(SavedStoreTest, ADamagedFileWhoseCopyCannotBeMadeLastingIsLeftAsItIs) {
    const std::string damaged = fmt::encodeRecord("TotalScore", int32_t{1200}) + "\nnot a record\n";
    // copyKept says whether the copy is still there after opening. writeWorks is the result
    // expected from the first write, made when file syncs work again but folder syncs are as the
    // case set them.
    struct Case {
        const char* name;
        bool failFolder, failFile;
        bool copyKept, writeWorks;
    };
    const Case cases[] = {
        {"the copy's folder entry cannot be synced", true, false, true, false},
        {"the copy's bytes cannot be synced", false, true, false, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        fs::remove_all(dir);
        fs::create_directory(dir);
        rh::log().clear();
        writeFile(path, damaged);

        FailingSyncs ops;
        ops.failFolder = cs.failFolder;
        ops.failFile = cs.failFile;
        SavedStore s;
        s.setFileOps(&ops);
        int failures = 0;
        s.onWriteFailed = [&](const std::string&) { ++failures; };
        ASSERT_TRUE(s.open(path));
        EXPECT_EQ(s.getInt("TotalScore"), 1200);
        EXPECT_EQ(damagedCopies().size(), cs.copyKept ? 1u : 0u);
        EXPECT_EQ(readFile(path), damaged) << "not rewritten";
        // The two cases are worded differently, so both wordings are searched and exactly one line
        // must turn up in total.
        ASSERT_EQ(logLinesWith("left the file as it is").size() +
                      logLinesWith("left it as it is").size(),
                  1u);

        // Repaired in two steps: file syncs now, folder syncs only after the Lvl1 write. That
        // write therefore still fails in the first case and works in the second.
        ops.failFile = false;
        EXPECT_EQ(s.setInt("Lvl1", 1), cs.writeWorks);
        EXPECT_EQ(failures, cs.writeWorks ? 0 : 1);
        ops.failFolder = false;
        EXPECT_TRUE(s.setInt("Lvl2", 1));
        s.close();

        SavedStore reopened;
        ASSERT_TRUE(reopened.open(path));
        EXPECT_EQ(reopened.getInt("TotalScore"), 1200);
        // Holds in the first case too, where this write returned false: once syncing works again,
        // the value is on disk along with Lvl2. False means that a write is not yet known to last,
        // not that it is lost.
        EXPECT_EQ(reopened.getInt("Lvl1"), 1);
        EXPECT_EQ(reopened.getInt("Lvl2"), 1);
    }
}

// Something else renamed a file over the journal: the store writes to the
// file the name stands for now, not into the replaced one nobody will read.
TEST_F(SavedStoreTest, AJournalReplacedUnderTheStoreIsFollowed) {
    SavedStore s;
    ASSERT_TRUE(s.open(path));
    ASSERT_TRUE(s.setInt("Old", 1));
    writeFile(dir + "/other", fmt::encodeRecord("Theirs", int32_t{2}) + "\n");
    // The rename gives the name to another file, while a descriptor opened earlier would still
    // lead to the old one. The next write must notice this and add to the new file, keeping the
    // record already there.
    ASSERT_EQ(::rename((dir + "/other").c_str(), path.c_str()), 0);
    ASSERT_TRUE(s.setInt("Mine", 3));
    s.close();
    SavedStore reopened;
    ASSERT_TRUE(reopened.open(path));
    EXPECT_EQ(reopened.getInt("Theirs"), 2);
    EXPECT_EQ(reopened.getInt("Mine"), 3);
}

TEST_F(SavedStoreTest, OpenCreatesMissingFolders) {
    // Neither a nor a/b exists yet, so open has to create both levels.
    std::string deep = dir + "/a/b/store.txt";
    {
        SavedStore s;
        ASSERT_TRUE(s.open(deep));
        s.setInt("x", 1);
    }
    SavedStore s;
    ASSERT_TRUE(s.open(deep));
    EXPECT_EQ(s.getInt("x"), 1);
}

TEST_F(SavedStoreTest, DefaultDataDirFollowsXdgThenHome) {
    // Copies the text, because a later setenv may invalidate the pointer from getenv. An unset
    // variable becomes nullopt and stays distinct from an empty one.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v)
            ::setenv(name, v->c_str(), 1);
        else
            ::unsetenv(name);
    };
    auto xdg = saved("XDG_DATA_HOME"), home = saved("HOME");

    ::setenv("XDG_DATA_HOME", (dir + "/xdg").c_str(), 1);
    // The call also creates the folder, as the next check shows.
    EXPECT_EQ(rh::defaultDataDir(), dir + "/xdg/roughhaul");
    EXPECT_TRUE(fs::is_directory(dir + "/xdg/roughhaul"));

    ::setenv("HOME", (dir + "/home").c_str(), 1);
    // An empty or relative value is treated as if the variable were unset, so the path under HOME
    // is used.
    for (const char* ignored : {"", "relative/path"}) {
        ::setenv("XDG_DATA_HOME", ignored, 1);
        EXPECT_EQ(rh::defaultDataDir(), dir + "/home/.local/share/roughhaul");
    }
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(rh::defaultDataDir(), dir + "/home/.local/share/roughhaul");
    EXPECT_TRUE(fs::is_directory(dir + "/home/.local/share/roughhaul"));

    // The environment belongs to the whole process and would affect later tests. The checks above
    // use EXPECT, which does not leave the test early, so a failed one still gets here.
    restore("XDG_DATA_HOME", xdg);
    restore("HOME", home);
}

} // namespace
