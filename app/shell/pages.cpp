#include "app/shell/pages.hpp"

#include <cstdio>

namespace orvane::app {

std::optional<platform::PageAsset> EmbeddedPages::load(std::string_view path, std::string_view channel_origin) const {
    if (!context_.assets) return std::nullopt;
    const EmbeddedAsset* asset = context_.assets->find(path);
    if (asset == nullptr) return std::nullopt;
    auto bytes = context_.assets->unpack(*asset);
    if (!bytes) {
        std::fprintf(stderr, "файл %.*s не распакован: %s\n", static_cast<int>(path.size()), path.data(),
                     bytes.error().c_str());
        return std::nullopt;
    }
    platform::PageAsset out;
    out.body = std::move(*bytes);
    out.mime = std::string(asset->mime);
    if (out.mime.starts_with("text/html")) out.csp = page_csp(context_, path, channel_origin);
    return out;
}

}  // namespace orvane::app
