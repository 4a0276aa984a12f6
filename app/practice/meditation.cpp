#include "app/practice/meditation.hpp"

#include <algorithm>
#include <variant>

#include "app/days/counting.hpp"
#include "app/days/recorded.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/ground/log_line.hpp"
#include "app/ground/profiles.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "app/timer/machine_profile.hpp"
#include "app/timer/timer.hpp"
#include "core/breathing.hpp"
#include "core/gamification/streak.hpp"
#include "core/i18n.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "storage/game_repo.hpp"
#include "storage/meditation_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

constexpr int64_t kBreakSpacingSecs = 600;
constexpr uint32_t kBreakSpareSecs = 30;
constexpr int64_t kHandOverSecs = 10;
constexpr int64_t kSoloCap = 50;

core::Language lang_of(const AppState& state) {
    return state.english ? core::Language::English : core::Language::Russian;
}

std::string say(const AppState& state, std::string_view russian) {
    return std::string(state.english ? lookup_english_message(russian).value_or(russian) : russian);
}

std::string_view title_of(const core::BreathingTechnique& t, core::Language lang) {
    return lang == core::Language::English ? t.title_en : t.title;
}
std::string_view intro_of(const core::BreathingTechnique& t, core::Language lang) {
    return lang == core::Language::English ? t.intro_en : t.intro;
}

bool is_break(const core::TimerSnapshot& s) {
    return s.active && !s.awaiting && s.kind &&
           (*s.kind == core::SegmentKind::break_short || *s.kind == core::SegmentKind::break_long);
}

// The open segment's start while a focus runs unpaused; none otherwise.
std::optional<core::UtcTime> running_focus_start(const AppState& state, const core::TimerSnapshot& s) {
    if (!s.active || s.kind != core::SegmentKind::focus || s.awaiting || s.paused) return std::nullopt;
    if (!state.machine.current) return std::nullopt;
    return state.machine.current->started_at;
}

std::optional<std::string> setting(AppState& state, std::string_view key) {
    if (!state.store) return std::nullopt;
    auto v = storage::get_setting(*state.store, key);
    if (!v) return std::nullopt;
    return *v;
}

bool has_one_minute(const core::BreathingTechnique& t) { return core::plan_allows_minutes(t, 60); }

int64_t unix_ms(core::UtcTime t) { return t.secs * 1000 + t.nanos / 1'000'000; }

core::UtcTime planned_end(const LivePractice& p) { return core::add_secs(p.started_at, p.planned_secs); }

// The first technique, cyclically from the one after the latest practice's, that `fits`.
template <class Fits>
std::optional<core::BreathingTechnique> rotate(AppState& state, Fits&& fits) {
    const auto all = core::breathing_techniques();
    size_t start = 0;
    if (state.store)
        if (auto last = storage::last_meditation_technique(*state.store); last && *last)
            for (size_t i = 0; i < all.size(); ++i)
                if (all[i].code == **last) start = (i + 1) % all.size();
    for (size_t k = 0; k < all.size(); ++k)
        if (fits(all[(start + k) % all.size()])) return all[(start + k) % all.size()];
    return std::nullopt;
}

Json cycle_json(const core::BreathingTechnique& t) {
    Json out = Json::array();
    for (const auto& [phase, ms] : core::breathing_phase_plan(t))
        out.push_back(Json{{"kind", core::breath_phase_name(phase)}, {"ms", ms}});
    return out;
}

uint32_t guided_steps(const core::BreathingTechnique& t) {
    return t.scan ? static_cast<uint32_t>(t.guidance.size()) : 0;
}

Json offer_technique_json(const core::BreathingTechnique& t, core::Language lang, const std::vector<uint32_t>& lengths) {
    return Json{{"code", t.code}, {"title", title_of(t, lang)}, {"intro", intro_of(t, lang)}, {"lengths", lengths}};
}

std::vector<uint32_t> solo_lengths(const core::BreathingTechnique& t) {
    std::vector<uint32_t> out;
    for (uint32_t m : t.solo_minutes) out.push_back(m * 60);
    return out;
}

Json minute_json(const core::BreathingTechnique& t, core::Language lang) {
    return Json{{"code", t.code}, {"title", title_of(t, lang)}, {"secs", 60}};
}

int64_t solo_xp_today(AppState& state, core::Date today) {
    if (!state.store) return 0;
    const auto [from, to] = day_bounds(today);
    auto sum = storage::sum_xp_for_reason(*state.store, "meditation_solo", from, to);
    return sum ? *sum : 0;
}

}  // namespace

PracticeContext practice_context_from(const std::optional<std::string>& text) {
    if (text == "solo") return PracticeContext::solo;
    if (text == "prefocus") return PracticeContext::prefocus;
    if (text == "cooldown") return PracticeContext::cooldown;
    return PracticeContext::break_;
}

std::string_view practice_context_name(PracticeContext context) {
    switch (context) {
        case PracticeContext::solo: return "solo";
        case PracticeContext::prefocus: return "prefocus";
        case PracticeContext::cooldown: return "cooldown";
        case PracticeContext::break_: break;
    }
    return "break";
}

std::string_view practice_outcome_name(PracticeOutcome outcome) {
    switch (outcome) {
        case PracticeOutcome::broken: return "broken";
        case PracticeOutcome::gave_up: return "gave_up";
        case PracticeOutcome::interrupted: return "interrupted";
        case PracticeOutcome::completed: break;
    }
    return "completed";
}

int64_t last_break_practice_end(AppState& state, core::UtcTime now) {
    if (!state.store) return 0;
    auto end = storage::last_meditation_end(*state.store, "break");
    if (!end || !*end) return 0;
    const int64_t elapsed = std::max<int64_t>(0, now.secs - (*end)->secs);
    return elapsed >= kBreakSpacingSecs ? 0 : kBreakSpacingSecs - elapsed;
}

bool cooldown_due(AppState& state, core::UtcTime) {
    const auto start = running_focus_start(state, core::build_timer_snapshot(state.machine));
    if (!start) return false;
    return count_unassigned_violations(state, *start) > 0 && !cooldown_done_since(state, *start);
}

PracticeStatus check_practice_start(AppState& state, core::UtcTime now, std::string_view code, uint32_t secs,
                                    PracticeContext context, std::optional<int64_t> task_id) {
    auto refuse = [&](std::string_view russian) -> PracticeStatus { return std::unexpected(say(state, russian)); };
    if (state.live_practice) return refuse("практика уже идёт");
    const auto t = core::find_breathing_technique(code);
    if (!t) return refuse("нет такой практики");
    const core::TimerSnapshot snap = core::build_timer_snapshot(state.machine);
    constexpr std::string_view kNoLength = "у этой практики нет такой длины";
    constexpr std::string_view kDetox = "идёт детокс — таймер после него";
    switch (context) {
        case PracticeContext::break_: {
            if (!is_break(snap)) return refuse("практика — только в перерыве");
            if (state.break_practice_done) return refuse("в этом перерыве практика уже была");
            if (const int64_t w = last_break_practice_end(state, now); w > 0) {
                constexpr std::string_view kTemplate = "следующая практика в перерыве — через {m} мин";
                const std::string_view tmpl =
                    state.english ? lookup_english_message(kTemplate).value_or(kTemplate) : kTemplate;
                return std::unexpected(core::fill_placeholders(tmpl, {{"m", std::to_string((w + 59) / 60)}}));
            }
            if (!core::plan_allows_minutes(*t, secs)) return refuse(kNoLength);
            if (uint64_t{secs} + kBreakSpareSecs > snap.remaining_secs) return refuse("до конца перерыва не хватит времени");
            break;
        }
        case PracticeContext::solo:
            if (detox_held(state, now)) return refuse(kDetox);
            if (snap.active) return refuse("отдельная практика — когда таймер стоит");
            if (!core::technique_allows_minutes(*t, secs)) return refuse(kNoLength);
            break;
        case PracticeContext::prefocus:
            if (detox_held(state, now)) return refuse(kDetox);
            if (snap.active && snap.awaiting != core::SegmentKind::focus)
                return refuse("минута перед фокусом — когда таймер стоит");
            if (secs != 60 || !has_one_minute(*t)) return refuse(kNoLength);
            break;
        case PracticeContext::cooldown:
            if (!cooldown_due(state, now)) return refuse("остывание — после нарушения в фокусе");
            if (secs != 60 || !has_one_minute(*t)) return refuse(kNoLength);
            break;
    }
    state.live_practice = LivePractice{task_id, std::string(t->code), now, secs, context};
    state.practice_result.reset();
    state.away_run = {};
    state.focus_after_breathing.reset();
    return {};
}

PracticeStatus record_practice_outcome(AppState& state, LivePractice live, PracticeOutcome outcome,
                                       core::UtcTime end, core::UtcTime now) {
    state.live_practice.reset();
    state.away_run = {};
    state.meditation_changed = true;

    const core::UtcTime planned = planned_end(live);
    const core::UtcTime ended_at = std::clamp(end, live.started_at, planned);
    const uint32_t lived = static_cast<uint32_t>(
        std::clamp<int64_t>(core::whole_secs_between(live.started_at, ended_at), 0, live.planned_secs));
    if (!state.store) return std::unexpected(say(state, "база не открыта"));
    storage::Store& store = *state.store;
    auto storage_text = [&](const storage::StorageError& e) { return translate_message(state.english, e.text()); };

    const bool paid_context = live.context == PracticeContext::break_ || live.context == PracticeContext::solo;
    const std::string_view reason = live.context == PracticeContext::solo ? "meditation_solo" : "meditation";
    int64_t amount = 0;
    if (paid_context && outcome == PracticeOutcome::completed) {
        const auto [from, to] = day_bounds(day_of(ended_at));
        auto earned = storage::sum_xp_for_reason(store, reason, from, to);
        if (!earned) return std::unexpected(storage_text(earned.error()));
        amount = live.context == PracticeContext::solo ? core::meditation_xp(live.planned_secs, *earned)
                                                       : core::short_meditation_xp(live.planned_secs, *earned);
    }
    if (live.context == PracticeContext::prefocus &&
        (outcome == PracticeOutcome::completed || outcome == PracticeOutcome::gave_up))
        state.focus_after_breathing = FocusAfterBreathing{live.task_id, ended_at};

    // The row and its experience together: on failure neither stays.
    const storage::MeditationSession row{live.code,
                                         std::string(practice_context_name(live.context)),
                                         std::string(practice_outcome_name(outcome)),
                                         live.planned_secs,
                                         live.started_at,
                                         ended_at};
    auto written = storage::in_savepoint(
        store,
        [&]() -> storage::Status {
            auto id = storage::insert_meditation_session(store, row);
            if (!id) return std::unexpected(id.error());
            if (amount > 0) return storage::insert_xp_event(store, ended_at, amount, reason, *id);
            return {};
        },
        "meditation_outcome");
    if (!written) return std::unexpected(storage_text(written.error()));

    if (outcome == PracticeOutcome::completed) {
        if (live.context == PracticeContext::break_) state.break_practice_done = true;
        const uint32_t goal = stats::read_daily_goal(store);
        const core::Date end_day = day_of(ended_at), today = day_of(now);
        std::vector<core::Date> days{end_day};
        if (today != end_day) days.push_back(today);
        for (core::Date d : days) {
            auto r = stats::recount_day(store, d, goal, now);
            if (!r) {
                log_line("не удалось пересчитать день " + core::format_date(d) + ": ", r.error());
                continue;
            }
            stats::merge_day_news(state.pending_news, std::move(r->news));
        }
    }

    const auto t = core::find_breathing_technique(live.code);
    state.practice_result = PracticeResult{outcome,
                                           live.context,
                                           live.code,
                                           t ? std::string(title_of(*t, lang_of(state))) : std::string(),
                                           live.planned_secs,
                                           lived,
                                           amount};
    return {};
}

bool finish_due_practice(AppState& state, core::UtcTime now, bool away) {
    if (!state.live_practice) return false;
    const LivePractice live = *state.live_practice;
    const int64_t now_ms = unix_ms(now);
    const core::HoldResult hold = core::hold_to_confirm(state.away_run, away, static_cast<uint64_t>(std::max<int64_t>(0, now_ms)));
    const core::UtcTime end = planned_end(live);
    PracticeStatus ok;
    if (hold.done && static_cast<int64_t>(hold.done_at) < unix_ms(end)) {
        const int64_t at = static_cast<int64_t>(hold.done_at);
        const core::UtcTime moment{at / 1000, static_cast<uint32_t>((at % 1000) * 1'000'000)};
        ok = record_practice_outcome(state, live, PracticeOutcome::broken, moment, now);
    } else if (now >= end) {
        ok = record_practice_outcome(state, live, PracticeOutcome::completed, end, now);
    } else {
        return false;
    }
    if (!ok) log_line("исход практики не записан: ", ok.error());
    return true;
}

void end_practice_with_segment(AppState& state, core::UtcTime time, core::UtcTime now) {
    if (!state.live_practice) return;
    const LivePractice live = *state.live_practice;
    const auto outcome = time >= planned_end(live) ? PracticeOutcome::completed : PracticeOutcome::interrupted;
    if (auto ok = record_practice_outcome(state, live, outcome, time, now); !ok)
        log_line("исход практики не записан: ", ok.error());
}

void end_practice_for_batch(AppState& state, const core::TimerEvents& batch, core::UtcTime now) {
    std::optional<core::UtcTime> last_closed;
    auto moment = [&] {
        if (last_closed) return *last_closed;
        if (state.machine.current) return state.machine.current->started_at;
        return now;
    };
    for (const auto& e : batch) {
        if (const auto* c = std::get_if<core::SegmentClosed>(&e)) {
            end_practice_with_segment(state, c->ended_at, now);
            last_closed = c->ended_at;
        } else if (const auto* s = std::get_if<core::SegmentStarted>(&e)) {
            end_practice_with_segment(state, moment(), now);
            if (s->kind == core::SegmentKind::break_short || s->kind == core::SegmentKind::break_long)
                state.break_practice_done = false;
        } else if (std::holds_alternative<core::SessionEnded>(e)) {
            end_practice_with_segment(state, moment(), now);
            // The session is over: the focus a minute before focus asked for (even one this
            // end just completed) does not start.
            state.focus_after_breathing.reset();
        }
    }
}

PracticeStatus give_up_practice(AppState& state, core::UtcTime now) {
    if (!state.live_practice) return std::unexpected(say(state, "практика не идёт"));
    return record_practice_outcome(state, *state.live_practice, PracticeOutcome::gave_up, now, now);
}

core::TimerEvents start_focus_after_breathing(AppState& state, core::UtcTime now) {
    const auto request = std::exchange(state.focus_after_breathing, std::nullopt);
    if (!request || detox_held(state, now)) return {};
    if (core::whole_secs_between(request->requested_at, now) > kHandOverSecs) return {};
    const core::TimerSnapshot snap = core::build_timer_snapshot(state.machine);
    if (!snap.active) {
        // As timer_start does: the stored durations and plan first.
        refresh_machine_settings(state, now);
        return core::machine_start(state.machine, now, request->task_id);
    }
    if (snap.awaiting != core::SegmentKind::focus) return {};
    if (request->task_id) {
        state.machine.sticky_task = request->task_id;
        if (state.machine.current && state.machine.current->kind == core::SegmentKind::focus)
            state.machine.current->task_id = request->task_id;
    }
    return core::machine_next(state.machine, now);
}

PracticeStatus run_focus_after_breathing(App& app, AppState& state, core::UtcTime now) {
    if (!state.focus_after_breathing) return {};
    core::Machine copy = state.machine;
    core::TimerEvents batch = start_focus_after_breathing(state, now);
    if (batch.empty()) {
        state.machine = std::move(copy);
        return {};
    }
    if (auto ok = commit_timer_events_from_chain(app, state, std::move(batch), now); !ok) {
        state.machine = std::move(copy);
        return std::unexpected(ok.error());
    }
    return {};
}

Json meditation_state(AppState& state, core::UtcTime now) {
    const core::Language lang = lang_of(state);
    const core::TimerSnapshot snap = core::build_timer_snapshot(state.machine);
    const bool live = state.live_practice.has_value();
    const bool breaking = is_break(snap);
    const bool detox = detox_held(state, now);
    const auto offer_setting = setting(state, "meditation_offer");
    const bool offers_on = offer_setting != std::optional<std::string>("off");
    const auto favorite_text = setting(state, "meditation_favorite");
    const auto favorite = favorite_text ? core::find_breathing_technique(*favorite_text) : std::nullopt;
    Json out = Json::object();

    if (live) {
        const LivePractice& p = *state.live_practice;
        const auto t = core::find_breathing_technique(p.code);
        Json timeline = Json::array();
        if (t)
            for (const auto& step : core::guidance_lines(*t, p.planned_secs, lang))
                timeline.push_back(core::timeline_step_json(step));
        out["live"] = Json{{"code", p.code},
                           {"title", t ? title_of(*t, lang) : std::string_view()},
                           {"secs", p.planned_secs},
                           {"started_ms", unix_ms(p.started_at)},
                           {"context", practice_context_name(p.context)},
                           {"timeline", std::move(timeline)},
                           {"cycle", t ? cycle_json(*t) : Json::array()},
                           {"steps", t ? guided_steps(*t) : 0u}};
    } else {
        out["live"] = nullptr;
    }

    if (const auto& r = state.practice_result) {
        out["last"] = Json{{"outcome", practice_outcome_name(r->outcome)},
                           {"context", practice_context_name(r->context)},
                           {"code", r->code},
                           {"title", r->title},
                           {"planned_secs", r->planned_secs},
                           {"lived_secs", r->lived_secs},
                           {"xp", r->xp}};
    } else {
        out["last"] = nullptr;
    }

    const int64_t wait = last_break_practice_end(state, now);
    out["offer"] = nullptr;
    const bool break_open = !live && !state.break_practice_done && offers_on && breaking;
    if (break_open && wait == 0) {
        const uint32_t remaining = snap.remaining_secs;
        auto fits = [&](const core::BreathingTechnique& t) { return !core::technique_minutes(t, remaining).empty(); };
        std::optional<core::BreathingTechnique> chosen;
        if (favorite && fits(*favorite)) chosen = favorite;
        if (!chosen) chosen = rotate(state, fits);
        if (chosen) {
            Json techniques = Json::array();
            for (const auto& t : core::breathing_techniques())
                if (auto lengths = core::technique_minutes(t, remaining); !lengths.empty())
                    techniques.push_back(offer_technique_json(t, lang, lengths));
            out["offer"] = Json{{"code", chosen->code},
                                {"secs", core::technique_minutes(*chosen, remaining).back()},
                                {"techniques", std::move(techniques)}};
        }
    }
    out["break_wait_mins"] = break_open && wait > 0 ? Json((wait + 59) / 60) : Json(nullptr);

    out["solo"] = nullptr;
    if (!live && !detox && offers_on && !snap.active) {
        auto has_solo = [](const core::BreathingTechnique& t) { return !t.solo_minutes.empty(); };
        std::optional<core::BreathingTechnique> chosen;
        if (favorite && has_solo(*favorite)) chosen = favorite;
        if (!chosen) chosen = rotate(state, has_solo);
        if (chosen) {
            const auto& m = chosen->solo_minutes;
            const uint32_t secs = std::find(m.begin(), m.end(), 10u) != m.end() ? 600 : m.front() * 60;
            Json techniques = Json::array();
            for (const auto& t : core::breathing_techniques())
                if (has_solo(t)) techniques.push_back(offer_technique_json(t, lang, solo_lengths(t)));
            out["solo"] = Json{{"code", chosen->code}, {"secs", secs}, {"techniques", std::move(techniques)}};
        }
    }

    auto minute_of = [&](std::string_view fallback) {
        auto code = core::technique_default(favorite_text ? std::optional<std::string_view>(*favorite_text) : std::nullopt,
                                            fallback);
        return minute_json(*core::find_breathing_technique(code), lang);
    };
    const bool stands_or_waits_focus = !snap.active || snap.awaiting == core::SegmentKind::focus;
    out["prefocus"] = !live && !detox && stands_or_waits_focus ? minute_of("box") : Json(nullptr);
    out["cooldown"] = !live && offers_on && cooldown_due(state, now) ? minute_of("sigh") : Json(nullptr);
    const auto focus_start = running_focus_start(state, snap);
    out["cooldown_done"] = focus_start && cooldown_done_since(state, *focus_start);
    out["streak"] = state.store ? meditation_streak(*state.store, day_of(now)).first : 0u;
    out["sound"] = setting(state, "meditation_sound") != std::optional<std::string>("off");
    out["voice"] = setting(state, "meditation_voice") == std::optional<std::string>("on");
    out["favorite"] = favorite_text.value_or("auto");
    out["now_ms"] = unix_ms(now);
    return out;
}

Json meditation_journal(AppState& state, core::UtcTime now) {
    const core::Language lang = lang_of(state);
    const core::Date today = day_of(now);
    const int64_t solo_today = solo_xp_today(state, today);
    const int64_t left = std::max<int64_t>(0, kSoloCap - solo_today);
    Json out = Json::object();

    Json techniques = Json::array();
    for (const auto& t : core::breathing_techniques()) {
        Json solo = Json::array();
        for (uint32_t secs : solo_lengths(t)) solo.push_back(Json{{"secs", secs}, {"xp", std::min(core::meditation_xp(secs, 0), left)}});
        techniques.push_back(Json{{"code", t.code},
                                  {"title", title_of(t, lang)},
                                  {"intro", intro_of(t, lang)},
                                  {"rhythm", core::technique_pattern_label(t, lang)},
                                  {"cycle", cycle_json(t)},
                                  {"steps", guided_steps(t)},
                                  {"solo", std::move(solo)}});
    }
    const core::TimerSnapshot snap = core::build_timer_snapshot(state.machine);
    const bool detox = detox_held(state, now);
    out["techniques"] = std::move(techniques);
    out["can_start"] = !state.live_practice && !detox && !snap.active;
    out["detox"] = detox;
    const auto [current, best] = state.store ? meditation_streak(*state.store, today) : std::pair<uint32_t, uint32_t>{0, 0};
    out["streak"] = current;
    out["best_streak"] = best;

    const core::Date first = core::add_days(today, -6);
    std::vector<uint64_t> week_secs(7, 0);
    if (state.store)
        if (auto rows = storage::completed_meditations_since(*state.store, day_start(first)))
            for (const auto& r : *rows) {
                const int64_t i = core::days_from_date(day_of(r.ended_at)) - core::days_from_date(first);
                if (i >= 0 && i < 7) week_secs[static_cast<size_t>(i)] += r.planned_secs;
            }
    Json week = Json::array();
    uint64_t minutes_week = 0;
    for (int i = 0; i < 7; ++i) {
        const uint64_t minutes = week_secs[static_cast<size_t>(i)] / 60;
        minutes_week += minutes;
        week.push_back(Json{{"date", core::format_date(core::add_days(first, i))}, {"minutes", minutes}});
    }
    out["minutes_week"] = minutes_week;
    uint64_t total = 0;
    if (state.store)
        if (auto secs = storage::total_meditation_secs(*state.store)) total = *secs;
    out["minutes_total"] = total / 60;
    out["week"] = std::move(week);
    out["xp_left"] = left;

    out["last_solo"] = nullptr;
    if (state.store)
        if (auto last = storage::last_meditation_for_context(*state.store, "solo"); last && *last)
            if (auto t = core::find_breathing_technique((*last)->technique);
                t && core::technique_allows_minutes(*t, (*last)->planned_secs))
                out["last_solo"] = Json{{"code", (*last)->technique}, {"secs", (*last)->planned_secs}};

    Json recent = Json::array();
    if (state.store)
        if (auto rows = storage::meditation_history(*state.store, 20))
            for (const auto& r : *rows) {
                const auto t = core::find_breathing_technique(r.technique);
                const int64_t lived =
                    std::clamp<int64_t>(core::whole_secs_between(r.started_at, r.ended_at), 0, r.planned_secs);
                recent.push_back(Json{{"code", r.technique},
                                      {"title", t ? title_of(*t, lang) : std::string_view()},
                                      {"context", r.context},
                                      {"outcome", r.outcome},
                                      {"planned_secs", r.planned_secs},
                                      {"lived_secs", lived},
                                      {"started_ms", unix_ms(r.started_at)},
                                      {"ended_ms", unix_ms(r.ended_at)},
                                      {"day", core::format_date(day_of(r.started_at))}});
            }
    out["recent"] = std::move(recent);
    return out;
}

}  // namespace orvane::app
