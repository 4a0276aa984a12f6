// The application handle: what a body receives as "app". It owns the dispatcher and the event
// bus, holds the managed AppState once set-up registered it, reaches the platform services the
// host chose, and is the CommandSink every host calls.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/dispatch/dispatch.hpp"
#include "app/events/events.hpp"
#include "app/ground/context.hpp"
#include "app/ground/state.hpp"
#include "platform/autostart.hpp"
#include "platform/clock.hpp"
#include "platform/foreground.hpp"
#include "platform/host.hpp"
#include "platform/icon.hpp"
#include "platform/installer.hpp"
#include "platform/locale.hpp"
#include "platform/notifier.hpp"
#include "platform/opener.hpp"
#include "platform/overlay_desk.hpp"
#include "platform/secret.hpp"
#include "platform/sound.hpp"
#include "platform/windows.hpp"

namespace orvane::app {

// What only a test build trusts besides the system: the fake service's CA (PEM) and a test
// update key (base64 of a minisign public-key file). orvane-app never sets it.
struct TestTrust {
    std::string ca_pem;
    std::string update_key;
};

class UpdateWorker;
class Auth;
class SyncClock;
class SyncWorker;
class BackgroundTasks;

struct Services {
    const platform::Clock* clock = nullptr;
    const platform::Locale* locale = nullptr;
    platform::WindowHost* windows = nullptr;
    platform::EventLoop* loop = nullptr;  // the host's event loop; null in tests without one
    platform::Tray* tray = nullptr;       // the host's tray; null where it has none
    platform::Installer* installer = nullptr;  // the update's file replacement; null: no installs
    const TestTrust* test_trust = nullptr;     // test builds only
    platform::SecretProtector* secrets = nullptr;  // null: no keyring, the sign-in is not kept
    platform::Sound* sound = nullptr;
    platform::ProgramIcons* icons = nullptr;
    const platform::AutostartFaults* autostart_faults = nullptr;  // set by tests only
    // What is in front of the user; null in tests that drive the watcher's tick themselves.
    platform::Foreground* foreground = nullptr;
    platform::Opener* opener = nullptr;  // links and folders; null: nothing is opened
    // The overlay's hold on the desktop; null: the overlay only shows and hides.
    platform::OverlayDesk* overlay = nullptr;
    platform::Notifier* notifier = nullptr;  // desktop notifications; null: none can be shown
    // The sync worker's pauses; null: the steady clock. Tests that drive rounds themselves turn
    // the worker's own loop off.
    const SyncClock* sync_clock = nullptr;
    bool run_sync_worker = true;
    bool run_shared_focus = true;  // the state pull and the request replay; tests that pull by hand turn it off
    // The hourly update check's thread; off: the worker is made but checks only when asked.
    bool run_update_worker = true;
    // A species code: the guest every completed focus brings instead of the day's pick, so page
    // tests can seat the one they measure. Empty: the pick.
    std::string fixed_guest = {};
};

class App final : public platform::CommandSink {
public:
    App(const AppContext& context, Services services, std::filesystem::path data_dir);
    ~App() override;

    const AppContext& context() const { return context_; }
    const Services& services() const { return services_; }
    const std::filesystem::path& data_dir() const { return data_dir_; }
    EventBus& events() { return events_; }
    Dispatcher& dispatcher() { return dispatcher_; }

    // The managed AppState; null until set-up registers it.
    SharedState* state() { return state_.get(); }
    void manage_state(std::unique_ptr<SharedState> state) { state_ = std::move(state); }
    // Whether the sign-in state is managed (the account module registers it).
    // True for the first caller only: the exit routine runs once, whoever asks first.
    bool begin_exit() { return !exiting_.exchange(true); }

    bool auth_managed() const { return auth_managed_; }
    void set_auth_managed(bool managed) { auth_managed_ = managed; }
    // The sign-in state; null until set-up made it.
    Auth* auth() const { return auth_.get(); }
    void manage_auth(std::unique_ptr<Auth> auth);

    // The interface language as the dispatcher's error texts need it without the state lock;
    // whoever changes AppState::english also calls set_english.
    bool english() const { return english_.load(); }
    void set_english(bool english) { english_.store(english); }
    const std::atomic<bool>* english_flag() const { return &english_; }

    // The update worker, once start_update_worker made it.
    std::shared_ptr<UpdateWorker> update_worker() const { return update_worker_; }
    void set_update_worker(std::shared_ptr<UpdateWorker> worker) { update_worker_ = std::move(worker); }
    // The sync worker with the rounds beside it, once start_sync_worker made it.
    std::shared_ptr<SyncWorker> sync_worker() const { return sync_worker_; }
    void set_sync_worker(std::shared_ptr<SyncWorker> worker) { sync_worker_ = std::move(worker); }
    // The one-shot tasks that start a focus on the phone.
    BackgroundTasks& background_tasks() { return *background_tasks_; }

    // What the subsystems above the timer do after each commit of its events (commit_timer_events,
    // timer/timer.hpp): called in the order added, after the batch is recorded, with the state
    // locked. Added as the application is made (shell/app.cpp), read-only after.
    using TimerCommitListener = void (*)(App& app, AppState& state, const core::TimerEvents& batch);
    void add_timer_commit_listener(TimerCommitListener listener) { timer_commit_listeners_.push_back(listener); }
    const std::vector<TimerCommitListener>& timer_commit_listeners() const { return timer_commit_listeners_; }

    std::optional<std::string> refusal(const platform::Caller& caller, std::string_view command) const override;
    void invoke(platform::CommandRequest request, platform::ReplyFn reply) override;

private:
    const AppContext& context_;
    Services services_;
    std::filesystem::path data_dir_;
    EventBus events_;
    std::unique_ptr<SharedState> state_;
    std::atomic<bool> english_{false};
    std::atomic<bool> exiting_{false};
    bool auth_managed_ = false;
    std::unique_ptr<Auth> auth_;
    std::shared_ptr<UpdateWorker> update_worker_;  // stopped after the dispatcher drained
    std::shared_ptr<SyncWorker> sync_worker_;      // stopped first: its rounds use the rest
    std::unique_ptr<BackgroundTasks> background_tasks_;  // cancelled and joined first of all
    std::vector<TimerCommitListener> timer_commit_listeners_;
    Dispatcher dispatcher_;  // last: its destructor drains tasks that still use the rest
};

// Plugs every built body into the dispatcher; each command module adds its line.
void register_all_commands(Dispatcher& dispatcher);

}  // namespace orvane::app
