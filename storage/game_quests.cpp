// The device's own game state beside the ledgers: the day's quests, unlocked achievements and the
// streak row. None of these tables is synchronised.
#include "storage/game_repo.hpp"

#include "core/date.hpp"
#include "storage/repo_reads.hpp"

namespace orvane::storage {

// ---- quests ----

Result<std::vector<Quest>> list_quests_for_date(Store& store, std::string_view date) {
    std::vector<Quest> out;
    auto st = store.for_each(
        "SELECT id, code, title, target_value, progress, completed_at, reward_kind, reward_amount, target_text, "
        "title_en, date FROM quests WHERE date = ?1 ORDER BY id",
        [&](const Statement& r) {
            Quest q;
            q.id = r.int64(0);
            q.code = r.text(1);
            q.title = r.text(2);
            q.target_value = r.int64(3);
            q.progress = r.int64(4);
            q.completed = !r.is_null(5);
            q.reward_kind = r.text(6);
            q.reward_amount = r.int64(7);
            q.target_text = r.get<std::optional<std::string>>(8);
            q.title_en = r.text(9);
            q.date = r.text(10);
            out.push_back(std::move(q));
        },
        date);
    if (!st) return fail(std::move(st.error()));
    return out;
}

Status insert_quest(Store& store, std::string_view date, std::span<const core::NewQuest> quests) {
    auto stmt = store.prepare(
        "INSERT INTO quests (date, code, title, target_value, reward_kind, reward_amount, target_text, title_en) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(date, code) DO NOTHING");
    if (!stmt) return fail(std::move(stmt.error()));
    for (const auto& q : quests) {
        stmt->reset();
        auto st = stmt->bind_all(date, q.code, q.title, q.target_value, core::quest_reward_kind_text(q.reward),
                                 core::quest_reward_amount(q.reward), q.target_text, q.title_en);
        if (st) st = stmt->run();
        if (!st) return st;
    }
    return {};
}

Status delete_open_quests_for_date(Store& store, std::string_view date, std::span<const core::NewQuest> quests) {
    auto gone = store.execute("DELETE FROM quests WHERE date = ?1 AND completed_at IS NULL", date);
    if (!gone) return fail(std::move(gone.error()));
    return insert_quest(store, date, quests);
}

Status set_quest_progress(Store& store, int64_t id, int64_t progress) {
    auto changed = store.execute("UPDATE quests SET progress = ?2 WHERE id = ?1", id, progress);
    if (!changed) return fail(std::move(changed.error()));
    return {};
}

Result<bool> complete_quest(Store& store, int64_t id, core::UtcTime at) {
    auto changed = store.execute("UPDATE quests SET completed_at = ?2 WHERE id = ?1 AND completed_at IS NULL", id,
                                 core::format_utc(at));
    if (!changed) return fail(std::move(changed.error()));
    return *changed == 1;
}

nlohmann::ordered_json quest_json(const Quest& q) {
    return {
        {"id", q.id},
        {"date", q.date},
        {"code", q.code},
        {"title", q.title},
        {"title_en", q.title_en},
        {"target_value", q.target_value},
        {"progress", q.progress},
        {"completed", q.completed},
        {"reward_kind", q.reward_kind},
        {"reward_amount", q.reward_amount},
        {"target_text", q.target_text ? nlohmann::ordered_json(*q.target_text) : nlohmann::ordered_json(nullptr)},
    };
}

// ---- achievements ----

Result<std::vector<std::string>> list_achievement_codes(Store& store) {
    std::vector<std::string> out;
    // rowid keeps codes unlocked in the same second in the order they came.
    auto st = store.for_each("SELECT code FROM achievements ORDER BY unlocked_at, rowid",
                             [&](const Statement& r) { out.push_back(r.text(0)); });
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<bool> unlock_achievement(Store& store, std::string_view code, core::UtcTime at) {
    auto changed = store.execute(
        "INSERT INTO achievements (code, unlocked_at) VALUES (?1, ?2) ON CONFLICT(code) DO NOTHING", code,
        core::format_utc(at));
    if (!changed) return fail(std::move(changed.error()));
    return *changed == 1;
}

// ---- streak ----

Result<core::StreakState> read_streak_state(Store& store) {
    core::StreakState out;
    auto st = store.for_each(
        "SELECT current_days, best_days, freezes, last_counted FROM streak_state WHERE id = 1",
        [&](const Statement& r) -> Status {
            auto current = narrow_int<uint32_t>(r.int64(0));
            if (!current) return fail(std::move(current.error()));
            auto best = narrow_int<uint32_t>(r.int64(1));
            if (!best) return fail(std::move(best.error()));
            auto freezes = narrow_int<uint32_t>(r.int64(2));
            if (!freezes) return fail(std::move(freezes.error()));
            out = {*current, *best, *freezes, r.is_null(3) ? std::nullopt : core::parse_date(r.text_view(3))};
            return {};
        });
    if (!st) return fail(std::move(st.error()));
    return out;
}

Status write_streak_state(Store& store, const core::StreakState& s) {
    std::optional<std::string> last;
    if (s.last_counted) last = core::format_date(*s.last_counted);
    auto changed = store.execute(
        "INSERT OR REPLACE INTO streak_state (id, current_days, best_days, freezes, last_counted) "
        "VALUES (1, ?1, ?2, ?3, ?4)",
        s.current, s.best, s.freezes, last);
    if (!changed) return fail(std::move(changed.error()));
    return {};
}

nlohmann::ordered_json streak_state_json(const core::StreakState& s) {
    return {
        {"current", s.current},
        {"best", s.best},
        {"freezes", s.freezes},
        {"last_counted", s.last_counted ? nlohmann::ordered_json(core::format_date(*s.last_counted))
                                        : nlohmann::ordered_json(nullptr)},
    };
}

}  // namespace orvane::storage
