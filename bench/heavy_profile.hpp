// A heavy user's profile for the storage benchmarks: many open tasks with focus segments and
// steps, and many long notes. The text comes from a fixed generator, so every run indexes the
// same words; one record in a hundred carries the word kMarkerWord.
#pragma once

#include <fmt/format.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/bench_profile.hpp"
#include "storage/ids.hpp"
#include "storage/settings_repo.hpp"
#include "storage/store.hpp"

namespace orvane::bench {


inline constexpr std::string_view kMarkerWord = "маяк";

struct HeavyProfileSize {
    int open_tasks = 10'000;
    int done_tasks = 0;
    int notes = 50'000;
    size_t note_bytes = 2'000;
};

// Words of min_syllables to min_syllables + 2 syllables; a xorshift stream from a fixed seed
// keeps the text the same from run to run.
struct TextGenerator {
    uint64_t state = 0x2545F4914F6CDD1DULL;
    int min_syllables = 2;
    static constexpr std::string_view kSyllables[] = {"ка", "ма", "ло", "ре", "ти", "ну", "зе", "ёж", "ко", "ра",
                                                      "mi", "lo", "ta", "ne", "ru", "so", "ki", "da", "po", "ve"};
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::string word() {
        std::string w;
        const int n = min_syllables + static_cast<int>(next() % 3);
        for (int i = 0; i < n; ++i) w += kSyllables[next() % std::size(kSyllables)];
        return w;
    }
    std::string line(int words) {
        std::string l;
        for (int i = 0; i < words; ++i) {
            if (i) l += ' ';
            l += word();
        }
        return l;
    }
    std::string text(size_t bytes) {
        std::string t;
        while (t.size() < bytes) {
            t += line(12);
            t += '\n';
        }
        return t;
    }
};

// Fills an open, current profile. Tasks: 3 focus segments each (two completed, one manual), a
// step on one in five. Ids are written directly so the fill costs one transaction; they are the
// device's own, in its band, as the program writes them, so a start on the profile has no older
// rows to take over. Returns the number before the band's first id: task i and note i are
// base + i.
inline int64_t fill_heavy_profile(storage::Store& s, const HeavyProfileSize& size) {
    TextGenerator w;
    const std::string device = must(storage::ensure_device_id(s));
    const int64_t base = storage::band_start(device);
    auto tx = must(storage::Transaction::begin(s));
    auto task = must(s.prepare(
        "INSERT INTO tasks (id, title, notes, status, position, completed_at, created_at, device_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    auto segment = must(s.prepare(
        "INSERT INTO segments (id, kind, task_id, planned_secs, started_at, ended_at, outcome, worked_secs, device_id) "
        "VALUES (?1, 'focus', ?2, 1500, ?3, ?4, ?5, ?6, ?7)"));
    auto step = must(s.prepare(
        "INSERT INTO task_steps (id, task_id, title, position, created_at, device_id) VALUES (?1, ?2, ?3, 0, ?4, ?5)"));
    auto note = must(s.prepare(
        "INSERT INTO notes (id, title, body, origin, created_at, updated_at, device_id) "
        "VALUES (?1, ?2, ?3, 'note', ?4, ?4, ?5)"));
    int64_t segments = 0, steps = 0;
    const int tasks = size.open_tasks + size.done_tasks;
    int record = 0;
    auto marked = [&](std::string text) {
        if (record++ % 100 == 0) text += std::string(" ") + std::string(kMarkerWord);
        return text;
    };
    for (int i = 1; i <= tasks; ++i) {
        const bool open = i <= size.open_tasks;
        const std::string created = fmt::format("2025-{:02}-{:02}T09:00:00Z", 1 + i % 12, 1 + i % 28);
        must(task.bind_all(base + i, w.line(4), marked(w.line(10)), open ? "open" : "done", int64_t{i},
                           open ? std::optional<std::string>{} : std::optional<std::string>{created}, created, device));
        must(task.run());
        task.reset();
        for (int k = 0; k < 3; ++k) {
            const std::string start = fmt::format("2025-06-{:02}T{:02}:00:00Z", 1 + i % 28, 8 + k);
            const std::string end = fmt::format("2025-06-{:02}T{:02}:25:00Z", 1 + i % 28, 8 + k);
            must(segment.bind_all(base + ++segments, base + i, start, end, k == 2 ? "manual_completed" : "completed",
                                  k == 1 ? std::optional<int64_t>{} : std::optional<int64_t>{1500 - k}, device));
            must(segment.run());
            segment.reset();
        }
        if (i % 5 == 0) {
            must(step.bind_all(base + ++steps, base + i, w.line(3), created, device));
            must(step.run());
            step.reset();
        }
    }
    for (int i = 1; i <= size.notes; ++i) {
        must(note.bind_all(base + i, w.line(3), marked(w.text(size.note_bytes)), "2025-03-01T10:00:00Z", device));
        must(note.run());
        note.reset();
    }
    must(tx.commit());
    return base;
}

// A folder removed with everything in it when the object goes.
class BenchDir {
public:
    BenchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace orvane::bench
