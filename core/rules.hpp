// What the foreground activity is judged as, and the comparable forms of its names: site hosts
// (canonical, rule and display forms) and program stems. Everything here is pure and total.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::core {

enum class TargetKind { site, app };

// "site" or "app", the form in which a kind is stored or sent.
std::string_view target_kind_name(TargetKind kind);
std::optional<TargetKind> target_kind_from_name(std::string_view name);

struct ActivityTarget {
    TargetKind kind = TargetKind::site;
    // site: a host as normalize_site_host gives it; app: the executable path as read.
    std::string text;
    bool operator==(const ActivityTarget&) const = default;
};

// ASCII lower-case, "." separated, non-ASCII labels as "xn--" Punycode, no leading "www.".
// Callers trim first. None when a label is empty or a character is left outside [a-z0-9.-].
std::optional<std::string> canonical_host(std::string_view text);

// A typed site, URL or browser address reduced to its canonical host (scheme, path, user and
// port dropped); accepted only when it is "localhost" or holds a ".".
std::optional<std::string> normalize_site_host(std::string_view text);

// The canonical host, else the trimmed text without leading "www." and ASCII-lower-cased: the
// form site patterns and pass keys are compared in. Empty only for empty or "www."-only text.
std::string rule_host(std::string_view text);

// "xn--" labels decoded back to Unicode; labels that do not decode stay as they are.
std::string host_to_display(std::string_view host);

// The file stem of a path, "\" and "/" both separating, ASCII-lower-cased; the stem ends at
// the last "." of the file name ("tool.tar.gz" -> "tool.tar"). Empty when there is no file name.
std::string exe_stem_lower(std::string_view path);

// This program's own executables, which the rules always allow.
bool is_own_process(std::string_view path);

// Shell, sign-in and input surfaces left out of judging; "explorer" only when the window is not
// a folder window ("CabinetWClass").
bool is_shell_process(std::string_view path, std::string_view window_class);

// What people are shown: a program's file name without ".exe", or a site's display host.
std::string target_display_name(const ActivityTarget& target);

}  // namespace orvane::core
