// A long session in one process: every level of the shipped "GamePlay"
// scene loaded again and again (with the physics, the ad kits and the data
// folder of a real run) leaves memory and open files where the first round
// left them.
#include "tests/support/game_test.h"
#include "tests/support/temp_dir.h"

#include "game/core/shared_statics.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace {

// Resident memory in KiB, from /proc.
long residentKib() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int openFiles() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

TEST(Soak, FifteenLevelsTwentyTimesEachKeepMemoryAndFilesFlat) {
    constexpr int kRounds = 20;
    rhtest::TempDir data{"rh_soak_"};
    rh::Registry registry;
    rhtest::startClean(registry);
    rh::EngineDesc desc = rhtest::assetsDesc();
    desc.dataDir = data.path();
    desc.seed = 3;
    rh::Engine engine(registry, desc);
    setupGame(engine, Options{}, nullptr);

    long memoryAfterFirst = 0, memoryMost = 0;
    int filesAfterFirst = 0, filesMost = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int level = 1; level <= 15; ++level) {
            levelselectionsStatics::LevelNo = level;
            std::string error;
            ASSERT_TRUE(engine.loadSceneNow("GamePlay", &error)) << error;
            for (int i = 0; i < 5; ++i)
                engine.frame(1.0 / 60);
        }
        rh::log().clear();
        if (round == 0) {
            memoryAfterFirst = residentKib();
            filesAfterFirst = openFiles();
        }
        memoryMost = std::max(memoryMost, residentKib());
        filesMost = std::max(filesMost, openFiles());
    }
    // The allocator may keep a little more as its arenas settle; a leak of
    // one scene's objects per load would be hundreds of MiB by now.
    EXPECT_LT(memoryMost, memoryAfterFirst + 16 * 1024)
        << "after the first round " << memoryAfterFirst << " KiB, at most " << memoryMost;
    EXPECT_EQ(filesMost, filesAfterFirst);
}

} // namespace
