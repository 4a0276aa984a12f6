#include "app/notices/reminders.hpp"

#include <ctime>
#include <iostream>

#include "app/notices/texts.hpp"
#include "core/i18n.hpp"
#include "core/text.hpp"
#include "storage/notes_repo.hpp"

namespace orvane::app::notices {
namespace {

// Byte offset after the first `n` scalars; the size when there are fewer.
size_t scalars_prefix(std::string_view s, size_t n, size_t* count) {
    size_t i = 0, k = 0;
    while (i < s.size() && k < n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++k;
    }
    if (count) *count = k;
    return i;
}

size_t scalar_count(std::string_view s) {
    size_t k = 0;
    for (unsigned char c : s) k += (c & 0xC0) != 0x80;
    return k;
}

template <class Read, class Mark>
std::vector<DueReminder> take_due(AppState& state, core::UtcTime now, Read read, Mark mark, const char* read_failed,
                                  const char* mark_failed) {
    std::vector<DueReminder> out;
    if (!state.store) return out;
    auto due = read(*state.store, now);
    if (!due) {
        std::cerr << read_failed << due.error().text() << '\n';
        return out;
    }
    for (auto& r : *due) {
        if (auto ok = mark(*state.store, r.id, now); !ok) {
            std::cerr << mark_failed << ok.error().text() << '\n';
            continue;
        }
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

std::vector<DueReminder> take_due_task_reminders(AppState& state, core::UtcTime now) {
    return take_due(state, now, storage::due_task_reminders, storage::mark_task_reminded, "напоминания не прочитаны: ",
                    "напоминание не отмечено: ");
}

std::vector<DueReminder> take_due_note_reminders(AppState& state, core::UtcTime now) {
    return take_due(state, now, storage::due_note_reminders, storage::mark_note_reminded,
                    "напоминания заметок не прочитаны: ", "напоминание заметки не отмечено: ");
}

std::string reminder_label(bool english, std::string_view title, std::string_view text) {
    std::string_view line;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(start, end - start);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (const std::string_view trimmed = core::trim_white_space(raw); !trimmed.empty()) {
            line = trimmed;
            break;
        }
        start = end + 1;
    }
    std::string label;
    if (!line.empty())
        label = title.empty() ? std::string(line) : std::string(title) + " — " + std::string(line);
    else
        label = title.empty() ? std::string(lit(english, "Без названия")) : std::string(title);
    if (scalar_count(label) > 80) {
        label.resize(scalars_prefix(label, 79, nullptr));
        label.resize(core::trim_white_space_end(label).size());
        label += "…";
    }
    return label;
}

Notice reminder_notice(bool english, std::string_view kind, const DueReminder& due, core::UtcTime now) {
    std::string body = reminder_label(english, due.title, due.body);
    const auto at = core::parse_utc(due.remind_at);
    if (at && now.secs - at->secs > 120) {
        const std::time_t t = static_cast<std::time_t>(at->secs);
        std::tm local{};
        localtime_r(&t, &local);
        char clock[8];
        std::strftime(clock, sizeof clock, "%H:%M", &local);
        body += core::fill_placeholders(lit(english, " (было на {clock})"), {{"clock", clock}});
    }
    Notice n = new_notice_with_body(kind, lit(english, "Напоминание"), std::move(body));
    n.tone = "warn";
    n.link = std::to_string(due.id);
    n.at = at;
    n.urgent = true;
    return n;
}

core::UtcTime tomorrow_at_nine(core::UtcTime now) {
    const std::time_t t = static_cast<std::time_t>(now.secs);
    std::tm local{};
    localtime_r(&t, &local);
    std::tm want{};
    want.tm_year = local.tm_year;
    want.tm_mon = local.tm_mon;
    want.tm_mday = local.tm_mday + 1;
    want.tm_hour = 9;
    // Both readings of the wall time: one instant only when they agree and read back as 09:00.
    std::tm a = want, b = want;
    a.tm_isdst = 0;
    b.tm_isdst = 1;
    const std::time_t ta = std::mktime(&a);
    const std::time_t tb = std::mktime(&b);
    auto exact = [](std::time_t v) {
        if (v == static_cast<std::time_t>(-1)) return false;
        std::tm back{};
        localtime_r(&v, &back);
        return back.tm_hour == 9 && back.tm_min == 0 && back.tm_sec == 0;
    };
    const bool oka = exact(ta), okb = exact(tb);
    if (oka && okb && ta != tb) return core::add_secs(now, 86400);  // ambiguous
    if (oka) return core::UtcTime::from_unix(ta);
    if (okb) return core::UtcTime::from_unix(tb);
    return core::add_secs(now, 86400);
}

}  // namespace orvane::app::notices
