// The permission data of the application context: the table of permission manifests (the
// application's `__app-acl__` with an allow- and a deny-permission per command) and the window
// command table that decides every call. Both are built from the command table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/json.hpp"

namespace orvane::app {

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
};

struct PermissionSet {
    std::string identifier;
    std::vector<std::string> permissions;
};

struct Manifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission, std::less<>> permissions;  // by identifier bytes
    std::map<std::string, PermissionSet, std::less<>> permission_sets;
};

using ManifestTable = std::map<std::string, Manifest, std::less<>>;

inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// "allow-" or "deny-" and the name with every "_" turned into "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

ManifestTable build_manifests();

struct GrantOrigin {
    bool local = true;
    std::string remote_pattern;  // for a remote grant: the URL pattern it matches
};

struct CommandGrant {
    GrantOrigin origin;
    std::vector<std::string> windows;   // glob patterns of window names (here: plain names)
    std::vector<std::string> webviews;  // glob patterns of web view names (here: none)
    std::optional<uint64_t> scope;
};

struct WindowCommandTable {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    bool app_commands_checked = true;
};

WindowCommandTable build_window_command_table();

// The call's origin: local for the program's own pages, else the page's address.
struct CallOrigin {
    bool local = true;
    std::string url;
};

// The grants that cover one call, in stored order; empty when none does.
std::vector<const CommandGrant*> match_grants(const WindowCommandTable& table, std::string_view identifier,
                                              std::string_view window, std::string_view webview,
                                              const CallOrigin& origin);

std::string refusal_text(std::string_view command);   // "Command {name} not allowed by ACL"
std::string not_found_text(std::string_view command); // "Command {name} not found"

// {window: [identifiers the window is granted]} for every window, identifiers in byte order.
Json permissions_by_window(const WindowCommandTable& table);

}  // namespace orvane::app
