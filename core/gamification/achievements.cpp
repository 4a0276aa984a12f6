#include "core/gamification/achievements.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace orvane::core {

namespace {

using C = AchievementCounters;

constexpr uint32_t kClean[] = {1, 3, 5, 10, 15, 20, 30, 50, 75, 100, 150, 200, 365};
constexpr uint32_t kStreak[] = {3, 5, 7, 10, 14, 21, 30, 45, 60, 90, 120, 180, 270, 365};
constexpr uint32_t kChain[] = {2, 4, 6, 8, 10, 12, 16, 20};
constexpr uint32_t kDiary[] = {2, 5, 10, 20, 35, 50, 75, 100, 150, 200};
constexpr uint32_t kVariants[] = {5, 10, 25, 50, 100, 200, 400, 800, 1200};
constexpr uint32_t kTask[] = {5, 10, 15, 20, 25, 30, 40, 50, 75, 100};
constexpr uint32_t kTasks[] = {1, 5, 10, 25, 50, 75, 100, 150, 200, 300, 500, 1000};
constexpr uint32_t kPomodoro[] = {10, 25, 50, 100, 150, 250, 400, 600, 800, 1000, 1500, 2000, 3000, 5000};
constexpr uint32_t kFocus[] = {5, 10, 25, 50, 75, 100, 150, 200, 300, 500, 750, 1000, 1500, 2000};
constexpr uint32_t kDay[] = {4, 6, 8, 10, 12, 14, 16, 18, 20};
constexpr uint32_t kPerfect[] = {1, 3, 5, 10, 15, 20, 30, 50};
constexpr uint32_t kRegime[] = {1, 3, 5, 10, 15, 20, 30, 45, 60, 90};
constexpr uint32_t kRest[] = {1, 3, 5, 10, 20, 30, 50, 75, 100, 200};
constexpr uint32_t kEarlyLate[] = {1, 5, 10, 20, 30, 50, 75, 100, 150, 200, 300};
constexpr uint32_t kWeekend[] = {1, 3, 5, 10, 15, 20, 30, 50};
constexpr uint32_t kFrugal[] = {7, 14, 21, 30, 45, 60, 90, 120, 180};
constexpr uint32_t kTokens[] = {5, 10, 25, 50, 75, 100, 150, 200, 300, 500, 750, 1000};
constexpr uint32_t kSpent[] = {1, 5, 10, 25, 50, 100, 200, 300, 500};
constexpr uint32_t kBets[] = {1, 3, 5, 10, 15, 20, 30, 50, 75, 100};
constexpr uint32_t kQuests[] = {1, 5, 10, 25, 50, 75, 100, 150, 200, 300, 500};
constexpr uint32_t kLevel[] = {2, 3, 5, 7, 10, 12, 15, 20, 25, 30, 40, 50};
constexpr uint32_t kHabit[] = {3, 5, 7, 10, 14, 21, 30, 45, 60, 90, 120, 180, 365};
constexpr uint32_t kHabitsAll[] = {1, 3, 5, 10, 15, 20, 30, 45, 60, 90};
constexpr uint32_t kThoughts[] = {1, 5, 10, 25, 50, 75, 100, 150, 200, 300, 500, 1000};
constexpr uint32_t kDetox[] = {1, 5, 10, 25, 50, 75, 100, 150, 200, 300, 500};
constexpr uint32_t kCalm[] = {5, 15, 30, 60, 120, 300, 600, 1000, 2000};
constexpr uint32_t kBreathDays[] = {3, 7, 14, 30, 60, 100, 200, 365};

// Whole hours of completed focus, the remainder dropped.
constexpr uint32_t focus_hours(const C& c) {
    return static_cast<uint32_t>(std::min<uint64_t>(c.focus_secs / 3600, std::numeric_limits<uint32_t>::max()));
}

#define ORVANE_COUNTER(field) [](const C& c) -> uint32_t { return c.field; }

constexpr AchievementFamily kFamilies[] = {
    {"clean", "leaf", "Чистые дни", kClean, "день без нарушений", "дня без нарушений", "дней без нарушений",
     "дня без нарушений", "дней без нарушений", false, ORVANE_COUNTER(clean)},
    {"streak", "flame", "Серия", kStreak, "день серии", "дня серии", "дней серии", "дня серии", "дней серии", false,
     ORVANE_COUNTER(streak)},
    {"chain", "link", "Цепочка", kChain, "завершённый фокус подряд", "завершённых фокуса подряд",
     "завершённых фокусов подряд", "завершённого фокуса подряд", "завершённых фокусов подряд", false,
     ORVANE_COUNTER(chain)},
    {"diary", "paw", "Дневник", kDiary, "вид у костра", "вида у костра", "видов у костра", "вида у костра",
     "видов у костра", false, ORVANE_COUNTER(diary)},
    {"variants", "feather", "Коллекция", kVariants, "вариант в дневнике", "варианта в дневнике",
     "вариантов в дневнике", "варианта в дневнике", "вариантов в дневнике", false, ORVANE_COUNTER(variants)},
    {"task", "dialog", "Долгий разговор", kTask, "отрезок в одну задачу", "отрезка в одну задачу",
     "отрезков в одну задачу", "отрезка в одну задачу", "отрезков в одну задачу", false, ORVANE_COUNTER(task)},
    {"tasks", "check-circle", "Дела", kTasks, "закрытая задача", "закрытые задачи", "закрытых задач",
     "закрытой задачи", "закрытых задач", false, ORVANE_COUNTER(tasks)},
    {"pomodoro", "tomato", "Отрезки", kPomodoro, "завершённый отрезок", "завершённых отрезка",
     "завершённых отрезков", "завершённого отрезка", "завершённых отрезков", false, ORVANE_COUNTER(pomodoro)},
    {"focus", "clock", "Часы фокуса", kFocus, "час завершённого фокуса", "часа завершённого фокуса",
     "часов завершённого фокуса", "часа завершённого фокуса", "часов завершённого фокуса", false, focus_hours},
    {"day", "sun", "Отрезков за день", kDay, "отрезок за один день", "отрезка за один день",
     "отрезков за один день", "отрезка за один день", "отрезков за один день", false, ORVANE_COUNTER(day)},
    {"perfect", "laurel", "Сотка", kPerfect, "день на 100 баллов", "дня на 100 баллов", "дней на 100 баллов",
     "дня на 100 баллов", "дней на 100 баллов", false, ORVANE_COUNTER(perfect)},
    {"regime", "hourglass", "По распорядку", kRegime, "день со всеми перерывами", "дня со всеми перерывами",
     "дней со всеми перерывами", "дня со всеми перерывами", "дней со всеми перерывами", false,
     ORVANE_COUNTER(regime)},
    {"rest", "cup", "Отдых", kRest, "длинный перерыв до конца", "длинных перерыва до конца",
     "длинных перерывов до конца", "длинного перерыва до конца", "длинных перерывов до конца", false,
     ORVANE_COUNTER(rest)},
    {"early", "sunrise", "Жаворонок", kEarlyLate, "отрезок с 5 до 8 утра", "отрезка с 5 до 8 утра",
     "отрезков с 5 до 8 утра", "отрезка с 5 до 8 утра", "отрезков с 5 до 8 утра", false, ORVANE_COUNTER(early)},
    {"late", "moon", "Сова", kEarlyLate, "отрезок с 22:00 до 5 утра", "отрезка с 22:00 до 5 утра",
     "отрезков с 22:00 до 5 утра", "отрезка с 22:00 до 5 утра", "отрезков с 22:00 до 5 утра", false,
     ORVANE_COUNTER(late)},
    {"weekend", "calendar", "Выходные", kWeekend, "выходной с фокусом", "выходных с фокусом", "выходных с фокусом",
     "выходного с фокусом", "выходных с фокусом", false, ORVANE_COUNTER(weekend)},
    {"frugal", "wallet", "Скупец", kFrugal, "день без трат", "дня без трат", "дней без трат", "дня без трат",
     "дней без трат", false, ORVANE_COUNTER(frugal)},
    {"tokens", "coin", "Копилка", kTokens, "заработанный жетон", "заработанных жетона", "заработанных жетонов",
     "заработанного жетона", "заработанных жетонов", false, ORVANE_COUNTER(tokens)},
    {"spent", "bag", "Транжира", kSpent, "потраченный жетон", "потраченных жетона", "потраченных жетонов",
     "потраченного жетона", "потраченных жетонов", false, ORVANE_COUNTER(spent)},
    {"bets", "dice", "Игрок", kBets, "выигранная ставка", "выигранные ставки", "выигранных ставок",
     "выигранной ставки", "выигранных ставок", false, ORVANE_COUNTER(bets)},
    {"quests", "target", "Квесты", kQuests, "выполненный квест дня", "выполненных квеста дня",
     "выполненных квестов дня", "выполненного квеста дня", "выполненных квестов дня", false, ORVANE_COUNTER(quests)},
    {"level", "star", "Уровень", kLevel, "уровень", "уровень", "уровень", "уровень", "уровень", true,
     ORVANE_COUNTER(level)},
    {"habit", "habit", "Привычка", kHabit, "день одной привычки подряд", "дня одной привычки подряд",
     "дней одной привычки подряд", "дня одной привычки подряд", "дней одной привычки подряд", false,
     ORVANE_COUNTER(habit)},
    {"habits_all", "list", "Всё по списку", kHabitsAll, "день со всеми привычками", "дня со всеми привычками",
     "дней со всеми привычками", "дня со всеми привычками", "дней со всеми привычками", false,
     ORVANE_COUNTER(habits_all)},
    {"thoughts", "lightbulb", "Летописец", kThoughts, "мысль записана", "мысли записаны", "мыслей записано",
     "записанной мысли", "записанных мыслей", false, ORVANE_COUNTER(thoughts)},
    {"detox", "phone-off", "Тишина", kDetox, "час без телефона", "часа без телефона", "часов без телефона",
     "часа без телефона", "часов без телефона", false, ORVANE_COUNTER(detox)},
    {"calm", "leaf", "Спокойствие", kCalm, "минута дыхания", "минуты дыхания", "минут дыхания", "минуты дыхания",
     "минут дыхания", false, ORVANE_COUNTER(calm)},
    {"breath_days", "sunrise", "Каждый день дышу", kBreathDays, "день подряд с дыханием", "дня подряд с дыханием",
     "дней подряд с дыханием", "дня подряд с дыханием", "дней подряд с дыханием", false,
     ORVANE_COUNTER(breath_days)},
};

#undef ORVANE_COUNTER

constexpr AchievementFamilyEn kFamiliesEn[] = {
    {"clean", "Clean Days", "{n} clean day", "{n} clean days"},
    {"streak", "Streak", "{n} day of streak", "{n} days of streak"},
    {"chain", "Chain", "{n} completed focus block in a row", "{n} completed focus blocks in a row"},
    {"diary", "Diary", "{n} species at the bonfire", "{n} species at the bonfire"},
    {"variants", "Collection", "{n} variant in the diary", "{n} variants in the diary"},
    {"task", "Long Conversation", "{n} block on one task", "{n} blocks on one task"},
    {"tasks", "Tasks", "{n} task closed", "{n} tasks closed"},
    {"pomodoro", "Blocks", "{n} completed block", "{n} completed blocks"},
    {"focus", "Focus Hours", "{n} hour of completed focus", "{n} hours of completed focus"},
    {"day", "Blocks in a Day", "{n} block in a single day", "{n} blocks in a single day"},
    {"perfect", "Hundred", "{n} day at 100 points", "{n} days at 100 points"},
    {"regime", "On Schedule", "{n} day with every break taken", "{n} days with every break taken"},
    {"rest", "Rest", "{n} long break to the end", "{n} long breaks to the end"},
    {"early", "Lark", "{n} block between 5 and 8 am", "{n} blocks between 5 and 8 am"},
    {"late", "Owl", "{n} block between 10 pm and 5 am", "{n} blocks between 10 pm and 5 am"},
    {"weekend", "Weekends", "{n} weekend day with focus", "{n} weekend days with focus"},
    {"frugal", "Miser", "{n} day without spending", "{n} days without spending"},
    {"tokens", "Piggy Bank", "{n} token earned", "{n} tokens earned"},
    {"spent", "Spendthrift", "{n} token spent", "{n} tokens spent"},
    {"bets", "Gambler", "{n} bet won", "{n} bets won"},
    {"quests", "Quests", "{n} daily quest completed", "{n} daily quests completed"},
    {"level", "Level", "level {n}", "level {n}"},
    {"habit", "Habit", "{n} day of one habit in a row", "{n} days of one habit in a row"},
    {"habits_all", "Full List", "{n} day with every habit done", "{n} days with every habit done"},
    {"thoughts", "Chronicler", "{n} thought written down", "{n} thoughts written down"},
    {"detox", "Quiet", "{n} hour without the phone", "{n} hours without the phone"},
    {"calm", "Calm", "{n} minute of breathing", "{n} minutes of breathing"},
    {"breath_days", "Daily Breath", "{n} day in a row with breathing", "{n} days in a row with breathing"},
};

static_assert(std::size(kFamilies) == 28 && std::size(kFamiliesEn) == 28);

constexpr bool ladders_ascend() {
    for (const auto& f : kFamilies) {
        for (size_t i = 1; i < f.thresholds.size(); ++i)
            if (f.thresholds[i - 1] >= f.thresholds[i]) return false;
    }
    return true;
}
static_assert(ladders_ascend());

const AchievementFamilyEn* find_family_en(std::string_view code) {
    for (const auto& f : kFamiliesEn) {
        if (f.code == code) return &f;
    }
    return nullptr;
}

std::string with_number(const AchievementFamily& f, uint32_t n, std::string_view phrase) {
    return f.number_last ? fmt::format("{} {}", phrase, n) : fmt::format("{} {}", n, phrase);
}

std::string russian_count_text(const AchievementFamily& f, uint32_t n) {
    return with_number(f, n, plural_pick(Language::Russian, n, f.one, f.few, f.many));
}

// The form after «из»: the one-form only when n mod 10 = 1 and n mod 100 != 11.
std::string russian_target_text(const AchievementFamily& f, uint32_t n) {
    bool one = n % 10 == 1 && n % 100 != 11;
    return with_number(f, n, one ? f.after_one : f.after_other);
}

std::vector<AchievementDef> build_definitions() {
    std::vector<AchievementDef> out;
    for (const auto& f : kFamilies) {
        auto steps = static_cast<uint8_t>(f.thresholds.size());
        for (size_t i = 0; i < f.thresholds.size(); ++i) {
            uint32_t t = f.thresholds[i];
            out.push_back({fmt::format("{}_{}", f.code, t), russian_count_text(f, t), f.code, f.title, f.icon, t,
                           static_cast<uint8_t>(i + 1), steps});
        }
    }
    return out;
}

}  // namespace

std::span<const AchievementFamily> achievement_families() { return kFamilies; }
std::span<const AchievementFamilyEn> achievement_families_en() { return kFamiliesEn; }

const AchievementFamily* find_achievement_family(std::string_view code) {
    for (const auto& f : kFamilies) {
        if (f.code == code) return &f;
    }
    return nullptr;
}

const std::vector<AchievementDef>& achievement_definitions() {
    static const std::vector<AchievementDef> defs = build_definitions();
    return defs;
}

std::optional<AchievementDef> find_achievement(std::string_view code) {
    for (const auto& d : achievement_definitions()) {
        if (d.code == code) return d;
    }
    return std::nullopt;
}

std::vector<std::string> earned_achievements(const AchievementCounters& counters) {
    std::vector<std::string> out;
    for (const auto& d : achievement_definitions()) {
        const AchievementFamily* f = find_achievement_family(d.family);
        if (f && f->counter(counters) >= d.threshold) out.push_back(d.code);
    }
    return out;
}

std::string family_count_text(const AchievementFamily& family, Language lang, uint32_t n) {
    if (lang == Language::English) {
        if (const auto* en = find_family_en(family.code)) {
            std::string num = std::to_string(n);
            return fill_placeholders(n == 1 ? en->one : en->other, {{"n", num}});
        }
    }
    return russian_count_text(family, n);
}

std::string achievement_title(const AchievementDef& achievement, Language lang) {
    const AchievementFamily* f = find_achievement_family(achievement.family);
    if (!f) return achievement.title;
    if (lang == Language::English) return family_count_text(*f, lang, achievement.threshold);
    return russian_target_text(*f, achievement.threshold);
}

AchievementDef achievement_texts(const AchievementDef& achievement, Language lang) {
    AchievementDef out = achievement;
    if (lang != Language::English) return out;
    const AchievementFamily* f = find_achievement_family(achievement.family);
    if (!f) return out;
    out.title = family_count_text(*f, Language::English, achievement.threshold);
    const auto* en = find_family_en(f->code);
    out.family_title = en ? en->title : f->title;
    return out;
}

}  // namespace orvane::core
