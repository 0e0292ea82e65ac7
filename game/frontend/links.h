// The main menu's three outside links, kept as settings in
// <assets>/settings/links.json:
//   {"rate": "market://...", "more": "https://...", "privacy": "https://..."}
// A missing file or entry is logged and leaves that link empty; opening an
// empty link is refused by the URL opener, which logs it.
#pragma once

#include <string>

struct OutsideLinks {
    std::string rate;    // the app's store page
    std::string more;    // the maker's page of other apps
    std::string privacy; // the privacy page
};

OutsideLinks readOutsideLinks(const std::string& assetsDir);
// The same from the file's text (`path` names it in the log).
OutsideLinks parseOutsideLinks(const std::string& text, const std::string& path);
