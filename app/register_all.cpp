#include "app/game.h"

#include "app/autopilot.h"

#include "game/ads/register_ads.h"
#include "game/core/shared_statics.h"
#include "game/frontend/register_frontend.h"
#include "game/level/register_level.h"
#include "engine/builtins.h"
#include "engine/reflect.h"
#include "truck/register_vehicle.h"
#include "game/world/register_world.h"

#include <charconv>

void registerAllTypes(rh::Registry& r) {
    rh::registerPlatformTypes(r);
    rh::registerVehicleTypes(r);
    registerCoreTypes(r);
    registerAdsTypes(r);
    registerWorldTypes(r);
    registerLevelTypes(r);
    registerFrontendTypes(r);
    r.add<DrivingLine>("DrivingLine");
}

namespace {

template <class T> bool number(const std::string& s, T& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

} // namespace

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--console")
            o.console = true;
        else if (a == "--headless")
            o.headless = true;
        else if (a == "--autoplay")
            o.autoplay = true;
        else if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--script") {
            if (!value(o.script))
                return std::nullopt;
            o.console = true;
        } else if (a == "--data-dir") {
            if (!value(o.dataDir))
                return std::nullopt;
        } else if (a == "--assets") {
            if (!value(o.assetsDir))
                return std::nullopt;
        } else if (a == "--scene") {
            if (!value(o.scene))
                return std::nullopt;
        } else if (a == "--screenshot") {
            if (!value(o.screenshot))
                return std::nullopt;
        } else if (a == "--profile") {
            if (!value(o.profile))
                return std::nullopt;
            if (o.profile != "careful" && o.profile != "reckless") {
                error = "--profile is careful or reckless";
                return std::nullopt;
            }
        } else if (a == "--start-delay") {
            if (!value(v) || !number(v, o.startDelay) || o.startDelay < 0 || o.startDelay > 600) {
                error = "--start-delay needs a number of frames, 0 to 600";
                return std::nullopt;
            }
        } else if (a == "--seed") {
            if (!value(v) || !number(v, o.seed)) {
                error = "--seed needs a whole number";
                return std::nullopt;
            }
        } else if (a == "--level") {
            if (!value(v) || !number(v, o.level)) {
                error = "--level needs a whole number";
                return std::nullopt;
            }
        } else if (a == "--at") {
            if (!value(v))
                return std::nullopt;
            char* end = nullptr;
            o.at = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || o.at < 0) {
                error = "--at needs a number of seconds";
                return std::nullopt;
            }
        } else if (a == "--size") {
            if (!value(v))
                return std::nullopt;
            auto x = v.find('x');
            if (x == std::string::npos || !number(v.substr(0, x), o.width) ||
                !number(v.substr(x + 1), o.height) || o.width < 64 || o.height < 64 ||
                o.width > 8192 || o.height > 8192) {
                error = "--size is WIDTHxHEIGHT";
                return std::nullopt;
            }
        } else {
            error = "unknown argument '" + a + "'";
            return std::nullopt;
        }
    }
    return o;
}
