#include "core/breathing.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace orvane::core {

namespace {

constexpr BreathGuidance kBoxLines[] = {
    {"Вдыхайте носом, спокойно", "Breathe in through the nose, calmly", 0},
    {"Плечи опущены, живот мягкий", "Shoulders down, belly soft", 2},
    {"Если мысль увела — просто вернитесь к счёту", "If a thought pulls you away, just return to the count", 6},
};
constexpr BreathGuidance kCoherentLines[] = {
    {"Дышите животом, без усилия", "Breathe with the belly, without effort", 0},
    {"Выдох такой же длинный, как вдох", "Let the exhale be as long as the inhale", 5},
    {"Просто следите за дыханием", "Just follow the breath", 12},
};
constexpr BreathGuidance kSighLines[] = {
    {"Вдох носом — и ещё немного сверху", "Inhale through the nose — then a little more on top", 0},
    {"Выдыхайте ртом, медленно и до конца", "Exhale through the mouth, slowly and fully", 1},
};
constexpr BreathGuidance k478Lines[] = {
    {"Вдох носом на четыре", "Inhale through the nose for four", 0},
    {"Выдох ртом, с лёгким шумом", "Exhale through the mouth with a soft whoosh", 1},
};
constexpr BreathGuidance kScanLines[] = {
    {"Почувствуйте стопы и их опору", "Feel your feet and what they rest on", 0},
    {"Ноги: голени, колени, бёдра", "Legs: shins, knees, thighs", 0},
    {"Живот поднимается и опускается", "The belly rising and falling", 0},
    {"Грудь и дыхание в ней", "The chest and the breath in it", 0},
    {"Плечи — отпустите их вниз", "Shoulders — let them drop", 0},
    {"Руки до кончиков пальцев", "Arms down to the fingertips", 0},
    {"Лицо: лоб, глаза, челюсть", "Face: forehead, eyes, jaw", 0},
    {"Всё тело целиком, как оно есть", "The whole body, just as it is", 0},
};

constexpr uint32_t kBreak135[] = {1, 3, 5}, kBreak35[] = {3, 5}, kBreak13[] = {1, 3}, kBreak1[] = {1};
constexpr uint32_t kSolo5to20[] = {5, 10, 15, 20}, kSolo5[] = {5}, kSolo5to15[] = {5, 10, 15};

constexpr BreathingTechnique kTechniques[] = {
    {false, 4000, 0, 4000, 4000, 4000, "box", "Коробочное дыхание", "Box breathing",
     "Вдох, задержка, выдох, задержка — по четыре счёта.", "Inhale, hold, exhale, hold — four counts each.",
     kBoxLines, kBreak135, kSolo5to20},
    {false, 5500, 0, 0, 5500, 0, "coherent", "Ровное дыхание", "Even breathing",
     "Вдох и выдох одной длины, около шести раз в минуту.", "Inhale and exhale of equal length, about six a minute.",
     kCoherentLines, kBreak35, kSolo5to20},
    {false, 2000, 1000, 0, 6000, 0, "sigh", "Двойной вдох", "Double inhale",
     "Два вдоха носом подряд и долгий выдох ртом — быстро снимает напряжение.",
     "Two inhales through the nose and a long exhale through the mouth — eases tension fast.", kSighLines, kBreak13,
     kSolo5},
    {false, 4000, 0, 7000, 8000, 0, "478", "4-7-8", "4-7-8", "Вдох на четыре, задержка на семь, выдох на восемь.",
     "Inhale for four, hold for seven, exhale for eight.", k478Lines, kBreak1, {}},
    {true, 0, 0, 0, 0, 0, "body_scan", "Сканирование тела", "Body scan",
     "Внимание медленно проходит по телу — от стоп до макушки.",
     "Attention moves slowly through the body, from feet to crown.", kScanLines, kBreak35, kSolo5to15},
};

constexpr uint32_t kSettleMs = 10'000, kReturnMs = 5'000, kBreakSpareSecs = 30;

std::string_view phase_word(BreathPhase p, Language lang) {
    bool en = lang == Language::English;
    switch (p) {
        case BreathPhase::inhale: return en ? "inhale" : "вдох";
        case BreathPhase::top_up: return en ? "top-up" : "ещё вдох";
        case BreathPhase::hold_in: return en ? "hold" : "задержка";
        case BreathPhase::exhale: return en ? "exhale" : "выдох";
        case BreathPhase::hold_out: return en ? "pause" : "пауза";
        default: return {};
    }
}

// Milliseconds as seconds: "4", "5.5", "1.25".
std::string seconds_text(uint32_t ms) {
    std::string out = std::to_string(ms / 1000);
    if (uint32_t frac = ms % 1000) {
        std::string digits = fmt::format("{:03}", frac);
        while (digits.back() == '0') digits.pop_back();
        out += '.' + digits;
    }
    return out;
}

bool minutes_in(std::span<const uint32_t> list, uint32_t secs) {
    return secs % 60 == 0 && std::find(list.begin(), list.end(), secs / 60) != list.end();
}

std::string_view line_text(const BreathGuidance& g, Language lang) { return lang == Language::English ? g.en : g.ru; }

// The rhythm line in force at a cycle: the greatest from-cycle not above it.
const BreathGuidance* line_for_cycle(std::span<const BreathGuidance> lines, uint64_t cycle) {
    const BreathGuidance* best = nullptr;
    for (const auto& g : lines) {
        if (g.from_cycle <= cycle && (!best || g.from_cycle >= best->from_cycle)) best = &g;
    }
    return best;
}

int64_t capped(int64_t xp, int64_t earned_today, int64_t day_cap) {
    int64_t left = earned_today >= day_cap ? 0 : day_cap - std::max<int64_t>(earned_today, 0);
    return std::min(xp, left);
}

std::optional<BreakOffer> largest_fit(const BreathingTechnique& t, uint32_t secs_left) {
    auto fits = technique_minutes(t, secs_left);
    if (fits.empty()) return std::nullopt;
    return BreakOffer{t.code, fits.back()};
}

}  // namespace

std::string_view breath_phase_name(BreathPhase phase) {
    switch (phase) {
        case BreathPhase::settle: return "settle";
        case BreathPhase::inhale: return "inhale";
        case BreathPhase::top_up: return "top_up";
        case BreathPhase::hold_in: return "hold_in";
        case BreathPhase::exhale: return "exhale";
        case BreathPhase::hold_out: return "hold_out";
        case BreathPhase::guide: return "guide";
        case BreathPhase::return_: return "return";
    }
    return "settle";
}

nlohmann::ordered_json timeline_step_json(const TimelineStep& step) {
    nlohmann::ordered_json j;
    j["kind"] = breath_phase_name(step.kind);
    j["start_ms"] = step.start_ms;
    j["dur_ms"] = step.dur_ms;
    j["text"] = step.text ? nlohmann::ordered_json(*step.text) : nlohmann::ordered_json(nullptr);
    j["speak"] = step.speak ? nlohmann::ordered_json(*step.speak) : nlohmann::ordered_json(nullptr);
    return j;
}

std::span<const BreathingTechnique> breathing_techniques() { return kTechniques; }

std::optional<BreathingTechnique> find_breathing_technique(std::string_view code) {
    for (const auto& t : kTechniques) {
        if (t.code == code) return t;
    }
    return std::nullopt;
}

std::vector<std::pair<BreathPhase, uint32_t>> breathing_phase_plan(const BreathingTechnique& t) {
    std::vector<std::pair<BreathPhase, uint32_t>> plan;
    if (t.scan) return plan;
    const std::pair<BreathPhase, uint32_t> all[] = {{BreathPhase::inhale, t.inhale_ms},
                                                    {BreathPhase::top_up, t.top_up_ms},
                                                    {BreathPhase::hold_in, t.hold_in_ms},
                                                    {BreathPhase::exhale, t.exhale_ms},
                                                    {BreathPhase::hold_out, t.hold_out_ms}};
    for (const auto& p : all) {
        if (p.second > 0) plan.push_back(p);
    }
    return plan;
}

std::string technique_pattern_label(const BreathingTechnique& t, Language lang) {
    if (t.scan) {
        return std::to_string(t.guidance.size()) +
               (lang == Language::English ? " steps through the body" : " шагов по телу");
    }
    std::string out;
    for (const auto& [phase, ms] : breathing_phase_plan(t)) {
        if (!out.empty()) out += " · ";
        out += phase_word(phase, lang);
        out += ' ';
        out += seconds_text(ms);
    }
    return out;
}

bool technique_allows_minutes(const BreathingTechnique& t, uint32_t secs) { return minutes_in(t.solo_minutes, secs); }
bool plan_allows_minutes(const BreathingTechnique& t, uint32_t secs) { return minutes_in(t.break_minutes, secs); }

std::vector<uint32_t> technique_minutes(const BreathingTechnique& t, uint32_t secs_left) {
    std::vector<uint32_t> out;
    for (uint32_t m : t.break_minutes) {
        if (uint64_t{m} * 60 + kBreakSpareSecs <= secs_left) out.push_back(m * 60);
    }
    return out;
}

std::string technique_default(std::optional<std::string_view> preferred, std::string_view fallback) {
    if (preferred) {
        auto t = find_breathing_technique(*preferred);
        if (t && std::find(t->break_minutes.begin(), t->break_minutes.end(), 1u) != t->break_minutes.end())
            return std::string(t->code);
    }
    return std::string(fallback);
}

std::optional<BreakOffer> offer_break_practice(uint32_t secs_left, std::optional<std::string_view> preferred,
                                               std::optional<std::string_view> last_used) {
    if (preferred) {
        if (auto t = find_breathing_technique(*preferred)) {
            if (auto offer = largest_fit(*t, secs_left)) return offer;
        }
    }
    const size_t n = std::size(kTechniques);
    size_t start = 0;
    if (last_used) {
        for (size_t i = 0; i < n; ++i) {
            if (kTechniques[i].code == *last_used) start = (i + 1) % n;
        }
    }
    for (size_t k = 0; k < n; ++k) {
        if (auto offer = largest_fit(kTechniques[(start + k) % n], secs_left)) return offer;
    }
    return std::nullopt;
}

std::vector<TimelineStep> guidance_lines(const BreathingTechnique& t, uint32_t planned_secs, Language lang) {
    const uint64_t total_ms = std::min<uint64_t>(uint64_t{planned_secs} * 1000, std::numeric_limits<uint32_t>::max());
    const uint32_t main_ms = planned_secs < 15 ? 0 : static_cast<uint32_t>(total_ms - (kSettleMs + kReturnMs));

    auto plan = breathing_phase_plan(t);
    uint32_t spare = main_ms;
    uint64_t cycles = 0;
    uint32_t per_line = 0;
    if (t.scan) {
        per_line = t.guidance.empty() ? 0 : static_cast<uint32_t>(main_ms / t.guidance.size());
        spare = main_ms - static_cast<uint32_t>(per_line * t.guidance.size());
    } else {
        uint64_t cycle_ms = 0;
        for (const auto& p : plan) cycle_ms += p.second;
        cycles = cycle_ms == 0 ? 0 : main_ms / cycle_ms;
        spare = static_cast<uint32_t>(main_ms - cycles * cycle_ms);
    }

    std::vector<TimelineStep> steps;
    uint32_t at = 0;
    auto push = [&](BreathPhase kind, uint32_t dur, std::optional<std::string_view> text) {
        TimelineStep s{kind, at, dur, std::nullopt, std::nullopt};
        if (text) s.text = std::string(*text);
        if (s.text && (steps.empty() || steps.back().text != s.text)) s.speak = s.text;
        steps.push_back(std::move(s));
        at += dur;
    };

    push(BreathPhase::settle, kSettleMs + spare / 2, lang == Language::English ? t.intro_en : t.intro);
    if (t.scan) {
        if (per_line > 0) {
            for (const auto& g : t.guidance) push(BreathPhase::guide, per_line, line_text(g, lang));
        }
    } else {
        for (uint64_t k = 0; k < cycles; ++k) {
            const BreathGuidance* g = line_for_cycle(t.guidance, k);
            std::optional<std::string_view> text;
            if (g) text = line_text(*g, lang);
            for (const auto& [phase, ms] : plan) push(phase, ms, text);
        }
    }
    std::string_view farewell;
    if (t.scan)
        farewell = lang == Language::English ? "Come back: open your eyes, move your fingers"
                                             : "Возвращайтесь: откройте глаза, пошевелите пальцами";
    else
        farewell = lang == Language::English ? "Let go of the rhythm and breathe as usual"
                                             : "Отпустите ритм и дышите как обычно";
    push(BreathPhase::return_, spare - spare / 2 + kReturnMs, farewell);
    return steps;
}

int64_t meditation_xp(uint32_t secs, int64_t earned_today) {
    if (secs < 300) return 0;
    int64_t xp = secs < 600 ? 8 : secs < 900 ? 15 : secs < 1200 ? 20 : 25;
    return capped(xp, earned_today, 50);
}

int64_t short_meditation_xp(uint32_t secs, int64_t earned_today) {
    int64_t xp = secs >= 300 ? 10 : secs >= 180 ? 7 : secs >= 60 ? 3 : 0;
    return capped(xp, earned_today, 30);
}

HoldResult hold_to_confirm(HoldTracker& tracker, bool held, uint64_t now_ms) {
    if (tracker.last_seen && now_ms > *tracker.last_seen && now_ms - *tracker.last_seen > kHoldConfirmMs)
        tracker.holding_since.reset();
    tracker.last_seen = now_ms;
    if (!held) {
        tracker.holding_since.reset();
        return {};
    }
    if (!tracker.holding_since) tracker.holding_since = now_ms;
    uint64_t start = *tracker.holding_since;
    return {now_ms >= start && now_ms - start >= kHoldConfirmMs, start + kHoldConfirmMs};
}

}  // namespace orvane::core
