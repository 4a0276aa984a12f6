// Records kept as JSON text inside a settings value or a text column: a saved task view with its
// filters, and the items of a notification bundle. The written form is fixed (compact, members
// in a set order, every member present) so that any version of the program and the pages read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/gamification/records.hpp"
#include "storage/storage_error.hpp"

namespace orvane::storage {

enum class ViewStatus { Open, Done, Any };
enum class ViewDate { Any, None, Today, Week, Overdue };
enum class ViewEstimate { Any, None, Set };

std::string_view to_string(ViewStatus v);
std::string_view to_string(ViewDate v);
std::string_view to_string(ViewEstimate v);

struct ViewFilters {
    bool all_lists = true;
    std::optional<int64_t> list_id;
    ViewStatus status = ViewStatus::Open;
    ViewDate date = ViewDate::Any;
    ViewEstimate estimate = ViewEstimate::Any;
    std::optional<std::string> priority;

    bool operator==(const ViewFilters&) const = default;
};

struct SavedView {
    std::string id;
    std::string name;
    ViewFilters filters;
    uint32_t position = 0;
    std::string revision;
    bool deleted = false;

    bool operator==(const SavedView&) const = default;
};

struct NewNotification {
    std::string kind;
    std::string title;
    std::string body;
    std::optional<std::string> link;

    bool operator==(const NewNotification&) const = default;
};

std::string write_saved_view(const SavedView& view);
// Strict: a member outside the record, a member given twice, a word outside an enumeration or
// anything after the value is Invalid naming the problem and its line and column.
Result<SavedView> read_saved_view(std::string_view text);

std::string write_new_notification(const NewNotification& item);
std::string write_new_notifications(std::span<const NewNotification> items);
// Lenient about members it does not know (skipped), strict about duplicates and types.
Result<std::vector<NewNotification>> read_new_notifications(std::string_view text);

// The streak row as a checkpoint stores it: an object of `current`, `best`, `freezes` (required)
// and `last_counted` (a YYYY-MM-DD date, null or absent) in any order, other members skipped;
// or an array of the four values in that order.
Result<core::StreakState> read_streak_state_json(std::string_view text);

}  // namespace orvane::storage
