#include "storage/json_reader.hpp"

#include <fmt/format.h>

#include <utility>

namespace orvane::storage {

StorageError CheckedJson::value_error(const std::string& path, std::string_view problem) const {
    auto it = value_end.find(path);
    return StorageError::invalid(fmt::format("{}{}", problem, where(it == value_end.end() ? text.size() : it->second)));
}

StorageError CheckedJson::key_error(const std::string& path, std::string_view problem) const {
    auto it = key_end.find(path);
    if (it == key_end.end()) return value_error(path, problem);
    return StorageError::invalid(fmt::format("{}{}", problem, where(it->second)));
}

Result<CheckedJson> read_checked_json(std::string_view text) {
    auto parsed = core::read_checked_json(text);
    if (!parsed) return fail(StorageError::invalid(parsed.error()));
    CheckedJson out;
    static_cast<core::CheckedJson&>(out) = std::move(*parsed);
    return out;
}

}  // namespace orvane::storage
