// The embedded front end: every file of ui/ packed with brotli at build time, the SHA-256
// script hashes the content security policy carries, and each page's inline-script hashes.
// The tables come from a source the asset packer generates; counts follow the tree.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane::app {

struct EmbeddedAsset {
    std::string_view path;    // below the front-end folder with a leading "/": "/js/core/api.js"
    std::string_view mime;
    size_t offset = 0;        // into the blob
    size_t packed_size = 0;   // brotli bytes
    size_t size = 0;          // unpacked bytes
    std::string_view sha256;  // hex of the unpacked bytes
};

struct PageScripts {
    std::string_view page;                          // "/overlay.html"
    std::span<const std::string_view> inline_hashes; // "'sha256-…'" of each inline script
};

struct AssetTables {
    std::span<const EmbeddedAsset> assets;
    std::span<const unsigned char> blob;
    std::span<const std::string_view> script_hashes;  // every script asset, policy source form
    std::span<const PageScripts> pages;
};

// Defined by the generated source.
AssetTables embedded_asset_tables();

// The context's own copy of the tables, with a hashed lookup by path.
class AssetDescription {
public:
    explicit AssetDescription(AssetTables tables);
    const EmbeddedAsset* find(std::string_view path) const;
    std::span<const unsigned char> packed(const EmbeddedAsset& asset) const;
    // The unpacked bytes; the error says why brotli refused them.
    std::expected<std::string, std::string> unpack(const EmbeddedAsset& asset) const;
    size_t size() const { return tables_.assets.size(); }
    std::span<const EmbeddedAsset> all() const { return tables_.assets; }
    std::span<const std::string_view> script_hashes() const { return tables_.script_hashes; }
    std::span<const std::string_view> inline_hashes(std::string_view page) const;

private:
    AssetTables tables_;
    std::unordered_map<std::string_view, size_t> by_path_;
};

}  // namespace orvane::app
