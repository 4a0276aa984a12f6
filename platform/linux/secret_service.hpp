// The secret protector over the session's Secret Service (libsecret): the seal's key is a random
// 32-byte key stored in the default collection, made by the first seal. Opening never makes one,
// and nothing ever prompts: a locked or missing collection reads as no key.
#pragma once

#include "platform/secret.hpp"

namespace orvane::platform {

class SecretServiceProtector final : public SecretProtector {
public:
    std::expected<std::vector<uint8_t>, SecretError> protect_secret(std::span<const uint8_t> plain) override;
    std::expected<std::vector<uint8_t>, SecretError> unprotect_secret(std::span<const uint8_t> sealed) override;
};

}  // namespace orvane::platform
