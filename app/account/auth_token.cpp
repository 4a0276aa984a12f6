// The access token on demand (renewed one at a time, on a thread that outlives an impatient
// caller) and the one-time follow-up of a session the server ended.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <cstdio>

#include "app/account/auth.hpp"
#include "app/ground/app.hpp"
#include "app/service/sync_signal.hpp"
#include "app/settings/settings_read.hpp"
#include "app/sign_in/profile_db.hpp"
#include "app/sync/sync_switch.hpp"
#include "app/update/launch_notices.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

constexpr auto kRenewalGraceAtExit = std::chrono::seconds(2);

constexpr std::array<std::string_view, 5> kSessionEndingCodes{"no_user", "token_reused", "unknown_token",
                                                               "refresh_expired", "session_revoked"};

// The outcome of one renewal, guarded by the sync signal's lock.
struct Renewal {
    bool done = false;
    ApiResult<std::string> result = std::unexpected(signed_out_error());
};

ApiResult<std::string> renew(Auth& auth, const std::filesystem::path& data_dir, const std::string& base,
                             const platform::Clock& clock) {
    std::lock_guard gate(auth.refresh_gate());
    const core::UtcTime now = clock.now_utc();
    // A rotated token the disk could not take earlier: stored before it is presented, so that a
    // restart after this renewal does not present a spent one. Failing again, memory still holds it.
    if (auto saved = save_unsaved_session(auth, data_dir); !saved)
        std::fprintf(stderr, "вход не сохранён: %s\n", saved.error().c_str());
    std::string refresh;
    uint64_t generation = 0;
    {
        auto lock = auth.lock();
        Session& s = auth.session();
        // Another caller's renewal finished while this one waited for the gate.
        if (s.access_token && s.expires_at && now < core::UtcTime::from_unix(s.expires_at->secs - 60, s.expires_at->nanos))
            return *s.access_token;
        if (!s.stored) return std::unexpected(signed_out_error());
        refresh = s.stored->refresh_token;
        generation = s.generation;
    }
    // Quitting: a renewal not yet sent is not started, so nothing is rotated that could be lost.
    if (auth.going()) {
        wipe(refresh);
        return std::unexpected(local_error("обмен прерван"));
    }
    Json body = Json::object();
    body["refresh_token"] = refresh;
    wipe(refresh);
    ApiCall call;
    call.method = "POST";
    call.path = "/auth/refresh";
    call.body = &body;
    call.cancel = auth.stopping();
    call.outlives_stop = true;
    auto reply = send_api(auth.client(), base, call);
    ApiResult<TokenPair> tokens = reply ? read_token_pair(*reply) : ApiResult<TokenPair>(std::unexpected(reply.error()));
    wipe(body["refresh_token"].get_ref<std::string&>());
    if (!tokens) {
        if (is_session_ending_code(tokens.error().code)) drop_expired_session(auth, data_dir, generation);
        return std::unexpected(tokens.error());
    }
    std::string access = tokens->access_token;
    auto stored = store_refreshed_tokens(auth, data_dir, *tokens, now, generation);
    wipe(tokens->access_token);
    wipe(tokens->refresh_token);
    if (!stored) {
        wipe(access);
        return std::unexpected(ApiError{"local", stored.error()});
    }
    if (!*stored) {
        wipe(access);
        return std::unexpected(signed_out_error());
    }
    return access;
}

}  // namespace

void Auth::begin_exit_grace() {
    std::lock_guard lock(renewals_mu_);
    if (grace_end_) return;
    grace_end_ = std::chrono::steady_clock::now() + kRenewalGraceAtExit;
    // The keyring is asked within the same grace: one that does not answer gives the seal up.
    if (secrets_ != nullptr) secrets_->end_calls_by(*grace_end_);
}

void Auth::stop_requests() {
    begin_exit_grace();
    {
        std::lock_guard lock(renewals_mu_);
        if (going_.load()) return;
        // Under the signal's lock, so that a caller about to wait for a renewal sees it.
        auto signal = sync_signal_lock();
        going_.store(true);
    }
    client_.stop_all();
    sync_signal_all();
}

void save_session_at_exit(App& app) {
    Auth* auth = app.auth();
    if (auth == nullptr || app.data_dir().empty()) return;
    if (auto saved = save_unsaved_session(*auth, app.data_dir()); !saved)
        std::fprintf(stderr, "вход не сохранён: %s\n", saved.error().c_str());
}

Auth::~Auth() {
    stop_requests();
    std::vector<Renewing> renewals;
    std::chrono::steady_clock::time_point grace;
    {
        std::lock_guard lock(renewals_mu_);
        renewals.swap(renewals_);
        grace = *grace_end_;
    }
    // A renewal the service already answered is stored: it gets a moment to finish, counted
    // from the start of quitting. One the service holds is stopped, so that quitting never
    // waits on it.
    auto running = [&] {
        return std::any_of(renewals.begin(), renewals.end(), [](const Renewing& r) { return !r.finished->load(); });
    };
    while (running() && std::chrono::steady_clock::now() < grace) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stopping_.store(true);
    for (Renewing& r : renewals)
        if (r.thread.joinable()) r.thread.join();
}

void Auth::run_renewal(std::function<void()> work) {
    std::lock_guard lock(renewals_mu_);
    // Threads that ended are joined here, so finished renewals hold nothing.
    std::erase_if(renewals_, [](Renewing& r) {
        if (!r.finished->load()) return false;
        r.thread.join();
        return true;
    });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    renewals_.push_back(Renewing{std::thread([work = std::move(work), finished] {
                                     work();
                                     finished->store(true);
                                 }),
                                 finished});
}

bool is_session_ending_code(std::string_view code) {
    for (std::string_view c : kSessionEndingCodes)
        if (c == code) return true;
    return false;
}

ApiResult<std::string> access_token(Auth& auth, const std::filesystem::path& data_dir, const std::string& base,
                                    const platform::Clock& clock, const RoundCancel* cancel) {
    auto cached = cached_access_token(auth, clock.now_utc());
    if (!cached) return std::unexpected(cached.error());
    if (*cached) return std::move(**cached);
    auto renewal = std::make_shared<Renewal>();
    auth.run_renewal([&auth, data_dir, base, &clock, renewal] {
        auto result = renew(auth, data_dir, base, clock);
        {
            auto lock = sync_signal_lock();
            renewal->result = std::move(result);
            renewal->done = true;
        }
        sync_signal_all();
    });
    auto lock = sync_signal_lock();
    sync_wait(lock, steady_sync_clock(), std::nullopt,
              [&] { return renewal->done || auth.going() || (cancel != nullptr && cancel->cancelled()); });
    if (!renewal->done) return std::unexpected(local_error("обмен прерван"));
    return renewal->result;
}

void end_dead_session(App& app, const ApiError& error, uint64_t generation) {
    if (!is_session_ending_code(error.code)) return;
    Auth* auth = app.auth();
    if (auth == nullptr) return;
    const std::filesystem::path& dir = app.data_dir();
    if (!dir.empty()) drop_expired_session(*auth, dir, generation);
    if (!take_expired_notice(*auth)) return;
    if (SharedState* shared = app.state()) {
        StateGuard state = lock_state(*shared);
        if (state->store) {
            if (auto ok = turn_sync_off(*state->store); !ok)
                std::fprintf(stderr, "обмен не выключился: %s\n", ok.error().c_str());
            std::string base(default_api_url());
            if (auto api = storage::get_setting(*state->store, "api_url"); api && *api) base = **api;
            if (!dir.empty())
                if (auto ok = switch_to_guest(app, *state, dir, base); !ok)
                    std::fprintf(stderr, "местный профиль не открыт: %s\n", ok.error().c_str());
        }
        state->pending_notices.push_back(signin_expired_notice(state->english, error.code));
    }
    app.events().emit_all("auth:expired", Json(nullptr));
}

}  // namespace orvane::app
