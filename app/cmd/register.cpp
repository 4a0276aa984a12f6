// The list of command modules whose bodies are built. Each module adds its one line here; a
// command without a registered body answers "not found", like an unknown name. A refused
// registration (a second body, a name outside the table) throws: a wiring fault.
#include <stdexcept>

#include "app/cmd/account.hpp"
#include "app/cmd/apps.hpp"
#include "app/cmd/boot.hpp"
#include "app/cmd/feedback.hpp"
#include "app/cmd/fire/fire.hpp"
#include "app/cmd/notes.hpp"
#include "app/cmd/notifications/commands.hpp"
#include "app/cmd/permits.hpp"
#include "app/cmd/profile.hpp"
#include "app/cmd/rules.hpp"
#include "app/cmd/settings.hpp"
#include "app/cmd/sign_in.hpp"
#include "app/cmd/stats/reports.hpp"
#include "app/cmd/tasks.hpp"
#include "app/cmd/timer.hpp"
#include "app/cmd/timer_profiles.hpp"
#include "app/cmd/usage.hpp"
#include "app/cmd/windows.hpp"
#include "app/cmd/workflow/workflow.hpp"
#include "app/diagnostics/diagnostics.hpp"
#include "app/enforcement/overlay_commands.hpp"
#include "app/game/bet_commands.hpp"
#include "app/game/game.hpp"
#include "app/ground/app.hpp"
#include "app/phone/phone_away.hpp"
#include "app/practice/commands.hpp"
#include "app/shared_focus/commands.hpp"
#include "app/shared_focus/remote_focus_ready.hpp"
#include "app/sync/commands.hpp"
#include "app/update/commands.hpp"
#include "app/windows/mini.hpp"

namespace orvane::app {

void register_all_commands(Dispatcher& d) {
    cmd::register_settings_commands(d);
    cmd::register_window_commands(d);
    cmd::register_mini_commands(d);
    cmd::register_overlay_commands(d);
    cmd::register_timer_commands(d);
    cmd::register_update_commands(d);
    cmd::register_rules_commands(d);
    cmd::register_apps_commands(d);
    cmd::register_usage_commands(d);
    cmd::register_profile_commands(d);
    cmd::register_timer_profile_commands(d);
    cmd::register_meditation_commands(d);
    cmd::register_task_commands(d);
    cmd::register_note_commands(d);
    cmd::register_game_commands(d);
    cmd::register_bet_commands(d);
    cmd::register_boot_commands(d);
    cmd::register_fire_commands(d);
    cmd::register_auth_commands(d);
    cmd::register_account_commands(d);
    cmd::register_sync_commands(d);
    cmd::register_feedback_commands(d);
    cmd::register_shared_focus_commands(d);
    cmd::register_stats_commands(d);
    cmd::register_workflow_commands(d);
    cmd::register_notification_commands(d);
    cmd::register_permit_commands(d);
    register_phone_away_commands(d);
    register_remote_focus_commands(d);
    register_diagnostics_commands(d);
    // A second body for one name, or a body for a name outside the table, is a wiring fault.
    if (!d.refused_registrations().empty()) {
        std::string names;
        for (const auto& n : d.refused_registrations()) names += (names.empty() ? "" : ", ") + n;
        throw std::logic_error("refused command registrations: " + names);
    }
}

}  // namespace orvane::app
