// Lookup and brotli unpacking of the embedded front end.
#include "app/ground/assets.hpp"

#include <brotli/decode.h>

namespace orvane::app {

AssetDescription::AssetDescription(AssetTables tables) : tables_(tables) {
    by_path_.reserve(tables_.assets.size());
    for (size_t i = 0; i < tables_.assets.size(); ++i) by_path_.emplace(tables_.assets[i].path, i);
}

const EmbeddedAsset* AssetDescription::find(std::string_view path) const {
    auto it = by_path_.find(path);
    return it == by_path_.end() ? nullptr : &tables_.assets[it->second];
}

std::span<const unsigned char> AssetDescription::packed(const EmbeddedAsset& asset) const {
    return tables_.blob.subspan(asset.offset, asset.packed_size);
}

std::expected<std::string, std::string> AssetDescription::unpack(const EmbeddedAsset& asset) const {
    std::string out(asset.size, '\0');
    size_t out_size = out.size();
    const auto in = packed(asset);
    const BrotliDecoderResult r = BrotliDecoderDecompress(in.size(), in.data(), &out_size,
                                                          reinterpret_cast<uint8_t*>(out.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size)
        return std::unexpected("не удалось распаковать " + std::string(asset.path));
    return out;
}

std::span<const std::string_view> AssetDescription::inline_hashes(std::string_view page) const {
    for (const PageScripts& p : tables_.pages)
        if (p.page == page) return p.inline_hashes;
    return {};
}

}  // namespace orvane::app
