// The command table's rows. Keep them in byte order of the names: the lookup index and the
// permission manifest rely on it, and a static check below refuses a table out of order.
#include "app/dispatch/commands_table.hpp"

#include <algorithm>

#include "app/dispatch/arg_types.hpp"

namespace orvane::app {
namespace {

constexpr CommandSpec kCommands[] = {
    {"account_action", kMain, Route::async, kApp|kAuth|kState, "json", {{"action", "Action"}, {"id", "i64?"}, {"session", "text?"}, {"before", "i64?"}, {"keepIncoming", "bool?"}, {"revision", "i64?"}, {"basis", "i64?"}}, "account"},
    {"account_guest_info", kMain, Route::sync, kApp, "json", {}},
    {"apps_distracting_set", kMain, Route::sync, kState, "null", {{"packages", "[text]"}}},
    {"apps_seen", kMain, Route::async, kApp|kState, "[AppUsage]", {}},
    {"auth_confirm", kMain, Route::async, kApp|kAuth|kState, "AuthStatus", {{"email", "text"}, {"code", "text"}, {"password", "text"}, {"importGuest", "bool?"}}},
    {"auth_delete_account", kMain, Route::async, kApp|kAuth|kState, "null", {{"password", "text"}}},
    {"auth_login", kMain, Route::async, kApp|kAuth|kState, "AuthStatus", {{"email", "text"}, {"password", "text"}, {"importGuest", "bool?"}}},
    {"auth_logout", kMain, Route::async, kApp|kAuth|kState, "null", {}},
    {"auth_oauth_cancel", kMain, Route::sync, 0, "null", {}},
    {"auth_oauth_login", kMain, Route::async, kApp|kAuth|kState, "AuthStatus", {{"provider", "text"}, {"importGuest", "bool?"}}},
    {"auth_password_request", kMain, Route::async, kApp|kAuth|kState, "json", {{"email", "text"}}, "account"},
    {"auth_password_reset", kMain, Route::async, kApp|kAuth|kState, "AuthStatus", {{"email", "text"}, {"code", "text"}, {"password", "text"}}, "account"},
    {"auth_register", kMain, Route::async, kAuth|kState, "CodeSent", {{"email", "text"}, {"password", "text"}}},
    {"auth_status", kMain, Route::async, kAuth|kState, "AuthStatus", {{"fresh", "bool?"}}},
    {"bet_place", kMain, Route::async, kApp|kState, "error", {{"stake", "u64"}}},
    {"boot_state", kMain, Route::sync, kApp|kAuth|kState, "json", {}},
    {"chain_mend", kMain, Route::async, kApp|kState, "error", {}},
    {"day_zone", kMain, Route::sync, 0, "i32", {}},
    {"detox_allowed_set", kMain, Route::unlisted, 0, "none", {}},
    {"detox_apps", kMain, Route::unlisted, 0, "none", {}},
    {"detox_dismiss", kMain, Route::unlisted, 0, "none", {}},
    {"detox_give_up", kMain, Route::unlisted, 0, "none", {}},
    {"detox_journal", kMain, Route::sync, kState, "DetoxJournal", {{"device", "text?"}, {"from", "text?"}, {"to", "text?"}}},
    {"detox_preferences_set", kMain, Route::async, kApp|kState, "error", {{"preferences", "Preferences"}}},
    {"detox_preview", kMain, Route::unlisted, 0, "none", {}},
    {"detox_start", kMain, Route::unlisted, 0, "none", {}},
    {"detox_state", kMain, Route::unlisted, 0, "none", {}},
    {"draft_action", kMain, Route::sync, kAuth|kState, "json", {{"generation", "u64"}, {"scope", "text"}, {"key", "text"}, {"value", "json?"}, {"action", "text"}}},
    {"draft_context", kMain, Route::sync, kAuth|kState, "json", {}},
    {"feedback_send", kMain, Route::async, kApp|kAuth|kState, "i64", {{"message", "text"}, {"contact", "text"}, {"shots", "[Shot]"}}},
    {"fire_diary", kMain, Route::sync, kState, "[GuestDiaryEntry]", {}},
    {"fire_guest", kMain, Route::sync, kState, "FireGuest?", {}},
    {"fire_journal", kMain, Route::sync, kState, "[GuestJournalEntry]", {}},
    {"fire_sunset", kMain, Route::sync, kState, "FireSunset", {}},
    {"fire_teaser", kMain, Route::sync, kState, "text?", {}},
    {"game_buy_freeze", kMain, Route::async, kApp|kState, "error", {}},
    {"game_buy_rank", kMain, Route::async, kApp|kState, "error", {}},
    {"game_spend_token", kMain, Route::async, kApp|kState, "TokenBalance", {{"target", "text"}, {"count", "u32?=1"}}},
    {"game_state", kMain|kOverlay, Route::sync, kState, "GameState", {}},
    {"habits_create", kMain, Route::sync, kState, "[HabitView]", {{"name", "text"}, {"color", "i64"}}},
    {"habits_delete", kMain, Route::sync, kState, "[HabitView]", {{"id", "i64"}}},
    {"habits_list", kMain, Route::sync, kState, "[HabitView]", {}},
    {"habits_mark", kMain, Route::sync, kState, "[HabitView]", {{"id", "i64"}, {"date", "text"}, {"stateValue", "text?"}}},
    {"habits_marks", kMain, Route::sync, kState, "[HabitMark]", {{"from", "text"}, {"to", "text"}}},
    {"habits_update", kMain, Route::sync, kState, "[HabitView]", {{"id", "i64"}, {"name", "text"}, {"color", "i64"}}},
    {"keyboard_show", kMain, Route::inline_answer, 0, "null", {}},
    {"launch_hint", kMain, Route::sync, kApp|kState, "text?", {}},
    {"lists_create", kMain, Route::sync, kState, "i64", {{"name", "text"}, {"color", "text?"}}},
    {"lists_delete", kMain, Route::sync, kState, "null", {{"id", "i64"}}},
    {"lists_list", kMain, Route::sync, kState, "[TaskList]", {}},
    {"lists_rename", kMain, Route::sync, kState, "null", {{"id", "i64"}, {"name", "text"}}},
    {"lists_set_color", kMain, Route::sync, kState, "null", {{"id", "i64"}, {"color", "text"}}},
    {"look_state", kMain|kMini, Route::sync, kState, "Look", {}},
    {"meadow_export_png", kMain, Route::sync, kApp, "text", {{"png", "text"}}},
    {"meadow_seed", kMain, Route::sync, kState, "text", {}},
    {"meditation_dismiss", kMain, Route::sync, kState, "MeditationState", {}},
    {"meditation_give_up", kMain, Route::sync, kApp|kState, "MeditationState", {}},
    {"meditation_hush", kMain, Route::unlisted, 0, "none", {}},
    {"meditation_journal", kMain, Route::sync, kState, "MeditationJournal", {}},
    {"meditation_speak", kMain, Route::unlisted, 0, "none", {}},
    {"meditation_start", kMain, Route::sync, kApp|kState, "MeditationState", {{"code", "text"}, {"secs", "u32"}, {"context", "text?"}, {"taskId", "i64?"}}},
    {"meditation_state", kMain|kMini, Route::sync, kState, "MeditationState", {}},
    {"mini_breath", kMain, Route::sync, kApp, "null", {}},
    {"mini_breath_open", kMain|kMini, Route::in_dispatch, kApp, "null", {}},
    {"mini_expand", kMain|kMini, Route::sync, kApp, "null", {{"open", "bool"}}},
    {"mini_fit", kMain|kMini, Route::in_dispatch, kApp, "null", {{"breath", "bool"}}},
    {"mini_hide", kMain|kMini, Route::sync, kApp, "null", {}},
    {"mini_open", kMain|kMini, Route::sync, kApp, "null", {}},
    {"notes_counts", kMain, Route::sync, kState, "InboxCounts", {}},
    {"notes_create", kMain, Route::sync, kApp|kState, "i64", {{"title", "text"}, {"body", "text"}, {"listId", "i64?"}, {"taskId", "i64?"}}},
    {"notes_delete", kMain, Route::sync, kApp|kState, "null", {{"id", "i64"}}},
    {"notes_export", kMain, Route::sync, kApp|kState, "text", {}},
    {"notes_from_task", kMain, Route::sync, kApp|kState, "i64", {{"id", "i64"}}},
    {"notes_get", kMain, Route::sync, kState, "NoteDetail", {{"id", "i64"}}},
    {"notes_inbox", kMain, Route::sync, kState, "[Note]", {}},
    {"notes_keep", kMain, Route::sync, kApp|kState, "null", {{"id", "i64"}, {"listId", "i64?"}}},
    {"notes_list", kMain, Route::sync, kState, "[Note]", {}},
    {"notes_park", kMain|kMini|kOverlay, Route::sync, kApp|kState, "i64", {{"text", "text"}}},
    {"notes_search", kMain, Route::sync, kState, "[SearchHit]", {{"query", "text"}, {"scope", "SearchScope?"}}},
    {"notes_set_body", kMain, Route::sync, kApp|kState, "text", {{"id", "i64"}, {"body", "text"}}},
    {"notes_set_list", kMain, Route::sync, kApp|kState, "null", {{"id", "i64"}, {"listId", "i64?"}}},
    {"notes_set_pinned", kMain, Route::sync, kApp|kState, "null", {{"id", "i64"}, {"pinned", "bool"}}},
    {"notes_set_reminder", kMain, Route::sync, kApp|kState, "null", {{"id", "i64"}, {"remindAt", "text?"}}},
    {"notes_set_task", kMain, Route::sync, kApp|kState, "null", {{"id", "i64"}, {"taskId", "i64?"}}},
    {"notes_set_title", kMain, Route::sync, kApp|kState, "null", {{"id", "i64"}, {"title", "text"}}},
    {"notes_to_task", kMain, Route::sync, kApp|kState, "i64", {{"id", "i64"}}},
    {"notes_toggle_check", kMain, Route::sync, kApp|kState, "NoteDetail", {{"id", "i64"}, {"n", "u32"}}},
    {"notification_launch_action", kMain, Route::inline_answer, 0, "null", {}},
    {"notifications_clear", kMain, Route::sync, kApp|kState, "null", {{"id", "i64"}}},
    {"notifications_clear_all", kMain, Route::sync, kApp|kState, "u32", {}},
    {"notifications_list", kMain, Route::sync, kState, "[StoredNotification]", {}},
    {"notifications_mark_read", kMain, Route::in_dispatch, kApp|kState, "u32", {}},
    {"notifications_unread", kMain, Route::sync, kState, "u32", {}},
    {"open_url", kMain, Route::sync, kApp|kState, "null", {{"url", "text"}}},
    {"overlay_dismiss", kMain|kOverlay, Route::sync, kApp|kState, "null", {}},
    {"overlay_spend_token", kMain|kOverlay, Route::async, kApp|kState, "TokenBalance", {{"count", "u32?=1"}}},
    {"permit_explain", kMain, Route::sync, kState, "PermitExplanation", {{"which", "text"}}},
    {"permit_notifications", kMain, Route::async, kApp, "text", {}},
    {"permit_open", kMain, Route::sync, 0, "null", {{"which", "text"}}},
    {"permit_state", kMain, Route::sync, kApp, "PermitState", {}},
    {"profile_export_db", kMain, Route::sync, kApp|kState, "text", {}},
    {"profile_get", kMain, Route::sync, kApp|kState, "ProfileInfo", {}},
    {"profile_set_avatar", kMain, Route::sync, kApp|kState, "null", {{"avatar", "text?"}}},
    {"profile_set_name", kMain, Route::sync, kState, "null", {{"name", "text"}}},
    {"profile_set_title", kMain, Route::in_dispatch, kState, "null", {{"title", "text"}}},
    {"reminder_dismiss", kMain, Route::sync, kApp, "null", {{"kind", "text"}, {"id", "i64"}}},
    {"reminder_snooze", kMain, Route::sync, kApp|kState, "null", {{"kind", "text"}, {"id", "i64"}, {"choice", "text"}}},
    {"remote_focus_ready", kMain, Route::async, kApp|kAuth|kState, "Readiness", {}, "account"},
    {"rules_add", kMain, Route::sync, kState, "i64", {{"kind", "text"}, {"pattern", "text"}, {"scope", "text?"}}},
    {"rules_icons", kMain, Route::sync, kState, "map", {}},
    {"rules_list", kMain, Route::sync, kState, "[StoredRule]", {{"scope", "text?"}}},
    {"rules_remove", kMain, Route::sync, kState, "null", {{"id", "i64"}, {"scope", "text?"}}},
    {"saved_views_action", kMain, Route::sync, kApp|kAuth|kState, "json", {{"action", "text"}, {"value", "SavedView?"}, {"expected", "text?"}, {"generation", "u64?"}, {"scope", "text?"}}},
    {"session_journal_save", kMain, Route::in_dispatch, kApp|kState, "null", {{"id", "i64"}, {"taskId", "i64?"}, {"body", "text"}}},
    {"settings_durations_get", kMain|kMini, Route::in_dispatch, kState, "Durations", {}},
    {"settings_durations_set", kMain, Route::sync, kApp|kState, "null", {{"durations", "DurationsInput"}}},
    {"settings_enforcement_get", kMain, Route::sync, kState, "EnforcementSettings", {}},
    {"settings_enforcement_set", kMain, Route::in_dispatch, kState, "null", {{"graceSecs", "u32"}, {"unknownUrlPolicy", "text"}, {"autostart", "bool"}}},
    {"settings_get_all", kMain|kMini|kOverlay, Route::sync, kState, "map", {}},
    {"settings_set", kMain, Route::in_dispatch, kApp|kState, "null", {{"key", "text"}, {"value", "text"}}},
    {"shared_action_status", kMain, Route::sync, kApp, "json", {}},
    {"shelf_items", kMain, Route::sync, kState, "[ShelfItem]", {}},
    {"shop_buy", kMain, Route::async, kApp|kState, "i64", {{"code", "text"}, {"phase", "SegmentKind?"}}},
    {"shop_pick", kMain, Route::sync, kApp|kState, "null", {{"code", "text"}, {"phase", "SegmentKind?"}}},
    {"shop_state", kMain, Route::sync, kState, "[ShopGoodView]", {}},
    {"shop_wish", kMain, Route::sync, kState, "null", {{"code", "text?"}}},
    {"stats_apps", kMain, Route::sync, kState, "AppReport", {{"from", "text"}, {"to", "text"}, {"kind", "text"}, {"totals", "bool?"}}},
    {"stats_break_secs", kMain, Route::sync, kState, "BreakSecondsByDay", {{"from", "text"}, {"to", "text"}, {"byKind", "bool?"}}},
    {"stats_day", kMain, Route::sync, kState, "DayDetail", {{"date", "text"}}},
    {"stats_goal_hint", kMain, Route::sync, kState, "GoalHint?", {}},
    {"stats_range", kMain, Route::sync, kState, "[DayStats]", {{"from", "text"}, {"to", "text"}}},
    {"stats_recompute_all", kMain, Route::in_dispatch, kState, "u32", {}},
    {"stats_today", kMain, Route::sync, kState, "TodayStats", {}},
    {"stats_violations", kMain, Route::sync, kState, "ViolationStats", {}},
    {"sync_diagnostics", kMain, Route::async, kApp|kAuth|kState, "json", {{"action", "text"}, {"requestId", "text"}, {"target", "text?"}, {"generation", "u64?"}}, "account"},
    {"sync_now", kMain, Route::async, kApp|kAuth|kState, "ExchangeCounts", {}, "account"},
    {"sync_retry_rejected", kMain, Route::sync, kState, "u32", {}},
    {"sync_status", kMain, Route::sync, kState, "SyncStatus", {}},
    {"sync_wake", kMain, Route::sync, 0, "null", {}},
    {"task_context", kMain, Route::sync, kState, "TaskContext", {{"taskId", "i64"}}},
    {"tasks_complete", kMain, Route::sync, kState, "null", {{"id", "i64"}}},
    {"tasks_create", kMain, Route::sync, kState, "i64", {{"title", "text"}, {"estimate", "i64?"}, {"priority", "text?"}, {"dueDate", "text?"}, {"listId", "i64?"}}},
    {"tasks_delete", kMain, Route::sync, kState, "null", {{"id", "i64"}}},
    {"tasks_list", kMain, Route::sync, kState, "[Task]", {}},
    {"tasks_list_done", kMain, Route::sync, kState, "[DoneTask]", {}},
    {"tasks_rename", kMain, Route::sync, kState, "null", {{"id", "i64"}, {"title", "text"}}},
    {"tasks_reorder", kMain, Route::sync, kState, "null", {{"ids", "[i64]"}}},
    {"tasks_set_due_date", kMain, Route::sync, kState, "null", {{"id", "i64"}, {"dueDate", "text?"}}},
    {"tasks_set_estimate", kMain, Route::sync, kState, "null", {{"id", "i64"}, {"estimate", "i64?"}}},
    {"tasks_set_list", kMain, Route::sync, kState, "null", {{"id", "i64"}, {"listId", "i64?"}}},
    {"tasks_set_notes", kMain, Route::sync, kState, "null", {{"id", "i64"}, {"notes", "text"}}},
    {"tasks_set_priority", kMain, Route::in_dispatch, kState, "null", {{"id", "i64"}, {"priority", "text"}}},
    {"tasks_set_reminder", kMain, Route::sync, kState, "null", {{"id", "i64"}, {"remindAt", "text?"}}},
    {"tasks_step_add", kMain, Route::sync, kState, "i64", {{"taskId", "i64"}, {"title", "text"}}},
    {"tasks_step_delete", kMain, Route::sync, kState, "null", {{"taskId", "i64"}, {"stepId", "i64"}}},
    {"tasks_step_rename", kMain, Route::sync, kState, "null", {{"taskId", "i64"}, {"stepId", "i64"}, {"title", "text"}}},
    {"tasks_step_reorder", kMain, Route::sync, kState, "null", {{"taskId", "i64"}, {"ids", "[i64]"}}},
    {"tasks_step_toggle", kMain, Route::sync, kState, "null", {{"taskId", "i64"}, {"stepId", "i64"}}},
    {"tasks_uncomplete", kMain, Route::sync, kState, "null", {{"id", "i64"}}},
    {"timer_conflict", kMain, Route::sync, 0, "json?", {}},
    {"timer_correct", kMain, Route::sync, kState, "null", {{"groupId", "text"}, {"workedSecs", "u64"}}},
    {"timer_finish", kMain, Route::async, kApp|kState, "TimerSnapshot", {}},
    {"timer_history", kMain, Route::sync, kState, "json", {{"groupId", "text"}}},
    {"timer_next", kMain|kMini, Route::async, kApp|kState, "TimerSnapshot", {}},
    {"timer_pause", kMain, Route::async, kApp|kState, "TimerSnapshot", {}},
    {"timer_pending", kMain, Route::sync, kState, "PendingReward", {}},
    {"timer_profiles_action", kMain, Route::async, kApp|kAuth|kState, "json", {{"action", "text"}, {"value", "TimerProfile?"}, {"expected", "text?"}, {"generation", "u64?"}, {"scope", "text?"}}, "account"},
    {"timer_resolve_conflict", kMain, Route::sync, kApp|kState, "TimerSnapshot", {{"keepLocal", "bool"}}},
    {"timer_resume", kMain|kMini, Route::async, kApp|kState, "TimerSnapshot", {}},
    {"timer_set_task", kMain, Route::async, kApp|kState, "TimerSnapshot", {{"taskId", "i64?"}}},
    {"timer_skip", kMain, Route::async, kApp|kState, "TimerSnapshot", {}},
    {"timer_snapshot", kMain|kMini, Route::in_dispatch, kState, "TimerSnapshot", {}},
    {"timer_start", kMain|kMini, Route::sync, kApp|kState, "TimerSnapshot", {{"taskId", "i64?"}}},
    {"timer_stop", kMain|kOverlay, Route::async, kApp|kState, "TimerSnapshot", {}},
    {"timer_switch", kMain, Route::sync, kApp|kState, "TimerSnapshot", {{"kind", "text"}}},
    {"timer_unplanned", kMain, Route::in_dispatch, kApp|kState, "TimerSnapshot", {{"kind", "text"}, {"taskId", "i64?"}}},
    {"update_check", kMain, Route::async, kApp|kState, "UpdateStatus", {}},
    {"update_install", kMain, Route::sync, kApp, "null", {}},
    {"update_open_downloads", kMain, Route::sync, kApp|kState, "null", {}},
    {"update_status", kMain, Route::sync, kApp|kState, "UpdateStatus", {}},
    {"update_wake", kMain, Route::sync, kApp, "null", {{"online", "bool?"}}},
    {"usage_ingest", kMain, Route::async, kApp, "u32", {}},
    {"window_bars", kMain|kMini, Route::sync, 0, "null", {{"night", "bool"}}},
};

constexpr bool table_is_sound() {
    for (size_t i = 0; i < std::size(kCommands); ++i) {
        const CommandSpec& c = kCommands[i];
        if (c.name.size() < 8 || c.name.size() > 26) return false;
        if (i > 0 && !(kCommands[i - 1].name < c.name)) return false;
        if ((c.windows & kMain) == 0) return false;  // main is granted every command
        for (char ch : c.name)
            if (!((ch >= 'a' && ch <= 'z') || ch == '_')) return false;
        for (const ArgSpec& a : c.arguments())
            if (!parse_type_word(a.type)) return false;
    }
    return true;
}
static_assert(table_is_sound(), "command table: names out of order, bad length or unknown type word");
static_assert(std::size(kCommands) == 183);

// Index by name length: commands sorted by (length, bytes), and where each length starts.
struct LengthIndex {
    std::array<uint16_t, std::size(kCommands)> order{};
    std::array<uint16_t, 28> start{};
};

LengthIndex build_index() {
    LengthIndex ix;
    for (size_t i = 0; i < ix.order.size(); ++i) ix.order[i] = static_cast<uint16_t>(i);
    // Ties keep table (byte) order. Not std::stable_sort: libstdc++ 12's one trips clang's
    // deprecation warning on get_temporary_buffer.
    std::sort(ix.order.begin(), ix.order.end(), [](uint16_t a, uint16_t b) {
        const size_t la = kCommands[a].name.size(), lb = kCommands[b].name.size();
        return la != lb ? la < lb : a < b;
    });
    size_t pos = 0;
    for (size_t len = 0; len < ix.start.size(); ++len) {
        ix.start[len] = static_cast<uint16_t>(pos);
        while (pos < ix.order.size() && kCommands[ix.order[pos]].name.size() == len) ++pos;
    }
    return ix;
}

const LengthIndex& length_index() {
    static const LengthIndex ix = build_index();
    return ix;
}

}  // namespace

std::span<const CommandSpec> all_commands() { return kCommands; }

size_t command_index(const CommandSpec& entry) { return static_cast<size_t>(&entry - kCommands); }

const CommandSpec* find_command(std::string_view name) {
    if (name.size() < 8 || name.size() > 26) return nullptr;
    const LengthIndex& ix = length_index();
    for (size_t p = ix.start[name.size()]; p < ix.start[name.size() + 1]; ++p) {
        const CommandSpec& c = kCommands[ix.order[p]];
        if (c.name == name) return &c;
    }
    return nullptr;
}

}  // namespace orvane::app
