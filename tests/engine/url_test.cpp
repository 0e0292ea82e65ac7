/*
 * Checks which links openUrl lets through, what it logs and what it returns, and then how the
 * default launcher starts xdg-open. The first fixture swaps in a launcher that records URLs, so
 * nothing is really opened, and the rules can be tested by comparing the recorded list with the
 * log. The second fixture restores the default launcher and points PATH at a temporary folder,
 * where a test may place its own xdg-open script. Both change state shared by the whole process
 * (launcher, log or environment), so each sets it up afresh before every test.
 */
#include "engine/url.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using rhtest::readFile;

namespace {

class UrlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rh::log().setEcho(false);
        rh::log().clear();
        // The lambda refers to this fixture, so TearDown has to replace it before the fixture is
        // destroyed.
        rh::setUrlLauncher([this](const std::string& url) {
            launched.push_back(url);
            return launcherResult;
        });
    }
    void TearDown() override { rh::setUrlLauncher({}); }

    std::vector<std::string> launched;
    bool launcherResult = true;
};

TEST_F(UrlTest, OnlyPlainWebAndStoreLinksReachTheLauncher) {
    struct Case {
        std::string url;
        bool allowed;
    };
    // A link needs an http, https or market scheme in either case, then "://" and at least one
    // more character. Spaces, control bytes and bytes from 0x7f up are refused. The NUL case gives
    // its length, 10, since the literal would otherwise end after the x, and the 0x7f literal is
    // split because the following "a" would be read as another hex digit.
    const std::vector<Case> cases = {
        {"http://example.com", true},
        {"https://example.com/apps?id=7&x=y#top", true},
        {"market://details?id=com.example.roughhaul", true},
        {"HTTPS://EXAMPLE.COM/", true},
        // Allowed: it reaches the opener as one argument, never a shell.
        {"http://x;rm$(id)`id`'\"|&", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"intent://details#Intent;end", false},
        {"ftp://example.com", false},
        {"market:details", false},
        {"http:/example.com", false},
        {"httpx://example.com", false},
        {"http://", false},
        {"https://", false},
        {"-http://x", false},
        {" http://x", false},
        {"http://x; rm -rf ~", false},
        {"http://x\nrm -rf ~", false},
        {"http://x\r", false},
        {"http://x\t", false},
        {std::string("http://x\0y", 10), false},
        {"http://ex\x7f"
         "ample.com",
         false},
        {"http://ex\xc3\xa4mple.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        launched.clear();
        rh::log().clear();
        EXPECT_EQ(rh::openUrl(c.url), c.allowed);
        EXPECT_EQ(rh::urlRefusal(c.url).empty(), c.allowed);
        if (c.allowed) {
            // The URL arrives once and unaltered, so the upper-case link is not folded to lower
            // case on the way.
            EXPECT_EQ(launched, std::vector<std::string>{c.url});
            EXPECT_TRUE(rh::log().all().empty());
        } else {
            EXPECT_TRUE(launched.empty());
            auto lines = rh::log().all();
            // This stops the test when the count is wrong, since lines[0] is read next.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("openUrl: refused '", 0), 0u) << lines[0];
            // The log line itself stays one printable line.
            for (unsigned char ch : lines[0])
                EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << lines[0];
        }
    }
}

// Only an engine that launches links (the game at its window) hands them
// on; every other run logs them, and a refused link is refused either way.
TEST_F(UrlTest, TheEngineLaunchesLinksOnlyWhenAskedTo) {
    rh::Registry registry;
    // Without launching, the good link leaves a "would open" line and the bad one a refusal, two
    // lines in all. With launching, the good link goes to the launcher and only the refusal is
    // logged.
    for (bool launch : {false, true}) {
        SCOPED_TRACE(launch);
        rh::Engine engine(registry, {.launchLinks = launch});
        launched.clear();
        rh::log().clear();
        EXPECT_TRUE(engine.openUrl("https://example.org/privacy"));
        EXPECT_FALSE(engine.openUrl("file:///etc/passwd"));
        EXPECT_EQ(launched.size(), launch ? 1u : 0u);
        std::vector<std::string> lines = rh::log().all();
        ASSERT_EQ(lines.size(), launch ? 1u : 2u);
        if (!launch)
            EXPECT_EQ(lines[0], "would open URL https://example.org/privacy");
        EXPECT_NE(lines.back().find("refused"), std::string::npos) << lines.back();
    }
}

TEST_F(UrlTest, TheLaunchersAnswerIsReturned) {
    launcherResult = false;
    EXPECT_FALSE(rh::openUrl("https://example.com"));
    EXPECT_EQ(launched.size(), 1u);
}

// The default launcher, with PATH pointing at a folder the test controls.
class XdgOpenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An unset PATH leaves oldPath empty, so TearDown can tell it from a PATH set to an empty
        // string and unset it again.
        if (const char* p = std::getenv("PATH"))
            oldPath = p;
        ::setenv("PATH", dir.c_str(), 1);
        rh::setUrlLauncher({});
        rh::log().setEcho(false);
        rh::log().clear();
    }
    void TearDown() override {
        if (oldPath)
            ::setenv("PATH", oldPath->c_str(), 1);
        else
            ::unsetenv("PATH");
        ::unsetenv("RH_FAKE_XDG_DIR");
    }

    rhtest::TempDir tmp{"url_"};
    const std::string dir = tmp.path();
    std::optional<std::string> oldPath;
};

// The temporary folder is the whole of PATH and holds no xdg-open, so the lookup must fail.
TEST_F(XdgOpenTest, MissingXdgOpenIsLoggedAndFails) {
    EXPECT_FALSE(rh::openUrl("https://example.com"));
    auto lines = rh::log().all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("xdg-open not found"), std::string::npos) << lines[0];
}

// A stand-in xdg-open records its arguments once the test lets it go; openUrl
// must have returned before that, and the URL must arrive as one argument with
// every byte as given.
TEST_F(XdgOpenTest, XdgOpenGetsTheUrlAsItsOneArgumentWithoutBeingWaitedFor) {
    std::string script = dir + "/xdg-open";
    {
        // The block closes the stream before the script is run, so its text is on disk and the
        // file is no longer open for writing. The script sets its own PATH because it inherits one
        // without sleep or mv. It gives up waiting after 600 naps of 0.05 s, about 30 s, and
        // renames its finished output into place so that a half-written file is never read.
        std::ofstream out(script);
        out << "#!/bin/sh\n"
               "PATH=/usr/bin:/bin\n"
               "n=0\n"
               "while [ ! -e \"$RH_FAKE_XDG_DIR/go\" ] && [ $n -lt 600 ]; do sleep 0.05; "
               "n=$((n+1)); "
               "done\n"
               "printf '%s\\n' \"$#\" \"$1\" > \"$RH_FAKE_XDG_DIR/args.part\"\n"
               "mv \"$RH_FAKE_XDG_DIR/args.part\" \"$RH_FAKE_XDG_DIR/args\"\n";
    }
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    ::setenv("RH_FAKE_XDG_DIR", dir.c_str(), 1);

    // A shell would expand or split these characters, so any shell on the way would change the
    // text that arrives.
    const std::string url = "https://example.com/p?a=1&b=$(id)`id`;x'\"|*";
    ASSERT_TRUE(rh::openUrl(url));
    EXPECT_FALSE(fs::exists(dir + "/args")) << "openUrl waited for xdg-open";
    { std::ofstream(dir + "/go") << ""; }

    // The limit is twice the script's own 30 s wait, and the loop ends as soon as the file
    // appears.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(dir + "/args") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(readFile(dir + "/args"), "1\n" + url + "\n");
    EXPECT_TRUE(rh::log().all().empty());
}

} // namespace
