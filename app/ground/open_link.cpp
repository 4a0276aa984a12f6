#include "app/ground/open_link.hpp"

#include "app/i18n/messages.hpp"
#include "core/text.hpp"

namespace orvane::app {
namespace {

std::string in_language(bool english, std::string_view russian) {
    return std::string(english ? lookup_english_message(russian).value_or(russian) : russian);
}

}  // namespace

std::expected<std::string, std::string> ensure_web_url(bool english, std::string_view address) {
    const std::string_view t = core::trim_white_space(address);
    if (!t.starts_with("http://") && !t.starts_with("https://"))
        return std::unexpected(in_language(english, "открываются только адреса http и https"));
    return std::string(t);
}

std::expected<void, std::string> open_in_browser(platform::Opener* opener, bool english, std::string_view address) {
    auto url = ensure_web_url(english, address);
    if (!url) return std::unexpected(url.error());
    auto opened = opener != nullptr ? opener->open_url(*url)
                                    : std::expected<void, std::string>(std::unexpected(std::string("нет средства открытия")));
    if (!opened) return std::unexpected(in_language(english, "не удалось открыть браузер") + ": " + opened.error());
    return {};
}

}  // namespace orvane::app
