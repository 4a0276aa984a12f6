// Month names as they follow a day number in a date written out ("14 марта", "14 March").
#pragma once

#include <string_view>

#include "core/i18n.hpp"

namespace orvane::core {

// Russian genitive ("марта") or English ("March") for month 1..12; empty for any other number.
std::string_view month_after_day(Language lang, unsigned month);

}  // namespace orvane::core
