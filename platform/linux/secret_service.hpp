// The secret protector over the session's Secret Service (libsecret): the seal's key is a random
// 32-byte key stored in the default collection, made by the first seal. Opening never makes one,
// and nothing ever prompts: a locked or missing collection reads as no key. A keyring that does
// not answer costs one call at most its limit, and none past the end that quitting sets.
#pragma once

#include <chrono>
#include <optional>

#include "platform/secret.hpp"

namespace orvane::platform {

// How long one seal or opening may wait for the keyring in all (its D-Bus calls share it). A
// keyring started on demand answers within a second or two; D-Bus's own limit is 25 s a call.
inline constexpr std::chrono::milliseconds kKeyringCallLimit{10'000};

class SecretServiceProtector final : public SecretProtector {
public:
    explicit SecretServiceProtector(std::chrono::milliseconds call_limit = kKeyringCallLimit);
    std::expected<std::vector<uint8_t>, SecretError> protect_secret(std::span<const uint8_t> plain) override;
    std::expected<std::vector<uint8_t>, SecretError> unprotect_secret(std::span<const uint8_t> sealed) override;
    void end_calls_by(std::chrono::steady_clock::time_point deadline) override;

private:
    std::chrono::milliseconds call_limit_;
    std::optional<std::chrono::steady_clock::time_point> end_by_;  // under the keyring calls' lock
};

}  // namespace orvane::platform
