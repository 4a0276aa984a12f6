// Protecting a secret (the stored sign-in) for the current user: sealed with XChaCha20-Poly1305
// under a random key kept in the session's Secret Service, so the sealed bytes are useless to
// anyone without this user's keyring.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class SecretError { encrypt, decrypt };

// The texts the user sees, Russian as stored; the message table holds their English.
std::string_view secret_error_text(SecretError error);

class SecretProtector {
public:
    virtual ~SecretProtector() = default;
    virtual std::expected<std::vector<uint8_t>, SecretError> protect_secret(std::span<const uint8_t> plain) = 0;
    virtual std::expected<std::vector<uint8_t>, SecretError> unprotect_secret(std::span<const uint8_t> sealed) = 0;
    // The program is quitting: every call, one in flight included, gives up by `deadline` at the
    // latest, so a keyring that does not answer never holds the exit; later calls fail at once
    // once it has passed. A protector that asks no one has nothing to do.
    virtual void end_calls_by(std::chrono::steady_clock::time_point deadline) { (void)deadline; }
};

// The fixed associated data of every seal: bytes sealed under another label never open.
inline constexpr std::string_view kSecretLabel = "orvane-sign-in";
static_assert(kSecretLabel.size() == 14);

inline constexpr size_t kSecretKeyBytes = 32;

// The seal itself, shared by the Secret Service protector and the fake: a random 24-byte nonce,
// then the ciphertext with its tag. The label is the associated data.
std::expected<std::vector<uint8_t>, SecretError> seal_secret(std::span<const uint8_t, kSecretKeyBytes> key,
                                                             std::span<const uint8_t> plain, std::string_view label);
std::expected<std::vector<uint8_t>, SecretError> open_secret(std::span<const uint8_t, kSecretKeyBytes> key,
                                                             std::span<const uint8_t> sealed, std::string_view label);

}  // namespace orvane::platform
