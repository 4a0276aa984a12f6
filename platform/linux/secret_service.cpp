#include "platform/linux/secret_service.hpp"

#include <array>
#include <mutex>
#include <optional>

#include <libsecret/secret.h>
#include <sodium.h>

namespace orvane::platform {
namespace {

using Key = std::array<uint8_t, kSecretKeyBytes>;

const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        "app.orvane.SealKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

constexpr const char* kPurpose = "sign-in-key";

// Key fetch and creation as one step, so two threads never make two keys.
std::mutex& key_mutex() {
    static std::mutex mu;
    return mu;
}

// The stored key; none when the service cannot be reached or holds no valid key.
std::optional<Key> lookup_key(bool* reachable) {
    GError* error = nullptr;
    gchar* hex = secret_password_lookup_sync(key_schema(), nullptr, &error, "purpose", kPurpose, nullptr);
    *reachable = error == nullptr;
    if (error != nullptr) g_error_free(error);
    if (hex == nullptr) return std::nullopt;
    Key key{};
    size_t len = 0;
    const size_t hex_len = std::char_traits<char>::length(hex);
    const bool ok = sodium_hex2bin(key.data(), key.size(), hex, hex_len, nullptr, &len, nullptr) == 0 &&
                    len == key.size() && hex_len == key.size() * 2;
    secret_password_free(hex);
    if (!ok) {
        sodium_memzero(key.data(), key.size());
        return std::nullopt;
    }
    return key;
}

std::optional<Key> create_key() {
    Key key{};
    randombytes_buf(key.data(), key.size());
    std::array<char, kSecretKeyBytes * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), key.data(), key.size());
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "Orvane sign-in key",
                                                       hex.data(), nullptr, &error, "purpose", kPurpose, nullptr);
    sodium_memzero(hex.data(), hex.size());
    if (error != nullptr) g_error_free(error);
    if (!stored) {
        sodium_memzero(key.data(), key.size());
        return std::nullopt;
    }
    return key;
}

}  // namespace

std::expected<std::vector<uint8_t>, SecretError> SecretServiceProtector::protect_secret(std::span<const uint8_t> plain) {
    if (sodium_init() < 0) return std::unexpected(SecretError::encrypt);
    std::lock_guard lock(key_mutex());
    bool reachable = false;
    std::optional<Key> key = lookup_key(&reachable);
    if (!key && reachable) key = create_key();
    if (!key) return std::unexpected(SecretError::encrypt);
    auto sealed = seal_secret(*key, plain, kSecretLabel);
    sodium_memzero(key->data(), key->size());
    return sealed;
}

std::expected<std::vector<uint8_t>, SecretError> SecretServiceProtector::unprotect_secret(std::span<const uint8_t> sealed) {
    if (sodium_init() < 0) return std::unexpected(SecretError::decrypt);
    std::optional<Key> key;
    {
        std::lock_guard lock(key_mutex());
        bool reachable = false;
        key = lookup_key(&reachable);
    }
    if (!key) return std::unexpected(SecretError::decrypt);
    auto opened = open_secret(*key, sealed, kSecretLabel);
    sodium_memzero(key->data(), key->size());
    return opened;
}

}  // namespace orvane::platform
