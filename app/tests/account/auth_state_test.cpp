// The sign-in state and auth.bin: what survives, what reads as signed out, and that the
// generation and the old session stay when storing fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/account/auth.hpp"
#include "app/service/sync_signal.hpp"
#include "app/tests/support/fake_server.hpp"
#include "app/tests/support/test_app.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_secret.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;

TokenPair tokens(std::string refresh, int64_t id = 7, int64_t expires_in = 900) {
    return {"access-" + refresh, expires_in, std::move(refresh), {id, "me@example.test"}};
}

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct AccountAuthState : ::testing::Test {
    fs::path dir = testing::temp_dir("auth");
    platform::FakeSecrets secrets;
    Auth auth{&secrets, ""};
    core::UtcTime now = core::UtcTime::from_unix(1'800'000'000);
    ~AccountAuthState() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST_F(AccountAuthState, ASignInIsSealedPrivateAndReadBackWithoutItsAccessToken) {
    ASSERT_TRUE(start_session(auth, dir, tokens("refresh-secret"), now, "http://127.0.0.1:1//"));
    EXPECT_EQ(session_generation(auth), 1u);
    const fs::path file = dir / "auth.bin";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string sealed = file_text(file);
    EXPECT_EQ(sealed.find("refresh-secret"), std::string::npos);
    EXPECT_EQ(sealed.find("me@example.test"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "auth.bin.tmp"));

    Auth restarted(&secrets, "");
    load_session(restarted, dir);
    EXPECT_TRUE(is_signed_in(restarted));
    EXPECT_EQ(session_generation(restarted), 0u);
    auto cached = cached_access_token(restarted, now);
    ASSERT_TRUE(cached);
    EXPECT_FALSE(*cached);  // no token on disk: the first request refreshes
    auto lock = restarted.lock();
    ASSERT_TRUE(restarted.session().stored);
    EXPECT_EQ(restarted.session().stored->refresh_token, "refresh-secret");
    EXPECT_EQ(restarted.session().stored->api_url, "http://127.0.0.1:1//");
    EXPECT_EQ(restarted.session().stored->user_id, 7);
}

TEST_F(AccountAuthState, DamagedForeignOrShortFilesReadAsSignedOutAndStay) {
    ASSERT_TRUE(start_session(auth, dir, tokens("r"), now, "https://a.test"));
    const fs::path file = dir / "auth.bin";
    std::string bytes = file_text(file);
    bytes[bytes.size() / 2] ^= 0x01;
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_FALSE(read_stored_session(dir, &secrets));
    EXPECT_TRUE(fs::exists(file));
    std::ofstream(file, std::ios::binary) << bytes.substr(0, 10);
    EXPECT_FALSE(read_stored_session(dir, &secrets));
    // Sealed under another keyring's key.
    platform::FakeSecrets other;
    ASSERT_TRUE(start_session(auth, dir, tokens("r"), now, "https://a.test"));
    EXPECT_FALSE(read_stored_session(dir, &other));
    EXPECT_TRUE(read_stored_session(dir, &secrets));
    EXPECT_FALSE(read_stored_session(dir, nullptr));
}

TEST_F(AccountAuthState, TheStoredJsonIsReadLeniently) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"refresh_token":"r","email":"e","user_id":1,"api_url":"https://a"})", true},
        {R"({"user_id":1,"email":"e","refresh_token":"r"})", true},
        {R"({"refresh_token":"r","email":"e","user_id":1,"api_url":null,"more":[1]})", true},
        {R"({"refresh_token":"r","email":"e"})", false},
        {R"({"refresh_token":"r","email":"e","user_id":"1"})", false},
        {R"({"refresh_token":"r","email":"e","user_id":1,"api_url":5})", false},
        {R"([1])", false},
    };
    for (const auto& [json, readable] : cases) EXPECT_EQ(parse_stored(json).has_value(), readable) << json;
    EXPECT_FALSE(parse_stored(R"({"user_id":1,"email":"e","refresh_token":"r"})")->api_url);
    EXPECT_EQ(stored_json({"r", "e", 5, std::nullopt}), R"({"refresh_token":"r","email":"e","user_id":5,"api_url":null})");
}

TEST_F(AccountAuthState, AFailedStoreKeepsTheEarlierSessionAndItsGeneration) {
    ASSERT_TRUE(start_session(auth, dir, tokens("first"), now, "https://a.test"));
    platform::FakeSecrets none(false);
    Auth no_keyring(&none, "");
    auto failed = start_session(no_keyring, dir, tokens("second"), now, "https://a.test");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "не удалось зашифровать секрет средствами системы");
    EXPECT_EQ(session_generation(no_keyring), 0u);
    EXPECT_FALSE(is_signed_in(no_keyring));
    // The earlier file is untouched.
    EXPECT_EQ(read_stored_session(dir, &secrets)->refresh_token, "first");

    // A data folder that cannot take the file.
    auto blocked = start_session(auth, dir / "missing" / "deeper", tokens("third"), now, "https://a.test");
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with("не удалось сохранить вход: ")) << blocked.error();
    EXPECT_EQ(session_generation(auth), 1u);
    EXPECT_EQ(auth.session().stored->refresh_token, "first");
}

// The service rotates the refresh token before the program can store it: when the store fails
// (a full disk), the new token is kept in memory, used, and written at the next chance, so the
// session outlives the full disk instead of presenting a spent token.
TEST_F(AccountAuthState, ARotatedTokenTheDiskCannotTakeIsKeptAndWrittenLater) {
    const fs::path full = dir / "full";  // not there: every write into it fails
    ASSERT_TRUE(start_session(auth, dir, tokens("a"), now, "https://a.test"));
    const uint64_t g = session_generation(auth);
    auto failed = store_refreshed_tokens(auth, full, tokens("b"), now, g);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("не удалось сохранить вход: ")) << failed.error();
    EXPECT_TRUE(is_signed_in(auth));
    EXPECT_EQ(session_generation(auth), g);
    EXPECT_EQ(auth.session().stored->refresh_token, "b");
    EXPECT_EQ(auth.session().stored->api_url, "https://a.test");
    EXPECT_EQ(cached_access_token(auth, now).value(), "access-b");

    // Still no room: memory keeps it.
    EXPECT_FALSE(save_unsaved_session(auth, full));
    EXPECT_EQ(auth.session().stored->refresh_token, "b");
    // Space is back.
    fs::create_directories(full);
    ASSERT_TRUE(save_unsaved_session(auth, full));
    EXPECT_EQ(read_stored_session(full, &secrets)->refresh_token, "b");
    EXPECT_EQ(read_stored_session(full, &secrets)->api_url, "https://a.test");
    EXPECT_FALSE(auth.session().unsaved);
}

// The program goes while the service holds a renewal: the caller stopped waiting already, and
// the renewal itself stops within a moment instead of holding the exit for its whole limit.
TEST_F(AccountAuthState, ARenewalTheServiceHoldsDoesNotHoldTheExit) {
    testing::FakeServer server(false);
    testing::FakeResponse held;
    held.delay = std::chrono::milliseconds(60000);
    server.route("/auth/refresh", held);
    platform::FakeClock clock(now);
    auto going = std::make_unique<Auth>(&secrets, "");
    ASSERT_TRUE(start_session(*going, dir, tokens("a", 7, 30), now, server.base_url()));
    RoundCancel caller;
    std::thread waiting([&] {
        auto token = access_token(*going, dir, server.base_url(), clock, &caller);
        EXPECT_FALSE(token);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(server.requests().empty());
    caller.cancel();
    waiting.join();
    const auto t0 = std::chrono::steady_clock::now();
    going.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
    // Nothing was answered: the file keeps the token it had.
    EXPECT_EQ(read_stored_session(dir, &secrets)->refresh_token, "a");
}

// The program goes while a renewal is on its way back: the service has rotated the token, so
// the answer is still read and stored; every other request of the client stops at once, a caller
// waiting for the renewal stops waiting, and no renewal is sent after the stop.
TEST_F(AccountAuthState, TheStopSparesARenewalInFlightAndEndsEveryOtherRequest) {
    testing::FakeServer server(false);
    testing::FakeResponse renewed;
    renewed.body = R"({"access_token":"access-b","expires_in":900,"refresh_token":"b",)"
                   R"("user":{"id":7,"email":"me@example.test"}})";
    renewed.delay = std::chrono::milliseconds(1000);
    server.route("/auth/refresh", renewed);
    testing::FakeResponse held;
    held.delay = std::chrono::milliseconds(60000);
    server.route("/held", held);
    platform::FakeClock clock(now);
    auto going = std::make_unique<Auth>(&secrets, "");
    ASSERT_TRUE(start_session(*going, dir, tokens("a", 7, 30), now, server.base_url()));

    std::optional<ApiResult<std::string>> waited;
    std::thread waiting([&] { waited = access_token(*going, dir, server.base_url(), clock); });
    std::optional<ApiResult<Json>> other;
    std::thread plain([&] {
        ApiCall call;
        call.path = "/held";
        other = send_api(going->client(), server.base_url(), call);
    });
    const auto seen = [&](const std::string& target) {
        for (const auto& r : server.requests())
            if (r.target == target) return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(seen("/auth/refresh") && seen("/held")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(seen("/auth/refresh") && seen("/held"));

    const auto t0 = std::chrono::steady_clock::now();
    going->stop_requests();
    plain.join();
    waiting.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    ASSERT_TRUE(other.has_value());
    ASSERT_FALSE(*other);
    EXPECT_EQ(other->error().message, "сервер недоступен: the transfer was cancelled");
    ASSERT_TRUE(waited.has_value());
    EXPECT_FALSE(*waited) << "the caller stops waiting for the renewal";

    // After the stop nothing new goes out, a renewal neither: the token is the one renewed
    // before the stop, or none.
    const size_t sent = server.requests().size();
    if (auto token = access_token(*going, dir, server.base_url(), clock)) {
        EXPECT_EQ(*token, "access-b");
    }
    ApiCall again;
    again.path = "/held";
    EXPECT_FALSE(send_api(going->client(), server.base_url(), again));
    going.reset();
    EXPECT_EQ(server.requests().size(), sent);
    // The renewal's answer came within its grace and was stored: the next start presents "b".
    EXPECT_EQ(read_stored_session(dir, &secrets)->refresh_token, "b");
}

// A keyring that stops answering: a seal waits until the program says by when calls must end
// (or, failing that, the test's own limit), then fails as a seal without a keyring does.
class HangingSecrets final : public platform::SecretProtector {
public:
    std::atomic<bool> hang{false};
    std::atomic<bool> sealing{false};

    std::expected<std::vector<uint8_t>, platform::SecretError> protect_secret(std::span<const uint8_t> plain) override {
        if (!hang) return inner_.protect_secret(plain);
        sealing = true;
        std::unique_lock lock(mu_);
        const auto fallback = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const auto until = end_by_ && *end_by_ < fallback ? *end_by_ : fallback;
            if (std::chrono::steady_clock::now() >= until) break;
            cv_.wait_until(lock, until);
        }
        return std::unexpected(platform::SecretError::encrypt);
    }
    std::expected<std::vector<uint8_t>, platform::SecretError> unprotect_secret(std::span<const uint8_t> sealed) override {
        return inner_.unprotect_secret(sealed);
    }
    void end_calls_by(std::chrono::steady_clock::time_point deadline) override {
        {
            std::lock_guard lock(mu_);
            end_by_ = deadline;
        }
        cv_.notify_all();
    }
    bool told_to_end() {
        std::lock_guard lock(mu_);
        return end_by_.has_value();
    }

private:
    platform::FakeSecrets inner_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<std::chrono::steady_clock::time_point> end_by_;
};

// Quitting while the keyring holds the seal of a renewed token: the seal gives up with the
// renewals' grace, so the exit takes seconds, not the keyring's own time-outs.
TEST_F(AccountAuthState, AKeyringThatHangsAtQuitEndsWithTheGrace) {
    testing::FakeServer server(false);
    testing::FakeResponse renewed;
    renewed.body = R"({"access_token":"access-b","expires_in":900,"refresh_token":"b",)"
                   R"("user":{"id":7,"email":"me@example.test"}})";
    server.route("/auth/refresh", renewed);
    platform::FakeClock clock(now);
    HangingSecrets keyring;
    auto going = std::make_unique<Auth>(&keyring, "");
    ASSERT_TRUE(start_session(*going, dir, tokens("a", 7, 30), now, server.base_url()));
    keyring.hang = true;
    std::thread waiting([&] { (void)access_token(*going, dir, server.base_url(), clock); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!keyring.sealing && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(keyring.sealing);

    const auto t0 = std::chrono::steady_clock::now();
    going->begin_exit_grace();
    EXPECT_TRUE(keyring.told_to_end());
    going->stop_requests();
    waiting.join();
    going.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    // The seal failed: the file keeps what it had.
    EXPECT_EQ(read_stored_session(dir, &keyring)->refresh_token, "a");
}

TEST_F(AccountAuthState, GenerationsGuardRefreshesDropsAndNotices) {
    ASSERT_TRUE(start_session(auth, dir, tokens("a"), now, "https://a.test"));
    const uint64_t g = session_generation(auth);
    auto stale = store_refreshed_tokens(auth, dir, tokens("b"), now, g - 1);
    ASSERT_TRUE(stale);
    EXPECT_FALSE(*stale);
    EXPECT_EQ(read_stored_session(dir, &secrets)->refresh_token, "a");
    auto fresh = store_refreshed_tokens(auth, dir, tokens("b"), now, g);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(*fresh);
    EXPECT_EQ(read_stored_session(dir, &secrets)->refresh_token, "b");
    EXPECT_EQ(read_stored_session(dir, &secrets)->api_url, "https://a.test");
    EXPECT_EQ(session_generation(auth), g);

    EXPECT_FALSE(take_expired_notice(auth));
    EXPECT_TRUE(drop_expired_session(auth, dir, g));
    EXPECT_FALSE(drop_expired_session(auth, dir, g));
    EXPECT_FALSE(fs::exists(dir / "auth.bin"));
    EXPECT_FALSE(is_signed_in(auth));
    EXPECT_TRUE(take_expired_notice(auth));
    EXPECT_FALSE(take_expired_notice(auth));
    ASSERT_TRUE(start_session(auth, dir, tokens("c"), now, "https://a.test"));
    EXPECT_FALSE(take_expired_notice(auth));

    const uint64_t before = session_generation(auth);
    clear_session(auth, dir);
    clear_session(auth, dir);  // also while signed out
    EXPECT_EQ(session_generation(auth), before + 2);
    EXPECT_FALSE(fs::exists(dir / "auth.bin"));
}

TEST_F(AccountAuthState, AnAccessTokenIsFreshOnlyWithMoreThanAMinuteLeft) {
    ASSERT_TRUE(start_session(auth, dir, tokens("a", 7, 120), now, "https://a.test"));
    auto at = [&](int64_t secs) { return *cached_access_token(auth, core::UtcTime::from_unix(now.secs + secs)); };
    EXPECT_EQ(at(59), "access-a");      // 61 s left
    EXPECT_EQ(at(60), std::nullopt);    // exactly 60 s left
    ASSERT_TRUE(start_session(auth, dir, tokens("b", 7, 60), now, "https://a.test"));
    EXPECT_EQ(at(0), std::nullopt);     // a lifetime of 60 s is never fresh
}

}  // namespace
}  // namespace orvane::app
