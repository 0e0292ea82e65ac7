/*
 * Reads the settings file into text and picks the three links out of it. File access is kept apart
 * from parsing, so the parser also works on text alone.
 */
#include "game/frontend/links.h"

#include "engine/log.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

OutsideLinks readOutsideLinks(const std::string& assetsDir) {
    const std::string path = assetsDir + "/settings/links.json";
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that won't open leaves the text empty, which the parser then reports as unreadable.
    if (in)
        text << in.rdbuf();
    return parseOutsideLinks(text.str(), path);
}

OutsideLinks parseOutsideLinks(const std::string& text, const std::string& path) {
    OutsideLinks links;
    // With exceptions off, bad JSON gives a discarded value, which fails the object check below.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) {
        rh::logLine("links: cannot read " + path);
        return links;
    }
    // Each link stands alone: a missing or non-string entry is logged and the others are still
    // read.
    auto read = [&](const char* key, std::string& out) {
        auto it = j.find(key);
        if (it != j.end() && it->is_string())
            out = it->get<std::string>();
        else
            rh::logLine("links: " + path + " has no \"" + key + "\" link");
    };
    read("rate", links.rate);
    read("more", links.more);
    read("privacy", links.privacy);
    return links;
}
