#include "game/frontend/links.h"

#include "engine/log.h"

#include <nlohmann/json.hpp>

#include <fstream>

OutsideLinks readOutsideLinks(const std::string& assetsDir) {
    OutsideLinks links;
    const std::string path = assetsDir + "/settings/links.json";
    std::ifstream in(path);
    nlohmann::json j = in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
    if (!j.is_object()) {
        rh::logLine("links: cannot read " + path);
        return links;
    }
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
