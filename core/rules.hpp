// What the foreground activity is judged as, the comparable forms of its names (site hosts in
// canonical, rule and display forms; program stems), the compiled site/app rules that decide
// whether it is allowed, and the timed passes that let one target through for a while.
// Everything here is pure and total.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.hpp"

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
// A bare name without separators or drive is whole but for a trailing ".exe" ("org.example.App").
std::string exe_stem_lower(std::string_view path);

// This program's own executables, which the rules always allow; named by a path, never by a bare name.
bool is_own_process(std::string_view path);

// Shell, sign-in and input surfaces left out of judging; "explorer" only when the window is not
// a folder window ("CabinetWClass").
bool is_shell_process(std::string_view path, std::string_view window_class);

// What people are shown: a program's file name without ".exe", or a site's display host.
std::string target_display_name(const ActivityTarget& target);

// --- Rule sets -------------------------------------------------------------------------------

// A permission for one target while the current time is strictly before `ends_at`.
struct TimedPass {
    TargetKind kind = TargetKind::site;
    std::string key;  // pass_key form
    UtcTime ends_at;
    bool operator==(const TimedPass&) const = default;
};

struct RuleSet {
    std::vector<std::string> site_hosts;  // rule hosts, in pattern order
    std::vector<std::string> app_paths;   // patterns with a separator, compared with whole paths
    std::vector<std::string> app_names;   // other patterns, without ".exe", compared with stems
    std::vector<TimedPass> passes;
    // The break allow list; never changed once installed, so copies of the set may share it.
    std::shared_ptr<const RuleSet> break_set;
    bool deny = false;
};

// Programs allowed in every set, deny sets included: this program, the lock and sign-in
// screens, the task manager and the shell's own surfaces. The Windows names come first; then what
// the same surfaces run as on the common Linux desktops (GNOME, KDE Plasma, Xfce, Cinnamon, MATE).
inline constexpr std::array<std::string_view, 63> kAlwaysAllowedStems = {
    "lurven", "orvane", "orvane-app",
    "lockapp", "logonui",
    "taskmgr",
    "explorer",
    "searchui", "searchapp", "searchhost",
    "shellhost", "shellexperiencehost", "startmenuexperiencehost",
    "textinputhost",
    "credentialuibroker",
    "applicationframehost",
    // Lock screens and greeters.
    "gnome-screensaver", "gnome-screensaver-dialog", "kscreenlocker_greet", "xfce4-screensaver",
    "xfce4-screensaver-dialog", "light-locker", "xscreensaver", "cinnamon-screensaver", "mate-screensaver",
    "mate-screensaver-dialog", "gdm-greeter", "sddm-greeter", "lightdm-gtk-greeter", "slick-greeter",
    // System monitors.
    "gnome-system-monitor", "plasma-systemmonitor", "ksysguard", "xfce4-taskmanager", "mate-system-monitor",
    // Shells, panels, desktops and file managers (the desktop's "explorer").
    "gnome-shell", "plasmashell", "kwin_x11", "kwin_wayland", "xfce4-panel", "xfdesktop", "xfwm4", "cinnamon",
    "mate-panel", "marco", "nautilus", "dolphin", "thunar", "nemo", "caja",
    // Launchers and search.
    "krunner", "xfce4-appfinder", "mate-menu",
    // Input methods.
    "ibus-ui-gtk3", "fcitx5",
    // Password and permission prompts.
    "polkit-gnome-authentication-agent-1", "polkit-kde-authentication-agent-1", "polkit-mate-authentication-agent-1",
    "xfce-polkit", "gcr-prompter",
    // File dialogs opened for sandboxed programs.
    "xdg-desktop-portal-gnome", "xdg-desktop-portal-kde", "xdg-desktop-portal-gtk",
};
bool is_always_allowed_stem(std::string_view stem);

RuleSet compile_rules(std::span<const std::string> site_patterns, std::span<const std::string> app_patterns);
// The same set as a deny list: a match means not allowed.
RuleSet compile_rules_enabled(std::span<const std::string> site_patterns, std::span<const std::string> app_patterns);
// Compiles the break allow list into the focus set, replacing the one there.
void install_rules(RuleSet& focus, std::span<const std::string> break_site_patterns,
                   std::span<const std::string> break_app_patterns);

// Allowed now? Running passes first (they allow even in a deny set), then the always-allowed
// programs, then the set itself or, with use_break, its break set (none there: not allowed).
bool match_target(const RuleSet& set, const ActivityTarget& target, UtcTime now, bool use_break);
bool match_target_loose(const RuleSet& set, const ActivityTarget& target, UtcTime now);

// --- Timed passes ------------------------------------------------------------------------------

struct PassKey {
    TargetKind kind = TargetKind::site;
    std::string key;
    bool operator==(const PassKey&) const = default;
};

// app: the text trimmed and ASCII-lower-cased; site: its rule_host.
PassKey pass_key(const ActivityTarget& target);

// The end of the running pass with exactly this key (no host-suffix or stem rule here).
std::optional<UtcTime> pass_end_for(const RuleSet& set, const ActivityTarget& target, UtcTime now);

// Whole seconds granted, from the end of a running pass or from now, limited by the cap; 0 and
// no change when nothing fits.
inline constexpr int64_t kMaxPassSecs = 9'223'372'036'854'775;
int64_t grant_timed_pass(RuleSet& set, const ActivityTarget& target, int64_t seconds, UtcTime now, UtcTime cap);

// Carries the old set's running passes into a rebuilt set, re-keyed; ended ones are dropped.
void merge_active_passes(RuleSet& fresh, const RuleSet& old, UtcTime now);
void clear_timed_passes(RuleSet& set);

}  // namespace orvane::core
