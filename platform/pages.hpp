// The embedded pages as a host serves them: the bytes of one front-end file, its type and, for
// a page, its complete content security policy. Implemented by the application over its packed
// assets; tests hand the hosts pages of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

struct PageAsset {
    std::string body;
    std::string mime;
    std::string csp;  // set for pages (.html), empty for the files they load
};

class PageSource {
public:
    virtual ~PageSource() = default;
    // `path` is below the front-end folder with a leading "/" ("/index.html"); `channel_origin`
    // is the host's command channel as connect-src names it ("ws://127.0.0.1:4711"), or empty.
    virtual std::optional<PageAsset> load(std::string_view path, std::string_view channel_origin) const = 0;
};

}  // namespace orvane::platform
