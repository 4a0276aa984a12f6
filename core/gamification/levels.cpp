#include "core/gamification/levels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::core {

namespace {

constexpr RankTitle kTitlesRu[] = {
    {1, "Рассвет"},        {2, "Первый луч"},    {3, "Роса"},          {5, "Утро"},
    {7, "Ясное утро"},     {10, "Лурвен"},       {12, "Ясный день"},   {15, "Зенит"},
    {18, "Жаркий час"},    {21, "Долгий день"},  {25, "Золотой час"},  {30, "Тёплый вечер"},
    {35, "Закат"},         {40, "Сумерки"},      {45, "Первая звезда"}, {50, "Полярный день"},
    {60, "Белая ночь"},    {70, "Лунная дорожка"}, {80, "Звёздное небо"}, {90, "Полночь"},
    {100, "Новый рассвет"},
};

constexpr RankTitle kTitlesEn[] = {
    {1, "Dawn"},          {2, "First Ray"},  {3, "Dew"},           {5, "Morning"},
    {7, "Clear Morning"}, {10, "Lurven"},    {12, "Clear Day"},    {15, "Zenith"},
    {18, "Hot Hour"},     {21, "Long Day"},  {25, "Golden Hour"},  {30, "Warm Evening"},
    {35, "Sunset"},       {40, "Dusk"},      {45, "First Star"},   {50, "Polar Day"},
    {60, "White Night"},  {70, "Moon Path"}, {80, "Starry Sky"},   {90, "Midnight"},
    {100, "New Dawn"},
};

static_assert(std::size(kTitlesRu) == 21 && std::size(kTitlesEn) == 21);

// Exact floor(sqrt(x)): a floating estimate, corrected until s*s <= x < (s+1)*(s+1).
uint64_t isqrt(uint64_t x) {
    auto s = static_cast<uint64_t>(std::sqrt(static_cast<long double>(x)));
    while (s > 0 && s > x / s) --s;                  // s*s > x, tested without overflow
    while ((s + 1) <= x / (s + 1)) ++s;              // (s+1)^2 <= x
    return s;
}

}  // namespace

uint64_t level_start_xp(uint64_t level) { return level == 0 ? 0 : (level - 1) * (level + 13); }

uint64_t level_for_xp(int64_t xp) {
    uint64_t x = static_cast<uint64_t>(std::max<int64_t>(xp, 0)) + 49;
    return isqrt(x) - 6;
}

LevelProgress level_progress(int64_t xp) {
    uint64_t b = static_cast<uint64_t>(std::max<int64_t>(xp, 0));
    uint64_t level = level_for_xp(xp);
    return {static_cast<int64_t>(b - level_start_xp(level)), level,
            static_cast<int64_t>(level_start_xp(level + 1) - b)};
}

int64_t sum_u64(std::span<const int64_t> entries) {
    __int128 sum = 0;
    for (int64_t v : entries) sum += v;
    if (sum < 0) return 0;
    return static_cast<int64_t>(std::min<__int128>(sum, std::numeric_limits<int64_t>::max()));
}

std::span<const RankTitle> rank_titles(Language lang) {
    if (lang == Language::English) return kTitlesEn;
    return kTitlesRu;
}

std::string_view level_title(Language lang, uint32_t level) {
    auto rows = rank_titles(lang);
    std::string_view title = rows.front().title;
    for (const auto& r : rows) {
        if (r.first_level <= level) title = r.title;
    }
    return title;
}

std::optional<RankTitle> next_level_title(Language lang, uint32_t level) {
    for (const auto& r : rank_titles(lang)) {
        if (r.first_level > level) return r;
    }
    return std::nullopt;
}

std::vector<LevelTitleEntry> level_titles(Language lang) {
    std::vector<LevelTitleEntry> out;
    for (const auto& r : rank_titles(lang)) out.push_back({r.title, level_start_xp(r.first_level), r.first_level});
    return out;
}

}  // namespace orvane::core
