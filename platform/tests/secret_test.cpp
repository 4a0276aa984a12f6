// The seal under a given key and label, and the fake protector of the tests.
#include <gtest/gtest.h>

#include <array>

#include "platform/fake/fake_secret.hpp"

namespace orvane::platform {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Seal, OpensOnlyWithTheSameKeyLabelAndBytes) {
    std::array<uint8_t, kSecretKeyBytes> key{};
    key[0] = 7;
    auto sealed = seal_secret(key, bytes("token"), kSecretLabel);
    ASSERT_TRUE(sealed);
    // A fresh nonce each time: two seals of one text differ.
    EXPECT_NE(*seal_secret(key, bytes("token"), kSecretLabel), *sealed);
    EXPECT_EQ(*open_secret(key, *sealed, kSecretLabel), bytes("token"));
    EXPECT_FALSE(open_secret(key, *sealed, "orvane-sign-up"));
    auto other_key = key;
    other_key[1] = 1;
    EXPECT_FALSE(open_secret(other_key, *sealed, kSecretLabel));
    for (size_t i : {size_t{0}, size_t{30}, sealed->size() - 1}) {
        auto flipped = *sealed;
        flipped[i] ^= 0x80;
        EXPECT_FALSE(open_secret(key, flipped, kSecretLabel)) << i;
    }
    EXPECT_FALSE(open_secret(key, std::vector<uint8_t>(39), kSecretLabel));
    EXPECT_FALSE(open_secret(key, {}, kSecretLabel));
}

TEST(FakeSecrets, RoundTripOrNoKeyring) {
    FakeSecrets fake;
    for (std::string_view s : {std::string_view("x"), std::string_view("")})
        EXPECT_EQ(*fake.unprotect_secret(*fake.protect_secret(bytes(s))), bytes(s));
    FakeSecrets none(false);
    EXPECT_EQ(none.protect_secret(bytes("x")).error(), SecretError::encrypt);
    // Another process's (here: another fake's) key opens nothing.
    EXPECT_EQ(FakeSecrets().unprotect_secret(*fake.protect_secret(bytes("x"))).error(), SecretError::decrypt);
}

}  // namespace
}  // namespace orvane::platform
