// The update side: the background worker (hourly checks, five minutes after a failure), the
// one check routine, the updater built from the API base, and the install task that downloads,
// verifies and puts a new executable in place of the running one, then starts it again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch/json.hpp"
#include "app/service/http_client.hpp"
#include "app/update/update_manifest.hpp"
#include "core/time.hpp"
#include "platform/single_instance.hpp"
#include "storage/store.hpp"

namespace orvane::app {

class App;

using MonoTime = std::chrono::steady_clock::time_point;

struct UpdateSchedule {
    MonoTime due_at{};
    core::UtcTime due_wall{};
    bool failed = false;
    bool checked = false;  // a check has finished since the start, reaching the server or not
};

// The wait until the schedule is due: the smaller of the two clocks' waits, so a machine that
// slept past the wall-clock time checks at the next wake-up.
std::chrono::nanoseconds schedule_wait(const UpdateSchedule& s, MonoTime now, core::UtcTime wall_now);
void schedule_due_in(UpdateSchedule& s, MonoTime now, core::UtcTime wall_now, int64_t secs);

// What run_app gives the installer for the restart: the single-instance lock (released just
// before the new file starts), the program's arguments after its path, and the steps of the
// exit routine without its quit (timer closed, activity flushed, shared focus released, ...).
struct RestartHandover {
    std::unique_ptr<platform::InstanceLock> lock;
    std::vector<std::string> args;
    std::function<void()> exit_steps;
};

// An update failure: its text, and whether minisign refused it (then the user sees only the
// fixed signature text).
struct UpdateFailure {
    std::string text;
    bool signature = false;
};

// The message of a failure under a Russian prefix.
std::string update_error_text(std::string_view prefix, const UpdateFailure& failure);

// The endpoint, the client and the trusted keys, from the configuration and the API base.
struct Updater {
    std::string endpoint;
    HttpClient client;
    std::vector<std::string> pubkeys;  // base64 texts of minisign public-key files
};
std::expected<Updater, std::string> build_updater(App& app);

class UpdateWorker {
public:
    explicit UpdateWorker(App& app);
    ~UpdateWorker();  // stop()
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;

    void start();
    // Ends the worker and any install task within about a second: transfers are cancelled.
    void stop();
    void wake();  // one pending notification is kept
    std::unique_lock<std::mutex> lock_gate() { return std::unique_lock<std::mutex>(gate_); }
    // With `online`: a failed schedule becomes due now.
    void wake_online();
    UpdateSchedule schedule() const;
    void set_handover(RestartHandover handover);
    // Starts install_update on a thread of its own.
    void start_install();
    bool stopping() const { return stopping_.load(); }
    const std::atomic<bool>* cancel_flag() const { return &stopping_; }

    // One complete check; the caller holds the gate.
    std::expected<std::optional<FoundUpdate>, std::string> check_for_update();

private:
    void run();
    void install_update();
    std::expected<void, UpdateFailure> download_and_install(const Updater& updater, const Release& release);
    // The failure path of an installation.
    void fail_install(const std::string& message);

    App& app_;
    std::mutex gate_;
    mutable std::mutex schedule_mu_;
    UpdateSchedule schedule_;
    std::mutex wake_mu_;
    std::condition_variable wake_cv_;
    bool wake_pending_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex installs_mu_;
    std::vector<std::thread> installs_;
    std::mutex handover_mu_;
    RestartHandover handover_;
};

// Set-up's last step: the worker, due now, on its own thread.
void start_update_worker(App& app);
// run_app's hand-over of the lock and the arguments; nothing when there is no worker.
void hand_over_restart(App& app, RestartHandover handover);

// Replaces `found` and clears `ready` when it named another version (or none is found now).
void set_found_update(App& app, std::optional<FoundUpdate> found);
Json found_update_json(const std::optional<FoundUpdate>& found);
// The status answer: current, found, busy, ready, read under one hold of the state lock.
Json update_status_json(App& app);

// Writes `update_target` and `update_notes`; a failed write is logged and the other still written.
void store_update_notes(storage::Store& store, std::string_view version, const std::optional<std::string>& notes);

// The executable inside an update file: the file itself when it is an ELF of this program's
// class and machine, or the one such regular entry of a zip; links, devices and entries that
// leave the folder make the archive refused.
std::expected<std::string, std::string> update_executable(std::string_view file);

}  // namespace orvane::app
