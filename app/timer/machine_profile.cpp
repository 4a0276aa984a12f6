#include "app/timer/machine_profile.hpp"

#include "app/enforcement/enforcement_config.hpp"
#include "app/ground/log_line.hpp"
#include "app/i18n/messages.hpp"
#include "app/service/sync_signal.hpp"
#include "app/settings/settings_read.hpp"
#include "app/timer/timer.hpp"
#include "core/pomodoro_json.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {

ProfileStatus adopt_timer_profile(AppState& state, const core::TimerProfile& profile, core::UtcTime now) {
    if (!state.store) return std::unexpected(std::string("база не открыта"));
    if (auto bad = core::validate_timer_profile(profile)) return std::unexpected(message_in(state.english, *bad));
    storage::Store& store = *state.store;
    auto tx = storage::Transaction::begin(store);
    if (!tx) return std::unexpected(tx.error().text());
    const core::Machine copy = state.machine;
    auto step = [&]() -> ProfileStatus {
        if (auto ok = save_current_mode_profile(state, profile); !ok) return ok;
        std::string chosen;
        core::write_timer_profile(chosen, profile);
        if (auto ok = storage::set_setting(store, kProfileChoiceKey, chosen); !ok)
            return std::unexpected(ok.error().text());
        if (auto ok = core::machine_select_profile(state.machine, profile); !ok) return std::unexpected(ok.error());
        if (auto ok = persist_machine(state); !ok) return ok;
        if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error().text());
        return {};
    };
    if (auto ok = step(); !ok) {
        state.machine = copy;
        return ok;
    }
    // Committed: a failed reload is answered, and the choice and the Machine keep the profile.
    if (auto ok = reload_enforcement(state, now); !ok) return ok;
    wake_sync();
    return {};
}

void refresh_machine_settings(AppState& state, core::UtcTime now) {
    if (!state.store) return;
    const std::optional<core::TimerProfile> before = state.machine.timer_profile;
    if (!state.machine.companion) {
        auto v = storage::get_setting(*state.store, kProfileChoiceKey);
        if (!v) log_line("timer profile: ", v.error().text());
        else if (*v && **v == "null") core::machine_clear_profiles(state.machine);
        else if (*v) {
            auto p = core::read_timer_profile(**v);
            if (!p) log_line("timer profile: ", p.error());
            else if (auto ok = core::machine_select_profile(state.machine, *p); !ok)
                log_line("timer profile: ", ok.error());
        }
    }
    if (!state.machine.timer_profile && !state.machine.companion) {
        if (auto d = load_durations(*state.store)) state.machine.durations = *d;
        state.machine.autostart_break = autostart_break_on(*state.store);
        core::machine_set_custom_segment(state.machine, load_custom_segment(*state.store));
    }
    if (state.machine.timer_profile != before)
        if (auto ok = reload_enforcement(state, now); !ok) log_line("profile rules: ", ok.error());
    persist_machine_or_log(state);
}

}  // namespace orvane::app
