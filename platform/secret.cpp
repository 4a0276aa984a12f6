// The XChaCha20-Poly1305 seal of platform/secret.hpp.
#include "platform/secret.hpp"

#include <sodium.h>

namespace orvane::platform {
namespace {

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

std::string_view secret_error_text(SecretError error) {
    switch (error) {
        case SecretError::encrypt: return "не удалось зашифровать секрет средствами системы";
        case SecretError::decrypt: return "не удалось расшифровать секрет: он от другой учётной записи или испорчен";
    }
    return "";
}

std::expected<std::vector<uint8_t>, SecretError> seal_secret(std::span<const uint8_t, kSecretKeyBytes> key,
                                                             std::span<const uint8_t> plain, std::string_view label) {
    static_assert(kSecretKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    if (!sodium_ready()) return std::unexpected(SecretError::encrypt);
    constexpr size_t nonce_bytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    std::vector<uint8_t> out(nonce_bytes + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    randombytes_buf(out.data(), nonce_bytes);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + nonce_bytes, &written, plain.data(), plain.size(),
                                                   reinterpret_cast<const unsigned char*>(label.data()), label.size(),
                                                   nullptr, out.data(), key.data()) != 0)
        return std::unexpected(SecretError::encrypt);
    out.resize(nonce_bytes + written);
    return out;
}

std::expected<std::vector<uint8_t>, SecretError> open_secret(std::span<const uint8_t, kSecretKeyBytes> key,
                                                             std::span<const uint8_t> sealed, std::string_view label) {
    constexpr size_t nonce_bytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr size_t tag_bytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (!sodium_ready() || sealed.size() < nonce_bytes + tag_bytes) return std::unexpected(SecretError::decrypt);
    std::vector<uint8_t> out(sealed.size() - nonce_bytes - tag_bytes);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, sealed.data() + nonce_bytes,
                                                   sealed.size() - nonce_bytes,
                                                   reinterpret_cast<const unsigned char*>(label.data()), label.size(),
                                                   sealed.data(), key.data()) != 0) {
        sodium_memzero(out.data(), out.size());
        return std::unexpected(SecretError::decrypt);
    }
    out.resize(written);
    return out;
}

}  // namespace orvane::platform
