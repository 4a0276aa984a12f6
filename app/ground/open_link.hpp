// Opening a web address in the user's browser, for a link in a note and for a sign-in page.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/opener.hpp"

namespace orvane::app {

// Trimmed of Unicode white space; it must then start with "http://" or "https://" exactly.
std::expected<std::string, std::string> ensure_web_url(bool english, std::string_view address);
// Checks the address again, then hands it to the opener; null opener counts as a refusal.
std::expected<void, std::string> open_in_browser(platform::Opener* opener, bool english, std::string_view address);

}  // namespace orvane::app
