// The literal of a notice text in the interface language: the message table's English row when
// English is chosen and the row exists, else the Russian source. Placeholders are filled after.
#pragma once

#include <string_view>

#include "app/i18n/messages.hpp"

namespace orvane::app::notices {

inline std::string_view lit(bool english, std::string_view russian) {
    if (english)
        if (auto e = lookup_english_message(russian)) return *e;
    return russian;
}

}  // namespace orvane::app::notices
