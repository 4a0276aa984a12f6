// Levels from total experience, progress inside a level, and the rank titles that follow the
// course of a day from dawn to a new dawn.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/i18n.hpp"

namespace orvane::core {

// Level L begins at (L - 1)(L + 13) XP.
struct LevelProgress {
    int64_t into_level = 0;
    uint64_t level = 1;
    int64_t to_next = 0;
    bool operator==(const LevelProgress&) const = default;
};

struct RankTitle {
    uint32_t first_level = 1;
    std::string_view title;
    bool operator==(const RankTitle&) const = default;
};

struct LevelTitleEntry {
    std::string_view title;
    uint64_t xp_needed = 0;
    uint32_t first_level = 1;
    bool operator==(const LevelTitleEntry&) const = default;
};

// XP at which a level begins.
uint64_t level_start_xp(uint64_t level);
uint64_t level_for_xp(int64_t xp);
LevelProgress level_progress(int64_t xp);
// A day's (or a running) XP total from ledger amounts; never below 0.
int64_t sum_u64(std::span<const int64_t> entries);

std::span<const RankTitle> rank_titles(Language lang);
std::string_view level_title(Language lang, uint32_t level);
std::optional<RankTitle> next_level_title(Language lang, uint32_t level);
std::vector<LevelTitleEntry> level_titles(Language lang);

}  // namespace orvane::core
