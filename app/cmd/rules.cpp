#include "app/cmd/rules.hpp"

#include <map>
#include <optional>
#include <set>

#include "app/cmd/settings.hpp"
#include "app/enforcement/enforcement_config.hpp"
#include "app/ground/app.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "core/i18n.hpp"
#include "core/rules.hpp"
#include "core/text.hpp"
#include "storage/activity_repo.hpp"
#include "storage/icons_repo.hpp"
#include "storage/rules_repo.hpp"

namespace orvane::app::cmd {
namespace {

using storage::StoredRule;

constexpr std::string_view kBadScope = "белый список должен быть для фокуса или отдыха";
constexpr std::string_view kBadKind = "вид правила должен быть site или app";
constexpr std::string_view kEmptyRule = "правило не может быть пустым";
constexpr std::string_view kNotASite = "«{pattern}» не похоже на адрес сайта — укажите хост, например youtube.com";

std::string tr(bool english, std::string_view text) { return translate_message(english, text); }

// kFocusScope or kBreakScope; absent, null, "focus" or "break" exactly.
std::optional<int> read_scope(const Args& args) {
    const std::optional<std::string> scope = args.opt_text("scope");
    if (!scope || *scope == "focus") return storage::kFocusScope;
    if (*scope == "break") return storage::kBreakScope;
    return std::nullopt;
}

Json rule_item(const StoredRule& r) {
    Json item = Json::object();
    item["id"] = r.id;
    item["kind"] = r.kind;
    item["pattern"] = r.pattern;
    item["is_builtin"] = r.is_builtin;
    item["shown"] = r.kind == "site" ? core::host_to_display(r.pattern) : r.pattern;
    return item;
}

// The two steps after a change; the first failure is the answer, the change itself stays.
std::expected<void, std::string> after_rules_change(App& app, AppState& state) {
    const core::UtcTime now = app.services().clock->now_utc();
    if (auto ok = refresh_current_mode_choice(state, now); !ok) return ok;
    return reload_enforcement(state, now);
}

BodyResult rules_list(App& app, const Args& args) {
    StateGuard state = lock_state(*app.state());
    const bool english = state->english;
    const std::optional<int> scope = read_scope(args);
    if (!scope) return std::unexpected(tr(english, kBadScope));
    if (!state->store) return std::unexpected(internal_error_text(english));
    auto rules = storage::list_rules(*state->store, *scope);
    if (!rules) return std::unexpected(tr(english, rules.error().text()));
    Json out = Json::array();
    for (const StoredRule& r : *rules) out.push_back(rule_item(r));
    return out;
}

BodyResult rules_add(App& app, const Args& args) {
    StateGuard state = lock_state(*app.state());
    const bool english = state->english;
    const std::string& kind = args.text("kind");
    if (kind != "site" && kind != "app") return std::unexpected(tr(english, kBadKind));
    const std::string_view trimmed = core::trim_white_space(args.text("pattern"));
    if (trimmed.empty()) return std::unexpected(tr(english, kEmptyRule));
    std::string pattern(trimmed);
    if (kind == "site") {
        std::optional<std::string> host = core::normalize_site_host(trimmed);
        if (!host) {
            const std::string_view tmpl = english ? lookup_english_message(kNotASite).value_or(kNotASite) : kNotASite;
            return std::unexpected(core::fill_placeholders(tmpl, {{"pattern", trimmed}}));
        }
        pattern = std::move(*host);
    }
    const std::optional<int> scope = read_scope(args);
    if (!scope) return std::unexpected(tr(english, kBadScope));
    if (!state->store) return std::unexpected(internal_error_text(english));
    const core::UtcTime now = app.services().clock->now_utc();
    auto id = *scope == storage::kFocusScope ? storage::add_rule(*state->store, kind, pattern, now)
                                             : storage::add_break_rule(*state->store, kind, pattern, now);
    if (!id) return std::unexpected(tr(english, id.error().text()));
    if (auto ok = after_rules_change(app, *state); !ok) return std::unexpected(ok.error());
    return Json(*id);
}

BodyResult rules_remove(App& app, const Args& args) {
    StateGuard state = lock_state(*app.state());
    const bool english = state->english;
    const std::optional<int> scope = read_scope(args);
    if (!scope) return std::unexpected(tr(english, kBadScope));
    if (!state->store) return std::unexpected(internal_error_text(english));
    const int64_t id = args.i64("id");
    auto deleted = *scope == storage::kFocusScope ? storage::delete_focus_rule(*state->store, id)
                                                  : storage::delete_break_rule(*state->store, id);
    if (!deleted) return std::unexpected(tr(english, deleted.error().text()));
    if (auto ok = after_rules_change(app, *state); !ok) return std::unexpected(ok.error());
    return Json(nullptr);
}

// The cached or freshly resolved icon of one stem; a stem resolved without an icon stays so.
storage::Result<std::optional<std::vector<uint8_t>>> icon_for(App& app, storage::Store& store, const StoredRule& rule,
                                                              const std::string& stem, core::UtcTime resolved_at) {
    auto cached = storage::get_app_icon(store, stem);
    if (!cached) return std::unexpected(cached.error());
    if (*cached) return (*cached)->png;
    std::optional<std::string> path;
    if (rule.pattern.find_first_of("\\/") != std::string::npos) {
        path = rule.pattern;
    } else {
        auto seen = storage::exe_path_for_app(store, stem);
        if (!seen) return std::unexpected(seen.error());
        path = std::move(*seen);
    }
    std::optional<std::vector<uint8_t>> png;
    if (path && app.services().icons != nullptr) png = app.services().icons->exe_icon_png(*path);
    std::optional<std::span<const uint8_t>> bytes;
    if (png) bytes = std::span<const uint8_t>(*png);
    if (auto ok = storage::put_app_icon(store, stem, bytes, resolved_at); !ok) return std::unexpected(ok.error());
    return png;
}

BodyResult rules_icons(App& app, const Args&) {
    StateGuard state = lock_state(*app.state());
    const bool english = state->english;
    if (!state->store) return std::unexpected(internal_error_text(english));
    const core::UtcTime resolved_at = app.services().clock->now_utc();
    Json out = Json::object();
    for (int scope : {storage::kFocusScope, storage::kBreakScope}) {
        auto rules = storage::list_rules(*state->store, scope);
        if (!rules) return std::unexpected(tr(english, rules.error().text()));
        for (const StoredRule& rule : *rules) {
            if (rule.kind != "app" || out.contains(rule.pattern)) continue;
            const std::string stem = core::exe_stem_lower(rule.pattern);
            if (stem.empty()) continue;
            auto png = icon_for(app, *state->store, rule, stem, resolved_at);
            if (!png) return std::unexpected(tr(english, png.error().text()));
            if (!*png) continue;
            const std::string_view raw(reinterpret_cast<const char*>((*png)->data()), (*png)->size());
            out[rule.pattern] = "data:image/png;base64," + base64_encode(raw);
        }
    }
    return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
    }
    if (const size_t rest = bytes.size() - i; rest > 0) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (rest == 2) n |= uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

void register_rules_commands(Dispatcher& d) {
    d.register_body("rules_list", &rules_list);
    d.register_body("rules_add", &rules_add);
    d.register_body("rules_remove", &rules_remove);
    d.register_body("rules_icons", &rules_icons);
}

}  // namespace orvane::app::cmd
