#include "platform/fake/fake_secret.hpp"

#include <cstdlib>
#include <string_view>

#include <sodium.h>

namespace orvane::platform {

FakeSecrets::FakeSecrets(bool available) : available_(available) {
    if (sodium_init() >= 0) randombytes_buf(key_.data(), key_.size());
}

std::expected<std::vector<uint8_t>, SecretError> FakeSecrets::protect_secret(std::span<const uint8_t> plain) {
    if (!available_) return std::unexpected(SecretError::encrypt);
    return seal_secret(key_, plain, kSecretLabel);
}

std::expected<std::vector<uint8_t>, SecretError> FakeSecrets::unprotect_secret(std::span<const uint8_t> sealed) {
    if (!available_) return std::unexpected(SecretError::decrypt);
    return open_secret(key_, sealed, kSecretLabel);
}

std::unique_ptr<FakeSecrets> fake_secrets_from_env() {
    const char* v = std::getenv("ORVANE_FAKE_SECRETS");
    if (v == nullptr) return nullptr;
    const std::string_view mode = v;
    if (mode == "memory") return std::make_unique<FakeSecrets>(true);
    if (mode == "unavailable") return std::make_unique<FakeSecrets>(false);
    return nullptr;
}

}  // namespace orvane::platform
