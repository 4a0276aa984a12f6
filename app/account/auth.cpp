#include "app/account/auth.hpp"

#include <sodium.h>

#include <fstream>
#include <iterator>

#include "app/ground/app.hpp"
#include "platform/file_write.hpp"

namespace orvane::app {

void wipe(std::string& s) {
    if (!s.empty()) sodium_memzero(s.data(), s.size());
    s.clear();
}
void wipe(std::vector<uint8_t>& v) {
    if (!v.empty()) sodium_memzero(v.data(), v.size());
    v.clear();
}

namespace {

namespace fs = std::filesystem;

core::UtcTime add_seconds(core::UtcTime t, int64_t secs) { return core::UtcTime::from_unix(t.secs + secs, t.nanos); }

// Sealed bytes only, readable by this user alone; whole or absent, and on the disk with its
// folder before the caller goes on (a spent token must not come back after a power cut).
std::expected<void, std::string> write_private_file(const fs::path& target, const std::vector<uint8_t>& bytes) {
    auto written = platform::write_file_atomically(target, bytes, {.existing = platform::OnExisting::replace, .mode = 0600});
    if (!written) return std::unexpected(written.error().message());
    // An older version's temporary name, if one was left.
    std::error_code ignored;
    fs::remove(target.string() + ".tmp", ignored);
    return {};
}

void remove_auth_file(const fs::path& data_dir) {
    std::error_code ec;
    fs::remove(data_dir / kAuthFile, ec);
}

// Signed out (by the server or here): no token, no sign-in, a new generation.
void end_session(Session& s, bool by_server) {
    s.access_token.reset();
    s.stored.reset();
    s.expires_at.reset();
    s.generation += 1;
    s.ended_by_server = by_server;
    s.expiry_notice_taken = false;
    s.unsaved = false;
}

}  // namespace

Auth::Auth(platform::SecretProtector* secrets, std::string ca_pem) : client_(std::move(ca_pem)), secrets_(secrets) {}

std::optional<std::vector<std::string>> Auth::cached_providers(const std::string& base) {
    std::lock_guard lock(providers_mu_);
    if (providers_ && providers_->first == base) return providers_->second;
    return std::nullopt;
}

void Auth::remember_providers(const std::string& base, std::vector<std::string> list) {
    std::lock_guard lock(providers_mu_);
    providers_ = std::make_pair(base, std::move(list));
}

std::string stored_json(const Stored& s) {
    Json j = Json::object();
    j["refresh_token"] = s.refresh_token;
    j["email"] = s.email;
    j["user_id"] = s.user_id;
    j["api_url"] = s.api_url ? Json(*s.api_url) : Json(nullptr);
    return dump_json(j);
}

std::optional<Stored> parse_stored(std::string_view json) {
    Json j = Json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto token = j.find("refresh_token");
    auto email = j.find("email");
    auto id = j.find("user_id");
    if (token == j.end() || !token->is_string() || email == j.end() || !email->is_string() || id == j.end() ||
        !id->is_number_integer())
        return std::nullopt;
    if (id->is_number_unsigned() && id->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    Stored s{token->get<std::string>(), email->get<std::string>(), id->get<int64_t>(), std::nullopt};
    if (auto api = j.find("api_url"); api != j.end() && !api->is_null()) {
        if (!api->is_string()) return std::nullopt;
        s.api_url = api->get<std::string>();
    }
    return s;
}

std::optional<Stored> read_stored_session(const fs::path& data_dir, platform::SecretProtector* secrets) {
    if (secrets == nullptr) return std::nullopt;
    std::ifstream in(data_dir / kAuthFile, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    auto plain = secrets->unprotect_secret(sealed);
    if (!plain) return std::nullopt;
    std::string text(plain->begin(), plain->end());
    wipe(*plain);
    auto stored = parse_stored(text);
    wipe(text);
    return stored;
}

void load_session(Auth& auth, const fs::path& data_dir) {
    auto stored = read_stored_session(data_dir, auth.secrets());
    auto lock = auth.lock();
    if (stored) auth.session().stored = std::move(*stored);
}

namespace {

// Seals `stored` and writes it as auth.bin; memory is not touched.
std::expected<void, std::string> write_stored(Auth& auth, const fs::path& data_dir, const Stored& stored) {
    std::string text = stored_json(stored);
    if (auth.secrets() == nullptr) {
        wipe(text);
        return std::unexpected(std::string(platform::secret_error_text(platform::SecretError::encrypt)));
    }
    auto sealed = auth.secrets()->protect_secret(
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    wipe(text);
    if (!sealed) return std::unexpected(std::string(platform::secret_error_text(sealed.error())));
    if (auto ok = write_private_file(data_dir / kAuthFile, *sealed); !ok)
        return std::unexpected("не удалось сохранить вход: " + ok.error());
    return {};
}

}  // namespace

std::expected<void, std::string> persist_session(Auth& auth, Session& session, const fs::path& data_dir,
                                                 const TokenPair& tokens, core::UtcTime now,
                                                 std::optional<std::string> api_url) {
    Stored stored{tokens.refresh_token, tokens.user.email, tokens.user.id, std::move(api_url)};
    if (auto ok = write_stored(auth, data_dir, stored); !ok) return ok;
    session.access_token = tokens.access_token;
    session.expires_at = add_seconds(now, tokens.expires_in);
    session.stored = std::move(stored);
    session.unsaved = false;
    return {};
}

std::expected<void, std::string> start_session(Auth& auth, const fs::path& data_dir, const TokenPair& tokens,
                                               core::UtcTime now, const std::string& api_url) {
    auto lock = auth.lock();
    Session fresh;
    fresh.generation = auth.session().generation + 1;
    if (auto ok = persist_session(auth, fresh, data_dir, tokens, now, api_url); !ok) return ok;
    auth.session() = std::move(fresh);
    return {};
}

std::expected<bool, std::string> store_refreshed_tokens(Auth& auth, const fs::path& data_dir, const TokenPair& tokens,
                                                        core::UtcTime now, uint64_t expected_generation) {
    auto lock = auth.lock();
    Session& s = auth.session();
    if (s.generation != expected_generation || !s.stored) return false;
    // Memory changes only after the file did: persist into a copy, then take it.
    Session next = s;
    if (auto ok = persist_session(auth, next, data_dir, tokens, now, s.stored->api_url); !ok) {
        // The service has rotated the token already: the one in the file is spent. The new one
        // stays in memory and is written again at the next renewal, so a full disk does not end
        // the session once space is back.
        s.access_token = tokens.access_token;
        s.expires_at = add_seconds(now, tokens.expires_in);
        s.stored = Stored{tokens.refresh_token, tokens.user.email, tokens.user.id, s.stored->api_url};
        s.unsaved = true;
        return std::unexpected(ok.error());
    }
    s = std::move(next);
    return true;
}

std::expected<void, std::string> save_unsaved_session(Auth& auth, const fs::path& data_dir) {
    auto lock = auth.lock();
    Session& s = auth.session();
    if (!s.unsaved || !s.stored) return {};
    if (auto ok = write_stored(auth, data_dir, *s.stored); !ok) return ok;
    s.unsaved = false;
    return {};
}

bool drop_expired_session(Auth& auth, const fs::path& data_dir, uint64_t expected_generation) {
    auto lock = auth.lock();
    Session& s = auth.session();
    if (s.generation != expected_generation || !s.stored) return false;
    remove_auth_file(data_dir);
    end_session(s, true);
    return true;
}

void clear_session(Auth& auth, const fs::path& data_dir) {
    auto lock = auth.lock();
    remove_auth_file(data_dir);
    end_session(auth.session(), false);
}

bool take_expired_notice(Auth& auth) {
    auto lock = auth.lock();
    Session& s = auth.session();
    if (!s.ended_by_server || s.expiry_notice_taken || s.stored) return false;
    s.expiry_notice_taken = true;
    return true;
}

bool is_signed_in(Auth& auth) {
    auto lock = auth.lock();
    return auth.session().stored.has_value();
}

uint64_t session_generation(Auth& auth) {
    auto lock = auth.lock();
    return auth.session().generation;
}

ApiResult<std::optional<std::string>> cached_access_token(Auth& auth, core::UtcTime now) {
    auto lock = auth.lock();
    const Session& s = auth.session();
    if (s.access_token && s.expires_at && now < add_seconds(*s.expires_at, -60)) return s.access_token;
    return std::optional<std::string>();
}

ApiError signed_out_error() { return {"signed_out", "вход не выполнен"}; }

Auth* app_auth(App& app) { return app.auth(); }

uint64_t session_generation(App& app) {
    Auth* auth = app.auth();
    return auth == nullptr ? 0 : session_generation(*auth);
}

}  // namespace orvane::app
