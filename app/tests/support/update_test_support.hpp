// Helpers of the update tests: minisign (Debian's CLI) to make keys and signatures, files.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "app/tests/support/process.hpp"

namespace orvane::app::testing {

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& p, std::string_view content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string base64(std::string_view bytes) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out += t[(n >> k) & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t n = uint8_t(bytes[i]) << 16;
        out += t[(n >> 18) & 63];
        out += t[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += t[(n >> 18) & 63];
        out += t[(n >> 12) & 63];
        out += t[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

struct MinisignPair {
    std::filesystem::path pub, key;
};

// A new key pair without a password in `dir`.
inline MinisignPair minisign_keygen(const std::filesystem::path& dir, const std::string& name) {
    MinisignPair p{dir / (name + ".pub"), dir / (name + ".key")};
    run_program({"/usr/bin/minisign", "-G", "-W", "-q", "-f", "-p", p.pub.string(), "-s", p.key.string()}, {}, "");
    return p;
}

// Signs `file` (prehashed, or legacy with `legacy`); gives the signature file's text.
inline std::string minisign_sign(const std::filesystem::path& key, const std::filesystem::path& file, bool legacy = false,
                                 const std::string& trusted = "timestamp:0\tfile:update") {
    std::vector<std::string> args{"/usr/bin/minisign", "-S", "-q", "-s", key.string(), "-m", file.string(), "-t", trusted};
    if (legacy) args.push_back("-l");
    run_program(args, {}, "");
    return read_file(file.string() + ".minisig");
}

// Whether Debian's minisign accepts the signature file.
inline bool minisign_accepts(const std::filesystem::path& pub, const std::filesystem::path& file,
                             const std::filesystem::path& sig) {
    return run_program({"/usr/bin/minisign", "-V", "-q", "-p", pub.string(), "-m", file.string(), "-x", sig.string()}, {}, "")
               .code == 0;
}

}  // namespace orvane::app::testing
