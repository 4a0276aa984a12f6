// The application context: identity, the window table, the content security policy, the
// update configuration, the package information, the permission data and the embedded front
// end. Built once on a thread of its own before anything else, read-only afterwards.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/json.hpp"
#include "app/dispatch/permissions.hpp"
#include "app/ground/assets.hpp"
#include "platform/windows.hpp"

namespace orvane::app {

inline constexpr std::string_view kProductName = "Лурвен";
inline constexpr std::string_view kIdentifier = "app.orvane";
inline constexpr std::string_view kVersion = "0.3.43";

struct AppConfig {
    std::string product_name;
    std::string executable_name;
    std::string version;
    std::string identifier;
    std::vector<platform::WindowSettings> windows;  // main, overlay, mini
    std::string csp;                               // the four directives, before a host completes it
    std::string frontend_dist;
    std::vector<std::string> icons;
    Json plugins;                                  // {"updater": {...}}
};

struct SemVer {
    uint64_t major = 0, minor = 0, patch = 0;
    bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

struct RuntimeAuthority {
    ManifestTable manifests;
    WindowCommandTable commands;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    RuntimeAuthority authority;
    std::unique_ptr<AssetDescription> assets;
};

// Fills `ctx` from the fixed data and `assets`; a fault in the fixed data throws (the caller
// on the context thread turns that into exit code 101).
void generated_context(AppContext& ctx, const AssetTables& assets);
AppContext& make_context(AppContext& ctx, const AssetTables& assets);

// "0.3.43" -> {0, 3, 43}; throws std::invalid_argument for anything else.
SemVer parse_semver(std::string_view text);

// The policy of one page: the four directives with `channel_origin` (the host's own command
// channel, may be empty) in connect-src, completed with script-src 'self' and the hashes of
// every script asset and of the page's inline scripts.
std::string page_csp(const AppContext& ctx, std::string_view page_path, std::string_view channel_origin);

const platform::WindowSettings* find_window(const AppConfig& config, std::string_view label);

}  // namespace orvane::app
