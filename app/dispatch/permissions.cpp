// Building the manifests and the window command table from the command table, and the check.
#include "app/dispatch/permissions.hpp"

#include <array>

#include "app/dispatch/commands_table.hpp"
#include "platform/host.hpp"

namespace orvane::app {
namespace {

// A window pattern without wildcards matches one name, whole and case-sensitive; a "*" matches
// any run of characters, kept so a pattern table could use it.
bool glob_match(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool origin_matches(const GrantOrigin& grant, const CallOrigin& call) {
    if (grant.local) return call.local;
    return !call.local && glob_match(grant.remote_pattern, call.url);
}

bool grant_matches(const CommandGrant& g, std::string_view window, std::string_view webview, const CallOrigin& origin) {
    if (!origin_matches(g.origin, origin)) return false;
    for (const std::string& w : g.webviews)
        if (glob_match(w, webview)) return true;
    for (const std::string& w : g.windows)
        if (glob_match(w, window)) return true;
    return false;
}

void grant(WindowCommandTable& table, std::string_view identifier, uint8_t windows) {
    auto& grants = table.allowed[std::string(identifier)];
    for (size_t i = 0; i < kWindowNames.size(); ++i)
        if (windows & (1u << i)) {
            // Filled member by member: GCC 12 at -O3 takes the braced form's empty pattern for unset.
            CommandGrant g;
            g.windows.emplace_back(kWindowNames[i]);
            grants.push_back(std::move(g));
        }
}

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string id(prefix);
    for (char c : command) id.push_back(c == '_' ? '-' : c);
    return id;
}

ManifestTable build_manifests() {
    Manifest app;
    for (const CommandSpec& c : all_commands()) {
        std::string id = permission_identifier("allow-", c.name);
        app.permissions.emplace(id, Permission{id, {std::string(c.name)}, {}});
    }
    for (const CommandSpec& c : all_commands()) {
        std::string id = permission_identifier("deny-", c.name);
        app.permissions.emplace(id, Permission{id, {}, {std::string(c.name)}});
    }
    ManifestTable table;
    table.emplace(std::string(kAppManifestKey), std::move(app));
    return table;
}

WindowCommandTable build_window_command_table() {
    WindowCommandTable table;
    for (const CommandSpec& c : all_commands()) grant(table, c.name, c.windows);
    grant(table, platform::kEventListen, kMain | kMini | kOverlay);
    grant(table, platform::kEventUnlisten, kMain | kMini | kOverlay);
    grant(table, platform::kWindowStartDragging, kMini);
    grant(table, platform::kClockPlace, kMini);
    grant(table, platform::kNotificationPermissionGranted, kMain);
    grant(table, platform::kNotificationRegisterListener, kMain);
    table.app_commands_checked = true;
    return table;
}

std::vector<const CommandGrant*> match_grants(const WindowCommandTable& table, std::string_view identifier,
                                              std::string_view window, std::string_view webview,
                                              const CallOrigin& origin) {
    if (auto d = table.denied.find(identifier); d != table.denied.end())
        for (const CommandGrant& g : d->second)
            if (origin_matches(g.origin, origin)) return {};
    auto it = table.allowed.find(identifier);
    if (it == table.allowed.end()) return {};
    std::vector<const CommandGrant*> kept;
    for (const CommandGrant& g : it->second)
        if (grant_matches(g, window, webview, origin)) kept.push_back(&g);
    return kept;
}

std::string refusal_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

Json permissions_by_window(const WindowCommandTable& table) {
    Json out = Json::object();
    for (std::string_view w : kWindowNames) {
        Json list = Json::array();
        for (const auto& [id, grants] : table.allowed)
            if (!match_grants(table, id, w, w, CallOrigin{}).empty()) list.push_back(id);
        out[std::string(w)] = std::move(list);
    }
    return out;
}

}  // namespace orvane::app
