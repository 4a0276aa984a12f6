// The packed front end as the hosts serve it: unpacked on request, each page with its policy.
#pragma once

#include "app/ground/context.hpp"
#include "platform/pages.hpp"

namespace orvane::app {

class EmbeddedPages final : public platform::PageSource {
public:
    explicit EmbeddedPages(const AppContext& context) : context_(context) {}
    std::optional<platform::PageAsset> load(std::string_view path, std::string_view channel_origin) const override;

private:
    const AppContext& context_;
};

}  // namespace orvane::app
