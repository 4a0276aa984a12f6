// The notes screen's cost: listing many long notes (previews, excerpts and check counts are made
// from every body), and searching a large profile with the shortest prefixes the search takes,
// which match the most index rows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/heavy_profile.hpp"
#include "storage/notes_repo.hpp"
#include "storage/store.hpp"

using namespace orvane::storage;

namespace {

bool small_run() {
    const char* v = std::getenv("ORVANE_BENCH_SMALL");
    return v && std::string_view(v) != "" && std::string_view(v) != "0";
}

const int kListedNotes = small_run() ? 50 : 5'000;
const size_t kNoteBytes = small_run() ? 2'000 : 20'000;
const int kSearchItems = small_run() ? 1'000 : 50'000;  // half notes, half tasks

template <class T>
T must(Result<T> r) {
    if (!r) throw std::runtime_error(r.error().debug());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// Words from a fixed generator, so every run indexes the same text.
struct Words : orvane::bench::TextGenerator {
    Words() : TextGenerator{0x9E3779B97F4A7C15ULL, 1} {}
    // A body in the note markup: headings, check items, bullets and paragraphs with marks.
    std::string body(size_t bytes) {
        std::string b;
        int n = 0;
        while (b.size() < bytes) {
            switch (n++ % 6) {
                case 0: b += "## " + line(3); break;
                case 1: b += "- [x] " + line(4); break;
                case 2: b += "- [ ] " + line(4); break;
                case 3: b += "- " + line(5) + " **" + word() + "**"; break;
                case 4: b += line(12) + " [ссылка](https://example.org/" + word() + ")"; break;
                default: b += line(20) + " `" + word() + "` _" + word() + "_"; break;
            }
            b += '\n';
        }
        return b;
    }
};

class TempProfile {
public:
    TempProfile() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        store_ = std::make_unique<Store>(must(open_store(dir_ / "profile.db")));
    }
    ~TempProfile() {
        store_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Store& store() { return *store_; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<Store> store_;
};

const auto kNow = orvane::core::UtcTime::from_unix(1'767'225'600);

void fill_listing(Store& store) {
    Words w;
    auto tx = must(Transaction::begin(store));
    for (int i = 0; i < kListedNotes; ++i)
        must(insert_note(store, w.line(3), w.body(kNoteBytes), std::nullopt, "note", false, std::nullopt, kNow));
    must(tx.commit());
}

Store& listing_profile() {
    static TempProfile p;
    static const bool filled = (fill_listing(p.store()), true);
    (void)filled;
    return p.store();
}

void fill_search(Store& store) {
    Words w;
    auto tx = must(Transaction::begin(store));
    for (int i = 0; i < kSearchItems / 2; ++i) {
        must(insert_note(store, w.line(3), w.body(600), std::nullopt, "note", false, std::nullopt, kNow));
        // Written in one statement: each later edit of the notes would rescan the index for the
        // task's old row, and the fixture is about searching, not editing.
        must(store.execute("INSERT INTO tasks (id, title, notes, created_at) VALUES (?1, ?2, ?3, '2026-01-01T00:00:00Z')",
                           int64_t{1'000'000} + i, w.line(4), w.line(15)));
    }
    must(tx.commit());
}

Store& search_profile() {
    static TempProfile p;
    static const bool filled = (fill_search(p.store()), true);
    (void)filled;
    return p.store();
}

void BM_ListNotes(benchmark::State& state) {
    Store& store = listing_profile();
    size_t listed = 0;
    for (auto _ : state) {
        auto notes = must(list_notes(store));
        listed = notes.size();
        benchmark::DoNotOptimize(notes);
    }
    state.counters["notes"] = static_cast<double>(listed);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(listed));
}
BENCHMARK(BM_ListNotes)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state, const char* text) {
    Store& store = search_profile();
    size_t hits = 0;
    for (auto _ : state) {
        auto found = must(search_notes_and_tasks(store, text, 50, std::nullopt));
        hits = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
// One letter alone runs no query; two one-letter words and a two-letter word match the most rows.
BENCHMARK_CAPTURE(BM_Search, one_letter, "к")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_one_letter_words, "к м")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_letters, "ка")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_letters_latin, "mi")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
