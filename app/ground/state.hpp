// AppState: the one record behind one mutex that commands, the watcher and the tasks work on,
// and lock_state, which takes over a lock left by a thread that threw while holding it.
// Each feature adds its own fields here, starting absent, empty, zero or false.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/events/event_payloads.hpp"
#include "app/ground/state_records.hpp"
#include "core/activity.hpp"
#include "core/breathing.hpp"
#include "core/date.hpp"
#include "core/enforcement.hpp"
#include "core/pomodoro.hpp"
#include "core/rules.hpp"
#include "storage/store.hpp"

namespace orvane::app {

// Breathing practices: the one that runs, and what its end left behind.
enum class PracticeContext : uint8_t { break_, solo, prefocus, cooldown };
enum class PracticeOutcome : uint8_t { completed, broken, gave_up, interrupted };
struct LivePractice {
    std::optional<int64_t> task_id;  // the focus a minute before focus hands over to
    std::string code;
    core::UtcTime started_at;
    uint32_t planned_secs = 0;
    PracticeContext context = PracticeContext::break_;
};
struct PracticeResult {
    PracticeOutcome outcome = PracticeOutcome::completed;
    PracticeContext context = PracticeContext::break_;
    std::string code, title;
    uint32_t planned_secs = 0, lived_secs = 0;
    int64_t xp = 0;
};
struct FocusAfterBreathing {
    std::optional<int64_t> task_id;
    core::UtcTime requested_at;
};

struct AppState {
    // The one connection to the open profile database; replaced only by a profile switch.
    std::optional<storage::Store> store;
    bool english = false;  // the interface language is English
    // The enforcement configuration (enforcement/enforcement_config): the followed target, the grace
    // seconds and the policy for unreadable addresses, and the compiled focus rules with the
    // break set installed. Rebuilt only by reload_enforcement.
    core::EnforcementState enforcement = core::new_enforcement_state(2, false);
    core::RuleSet rules;
    // The timer: changed only by the engine's operations, copied before and restored when their
    // commit fails.
    core::Machine machine;
    std::optional<core::Date> long_hold_day;  // the day the long chain hold was applied for
    bool guest_fled = false;                  // the last completed focus scared the guest off
    // Guests (guests/guests): picked at a completed focus, at the fire 20 s into the break.
    std::optional<fire::PendingGuest> pending_guest;
    std::optional<fire::FireGuest> fire_guest;
    std::vector<fire::FireGuest> guest_news;  // taken by the watcher's notices
    bool cycle_violation = false;             // a completed focus of this cycle had violations
    std::optional<uint64_t> segment_serial;
    uint64_t segment_counter = 0;
    uint32_t spent_this_break = 0;
    // Update: the newer version the last successful check found, a version downloaded and
    // waiting (never set on this platform), an installation under way. A profile switch keeps them.
    std::optional<FoundUpdate> update_found;
    std::optional<std::string> update_ready;
    bool update_busy = false;
    std::vector<Notice> pending_notices;  // appended by producers, taken by the watcher
    std::vector<Notice> held_notices;     // kept by delivery during a focus
    stats::DayNews pending_news;          // merged by every recount, taken by the watcher
    // The open activity interval; fed by the watcher, cut by the segment recording and at exit.
    core::ActivityTracker activity;
    // Breathing practices (practice/meditation), in memory only.
    std::optional<LivePractice> live_practice;
    std::optional<PracticeResult> practice_result;
    core::HoldTracker away_run;  // the time another program has been in front
    std::optional<FocusAfterBreathing> focus_after_breathing;
    bool break_practice_done = false;  // cleared when a short or long break starts
    bool meditation_changed = false;   // taken by the watcher for meditation:changed
    // The phone's live detox (phone/phone_away): read at set-up and after a database switch only.
    std::optional<Live> detox;
};

class StateGuard;
class SharedState;
StateGuard lock_state(SharedState& shared);

// The mutex with its poisoned mark. A guard dropped while an exception unwinds marks it.
class SharedState {
public:
    SharedState() = default;
    explicit SharedState(AppState initial) : value_(std::move(initial)) {}
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

private:
    friend class StateGuard;
    friend StateGuard lock_state(SharedState& shared);
    std::mutex mu_;
    bool poisoned_ = false;
    AppState value_;
};

class StateGuard {
public:
    StateGuard(StateGuard&&) = delete;
    ~StateGuard();
    AppState* operator->() { return &shared_.value_; }
    AppState& operator*() { return shared_.value_; }

private:
    friend StateGuard lock_state(SharedState& shared);
    explicit StateGuard(SharedState& shared);
    SharedState& shared_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_at_start_;
};

// Waits for the mutex; a poisoned mark is cleared, and the first time in the process
// "состояние восстановлено после паники в другом потоке" goes to stderr.
StateGuard lock_state(SharedState& shared);

}  // namespace orvane::app
