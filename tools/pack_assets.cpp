// Build-time asset packer: packs every file below the front-end folder with brotli into one
// blob and writes the source of the asset tables: paths, types, offsets, the SHA-256 hashes of
// every script asset and of each page's inline scripts, in the policy's quoted source form.
//   orvane-pack <ui folder> <out.cpp> <out.bin>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <sodium.h>

namespace fs = std::filesystem;

namespace {

struct Packed {
    std::string path;  // "/js/core/api.js"
    std::string mime;
    size_t offset = 0;
    size_t packed_size = 0;
    size_t size = 0;
    std::string sha256_hex;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!in && !in.eof()) throw std::runtime_error("cannot read " + p.string());
    return ss.str();
}

std::string mime_of(const fs::path& p) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".webp", "image/webp"}, {".ico", "image/x-icon"},
        {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".ttf", "font/ttf"}, {".txt", "text/plain; charset=utf-8"},
        {".md", "text/markdown; charset=utf-8"}, {".mp3", "audio/mpeg"}, {".ogg", "audio/ogg"}, {".wav", "audio/wav"}};
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

std::string brotli(const std::string& data) {
    size_t out_size = BrotliEncoderMaxCompressedSize(data.size());
    if (out_size == 0) out_size = data.size() + 1024;
    std::string out(out_size, '\0');
    if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli failed");
    out.resize(out_size);
    return out;
}

std::string sha256(const std::string& data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string csp_source(const std::string& data) {
    const std::string d = sha256(data);
    std::string b64(sodium_base64_encoded_len(d.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(d.data()), d.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    b64.resize(std::strlen(b64.c_str()));
    return "'sha256-" + b64 + "'";
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The bodies of the <script> elements without a src attribute, in document order.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    const std::string low = lower(html);
    size_t pos = 0;
    while ((pos = low.find("<script", pos)) != std::string::npos) {
        const size_t after = pos + 7;
        if (after < low.size() && !(std::isspace(static_cast<unsigned char>(low[after])) || low[after] == '>')) {
            pos = after;
            continue;
        }
        const size_t tag_end = low.find('>', pos);
        if (tag_end == std::string::npos) break;
        const std::string tag = low.substr(pos, tag_end - pos);
        const size_t close = low.find("</script", tag_end + 1);
        if (close == std::string::npos) break;
        const bool has_src = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                             tag.find("\nsrc=") != std::string::npos;
        if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        pos = close + 8;
    }
    return out;
}

std::string cpp_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: orvane-pack <ui folder> <out.cpp> <out.bin>\n";
        return 2;
    }
    if (sodium_init() < 0) return 1;
    const fs::path root = argv[1];
    const fs::path out_cpp = argv[2];
    const fs::path out_bin = fs::absolute(argv[3]);
    try {
        std::vector<fs::path> files;
        if (fs::is_directory(root))
            for (const auto& e : fs::recursive_directory_iterator(root))
                if (e.is_regular_file()) files.push_back(e.path());
        std::vector<Packed> packed;
        std::vector<std::string> script_hashes;
        std::vector<std::pair<std::string, std::vector<std::string>>> pages;
        std::string blob;
        for (const fs::path& f : files) {
            Packed p;
            p.path = "/";
            p.path += fs::relative(f, root).generic_string();
            packed.push_back(std::move(p));
        }
        std::vector<size_t> order(files.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return packed[a].path < packed[b].path; });
        std::vector<Packed> sorted;
        for (size_t i : order) {
            Packed p = packed[i];
            const std::string data = read_file(files[i]);
            const std::string z = brotli(data);
            p.mime = mime_of(files[i]);
            p.offset = blob.size();
            p.packed_size = z.size();
            p.size = data.size();
            p.sha256_hex = hex(sha256(data));
            blob += z;
            const std::string ext = lower(files[i].extension().string());
            if (ext == ".js" || ext == ".mjs") script_hashes.push_back(csp_source(data));
            if (ext == ".html") {
                std::vector<std::string> hashes;
                for (const std::string& s : inline_scripts(data)) hashes.push_back(csp_source(s));
                pages.emplace_back(p.path, std::move(hashes));
            }
            sorted.push_back(std::move(p));
        }
        {
            std::ofstream bin(out_bin, std::ios::binary);
            bin << blob;
            // A blob is never empty, so the symbols below always name real bytes.
            if (blob.empty()) bin.put('\0');
        }
        std::ostringstream src;
        src << "// Generated by orvane-pack from the front-end folder; do not edit.\n"
            << "#include <array>\n#include \"app/ground/assets.hpp\"\n\n"
            << "extern \"C\" const unsigned char orvane_assets_blob[];\n"
            << "__asm__(\".section .rodata\\n\"\n"
            << "        \".balign 16\\n\"\n"
            << "        \".global orvane_assets_blob\\n\"\n"
            << "        \"orvane_assets_blob:\\n\"\n"
            << "        \".incbin \\\"" << out_bin.string() << "\\\"\\n\"\n"
            << "        \".previous\\n\");\n\n"
            << "namespace orvane::app {\nnamespace {\n\n"
            << "constexpr std::array<EmbeddedAsset, " << sorted.size() << "> kAssets = {{\n";
        for (const Packed& p : sorted)
            src << "    {" << cpp_string(p.path) << ", " << cpp_string(p.mime) << ", " << p.offset << "u, "
                << p.packed_size << "u, " << p.size << "u, " << cpp_string(p.sha256_hex) << "},\n";
        src << "}};\n\nconstexpr std::array<std::string_view, " << script_hashes.size() << "> kScriptHashes = {{\n";
        for (const std::string& h : script_hashes) src << "    " << cpp_string(h) << ",\n";
        src << "}};\n\n";
        for (size_t i = 0; i < pages.size(); ++i) {
            src << "constexpr std::array<std::string_view, " << pages[i].second.size() << "> kPage" << i << " = {{";
            for (const std::string& h : pages[i].second) src << cpp_string(h) << ", ";
            src << "}};\n";
        }
        src << "\nconst std::array<PageScripts, " << pages.size() << "> kPages = {{\n";
        for (size_t i = 0; i < pages.size(); ++i) src << "    {" << cpp_string(pages[i].first) << ", kPage" << i << "},\n";
        src << "}};\n\n}  // namespace\n\n"
            << "AssetTables embedded_asset_tables() {\n"
            << "    return {kAssets, {orvane_assets_blob, " << blob.size() << "u}, kScriptHashes, kPages};\n"
            << "}\n\n}  // namespace orvane::app\n";
        const std::string text = src.str();
        // Rewrite only on change, so an untouched tree does not rebuild the tables.
        std::string old;
        if (fs::exists(out_cpp)) old = read_file(out_cpp);
        if (old != text) {
            std::ofstream cpp(out_cpp, std::ios::binary);
            cpp << text;
        }
    } catch (const std::exception& e) {
        std::cerr << "orvane-pack: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
