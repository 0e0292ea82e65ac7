/*
 * Puts the line log through its paths: reading back all lines or just the unread ones, trimming,
 * appending to a file, echoing to stderr and writing from several threads. Lines go in through
 * write and are checked through all, takeNew, contains or the bytes on disk. The fixture gives
 * each test its own log and temporary folder, with echo off. The last test uses the process-wide
 * log instead, so its line outlives the test.
 */
#include "engine/log.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using rh::Log;
using rhtest::readFile;

namespace {

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override { log.setEcho(false); }

    rhtest::TempDir tmp{"log_"};
    // Initialised from tmp, so it must stay declared after it.
    const std::string dir = tmp.path();
    Log log;
};

TEST_F(LogTest, TakeNewReturnsEachLineOnceInOrder) {
    log.write("Parked");
    log.write("Lvl2");
    EXPECT_EQ(log.takeNew(), (std::vector<std::string>{"Parked", "Lvl2"}));
    EXPECT_TRUE(log.takeNew().empty());
    log.write("Truck3");
    EXPECT_EQ(log.takeNew(), (std::vector<std::string>{"Truck3"}));
    EXPECT_EQ(log.all(), (std::vector<std::string>{"Parked", "Lvl2", "Truck3"}));
    EXPECT_TRUE(log.contains("Lvl2"));
    // Only a whole line matches: "Lvl" is a prefix of "Lvl2" and must not be found.
    EXPECT_FALSE(log.contains("Lvl"));
    EXPECT_FALSE(log.contains("Parked "));
    log.clear();
    EXPECT_TRUE(log.all().empty());
    EXPECT_TRUE(log.takeNew().empty());
    log.write("after clear");
    EXPECT_EQ(log.takeNew(), (std::vector<std::string>{"after clear"}));
}

TEST_F(LogTest, KeepsTheMostRecentLinesAndTakeNewFollowsTheTrim) {
    for (int i = 0; i < 10; ++i)
        log.write("old " + std::to_string(i));
    // Taking these ten moves the read position forward before the trim, so the test shows that
    // position following the dropped lines.
    ASSERT_EQ(log.takeNew().size(), 10u);
    for (size_t i = 0; i < Log::kKeptLines + 5; ++i)
        log.write(std::to_string(i));
    auto all = log.all();
    ASSERT_EQ(all.size(), Log::kKeptLines);
    // Numbers 0 to kKeptLines + 4 were written, five more than fit, so the ten old lines and 0 to
    // 4 are gone and 5 comes first.
    EXPECT_EQ(all.front(), "5");
    EXPECT_EQ(all.back(), std::to_string(Log::kKeptLines + 4));
    auto fresh = log.takeNew();
    ASSERT_EQ(fresh.size(), Log::kKeptLines);
    EXPECT_EQ(fresh.front(), "5");
    log.write("next");
    EXPECT_EQ(log.takeNew(), (std::vector<std::string>{"next"}));
}

TEST_F(LogTest, FileIsAppendedLineByLine) {
    std::string path = dir + "/game.log";
    { std::ofstream(path) << "earlier run\n"; }
    log.openFile(path);
    log.write("Parked");
    // Flushed as written, before the file is closed.
    EXPECT_EQ(readFile(path), "earlier run\nParked\n");
    log.closeFile();
    log.write("not in the file");
    EXPECT_EQ(readFile(path), "earlier run\nParked\n");
}

TEST_F(LogTest, AnUnopenablePathIsReportedOnce) {
    std::string bad = dir + "/missing/folder/game.log";
    log.openFile(bad);
    log.openFile(bad);
    log.write("still logging");
    auto lines = log.all();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("cannot open " + bad), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "still logging");
}

TEST_F(LogTest, EchoToStderrCanBeSwitched) {
    std::string path = dir + "/stderr.txt";
    std::fflush(stderr);
    // Keeps the real stderr so that descriptor 2 can be pointed back at it after the capture.
    int saved = ::dup(2);
    std::FILE* capture = std::fopen(path.c_str(), "w");
    ASSERT_NE(capture, nullptr);
    ::dup2(::fileno(capture), 2);
    log.setEcho(true);
    log.write("shown");
    log.setEcho(false);
    log.write("muted");
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(capture);
    EXPECT_EQ(readFile(path), "shown\n");
    EXPECT_TRUE(log.contains("muted"));
}

TEST_F(LogTest, LinesFromManyThreadsStayWholeAndInOrder) {
    const int threads = 8, perThread = 1000;
    std::string path = dir + "/threads.log";
    log.openFile(path);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                log.write("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    // The file may be closed only after the join, or late lines would miss it.
    for (auto& th : pool)
        th.join();
    log.closeFile();

    auto check = [&](const std::vector<std::string>& lines) {
        ASSERT_EQ(lines.size(), static_cast<size_t>(threads * perThread));
        // Holds the line number due next from each thread. Threads may interleave freely, but each
        // one's own lines must count up from 0.
        std::vector<int> next(threads, 0);
        for (const auto& l : lines) {
            int t = -1, i = -1;
            ASSERT_EQ(std::sscanf(l.c_str(), "thread %d line %d", &t, &i), 2) << l;
            ASSERT_TRUE(t >= 0 && t < threads) << l;
            ASSERT_EQ(i, next[t]++) << l;
            // sscanf ignores trailing text, so only this full comparison catches two lines run
            // together.
            ASSERT_EQ(l, "thread " + std::to_string(t) + " line " + std::to_string(i));
        }
    };
    check(log.all());
    std::vector<std::string> fileLines;
    std::stringstream ss(readFile(path));
    for (std::string l; std::getline(ss, l);)
        fileLines.push_back(l);
    check(fileLines);
}

TEST(GlobalLog, IsOneInstance) {
    EXPECT_EQ(&rh::log(), &rh::log());
    rh::log().setEcho(false);
    rh::logLine("via logLine");
    EXPECT_TRUE(rh::log().contains("via logLine"));
}

} // namespace
