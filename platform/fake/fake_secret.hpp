// The secret protector of tests that name it (ORVANE_FAKE_SECRETS): the same seal as the
// Secret Service one under a key of this process, or no keyring at all.
#pragma once

#include <array>
#include <memory>

#include "platform/secret.hpp"

namespace orvane::platform {

class FakeSecrets final : public SecretProtector {
public:
    // available false: as with no Secret Service, sealing fails and nothing opens.
    explicit FakeSecrets(bool available = true);
    std::expected<std::vector<uint8_t>, SecretError> protect_secret(std::span<const uint8_t> plain) override;
    std::expected<std::vector<uint8_t>, SecretError> unprotect_secret(std::span<const uint8_t> sealed) override;

private:
    bool available_;
    std::array<uint8_t, kSecretKeyBytes> key_{};
};

// "memory": a working fake; "unavailable": one without a keyring; unset or other: none.
std::unique_ptr<FakeSecrets> fake_secrets_from_env();

}  // namespace orvane::platform
