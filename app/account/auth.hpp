// Auth: the one sign-in state of the process (the service's HTTP client, the session behind a
// short-held lock, the refresh gate, the providers cache) and the stored sign-in `auth.bin`,
// sealed by the platform's secret protector. Tokens never reach a log, an answer or the disk
// in the clear.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/service/api.hpp"
#include "app/service/http_client.hpp"
#include "core/time.hpp"
#include "platform/clock.hpp"
#include "platform/secret.hpp"

namespace orvane::app {

class App;

// Secrets do not outlive their use in memory: zeroes the bytes, then empties them.
void wipe(std::string& s);
void wipe(std::vector<uint8_t>& v);

struct Stored {
    std::string refresh_token;
    std::string email;
    int64_t user_id = 0;
    std::optional<std::string> api_url;
};

struct Session {
    std::optional<std::string> access_token;
    std::optional<Stored> stored;
    uint64_t generation = 0;
    std::optional<core::UtcTime> expires_at;
    bool ended_by_server = false;
    bool expiry_notice_taken = false;
    // `stored` holds a refresh token the file does not (the write failed after the service had
    // rotated it): written again at the next chance.
    bool unsaved = false;
};

class Auth {
public:
    // `ca_pem` empty: the system's trust store (the shipped program); a test build's CA else.
    Auth(platform::SecretProtector* secrets, std::string ca_pem);
    ~Auth();  // waits for the renewals still in flight
    Auth(const Auth&) = delete;
    Auth& operator=(const Auth&) = delete;

    const HttpClient& client() const { return client_; }
    platform::SecretProtector* secrets() const { return secrets_; }

    // The session lock, held only for short reads and writes and across the write of auth.bin.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mu_); }
    Session& session() { return session_; }  // with lock() held
    std::mutex& refresh_gate() { return refresh_gate_; }

    std::optional<std::vector<std::string>> cached_providers(const std::string& base);
    void remember_providers(const std::string& base, std::vector<std::string> list);

    // A renewal runs on a thread of its own to its end, whoever stopped waiting for it.
    void run_renewal(std::function<void()> work);
    // The program is going: every request of the client stops at once, except a renewal
    // already sent, which keeps a short grace to be answered and stored (the service may have
    // rotated the refresh token already). Callers stop waiting for renewals; none is sent after.
    void stop_requests();
    // Quitting began (the exit steps run before the stop): the renewals' grace counts from here,
    // and the keyring's calls end with it.
    void begin_exit_grace();
    bool going() const { return going_.load(); }
    // Set once the renewals' grace is over: a renewal still waiting for the service then stops.
    const std::atomic<bool>* stopping() const { return &stopping_; }

private:
    HttpClient client_;
    platform::SecretProtector* secrets_;
    std::mutex mu_;
    Session session_;
    std::mutex refresh_gate_;
    std::mutex providers_mu_;
    std::optional<std::pair<std::string, std::vector<std::string>>> providers_;
    struct Renewing {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex renewals_mu_;
    std::vector<Renewing> renewals_;
    std::atomic<bool> going_{false};
    std::optional<std::chrono::steady_clock::time_point> grace_end_;  // under renewals_mu_
    std::atomic<bool> stopping_{false};
};

inline constexpr std::string_view kAuthFile = "auth.bin";

// The JSON of auth.bin inside the seal; reading takes the members in any order, ignores unknown
// ones and a missing or null "api_url".
std::string stored_json(const Stored& stored);
std::optional<Stored> parse_stored(std::string_view json);

// auth.bin opened: nothing when missing, unreadable, sealed under another key or not a Stored.
std::optional<Stored> read_stored_session(const std::filesystem::path& data_dir, platform::SecretProtector* secrets);
void load_session(Auth& auth, const std::filesystem::path& data_dir);

// File first, memory after: sealed, written to a temporary file, synced, renamed, mode 0600.
std::expected<void, std::string> persist_session(Auth& auth, Session& session, const std::filesystem::path& data_dir,
                                                 const TokenPair& tokens, core::UtcTime now,
                                                 std::optional<std::string> api_url);
// A new session (generation + 1) that replaces the old one only when auth.bin was written.
std::expected<void, std::string> start_session(Auth& auth, const std::filesystem::path& data_dir,
                                               const TokenPair& tokens, core::UtcTime now, const std::string& api_url);
std::expected<bool, std::string> store_refreshed_tokens(Auth& auth, const std::filesystem::path& data_dir,
                                                        const TokenPair& tokens, core::UtcTime now,
                                                        uint64_t expected_generation);
// Writes a session kept only in memory (see Session::unsaved) to auth.bin; nothing to do else.
std::expected<void, std::string> save_unsaved_session(Auth& auth, const std::filesystem::path& data_dir);
// The exit steps' part: such a session written before the program goes, so the next start
// does not present the spent token and sign the user out. A failure is only logged.
void save_session_at_exit(App& app);
bool drop_expired_session(Auth& auth, const std::filesystem::path& data_dir, uint64_t expected_generation);
void clear_session(Auth& auth, const std::filesystem::path& data_dir);
bool take_expired_notice(Auth& auth);
bool is_signed_in(Auth& auth);
uint64_t session_generation(Auth& auth);
// The held access token while more than 60 s are left before its expiry.
ApiResult<std::optional<std::string>> cached_access_token(Auth& auth, core::UtcTime now);
ApiError signed_out_error();

// ---- the access token and the end of a session the server ended ----

class RoundCancel;

// "no_user", "token_reused", "unknown_token", "refresh_expired", "session_revoked".
bool is_session_ending_code(std::string_view code);

// The held token while it has more than a minute left, else a renewal with the stored refresh
// token: one at a time in the process, kept only while the sign-in is still the one it began
// with. A cancelled caller only stops waiting; the renewal goes on and is stored.
ApiResult<std::string> access_token(Auth& auth, const std::filesystem::path& data_dir, const std::string& base,
                                    const platform::Clock& clock, const RoundCancel* cancel = nullptr);

// After a failed server call: for a session-ending code and while `generation` is still the
// sign-in's, the sign-in dropped, and once per dropped session sync off, the guest profile, the
// sign-in-expired notice and "auth:expired". Never fails; takes its locks one after the other.
void end_dead_session(App& app, const ApiError& error, uint64_t generation);

// The process's Auth, once set-up made it; null before.
Auth* app_auth(App& app);
// The generation of the app's sign-in; 0 while no Auth is managed.
uint64_t session_generation(App& app);

}  // namespace orvane::app
