#include "app/update/launch_notices.hpp"

#include "app/ground/day.hpp"
#include "app/ground/profiles.hpp"
#include "app/ground/state.hpp"
#include "app/i18n/messages.hpp"
#include "app/settings/settings_write.hpp"
#include "core/i18n.hpp"
#include "core/months.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

constexpr int64_t kReminderDays = 30;

// A setting as text; a read error counts as absent, as the notices only ever hint.
std::string setting_or_empty(storage::Store& store, std::string_view key) {
    auto value = storage::get_setting(store, key);
    if (!value || !*value) return {};
    return **value;
}

Notice launch_notice(std::string kind, std::string tone, std::string title, std::string body, std::string link) {
    Notice n;
    n.kind = std::move(kind);
    n.tone = std::move(tone);
    n.title = std::move(title);
    n.body = std::move(body);
    n.link = std::move(link);
    n.record_once = true;
    return n;
}

NoticeAction view_button(bool english, std::string_view label, std::string_view view, bool primary) {
    NoticeAction a;
    a.label = message_in(english, label);
    a.args = nullptr;
    a.view = std::string(view);
    a.primary = primary;
    return a;
}

Notice update_notice(storage::Store& store, bool english, std::string_view version) {
    // The notes belong to this version only when its installation was the one started here.
    std::string body = setting_or_empty(store, "update_notes");
    if (body.empty() || setting_or_empty(store, "update_target") != version)
        body = message_in(english, "Приложение обновилось");
    const std::string v(version);
    Notice n = launch_notice("updated", "good",
                             core::fill_placeholders(message_in(english, "Обновлено до {version}"), {{"version", v}}),
                             std::move(body), v);
    n.actions.push_back(view_button(english, "В настройки", "settings", false));
    return n;
}

std::optional<Notice> backup_reminder(storage::Store& store, bool english, core::Date today) {
    auto exported = core::parse_utc(setting_or_empty(store, "db_exported_at"));
    if (!exported) return std::nullopt;
    const core::Date last = day_of(*exported);
    if (core::days_from_date(today) - core::days_from_date(last) < kReminderDays) return std::nullopt;
    const std::string date = std::to_string(last.day) + " " +
                             std::string(core::month_after_day(english ? core::Language::English : core::Language::Russian,
                                                               last.month));
    const std::string month = core::format_date(today).substr(0, 7);
    Notice n = launch_notice("backup", "info", message_in(english, "Копии базы не было месяц"),
                             core::fill_placeholders(message_in(english, "Последняя — {date}"), {{"date", date}}), month);
    n.actions.push_back(view_button(english, "Сделать копию", "profile", true));
    return n;
}

}  // namespace

void launch_notices(AppState& state, std::string_view version, core::Date today) {
    if (!state.store) return;
    storage::Store& store = *state.store;
    const std::string previous = setting_or_empty(store, "last_run_version");
    // Written only on a change: a start of the same version leaves the profile as it was.
    if (previous != version) set_setting_noted(store, "last_run_version", version);
    if (!previous.empty() && previous != version) state.pending_notices.push_back(update_notice(store, state.english, version));
    if (auto reminder = backup_reminder(store, state.english, today)) state.pending_notices.push_back(std::move(*reminder));
}

void mark_db_exported(storage::Store& store, core::UtcTime now) {
    set_setting_noted(store, "db_exported_at", core::format_utc(now));
}

Notice desktop_setup_notice(bool english, std::string_view command) {
    Notice n;
    n.kind = "desktop_setup";
    n.tone = "warn";
    n.title = message_in(english, "Окно переднего плана не читается");
    n.body = core::fill_placeholders(
        message_in(english, "Если расширение GNOME Shell установлено только что, сначала войдите в сеанс заново; затем включите его командой {command}"),
        {{"command", std::string(command)}});
    return n;
}

Notice signin_expired_notice(bool english, std::string_view code) {
    Notice n;
    n.kind = "auth";
    n.title = message_in(english, "Вход истёк");
    n.body = message_in(english, code == "session_revoked" ? "Сессия отозвана — войдите снова в профиле"
                                                           : "Войдите снова в профиле");
    n.tone = "warn";
    n.actions.push_back(view_button(english, "В профиль", "profile", true));
    return n;
}

}  // namespace orvane::app
