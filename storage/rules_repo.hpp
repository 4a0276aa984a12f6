// The user's two allow lists in `rules`: the focus list (kinds "app", "site") and the break list
// ("break_app", "break_site"), plus the built-in programs that belong to both and can't be
// deleted. Also the starter focus list, seeded once per database, and the compiled rule sets.
// The table is local to the device.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

inline constexpr int kFocusScope = 0;
inline constexpr int kBreakScope = 1;

struct StoredRule {
    int64_t id = 0;
    std::string kind;  // "app" or "site", without the break list's "break_"
    std::string pattern;
    bool is_builtin = false;
    bool operator==(const StoredRule&) const = default;
};

// Always-allowed programs, stored as built-in rows of kind "app".
inline constexpr std::array<std::string_view, 16> kBuiltinRulePatterns = {
    "explorer",   "orvane-app",    "lurven",        "orvane",        "lockapp",   "logonui",
    "startmenuexperiencehost",     "searchhost",    "searchapp",     "searchui",  "shellexperiencehost",
    "shellhost",  "textinputhost", "applicationframehost",           "taskmgr",   "credentialuibroker",
};

// The starter focus list: editors and IDEs, terminals and shells, game engines, API and database
// tools, Git clients, note and design tools. The Windows names come first, then the Linux names
// of the same kinds of program (the desktops' own terminals and editors among them).
inline constexpr std::array<std::string_view, 88> kStarterPrograms = {
    "code",          "code - insiders", "cursor",     "windsurf",     "devenv",      "idea64",
    "pycharm64",     "webstorm64",      "rustrover64", "clion64",     "goland64",    "rider64",
    "phpstorm64",    "datagrip64",      "sublime_text", "zed",        "notepad++",   "vim",
    "nvim",          "studio64",        "eclipse",    "qtcreator",    "unity",       "unrealeditor",
    "godot",         "windowsterminal", "pwsh",       "powershell",   "cmd",         "mintty",
    "wsl",           "wslhost",         "alacritty",  "wezterm-gui",  "conemu64",    "tabby",
    "docker desktop", "postman",        "insomnia",   "dbeaver",      "ssms",        "githubdesktop",
    "gitkraken",     "sourcetree",      "fork",       "obsidian",     "notion",      "figma",
    // Linux: editors and IDEs.
    "code-insiders", "codium",          "code-oss",   "idea",         "pycharm",     "webstorm",
    "rustrover",     "clion",           "goland",     "rider",        "phpstorm",    "datagrip",
    "studio",        "zeditor",         "emacs",      "gedit",        "gnome-text-editor", "kate",
    "kwrite",        "mousepad",        "pluma",      "xed",          "godot4",
    // Linux: terminals and shells.
    "gnome-terminal-server", "kgx",     "ptyxis",     "konsole",      "xfce4-terminal", "mate-terminal",
    "tilix",         "terminator",      "kitty",      "foot",         "xterm",       "bash",
    "zsh",           "fish",
    // Linux: Git clients.
    "github-desktop", "gitg",           "meld",
};

// Local development, code hosting, questions and answers, web reference, one language's package
// documentation, registry and home, the system's documentation, the web-view toolkit, a second
// language's home, the JavaScript registry, a third language's packages, two AI assistants.
inline constexpr std::array<std::string_view, 14> kStarterSites = {
    "localhost",  "github.com",    "stackoverflow.com", "developer.mozilla.org", "docs.rs",
    "crates.io",  "rust-lang.org", "debian.org",        "webkitgtk.org",         "python.org",
    "npmjs.com",  "pkg.go.dev",    "chatgpt.com",       "claude.ai",
};

// scope kFocusScope or kBreakScope; user rows first, then built-in ones, each by kind and pattern.
Result<std::vector<StoredRule>> list_rules(Store& store, int scope);
Result<std::vector<StoredRule>> list_focus_rules(Store& store);
Result<std::vector<StoredRule>> list_break_rules(Store& store);

// Adds (kind, trimmed pattern) unless it exists; the row's id either way.
Result<int64_t> add_rule(Store& store, std::string_view kind, std::string_view pattern, core::UtcTime now);
// kind "app" or "site" of the break list.
Result<int64_t> add_break_rule(Store& store, std::string_view kind, std::string_view pattern, core::UtcTime now);

// User rows of the list only; 0 for any other id.
Result<int64_t> delete_focus_rule(Store& store, int64_t id);
Result<int64_t> delete_break_rule(Store& store, int64_t id);

// Ensures the built-in rows; run at every start.
Status seed_builtin_rules(Store& store, core::UtcTime now);
// Adds the starter list unless `starter_rules_seeded` exists, whatever its value.
Status seed_starter_rules(Store& store, core::UtcTime now);

// The focus set with the break set installed.
Result<core::RuleSet> load_rule_sets(Store& store);

}  // namespace orvane::storage
