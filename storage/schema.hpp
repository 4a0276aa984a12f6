// The built-in schema scripts (storage/schema/NN_name.sql, embedded at build time). Script n is
// the n-th entry; user_version counts how many of them a file has committed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvane::storage {

inline constexpr uint32_t kSchemaVersion = 45;

struct SchemaScript {
    std::string_view file_name;  // "17_achievement_codes.sql"
    std::string_view sql;
};

// The scripts with their file names, in order.
std::span<const SchemaScript> schema_script_files();
// The script texts alone, in order: what run_migrations applies.
std::span<const std::string_view> schema_scripts();

}  // namespace orvane::storage
