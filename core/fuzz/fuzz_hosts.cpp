// Arbitrary bytes through host normalisation and Punycode, with the properties that must hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/punycode.hpp"
#include "core/rules.hpp"
#include "core/text.hpp"

using namespace orvane::core;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool is_canonical_text(std::string_view s) {
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
    return !s.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto decoded = punycode_decode(text)) {
        check(is_valid_utf8(*decoded));
        // Decoding is not one-to-one (digit case, non-minimal forms), but once decoded, a label
        // encodes and decodes back to itself.
        if (auto again = punycode_encode(*decoded)) check(punycode_decode(*again) == decoded);
    }

    if (is_valid_utf8(text)) {
        if (auto encoded = punycode_encode(text)) {
            // ASCII only; upper-case letters only where the label's basic part had them.
            for (char c : *encoded)
                check(static_cast<unsigned char>(c) < 0x80 && (c < 'A' || c > 'Z' || text.find(c) != text.npos));
            check(punycode_decode(*encoded) == text);
        }
    }

    if (auto host = canonical_host(text)) {
        check(is_canonical_text(*host));
        check(canonical_host(*host) == host);
    }
    if (auto host = normalize_site_host(text)) {
        check(is_canonical_text(*host));
        check(*host == "localhost" || host->find('.') != std::string::npos);
        check(normalize_site_host(*host) == host);
        check(rule_host(*host) == *host);
    }
    (void)rule_host(text);
    (void)host_to_display(text);
    (void)exe_stem_lower(text);
    (void)target_display_name({TargetKind::app, std::string(text)});
    return 0;
}
