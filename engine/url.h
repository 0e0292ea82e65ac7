// Opening an outside link (store page, maker's page, privacy page) in the
// platform's browser or store app.
//
// Rules:
// - Only http://, https:// and the phone store's market:// are opened (scheme
//   letters in any case), with something after the "//". The URL must be
//   printable ASCII: control bytes, spaces and non-ASCII bytes are refused
//   (non-ASCII must be percent-encoded). A refused URL is logged and not opened.
// - The URL goes to the launcher as it stands. The default launcher starts
//   `xdg-open` found on PATH with the URL as its one argument, without a shell
//   in between and without waiting for it; the child is reaped in the
//   background. A missing `xdg-open` is logged and makes openUrl return false.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace rh {

// Opens `url` if allowed; true when the launcher accepted it.
bool openUrl(const std::string& url);

// Empty when `url` may be opened, else why it may not.
std::string urlRefusal(std::string_view url);

// Hands an allowed URL to the platform; true on success.
using UrlLauncher = std::function<bool(const std::string& url)>;
// Replaces the launcher (tests record the URL instead); an empty one restores
// the default.
void setUrlLauncher(UrlLauncher launcher);
bool launchWithXdgOpen(const std::string& url);

} // namespace rh
