// Files for tests that write to disk: a fresh folder of their own under the
// test framework's temporary folder, gone with all it holds when the test
// ends, and whole-file reads to check what was written.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

namespace rhtest {

// "<temp>/<prefix>XXXXXX", made on construction (a failure throws, which
// fails the test before it runs) and removed on destruction.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix) : path_(::testing::TempDir() + prefix + "XXXXXX") {
        if (!::mkdtemp(path_.data()))
            throw std::runtime_error("cannot make the folder " + path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The whole file as bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace rhtest
