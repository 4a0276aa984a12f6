// The Secret Service protector against a real keyring daemon (under_keyring.sh), with none, and
// with one that owns the name but never answers.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/linux/secret_service.hpp"

namespace orvane::platform {
namespace {

std::string mode() {
    const char* v = std::getenv("ORVANE_KEYRING_TEST");
    return v != nullptr ? v : "";
}

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SecretService, RoundTripsUnderTheKeyringAndNeedsNoKeyToFailOpening) {
    if (mode() != "keyring") GTEST_SKIP() << "runs under under_keyring.sh";
    SecretServiceProtector p;
    // Before any seal there is no key: opening fails with the decrypt error, and makes none.
    auto early = p.unprotect_secret(bytes(std::string(64, 'x')));
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), SecretError::decrypt);

    for (std::string_view plain : {std::string_view("refresh-token-1234"), std::string_view("")}) {
        auto sealed = p.protect_secret(bytes(plain));
        ASSERT_TRUE(sealed) << secret_error_text(sealed.error());
        EXPECT_EQ(sealed->size(), plain.size() + 24 + 16);
        auto opened = p.unprotect_secret(*sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, bytes(plain));
    }
    // A second protector finds the same key in the keyring.
    auto sealed = p.protect_secret(bytes("abc"));
    ASSERT_TRUE(sealed);
    SecretServiceProtector other;
    ASSERT_TRUE(other.unprotect_secret(*sealed));

    auto flipped = *sealed;
    flipped[flipped.size() / 2] ^= 0x01;
    auto bad = p.unprotect_secret(flipped);
    ASSERT_FALSE(bad);
    EXPECT_EQ(secret_error_text(bad.error()),
              "не удалось расшифровать секрет: он от другой учётной записи или испорчен");
}

TEST(SecretService, WithoutAServiceSealingFailsWithTheEncryptText) {
    if (mode() != "none") GTEST_SKIP() << "runs under under_keyring.sh";
    SecretServiceProtector p;
    auto sealed = p.protect_secret(bytes("abc"));
    ASSERT_FALSE(sealed);
    EXPECT_EQ(secret_error_text(sealed.error()), "не удалось зашифровать секрет средствами системы");
    auto opened = p.unprotect_secret(bytes(std::string(60, 'x')));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), SecretError::decrypt);
}

// A keyring that hangs: it owns the Secret Service's name on the session bus and drops every
// call it is sent, so callers wait for an answer that never comes.
struct HungKeyring {
    GDBusConnection* conn = nullptr;

    HungKeyring() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        conn = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (conn == nullptr) return;
        GVariant* reply = g_dbus_connection_call_sync(
            conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        guint32 result = 0;
        if (reply != nullptr) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        owned = result == 1;
        g_dbus_connection_add_filter(
            conn,
            [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
                if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
                    g_object_unref(message);
                    return nullptr;
                }
                return message;
            },
            nullptr, nullptr);
    }
    ~HungKeyring() {
        if (conn == nullptr) return;
        g_dbus_connection_close_sync(conn, nullptr, nullptr);
        g_object_unref(conn);
    }
    bool owned = false;
};

// Each seal or opening waits at most its limit in all, where D-Bus alone would wait 25 s for
// each of its calls.
TEST(SecretService, AKeyringThatNeverAnswersCostsACallItsLimit) {
    if (mode() != "hung") GTEST_SKIP() << "runs under under_keyring.sh";
    HungKeyring keyring;
    ASSERT_TRUE(keyring.owned);
    SecretServiceProtector p(std::chrono::milliseconds(300));
    const auto t0 = std::chrono::steady_clock::now();
    auto sealed = p.protect_secret(bytes("abc"));
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error(), SecretError::encrypt);
    auto opened = p.unprotect_secret(bytes(std::string(60, 'x')));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), SecretError::decrypt);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

// Quitting: a seal in flight, and one waiting behind it for the key, give up by the end the
// program set, whatever their own limit; a seal after that end fails at once.
TEST(SecretService, QuittingEndsTheCallsInFlight) {
    if (mode() != "hung") GTEST_SKIP() << "runs under under_keyring.sh";
    HungKeyring keyring;
    ASSERT_TRUE(keyring.owned);
    SecretServiceProtector p(std::chrono::minutes(5));
    auto first = std::async(std::launch::async, [&] { return p.protect_secret(bytes("a")); });
    auto second = std::async(std::launch::async, [&] { return p.unprotect_secret(bytes(std::string(60, 'x'))); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the keyring is asked";
    p.end_calls_by(std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(first.get());
    EXPECT_FALSE(second.get());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(p.protect_secret(bytes("late")));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

}  // namespace
}  // namespace orvane::platform
