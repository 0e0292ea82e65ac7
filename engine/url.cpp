/*
 * Vets an outside link and passes it to whichever launcher is in force. openUrl is the way in: it
 * asks urlRefusal for a reason to reject, logs that reason with the URL escaped, and otherwise
 * calls the installed launcher, or launchUrlOnPlatform when none is installed. The launcher is
 * shared state behind one mutex, while launchWithXdgOpen keeps no state and leaves its child
 * process to a detached thread.
 */
#include "engine/url.h"

#include "engine/log.h"
#include "engine/platform.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace rh {
namespace {

std::mutex launcherMutex;
UrlLauncher launcher;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The URL as a log can show it: odd bytes as \xHH, cut after 200 bytes.
std::string printable(std::string_view url) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < url.size() && i < 200; ++i) {
        // Unsigned, so that a byte such as 0xe9 shifts to 14 and indexes `hex` correctly; a
        // negative char would index outside the array.
        unsigned char c = static_cast<unsigned char>(url[i]);
        // The backslash is escaped too, so a literal "\x0a" in the URL cannot be mistaken in the
        // log for an escaped newline.
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (url.size() > 200)
        out += "...";
    return out;
}

} // namespace

// An empty result means allowed. An empty URL passes the byte check but matches no scheme, so it
// is refused by the last return.
std::string urlRefusal(std::string_view url) {
    static constexpr std::string_view schemes[] = {"http://", "https://", "market://"};
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7f)
            return "contains a control byte, a space or a non-ASCII byte";
    }
    for (std::string_view scheme : schemes) {
        if (startsWithNoCase(url, scheme))
            return url.size() > scheme.size() ? "" : "nothing after the scheme";
    }
    return "not an http, https or market link";
}

bool launchWithXdgOpen(const std::string& url) {
    // argv takes pointers to mutable chars, hence the local array and the copy of the URL.
    char program[] = "xdg-open";
    std::string arg = url;
    char* argv[] = {program, arg.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so `err` is tested and not errno.
    int err = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (err != 0) {
        if (err == ENOENT)
            logLine("openUrl: xdg-open not found on PATH, cannot open " + printable(url));
        else
            logLine("openUrl: cannot start xdg-open: " + std::string(std::strerror(err)));
        return false;
    }
    // Not waited for here: it may run as long as the browser does.
    std::thread([pid] {
        int status = 0;
        // waitpid is repeated when a signal interrupts it; otherwise the child could stay a zombie
        // after it exits.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    // True means only that the child was started; its exit status is not looked at.
    return true;
}

void setUrlLauncher(UrlLauncher replacement) {
    std::lock_guard lock(launcherMutex);
    launcher = std::move(replacement);
}

bool openUrl(const std::string& url) {
    std::string why = urlRefusal(url);
    if (!why.empty()) {
        logLine("openUrl: refused '" + printable(url) + "': " + why);
        return false;
    }
    UrlLauncher current;
    {
        std::lock_guard lock(launcherMutex);
        // The copy is called after the lock is released, so a launcher may itself call
        // setUrlLauncher without deadlock, and a replacement made meanwhile does not destroy the
        // function being run.
        current = launcher;
    }
    return current ? current(url) : launchUrlOnPlatform(url);
}

} // namespace rh
