#include "app/update/minisign.hpp"

#include <sodium.h>

#include <cstring>

#include "core/text.hpp"

namespace orvane::app {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Splits into lines, dropping a "\r" before each "\n"; a last line without "\n" counts.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

template <size_t N>
bool decode_exact(std::string_view b64, std::array<uint8_t, N>& out) {
    auto bytes = decode_base64(b64);
    if (!bytes || bytes->size() != N) return false;
    std::memcpy(out.data(), bytes->data(), N);
    return true;
}

}  // namespace

std::expected<std::vector<uint8_t>, std::string> decode_base64(std::string_view text) {
    if (!sodium_ready()) return std::unexpected("libsodium не запустился");
    std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
    size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::unexpected("invalid base64 text");
    out.resize(len);
    return out;
}

std::expected<std::string, std::string> decode_base64_text(std::string_view text) {
    auto bytes = decode_base64(text);
    if (!bytes) return std::unexpected(bytes.error());
    std::string s(bytes->begin(), bytes->end());
    if (!core::is_valid_utf8(s)) return std::unexpected("the decoded text is not UTF-8");
    return s;
}

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view file_text) {
    auto lines = split_lines(file_text);
    std::string_view line;
    if (lines.size() == 1) {
        line = lines[0];
    } else if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) {
        line = lines[1];
    } else {
        return std::unexpected("not a minisign public key");
    }
    auto bytes = decode_base64(line);
    if (!bytes || bytes->size() != 42) return std::unexpected("not a minisign public key");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::unexpected("unsupported public key algorithm");
    MinisignKey key;
    std::memcpy(key.id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text) {
    auto lines = split_lines(file_text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return std::unexpected("not a minisign signature");
    MinisignSignature sig;
    auto head = decode_base64(lines[1]);
    if (!head || head->size() != 74) return std::unexpected("not a minisign signature");
    if ((*head)[0] != 'E' || ((*head)[1] != 'd' && (*head)[1] != 'D'))
        return std::unexpected("unsupported signature algorithm");
    sig.prehashed = (*head)[1] == 'D';
    std::memcpy(sig.key_id.data(), head->data() + 2, 8);
    std::memcpy(sig.sig.data(), head->data() + 10, 64);
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    if (!decode_exact(lines[3], sig.global_sig)) return std::unexpected("not a minisign signature");
    return sig;
}

std::expected<void, std::string> minisign_verify(std::span<const MinisignKey> keys, const MinisignSignature& sig,
                                                 std::span<const uint8_t> data) {
    if (!sodium_ready()) return std::unexpected("libsodium не запустился");
    const MinisignKey* key = nullptr;
    for (const MinisignKey& k : keys)
        if (k.id == sig.key_id) key = &k;
    if (key == nullptr) return std::unexpected("the signature was made with another key");

    bool good;
    if (sig.prehashed) {
        std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        good = crypto_sign_verify_detached(sig.sig.data(), hash.data(), hash.size(), key->key.data()) == 0;
    } else {
        good = crypto_sign_verify_detached(sig.sig.data(), data.data(), data.size(), key->key.data()) == 0;
    }
    if (!good) return std::unexpected("signature verification failed");

    std::vector<uint8_t> global(sig.sig.begin(), sig.sig.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_sig.data(), global.data(), global.size(), key->key.data()) != 0)
        return std::unexpected("the trusted comment does not match its signature");
    return {};
}

}  // namespace orvane::app
