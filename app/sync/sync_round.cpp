#include "app/sync/sync_round.hpp"

#include <cstdio>
#include <iostream>
#include <random>
#include <stdexcept>

#include "app/account/auth.hpp"
#include "app/ground/app.hpp"
#include "app/ground/data_dir.hpp"
#include "app/i18n/translate.hpp"
#include "app/notices/notices_changed.hpp"
#include "app/settings/settings_read.hpp"
#include "app/sync/sync_exchange.hpp"
#include "app/sync/sync_switch.hpp"
#include "storage/notifications_repo.hpp"
#include "storage/settings_repo.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::app {
namespace {

std::string_view without_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

ApiError cancelled_error() { return local_error("обмен прерван"); }

unsigned random_branch() {
    thread_local std::minstd_rand pick(std::random_device{}());
    return static_cast<unsigned>(pick() % 3);
}

// The notice of a failed exchange: bell only, with a way to the profile page.
Notice sync_error_notice(bool english, const ApiError& error) {
    Notice n;
    n.kind = "sync_error";
    n.title = translate_message(english, "Обмен пока недоступен");
    n.body = exchange_error_text(english, error);
    n.tone = "warn";
    n.toast = false;
    n.bell_only = true;
    NoticeAction action;
    action.label = translate_message(english, "В профиль");
    action.view = "profile";
    n.actions.push_back(std::move(action));
    return n;
}

// The stored half of delivery for a kind that keeps one open entry: the open row rewritten, else
// a new one; nothing is shown and the notices held during a focus stay as they are.
void store_sync_error(AppState& state, const Notice& n, core::UtcTime now) {
    storage::NewNotification item{n.kind, n.title, n.body, n.link};
    if (auto ok = storage::upsert_open_notification(*state.store, item, now); !ok)
        std::fprintf(stderr, "уведомление не сохранено: %s\n", ok.error().text().c_str());
}

void emit_sync_done(App& app, const SyncReport& report) {
    app.events().emit_all("sync:done", sync_report_value(report));
}

}  // namespace

RoundResult sync_run(App& app, SharedState& shared, Auth& auth, const std::filesystem::path& data_dir,
                     const std::string& base, const RoundCancel* cancel) {
    auto permit = sync_gate().acquire(cancel);
    if (!permit) return std::unexpected(cancelled_error());
    const uint64_t generation = session_generation(auth);
    std::optional<ApiError> refused;
    auto checked = lock_state_for_generation(shared, auth, generation, [&](AppState& s) {
        if (!s.store) {
            refused = local_error("база не открыта");
            return;
        }
        auto api = storage::get_setting(*s.store, "api_url");
        if (!api) {
            refused = local_error(api.error().text());
            return;
        }
        const std::string stored = *api ? **api : std::string(default_api_url());
        if (without_trailing_slashes(stored) != without_trailing_slashes(base))
            refused = local_error(std::string(kSignInChanged));
    });
    if (!checked) return std::unexpected(checked.error());
    if (refused) return std::unexpected(*refused);

    emit_sync_started(app);
    const ExchangeInput input{app, shared, auth, data_dir, base, generation, cancel};
    RoundResult result = sync_exchange(input);
    // A cut-off round is left where it stands: no notice, no status.
    if (cancel != nullptr && cancel->cancelled()) return result;
    const platform::Clock& clock = *app.services().clock;
    if (!result) {
        end_dead_session(app, result.error(), generation);
    } else {
        if (session_generation(auth) != generation) return std::unexpected(local_error(std::string(kSignInChanged)));
        if (!result->more) last_complete_sync_secs().store(clock.now_utc().secs);
    }
    if (session_generation(auth) != generation) return result;

    (void)lock_state_for_generation(shared, auth, generation, [&](AppState& s) {
        if (!s.store) return;
        const core::UtcTime now = clock.now_utc();
        if (result) {
            (void)storage::clear_notifications_of_kind(*s.store, "sync_error", now);
            std::erase_if(s.held_notices, [](const Notice& n) { return n.kind == "sync_error"; });
        } else {
            store_sync_error(s, sync_error_notice(s.english, result.error()), now);
        }
    });
    emit_notifications_changed(app);

    std::optional<SyncCounts> counts;
    (void)lock_state_for_generation(shared, auth, generation, [&](AppState& s) {
        if (!s.store) return;
        SyncCounts c;
        auto pending = storage::pending_outbox_count(*s.store);
        c.pending = pending && *pending > 0 ? static_cast<uint32_t>(*pending) : 0;
        c.inventory = count_inventory(*s.store);
        counts = c;
    });
    emit_sync_finished(app, result, counts, clock.now_utc());
    return result;
}

std::optional<RoundResult> sync_worker_round(App& app, const RoundCancel* cancel) {
    Auth* auth = app.auth();
    if (auth == nullptr || app.state() == nullptr || !is_signed_in(*auth)) return std::nullopt;
    auto base = api_base_url(app);
    if (!base) return RoundResult(std::unexpected(local_error(base.error())));
    auto dir = data_dir(app, app.english());
    if (!dir) return RoundResult(std::unexpected(local_error(dir.error())));
    return sync_run(app, *app.state(), *auth, *dir, *base, cancel);
}

// ---- the worker ----

SyncWorker::SyncWorker(App& app, const SyncClock& clock) : app_(app), clock_(clock) {}

SyncWorker::~SyncWorker() { stop(); }

void SyncWorker::start() { thread_ = std::thread([this] { run(); }); }

bool SyncWorker::stopping() const {
    auto lock = sync_signal_lock();
    return stopping_;
}

uint64_t SyncWorker::worker_rounds() const {
    auto lock = sync_signal_lock();
    return worker_rounds_;
}

void SyncWorker::stop() {
    {
        auto lock = sync_signal_lock();
        stopping_ = true;
    }
    worker_cancel_->cancel();
    std::vector<Task> tasks;
    {
        std::lock_guard lock(tasks_mu_);
        tasks.swap(tasks_);
    }
    for (Task& t : tasks) t.cancel->cancel();
    if (thread_.joinable()) thread_.join();
    for (Task& t : tasks)
        if (t.thread.joinable()) t.thread.join();
}

std::shared_ptr<RoundCancel> SyncWorker::spawn(std::function<void(const RoundCancel&)> round) {
    auto cancel = std::make_shared<RoundCancel>();
    std::lock_guard lock(tasks_mu_);
    if (stopping()) {
        cancel->cancel();
        return cancel;
    }
    // Rounds that ended are joined here, so a finished one holds nothing.
    std::erase_if(tasks_, [](Task& t) {
        if (!t.finished->load()) return false;
        t.thread.join();
        return true;
    });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back(Task{std::thread([round = std::move(round), cancel, finished] {
                              round(*cancel);
                              finished->store(true);
                          }),
                          cancel, finished});
    return cancel;
}

void SyncWorker::set_first_branch(std::function<unsigned()> choose) {
    auto lock = sync_signal_lock();
    first_branch_ = std::move(choose);
}

void SyncWorker::run() {
    {
        // The wake-up is the process's, and one stored while no worker waited (before the start,
        // or by an earlier program state of this process) is served by the first round, which
        // runs at once; left stored, it would cut the first pause short.
        auto lock = sync_signal_lock();
        (void)take_sync_wake_locked();
    }
    for (;;) {
        {
            auto lock = sync_signal_lock();
            if (stopping_) return;
        }
        std::optional<RoundResult> outcome;
        try {
            outcome = sync_worker_round(app_, worker_cancel_.get());
        } catch (const std::exception& e) {
            outcome = RoundResult(std::unexpected(local_error(e.what())));
        }
        std::chrono::seconds pause = kSyncPause;
        bool queue_check = false;
        {
            auto lock = sync_signal_lock();
            ++worker_rounds_;
            if (stopping_) return;
        }
        sync_signal_all();
        if (outcome && *outcome) {
            emit_sync_done(app_, **outcome);
            pause = (*outcome)->more ? kSyncMorePause : kSyncPause;
            queue_check = true;
        } else if (outcome) {
            std::cerr << "обмен не удался: " << (*outcome).error().message << '\n';
            pause = kSyncFailurePause;
        }

        const SyncTime deadline = clock_.now() + pause;
        SyncTime next_check = clock_.now() + kSyncQueueCheck;
        auto lock = sync_signal_lock();
        for (;;) {
            const SyncTime until = queue_check ? std::min(deadline, next_check) : deadline;
            sync_wait(lock, clock_, until, [&] { return stopping_ || sync_wake_stored_locked(); });
            if (stopping_) return;
            // The ends of the wait are examined from a random one, so that none is favoured: a
            // wake-up not taken stays stored and ends the next wait at once.
            const SyncTime now = clock_.now();
            const bool ready[3] = {sync_wake_stored_locked(), now >= deadline, queue_check && now >= next_check};
            const unsigned first = first_branch_ ? first_branch_() % 3 : random_branch();
            int chosen = -1;
            for (unsigned i = 0; i < 3 && chosen < 0; ++i)
                if (ready[(first + i) % 3]) chosen = static_cast<int>((first + i) % 3);
            if (chosen < 0) continue;
            if (chosen == 0) {
                (void)take_sync_wake_locked();
                break;
            }
            if (chosen == 1) break;
            lock.unlock();
            bool queued = false;
            if (Auth* auth = app_.auth(); auth != nullptr && is_signed_in(*auth) && app_.state() != nullptr) {
                StateGuard state = lock_state(*app_.state());
                if (state->store)
                    if (auto n = storage::pending_outbox_count(*state->store); n && *n > 0) queued = true;
            }
            lock.lock();
            if (queued) break;
            next_check = clock_.now() + kSyncQueueCheck;
        }
    }
}

void start_sync_worker(App& app) {
    Auth* auth = app.auth();
    if (auth == nullptr) throw std::logic_error("the sign-in state is not set up");
    if (is_signed_in(*auth)) mark_sync_restoring();
    const SyncClock& clock = app.services().sync_clock != nullptr ? *app.services().sync_clock : steady_sync_clock();
    auto worker = std::make_shared<SyncWorker>(app, clock);
    app.set_sync_worker(worker);
    if (app.services().run_sync_worker) worker->start();
}

// ---- rounds with a time limit ----

namespace {

// The end of a round run beside its caller, guarded by the sync signal's lock.
struct RoundEnd {
    bool finished = false;
    bool ok = false;
    bool failed = false;  // the task itself ended abnormally
};

}  // namespace

bool spend_sync_task(App& app, const RoundCancel* cancel) {
    auto outcome = sync_worker_round(app, cancel);
    if (!outcome) return true;
    if (*outcome) {
        emit_sync_done(app, **outcome);
        return true;
    }
    std::cerr << "обмен перед тратой не удался: " << outcome->error().message << '\n';
    return false;
}

void sync_before_spending(App& app) {
    const int64_t now = app.services().clock->now_utc().secs;
    Auth* auth = app.auth();
    if (auth == nullptr || !is_signed_in(*auth)) return;
    if (now - last_complete_sync_secs().load() < 30 || now - last_spend_sync_secs().load() < 60) return;
    auto worker = app.sync_worker();
    if (!worker) return;
    auto end = std::make_shared<RoundEnd>();
    const SyncTime deadline = worker->clock().now() + kSyncShortRound;
    // Not cancelled when the wait ends: the round goes on and reports as usual.
    worker->spawn([&app, end](const RoundCancel& cancel) {
        bool ok = false, failed = false;
        try {
            ok = spend_sync_task(app, &cancel);
        } catch (const std::exception& e) {
            // Ended abnormally: the caller stops waiting at once and goes on as when late.
            std::cerr << "обмен перед тратой не удался: " << e.what() << '\n';
            failed = true;
        } catch (...) {
            failed = true;
        }
        {
            auto lock = sync_signal_lock();
            end->finished = true;
            end->ok = ok;
            end->failed = failed;
        }
        sync_signal_all();
    });
    auto lock = sync_signal_lock();
    sync_wait(lock, worker->clock(), deadline, [&] { return end->finished; });
    if (end->finished && end->ok) return;
    last_spend_sync_secs().store(now);
    if (!end->finished || end->failed) std::cerr << "обмен перед тратой не успел — трата по местному журналу\n";
}

void run_round_within(App& app, const std::filesystem::path& data_dir, const std::string& base,
                      std::chrono::milliseconds limit) {
    Auth* auth = app.auth();
    SharedState* shared = app.state();
    if (auth == nullptr || shared == nullptr) return;
    auto end = std::make_shared<RoundEnd>();
    auto round = [&app, shared, auth, data_dir, base, end](const RoundCancel& cancel) {
        try {
            (void)sync_run(app, *shared, *auth, data_dir, base, &cancel);
        } catch (const std::exception& e) {
            std::cerr << "обмен не удался: " << e.what() << '\n';
        }
        {
            auto lock = sync_signal_lock();
            end->finished = true;
        }
        sync_signal_all();
    };
    auto wait = [&](const SyncClock& clock) {
        const SyncTime deadline = clock.now() + limit;
        auto lock = sync_signal_lock();
        return sync_wait(lock, clock, deadline, [&] { return end->finished; });
    };
    if (auto worker = app.sync_worker()) {
        auto cancel = worker->spawn(round);
        if (!wait(worker->clock())) cancel->cancel();
        return;
    }
    RoundCancel cancel;
    std::thread t([&] { round(cancel); });
    if (!wait(steady_sync_clock())) cancel.cancel();
    t.join();
}

}  // namespace orvane::app
