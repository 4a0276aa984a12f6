#include "core/rules.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "core/punycode.hpp"
#include "core/text.hpp"

namespace orvane::core {

namespace {

constexpr std::string_view kAcePrefix = "xn--";

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

std::string_view strip_leading_www(std::string_view s) {
    while (s.starts_with("www.")) s.remove_prefix(4);
    return s;
}

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool is_host_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool has_white_space(std::string_view s) {
    for (size_t pos = 0; pos < s.size();)
        if (is_white_space(decode_utf8(s, pos))) return true;
    return false;
}

// The IDNA label separators other than "." (ideographic, fullwidth and halfwidth full stops).
std::string unify_label_separators(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) {
        size_t start = pos;
        char32_t c = decode_utf8(s, pos);
        if (c == 0x3002 || c == 0xFF0E || c == 0xFF61)
            out.push_back('.');
        else
            out.append(s.substr(start, pos - start));
    }
    return out;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The last component of a path under Windows rules; empty when it has none.
std::string_view path_file_name(std::string_view path) {
    if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) {
        path.remove_prefix(4);
    } else if (path.starts_with("\\\\")) {
        // \\server\share is a prefix, not a file name.
        path.remove_prefix(2);
        for (int part = 0; part < 2; ++part) {
            size_t sep = path.find_first_of("\\/");
            path = sep == std::string_view::npos ? std::string_view{} : path.substr(sep + 1);
        }
    }
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.remove_prefix(2);
    std::string_view last;
    size_t start = 0;
    while (start <= path.size()) {
        size_t sep = start;
        while (sep < path.size() && !is_separator(path[sep])) ++sep;
        std::string_view part = path.substr(start, sep - start);
        if (!part.empty() && part != ".") last = part;
        start = sep + 1;
    }
    return last == ".." ? std::string_view{} : last;
}

std::string to_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) append_utf8(out, decode_utf8(s, pos));
    return out;
}

constexpr std::array<std::string_view, 3> kOwnStems = {"lurven", "orvane", "orvane-app"};

constexpr std::array<std::string_view, 12> kShellStems = {
    "lockapp", "logonui",                                          // lock and sign-in screens
    "explorer",                                                    // desktop and taskbar
    "searchui", "searchapp", "searchhost",                         // search
    "shellhost", "shellexperiencehost", "startmenuexperiencehost",  // shell surfaces
    "textinputhost", "credentialuibroker", "applicationframehost",  // input, prompts, app frames
};

template <typename List>
bool contains(const List& list, std::string_view s) {
    for (const auto& item : list)
        if (item == s) return true;
    return false;
}

bool has_separator(std::string_view s) { return s.find_first_of("\\/") != std::string_view::npos; }

std::string_view strip_exe_suffixes(std::string_view s) {
    while (s.ends_with(".exe")) s.remove_suffix(4);
    return s;
}

// h is e or a host below it ("a.site.test" under "site.test", not "othersite.test").
bool host_covers(std::string_view h, std::string_view e) {
    if (h == e) return true;
    return h.size() > e.size() && h.ends_with(e) && h[h.size() - e.size() - 1] == '.';
}

bool pass_allows(const TimedPass& pass, const ActivityTarget& target) {
    if (pass.kind != target.kind) return false;
    if (target.kind == TargetKind::site) return host_covers(rule_host(target.text), rule_host(pass.key));
    std::string key = ascii_lower(trim_white_space(pass.key));
    if (has_separator(key)) return ascii_lower(target.text) == key;
    return exe_stem_lower(target.text) == strip_exe_suffixes(key);
}

void compile_into(RuleSet& set, std::span<const std::string> site_patterns,
                  std::span<const std::string> app_patterns) {
    for (const auto& pattern : app_patterns) {
        std::string_view trimmed = trim_white_space(pattern);
        if (trimmed.empty()) continue;
        std::string lower = ascii_lower(trimmed);
        if (has_separator(lower))
            set.app_paths.push_back(std::move(lower));
        else
            set.app_names.emplace_back(strip_exe_suffixes(lower));
    }
    for (const auto& pattern : site_patterns) {
        std::string host = rule_host(pattern);
        if (!host.empty()) set.site_hosts.push_back(std::move(host));
    }
}

void remove_passes(std::vector<TimedPass>& passes, const PassKey& key) {
    std::erase_if(passes, [&](const TimedPass& p) { return p.kind == key.kind && p.key == key.key; });
}

UtcTime saturating_add_secs(UtcTime t, int64_t secs) {
    if (secs > 0 && t.secs > std::numeric_limits<int64_t>::max() - secs)
        return {std::numeric_limits<int64_t>::max(), kNanosPerSec - 1};
    return add_secs(t, secs);
}

}  // namespace

std::string_view target_kind_name(TargetKind kind) { return kind == TargetKind::site ? "site" : "app"; }

std::optional<TargetKind> target_kind_from_name(std::string_view name) {
    if (name == "site") return TargetKind::site;
    if (name == "app") return TargetKind::app;
    return std::nullopt;
}

std::optional<std::string> canonical_host(std::string_view text) {
    std::string unified = unify_label_separators(unicode_lower(text));
    std::string_view host = strip_leading_www(unified);
    if (host.empty()) return std::nullopt;
    std::string out;
    out.reserve(host.size());
    bool first = true;
    for (std::string_view label : split_dots(host)) {
        if (label.empty()) return std::nullopt;
        if (!first) out.push_back('.');
        first = false;
        if (is_ascii(label)) {
            out.append(label);
            continue;
        }
        auto encoded = punycode_encode(label);
        if (!encoded) return std::nullopt;
        out.append(kAcePrefix);
        out.append(*encoded);
    }
    for (char c : out)
        if (!is_host_char(c)) return std::nullopt;
    return out;
}

std::optional<std::string> normalize_site_host(std::string_view text) {
    std::string_view s = trim_white_space(text);
    if (s.empty() || has_white_space(s)) return std::nullopt;
    if (size_t scheme = s.find("://"); scheme != std::string_view::npos) s.remove_prefix(scheme + 3);
    if (size_t cut = s.find_first_of("/?#"); cut != std::string_view::npos) s = s.substr(0, cut);
    if (size_t at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
    if (size_t colon = s.find(':'); colon != std::string_view::npos) s = s.substr(0, colon);
    auto host = canonical_host(s);
    if (!host) return std::nullopt;
    if (*host != "localhost" && host->find('.') == std::string::npos) return std::nullopt;
    return host;
}

std::string rule_host(std::string_view text) {
    std::string_view s = trim_white_space(text);
    if (auto host = canonical_host(s)) return *host;
    return ascii_lower(strip_leading_www(s));
}

std::string host_to_display(std::string_view host) {
    std::string out;
    out.reserve(host.size());
    bool first = true;
    for (std::string_view label : split_dots(host)) {
        if (!first) out.push_back('.');
        first = false;
        if (label.starts_with(kAcePrefix)) {
            if (auto decoded = punycode_decode(label.substr(kAcePrefix.size()))) {
                out.append(*decoded);
                continue;
            }
        }
        out.append(label);
    }
    return out;
}

std::string exe_stem_lower(std::string_view path) {
    // A bare name (a Wayland app id such as "org.example.App") is a program's name whole: only a
    // Windows program's ".exe" comes off it.
    if (path.find_first_of("\\/:") == std::string_view::npos) {
        std::string lower = ascii_lower(to_valid_utf8(path));
        if (lower.size() > 4 && lower.ends_with(".exe")) lower.resize(lower.size() - 4);
        return lower;
    }
    std::string_view name = path_file_name(path);
    size_t dot = name.rfind('.');
    std::string_view stem = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
    return ascii_lower(to_valid_utf8(stem));
}

// Only a path names this program: a bare name is what another program called itself.
bool is_own_process(std::string_view path) { return has_separator(path) && contains(kOwnStems, exe_stem_lower(path)); }

bool is_shell_process(std::string_view path, std::string_view window_class) {
    std::string stem = exe_stem_lower(path);
    if (stem == "explorer") return window_class != "CabinetWClass";
    return contains(kShellStems, stem);
}

std::string target_display_name(const ActivityTarget& target) {
    if (target.kind == TargetKind::site) return host_to_display(target.text);
    std::string_view name = target.text;
    if (size_t sep = name.find_last_of("\\/"); sep != std::string_view::npos) name.remove_prefix(sep + 1);
    if (name.size() >= 4 && ascii_lower(name.substr(name.size() - 4)) == ".exe") name.remove_suffix(4);
    if (name.empty()) return target.text;
    return std::string(name);
}

bool is_always_allowed_stem(std::string_view stem) { return contains(kAlwaysAllowedStems, stem); }

RuleSet compile_rules(std::span<const std::string> site_patterns, std::span<const std::string> app_patterns) {
    RuleSet set;
    compile_into(set, site_patterns, app_patterns);
    return set;
}

RuleSet compile_rules_enabled(std::span<const std::string> site_patterns, std::span<const std::string> app_patterns) {
    RuleSet set = compile_rules(site_patterns, app_patterns);
    set.deny = true;
    return set;
}

void install_rules(RuleSet& focus, std::span<const std::string> break_site_patterns,
                   std::span<const std::string> break_app_patterns) {
    focus.break_set = std::make_shared<const RuleSet>(compile_rules(break_site_patterns, break_app_patterns));
}

bool match_target(const RuleSet& set, const ActivityTarget& target, UtcTime now, bool use_break) {
    for (const auto& pass : set.passes)
        if (pass.ends_at > now && pass_allows(pass, target)) return true;

    const RuleSet* consulted = use_break ? set.break_set.get() : &set;
    if (target.kind == TargetKind::app) {
        std::string stem = exe_stem_lower(target.text);
        if (is_always_allowed_stem(stem)) return true;
        if (!consulted) return false;
        bool found = contains(consulted->app_paths, ascii_lower(target.text)) || contains(consulted->app_names, stem);
        return found != consulted->deny;
    }
    if (!consulted) return false;
    std::string h = rule_host(target.text);
    bool found = std::ranges::any_of(consulted->site_hosts, [&](const std::string& e) { return host_covers(h, e); });
    return found != consulted->deny;
}

bool match_target_loose(const RuleSet& set, const ActivityTarget& target, UtcTime now) {
    return match_target(set, target, now, false);
}

PassKey pass_key(const ActivityTarget& target) {
    if (target.kind == TargetKind::app) return {target.kind, ascii_lower(trim_white_space(target.text))};
    return {target.kind, rule_host(target.text)};
}

namespace {

std::optional<UtcTime> running_pass_end(const RuleSet& set, const PassKey& key, UtcTime now) {
    for (const auto& pass : set.passes)
        if (pass.kind == key.kind && pass.key == key.key && pass.ends_at > now) return pass.ends_at;
    return std::nullopt;
}

}  // namespace

std::optional<UtcTime> pass_end_for(const RuleSet& set, const ActivityTarget& target, UtcTime now) {
    return running_pass_end(set, pass_key(target), now);
}

int64_t grant_timed_pass(RuleSet& set, const ActivityTarget& target, int64_t seconds, UtcTime now, UtcTime cap) {
    PassKey key = pass_key(target);
    UtcTime start = std::max(now, running_pass_end(set, key, now).value_or(now));
    seconds = std::clamp<int64_t>(seconds, 0, kMaxPassSecs);
    UtcTime end = std::min(saturating_add_secs(start, seconds), cap);
    int64_t granted = whole_secs_between(start, end);
    if (granted <= 0) return 0;
    remove_passes(set.passes, key);
    set.passes.push_back({key.kind, std::move(key.key), end});
    return granted;
}

void merge_active_passes(RuleSet& fresh, const RuleSet& old, UtcTime now) {
    for (const auto& pass : old.passes) {
        if (pass.ends_at <= now) continue;
        PassKey key = pass_key({pass.kind, pass.key});
        remove_passes(fresh.passes, key);
        fresh.passes.push_back({key.kind, std::move(key.key), pass.ends_at});
    }
}

void clear_timed_passes(RuleSet& set) { set.passes.clear(); }

}  // namespace orvane::core
