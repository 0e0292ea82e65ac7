// A small fuzzing driver for targets written to the libFuzzer interface
// (LLVMFuzzerTestOneInput): it replays every file of a seed corpus, then
// mutates them for a fixed time. Built with the project's own compiler, so
// it runs wherever the tests do; under the sanitizer build (RH_SANITIZE)
// ASan and UBSan catch what the inputs break.
//
//   fuzz_target CORPUS_DIR [--seconds S] [--seed N] [--crashes DIR]
//
// S defaults to RH_FUZZ_SECONDS, else 2. When an input crashes the target,
// it is written first to DIR/crash-<hash> (DIR defaults to the working
// folder), and the run fails; copy the file into the corpus so that every
// later run replays it.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Present only in a sanitizer build; called when a sanitizer ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The input under test and where it goes if the process dies on it; kept in
// plain storage, since the handlers below run while the process is dying.
const Bytes* gCurrent = nullptr;
char gCrashPath[4096];

uint64_t fnv1a(const Bytes& b) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : b)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

void saveCurrent() {
    if (!gCurrent)
        return;
    int fd = ::open(gCrashPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const uint8_t* p = gCurrent->data();
    size_t left = gCurrent->size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= size_t(n);
    }
    ::close(fd);
    const char msg[] = "\nfuzz: the input that failed is in ";
    (void)!::write(2, msg, sizeof msg - 1);
    (void)!::write(2, gCrashPath, std::strlen(gCrashPath));
    (void)!::write(2, "\n", 1);
    gCurrent = nullptr;
}

void onSignal(int sig) {
    saveCurrent();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string crashDir;

void run(const Bytes& input) {
    std::snprintf(gCrashPath, sizeof gCrashPath, "%s/crash-%016llx", crashDir.c_str(),
                  static_cast<unsigned long long>(fnv1a(input)));
    gCurrent = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    gCurrent = nullptr;
}

// Words the targets' formats are made of, spliced in by the mutator.
const char* const kTokens[] = {
    "{",
    "}",
    "[",
    "]",
    "\"",
    ":",
    ",",
    "\\",
    "\\n",
    "\\x",
    "\n",
    " ",
    "null",
    "true",
    "false",
    "1e39",
    "-1e308",
    "NaN",
    "nan",
    "inf",
    "-0",
    "4294967296",
    "0.5",
    "\"name\"",
    "\"objects\"",
    "\"children\"",
    "\"components\"",
    "\"type\"",
    "\"position\"",
    "i ",
    "s ",
    "00000000 ",
    "\"TotalScore\"",
    "#",
    "get ",
    "set ",
    "static ",
    "key ",
    "#1",
    ".",
    "[0]",
    "\"latency\"",
};

Bytes mutate(const Bytes& from, const std::vector<Bytes>& corpus, std::mt19937_64& rng) {
    Bytes b = from;
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    int rounds = 1 + int(rng() % 4);
    for (int r = 0; r < rounds; ++r) {
        switch (rng() % 7) {
        case 0: // flip a bit
            if (!b.empty())
                b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1: // a random byte
            if (!b.empty())
                b[pick(b.size())] = uint8_t(rng());
            break;
        case 2: { // cut a range out
            if (b.empty())
                break;
            size_t at = pick(b.size()), n = 1 + pick(std::min<size_t>(16, b.size() - at));
            b.erase(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + n)));
            break;
        }
        case 3: { // a token
            const char* t = kTokens[pick(std::size(kTokens))];
            size_t at = pick(b.size() + 1);
            b.insert(b.begin() + long(at), t, t + std::strlen(t));
            break;
        }
        case 4: { // repeat a range (deep nesting, long lines)
            if (b.empty())
                break;
            size_t at = pick(b.size()), n = 1 + pick(std::min<size_t>(8, b.size() - at));
            Bytes piece(b.begin() + long(at), b.begin() + long(at + n));
            size_t times = 1 + pick(rng() % 8 == 0 ? 2000 : 16);
            for (size_t i = 0; i < times && b.size() < (1u << 20); ++i)
                b.insert(b.begin() + long(at), piece.begin(), piece.end());
            break;
        }
        case 5: { // splice in part of another input
            const Bytes& o = corpus[pick(corpus.size())];
            if (o.empty())
                break;
            size_t at = pick(o.size()), n = 1 + pick(o.size() - at);
            b.insert(b.begin() + long(pick(b.size() + 1)), o.begin() + long(at),
                     o.begin() + long(at + n));
            break;
        }
        default: // cut the end off (torn files)
            if (!b.empty())
                b.resize(pick(b.size()));
        }
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [--seconds S] [--seed N] [--crashes DIR]\n",
                     argv[0]);
        return 2;
    }
    std::string corpusDir = argv[1];
    double seconds = 2.0;
    if (const char* env = std::getenv("RH_FUZZ_SECONDS"))
        seconds = std::atof(env);
    uint64_t seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    crashDir = ".";
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--seed")
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--crashes")
            crashDir = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    fs::create_directories(crashDir);

    std::vector<Bytes> corpus;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(corpusDir))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (corpus.empty()) {
        std::fprintf(stderr, "fuzz: no seed files in %s\n", corpusDir.c_str());
        return 2;
    }

    // A sanitizer's report ends the process through its death callback; a
    // plain crash through a signal. Either way the input is kept first.
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(saveCurrent);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(sig, onSignal);

    for (const Bytes& b : corpus)
        run(b);

    std::mt19937_64 rng(seed);
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < until) {
        Bytes b = mutate(corpus[size_t(rng() % corpus.size())], corpus, rng);
        run(b);
        ++runs;
        // Inputs that went well become material for further mutations, a few.
        if (runs % 64 == 0 && corpus.size() < 4096)
            corpus.push_back(std::move(b));
    }
    std::printf("fuzz: %zu seed files replayed, %llu mutated inputs in %.1f s (seed %llu), no "
                "failure\n",
                files.size(), static_cast<unsigned long long>(runs), seconds,
                static_cast<unsigned long long>(seed));
    return 0;
}
