// The day and week summaries in words, built from the stored day rows in the interface language
// and handed to the caller as notices (or nothing when there is nothing to tell). Callers hold
// the AppState lock and pass their own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/events/event_payloads.hpp"
#include "core/date.hpp"
#include "storage/store.hpp"

namespace orvane::app::summary {

// "{n} {word}" by the plural category of the language.
std::string count_phrase(bool english, uint64_t n, std::string_view one, std::string_view few, std::string_view many);

// The summary of one day's row; none without a completed focus segment. `yesterday` makes it the
// morning's "yesterday" notice, recorded once per date; otherwise a later count of the same day
// with other numbers is a new notice.
std::optional<Notice> day_summary_notice(bool english, storage::Store& store, core::Date date, bool yesterday);

// The last full Monday-to-Sunday week before the week of `date`; none without completed focus.
std::optional<Notice> week_summary_notice(bool english, storage::Store& store, core::Date date);

// "7–13 декабря", "28 декабря – 3 января" (English month names when asked).
std::string week_span(bool english, core::Date monday, core::Date sunday);

}  // namespace orvane::app::summary
