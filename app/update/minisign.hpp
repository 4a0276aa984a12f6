// minisign signatures over libsodium: Ed25519 over the file itself (legacy "Ed") or over its
// BLAKE2b-512 hash ("ED"), plus the global signature over the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

struct MinisignKey {
    std::array<uint8_t, 8> id{};
    std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED"
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 64> sig{};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_sig{};
};

// Standard base64 (padding required); the decoded bytes must be UTF-8 text. These failures are
// of the transport of the key or signature, not of minisign itself.
std::expected<std::string, std::string> decode_base64_text(std::string_view text);
std::expected<std::vector<uint8_t>, std::string> decode_base64(std::string_view text);

// A public-key file (comment line, key line) or the key line alone.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view file_text);
// A signature file as minisign writes it (four lines).
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text);

// Verifies `data` with the key among `keys` whose id the signature names; every failure is
// one of minisign (another key, a bad signature, a changed trusted comment).
std::expected<void, std::string> minisign_verify(std::span<const MinisignKey> keys, const MinisignSignature& sig,
                                                 std::span<const uint8_t> data);

}  // namespace orvane::app
