// The Secret Service protector against a real keyring daemon (under_keyring.sh), and with none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

}  // namespace
}  // namespace orvane::platform
