#include "app/enforcement/enforcement.hpp"

#include <iostream>
#include <map>
#include <mutex>

#include "app/enforcement/overlay.hpp"
#include "app/ground/app.hpp"
#include "app/i18n/messages.hpp"
#include "app/notices/desktop_notice.hpp"
#include "app/windows/main_window.hpp"
#include "core/i18n.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "storage/game_repo.hpp"
#include "storage/tasks_repo.hpp"
#include "storage/violations_repo.hpp"

namespace orvane::app {
namespace {

struct Throttle {
    std::mutex mu;
    std::map<std::string, int64_t, std::less<>> fired;  // key -> whole UTC seconds
};

Throttle& throttle() {
    static Throttle t;
    return t;
}

std::string_view english_or(bool english, std::string_view russian) {
    return english ? lookup_english_message(russian).value_or(russian) : russian;
}

}  // namespace

bool warning_throttled(std::string_view key, core::UtcTime now) {
    Throttle& t = throttle();
    std::lock_guard lock(t.mu);
    std::erase_if(t.fired, [&](const auto& e) { return e.second > now.secs || now.secs - e.second >= kWarningThrottleSecs; });
    if (t.fired.contains(key)) return true;
    t.fired.emplace(std::string(key), now.secs);
    return false;
}

void note_warning(std::string_view key, core::UtcTime now) {
    Throttle& t = throttle();
    std::lock_guard lock(t.mu);
    t.fired.insert_or_assign(std::string(key), now.secs);
}

void reset_warning_throttle() {
    Throttle& t = throttle();
    std::lock_guard lock(t.mu);
    t.fired.clear();
}

std::string warning_text(bool english, std::string_view target, uint32_t seconds) {
    const std::string_view tmpl = seconds != 0 ? english_or(english, "{target} — вернись к работе, {seconds} с до оверлея")
                                               : english_or(english, "{target} заблокирован во время сессии");
    const std::string secs = std::to_string(seconds);
    return core::fill_placeholders(tmpl, {{"target", target}, {"seconds", secs}});
}

void run_enforcement_actions(App& app, bool english, const std::vector<core::EnforcementAction>& actions,
                             const std::optional<std::string>& task_title) {
    using Kind = core::EnforcementActionKind;
    for (const auto& action : actions) {
        switch (action.kind) {
            case Kind::warn: {
                const core::UtcTime now = app.services().clock->now_utc();
                if (warning_throttled(action.name, now)) break;
                if (main_window_in_front(app)) app.events().emit_all("enforcement:warn", Json::array({action.name, action.seconds}));
                // Asked again: the window may have lost the focus meanwhile.
                if (!main_window_in_front(app)) {
                    const std::string title(english_or(english, "Лурвен"));
                    // The beep waits for the notification: only a shown one counts.
                    const platform::Clock* clock = app.services().clock;
                    show_system_notification(app, title, warning_text(english, action.name, action.seconds),
                                             [clock](std::optional<std::string> error) {
                                                 if (error)
                                                     std::cerr << "предупреждение о нарушении не показано: " << *error << '\n';
                                                 else
                                                     note_warning(kBeepKey, clock->now_utc());
                                             });
                }
                break;
            }
            case Kind::show: show_overlay(app, OverlayContext{action.name, task_title}); break;
            case Kind::hide: hide_overlay(app); break;
            case Kind::sound:
                if (warning_throttled(kBeepKey, app.services().clock->now_utc())) break;
                if (platform::Sound* sound = app.services().sound)
                    if (auto played = sound->warning_beep(); !played)
                        std::cerr << "звук предупреждения не прозвучал: " << played.error() << '\n';
                app.events().emit_all("enforcement:sound", Json());
                break;
            case Kind::record: break;  // stored by the watcher under the lock
        }
    }
}

std::optional<std::string> record_violation(AppState& state, core::UtcTime now, const core::ActivityTarget& target,
                                            std::string_view action_taken) {
    if (!state.store) return std::string("база не открыта");
    if (auto id = storage::insert_violation(*state.store, now, std::nullopt, target, action_taken, 5); !id)
        return id.error().text();
    if (auto ok = storage::insert_xp_event(*state.store, now, -5, "violation", std::nullopt); !ok) return ok.error().text();
    return std::nullopt;
}

std::optional<std::string> running_task_title(AppState& state) {
    const auto task = core::build_timer_snapshot(state.machine).task_id;
    if (!task || !state.store) return std::nullopt;
    auto open = storage::list_open_tasks(*state.store);
    if (!open) return std::nullopt;
    for (const auto& t : *open)
        if (t.id == *task) return t.title;
    return std::nullopt;
}

}  // namespace orvane::app
