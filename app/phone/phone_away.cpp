#include "app/phone/phone_away.hpp"

#include <algorithm>

#include "app/dispatch/args.hpp"
#include "app/dispatch/dispatch.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/ground/state.hpp"
#include "app/i18n/messages.hpp"
#include "storage/detox_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

constexpr int64_t kMaxRangeDays = 366;

std::string say(bool english, std::string_view russian) {
    return std::string(english ? lookup_english_message(russian).value_or(russian) : russian);
}

std::expected<core::Date, std::string> parse_journal_date(bool english, const std::optional<std::string>& text,
                                                          core::Date fallback) {
    if (!text) return fallback;
    auto d = core::parse_date(*text);
    if (!d) return std::unexpected(say(english, "Некорректная дата"));
    return *d;
}

std::string storage_error_text(const storage::StorageError& e) { return e.text(); }

PhoneProfile default_profile(std::string device_id, bool english) {
    return PhoneProfile{std::move(device_id), say(english, "Телефон"), Preferences{}, ""};
}

}  // namespace

// ---- live detox ---------------------------------------------------------------------------

std::optional<Live> load_detox_state(storage::Store& store) {
    auto text = storage::get_setting(store, "detox_state");
    if (!text || !*text) return std::nullopt;
    auto live = read_live(**text);
    if (!live) return std::nullopt;
    return std::move(*live);
}

bool detox_held(const AppState& state, core::UtcTime now) { return state.detox && now < state.detox->ends_at; }

std::optional<std::string> detox_refusal(const AppState& state, core::UtcTime now) {
    if (!detox_held(state, now)) return std::nullopt;
    return say(state.english, "идёт детокс — таймер после него");
}

// ---- journal ------------------------------------------------------------------------------

std::expected<Json, std::string> detox_journal(AppState& state, core::UtcTime now, std::optional<std::string> device,
                                               std::optional<std::string> from_text,
                                               std::optional<std::string> to_text) {
    const bool en = state.english;
    const core::Date today = day_of(now);
    const core::Date tomorrow = core::add_days(today, 1);
    auto from = parse_journal_date(en, from_text, core::add_days(today, -30));
    if (!from) return std::unexpected(from.error());
    auto to = parse_journal_date(en, to_text, tomorrow);
    if (!to) return std::unexpected(to.error());
    const int64_t span = core::days_from_date(*to) - core::days_from_date(*from);
    if (span <= 0 || span > kMaxRangeDays || core::days_from_date(*to) > core::days_from_date(tomorrow))
        return std::unexpected(say(en, "Выберите период не больше года"));

    storage::Store& store = *state.store;
    auto settings = storage::read_all_settings(store);
    if (!settings) return std::unexpected(storage_error_text(settings.error()));
    std::vector<PhoneProfile> phones;
    for (const auto& [key, value] : *settings)
        if (auto p = counted_phone_profile(key, value)) phones.push_back(std::move(*p));
    auto known = storage::detox_devices(store);
    if (!known) return std::unexpected(storage_error_text(known.error()));
    for (std::string& id : *known) {
        const bool has = std::any_of(phones.begin(), phones.end(), [&](const PhoneProfile& p) { return p.device_id == id; });
        if (!has) phones.push_back(default_profile(std::move(id), en));
    }
    // std::string compares bytes as unsigned char: byte order.
    std::sort(phones.begin(), phones.end(),
              [](const PhoneProfile& a, const PhoneProfile& b) { return a.device_id < b.device_id; });

    std::optional<std::string> shown = std::move(device);
    if (!shown && !phones.empty()) shown = phones.front().device_id;
    Preferences prefs;
    if (shown)
        for (const PhoneProfile& p : phones)
            if (p.device_id == *shown) prefs = p.preferences;
    const bool shared = prefs.show_on_desktop;

    Json rows = Json::array();
    Json days = Json::array();
    if (shown && shared) {
        const core::UtcTime lo = day_bounds(*from).first;
        const core::UtcTime hi = day_bounds(*to).first;
        auto sessions = storage::detox_sessions_between(store, *shown, lo, hi);
        if (!sessions) return std::unexpected(storage_error_text(sessions.error()));
        for (const auto& s : *sessions) rows.push_back(storage::detox_session_json(s));
        auto completed = storage::detox_completed_days(store, *shown, day_zone_offset());
        if (!completed) return std::unexpected(storage_error_text(completed.error()));
        for (auto& d : *completed) days.push_back(std::move(d));
    }

    Json devices = Json::array();
    for (const PhoneProfile& p : phones) devices.push_back(phone_profile_json(p));
    Json out = object_with_room(7);
    out["devices"] = std::move(devices);
    out["device_id"] = shown ? Json(*shown) : Json(nullptr);
    out["preferences"] = preferences_json(prefs);
    out["rows"] = std::move(rows);
    out["completed_days"] = std::move(days);
    out["today"] = core::format_date(today);
    out["shared"] = shared;
    return out;
}

// ---- commands -----------------------------------------------------------------------------

void register_phone_away_commands(Dispatcher& d) {
    register_phone_away_records();
    d.register_body("detox_journal", [](App& app, const Args& args) -> BodyResult {
        auto state = lock_state(*app.state());
        return detox_journal(*state, app.services().clock->now_utc(), args.opt_text("device"), args.opt_text("from"),
                             args.opt_text("to"));
    });
    // The phone owns its preferences: a well-formed value is still refused, and never stored.
    d.register_body("detox_preferences_set", [](App& app, const Args&) -> BodyResult {
        bool english = false;
        {
            auto state = lock_state(*app.state());
            english = state->english;
        }
        return std::unexpected(say(english, "Измените настройки на телефоне"));
    });
}

}  // namespace orvane::app
