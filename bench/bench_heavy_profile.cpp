// A heavy user's profile: opening it, searching it and listing its open tasks, each beside the
// part of the cost it cannot go below or the query it replaced, measured in the same run.
// Full size: 10,000 open tasks and 50,000 notes of 2 KB for the list and the search, 50,000
// tasks and 50,000 notes for the open. ORVANE_BENCH_SMALL=1 uses a few hundred rows.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <bit>
#include <map>
#include <memory>
#include <optional>

#include "app/cmd/tasks.hpp"
#include "app/dispatch/json.hpp"
#include "bench/heavy_profile.hpp"
#include "storage/io_scope.hpp"
#include "storage/notes_repo.hpp"
#include "storage/search_index.hpp"
#include "storage/search_rank.hpp"
#include "storage/segments_repo.hpp"
#include "storage/tasks_repo.hpp"

using namespace orvane;
using namespace orvane::bench;
using storage::Store;

namespace {

struct Profile {
    BenchDir dir;
    std::filesystem::path path;
    std::unique_ptr<Store> store;
};

Profile& profile(const char* name, HeavyProfileSize size) {
    static std::map<std::string, std::unique_ptr<Profile>> made;
    auto& p = made[name];
    if (!p) {
        p = std::make_unique<Profile>();
        p->path = p->dir.path() / "profile.db";
        p->store = std::make_unique<Store>(must(storage::open_store(p->path)));
        fill_heavy_profile(*p->store, size);
        // The figures are of a profile as a later start finds it: mended and checked.
        p->store = std::make_unique<Store>(must(storage::open_store(p->path)));
    }
    return *p;
}

Profile& list_profile() {
    return profile("list", small_run() ? HeavyProfileSize{200, 0, 200, 2'000} : HeavyProfileSize{});
}
Profile& open_profile() {
    return profile("open", small_run() ? HeavyProfileSize{200, 200, 200, 2'000} : HeavyProfileSize{10'000, 40'000, 50'000, 2'000});
}

void BM_OpenStore(benchmark::State& state) {
    Profile& p = open_profile();
    for (auto _ : state) {
        Store s = must(storage::open_store(p.path));
        benchmark::DoNotOptimize(s.handle());
    }
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond);

// The floor of the open: the index's own check, which runs at every open, read as the open
// reads it (through a memory map).
void BM_OpenStore_IntegrityCheckAlone(benchmark::State& state) {
    Profile& p = open_profile();
    Store s = must(storage::open_store(p.path));
    storage::MappedReads mapped(s);
    for (auto _ : state) must(s.exec("INSERT INTO search (search) VALUES ('integrity-check')"));
}
BENCHMARK(BM_OpenStore_IntegrityCheckAlone)->Unit(benchmark::kMillisecond);

// One of the open's earlier queries, timed on the open profile.
void time_old_query(benchmark::State& state, const char* sql, bool mapped_reads) {
    Profile& p = open_profile();
    Store s = must(storage::open_store(p.path));
    std::optional<storage::MappedReads> mapped;
    if (mapped_reads) mapped.emplace(s);
    for (auto _ : state) benchmark::DoNotOptimize(must(s.query_value<bool>(sql)));
}

// The out-of-step query as it was: every count and anti-join filters on the unindexed kind.
void BM_OpenStore_OldOutOfStepQuery(benchmark::State& state) {
    time_old_query(state,
        "SELECT (SELECT count(*) FROM search WHERE kind = 'task') <> (SELECT count(*) FROM tasks)"
        " OR (SELECT count(*) FROM search WHERE kind = 'note') <> (SELECT count(*) FROM notes)"
        " OR EXISTS (SELECT 1 FROM search s WHERE s.kind = 'task' AND NOT EXISTS (SELECT 1 FROM tasks t WHERE t.id = "
        "s.ref_id))"
        " OR EXISTS (SELECT 1 FROM search s WHERE s.kind = 'note' AND NOT EXISTS (SELECT 1 FROM notes n WHERE n.id = "
        "s.ref_id))",
        false);
}
BENCHMARK(BM_OpenStore_OldOutOfStepQuery)->Unit(benchmark::kMillisecond);

// The in-step test of the open, read as the open reads it: the stray rows through their empty
// partial index and one merge of the sorted ids.
void BM_OpenStore_InStepTest(benchmark::State& state) {
    Profile& p = open_profile();
    Store s = must(storage::open_store(p.path));
    storage::MappedReads mapped(s);
    for (auto _ : state) benchmark::DoNotOptimize(must(storage::index_out_of_step(s)));
}
BENCHMARK(BM_OpenStore_InStepTest)->Unit(benchmark::kMillisecond);

// The in-step test as it was: the whole content table read for its two short columns and a
// lookup in the size table per task and note.
void BM_OpenStore_OldInStepQuery(benchmark::State& state) {
    time_old_query(state,
        "SELECT (SELECT count(*) FROM search_docsize) <> (SELECT count(*) FROM tasks) + (SELECT count(*) FROM notes)"
        " OR EXISTS (SELECT 1 FROM search_content WHERE c0 NOT IN ('task', 'note') OR typeof(c1) <> 'integer'"
        " OR id <> 2 * c1 + (c0 = 'note'))"
        " OR EXISTS (SELECT 1 FROM tasks t WHERE NOT EXISTS (SELECT 1 FROM search_docsize d WHERE d.id = 2 * t.id))"
        " OR EXISTS (SELECT 1 FROM notes n WHERE NOT EXISTS (SELECT 1 FROM search_docsize d WHERE d.id = 2 * n.id + 1))",
        true);
}
BENCHMARK(BM_OpenStore_OldInStepQuery)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state, std::string text) {
    Store& s = *list_profile().store;
    size_t hits = 0;
    for (auto _ : state) {
        auto found = must(storage::search_notes_and_tasks(s, text, 50, std::nullopt));
        hits = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK_CAPTURE(BM_Search, word_in_1_percent, std::string(kMarkerWord))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_letters, std::string("ка"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_letters_latin, std::string("mi"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_one_letter_words, std::string("к м"))->Unit(benchmark::kMillisecond);

// The ranked match alone, on the index with its prefix index and on a twin without one.
void BM_RankedMatch(benchmark::State& state, const char* table, const char* query) {
    Profile& p = list_profile();
    Store& s = *p.store;
    static bool twin = false;
    if (!twin) {
        must(s.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.plain USING fts5(kind UNINDEXED, ref_id UNINDEXED, text,"
                    " tokenize = 'unicode61 remove_diacritics 2');"
                    "INSERT INTO plain (rowid, kind, ref_id, text) SELECT rowid, kind, ref_id, text FROM search"));
        twin = true;
    }
    const std::string sql = fmt::format(
        "SELECT ref_id, snippet({0}, 2, char(1), char(2), '…', 12) FROM {0} WHERE {0} MATCH ?1 ORDER BY bm25({0}) LIMIT 50",
        table);
    for (auto _ : state) benchmark::DoNotOptimize(must(s.query_rows<int64_t, std::string>(sql, query)));
}
BENCHMARK_CAPTURE(BM_RankedMatch, prefix_index_ka, "search", "\"ка\"*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankedMatch, no_prefix_index_ka, "plain", "\"ка\"*")->Unit(benchmark::kMillisecond);

// The ranking alone: the first 50 rowids by bm25 and by search_rank, beside the match with no
// ranking (its floor).
void BM_RankedMatchRows(benchmark::State& state, const char* rank, const char* query) {
    Store& s = *list_profile().store;
    if (!must(storage::search_rank_registered(s))) must(storage::register_search_rank(s));
    const std::string sql =
        *rank ? fmt::format("SELECT rowid FROM search WHERE search MATCH ?1 ORDER BY {}(search) LIMIT 50", rank)
              : std::string("SELECT count(*) FROM search WHERE search MATCH ?1");
    for (auto _ : state) benchmark::DoNotOptimize(must(s.query_rows<int64_t>(sql, query)));
}
BENCHMARK_CAPTURE(BM_RankedMatchRows, bm25_ka, "bm25", "\"ка\"*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankedMatchRows, search_rank_ka, "search_rank", "\"ка\"*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankedMatchRows, unranked_ka, "", "\"ка\"*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankedMatchRows, bm25_mi, "bm25", "\"mi\"*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankedMatchRows, search_rank_mi, "search_rank", "\"mi\"*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankedMatchRows, unranked_mi, "", "\"mi\"*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankedMatchRows, bm25_word, "bm25", "\"маяк\"*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankedMatchRows, search_rank_word, "search_rank", "\"маяк\"*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankedMatchRows, unranked_word, "", "\"маяк\"*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankedMatchRows, bm25_one_letter_words, "bm25", "\"к\"* \"м\"*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankedMatchRows, search_rank_one_letter_words, "search_rank", "\"к\"* \"м\"*")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankedMatchRows, unranked_one_letter_words, "", "\"к\"* \"м\"*")->Unit(benchmark::kMillisecond);

// The same 50 rows kept by search_top as the search runs it (one phrase: one walk over the
// match, from the index's pages or through FTS5's cursor, with the kept rows' snippets; more: a
// call per row), to set beside search_rank's ORDER BY above.
void BM_TopMatchRows(benchmark::State& state, const char* query, bool pages) {
    Store& s = *list_profile().store;
    if (!must(storage::search_rank_registered(s))) must(storage::register_search_rank(s));
    const std::string_view q(query);
    const bool one_phrase = q.find(' ') == std::string_view::npos;
    auto st = must(s.prepare(one_phrase ? "SELECT search_top(search, ?2) FROM search WHERE search MATCH ?1 LIMIT 1"
                                        : "SELECT count(*) FROM search WHERE search MATCH ?1 AND search_top(search, ?2)"));
    storage::WholeMatchReaders readers(s);
    for (auto _ : state) {
        storage::TopRows top;
        top.limit = 50;
        top.whole_match = one_phrase;
        if (one_phrase) readers.attach(top, q, pages);
        must(st.bind(1, query));
        sqlite3_bind_pointer(st.handle(), 2, &top, storage::kTopRowsPointer, nullptr);
        must(st.step());
        st.reset();
        if (top.unsure) throw std::runtime_error("search_top could not rank");
        if (one_phrase && top.walked != (pages ? storage::TopRows::Walk::pages : storage::TopRows::Walk::cursor))
            throw std::runtime_error("search_top walked the other way");
        benchmark::DoNotOptimize(top.rows);
    }
}
BENCHMARK_CAPTURE(BM_TopMatchRows, ka_pages, "\"ка\"*", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TopMatchRows, ka_cursor, "\"ка\"*", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TopMatchRows, mi_pages, "\"mi\"*", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TopMatchRows, word, "\"маяк\"*", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TopMatchRows, one_letter_words, "\"к\"* \"м\"*", false)->Unit(benchmark::kMillisecond);

// Not a timing: search_rank against bm25 for every matching row of the profile, in one pass
// over a few queries; any row whose score differs in a single bit fails the run.
void BM_RankedMatch_SameScoresAsBm25(benchmark::State& state) {
    Store& s = *list_profile().store;
    if (!must(storage::search_rank_registered(s))) must(storage::register_search_rank(s));
    size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (const char* query : {"\"маяк\"*", "\"ка\"*", "\"mi\"*", "\"ка\"* \"mi\"*", "\"к\"* \"м\"*", "\"нетслова\"*",
                                  "\"кама\"*"}) {
            const auto found = must(s.query_rows<int64_t, double, double>(
                "SELECT rowid, bm25(search), search_rank(search) FROM search WHERE search MATCH ?1", query));
            for (const auto& [rowid, bm25, ours] : found)
                if (std::bit_cast<uint64_t>(bm25) != std::bit_cast<uint64_t>(ours)) {
                    state.SkipWithError(fmt::format("{}: row {} differs", query, rowid).c_str());
                    return;
                }
            rows += found.size();
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RankedMatch_SameScoresAsBm25)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ListOpenTasks(benchmark::State& state) {
    Store& s = *list_profile().store;
    size_t rows = 0;
    for (auto _ : state) {
        auto tasks = must(storage::list_open_tasks(s));
        rows = tasks.size();
        benchmark::DoNotOptimize(tasks);
    }
    state.counters["tasks"] = static_cast<double>(rows);
}
BENCHMARK(BM_ListOpenTasks)->Unit(benchmark::kMillisecond);

// Every column of every row touched, as the list's reading does.
size_t read_rows(Store& s, const std::string& sql, std::string* ids = nullptr) {
    size_t bytes = 0;
    must(s.for_each(sql, [&](const storage::Statement& st) {
        for (int c = 0; c < sqlite3_column_count(st.handle()); ++c) bytes += st.text_view(c).size();
        if (ids) {
            if (!ids->empty()) *ids += ',';
            *ids += fmt::format("{}", st.get<int64_t>(0));
        }
    }));
    return bytes;
}

const std::string kOpenColumns =
    "id, list_id, title, notes, estimate_pomodoros, status, priority, due_date, {}, position, remind_at, reminded_at, "
    "created_at";

// The list's statements as they were: two correlated sums per task, the steps by a literal IN list.
void BM_ListOpenTasks_OldQueries(benchmark::State& state) {
    Store& s = *list_profile().store;
    const std::string w = storage::worked_secs_sql("s");
    const std::string sums = fmt::format(
        "(SELECT count(*) FROM segments s WHERE s.task_id = tasks.id AND s.kind = 'focus' AND s.outcome = 'completed'),"
        " (SELECT coalesce(sum({}), 0) FROM segments s WHERE s.task_id = tasks.id AND s.kind = 'focus'"
        " AND s.outcome IN ('completed', 'manual_completed'))",
        w);
    const std::string sql = fmt::format(
        "SELECT {} FROM tasks WHERE status = 'open' ORDER BY position, created_at DESC, id DESC",
        fmt::format(fmt::runtime(kOpenColumns), sums));
    for (auto _ : state) {
        std::string ids;
        read_rows(s, sql, &ids);
        read_rows(s, fmt::format("SELECT task_id, id, title, done FROM task_steps WHERE task_id IN ({}) ORDER BY task_id, "
                                 "position, created_at, id",
                                 ids));
    }
}
BENCHMARK(BM_ListOpenTasks_OldQueries)->Unit(benchmark::kMillisecond);

// The same rows read by the list's statements of today, with no objects made.
void BM_ListOpenTasks_Queries(benchmark::State& state) {
    Store& s = *list_profile().store;
    for (auto _ : state) {
        read_rows(s, storage::open_tasks_sql());
        read_rows(s, std::string(storage::kOpenTaskStepsSql));
    }
}
BENCHMARK(BM_ListOpenTasks_Queries)->Unit(benchmark::kMillisecond);

// The answer's writing, apart from the reading: every task with its members and steps as JSON,
// by the list's own writer.
void BM_ListOpenTasks_WriteJson(benchmark::State& state) {
    const auto tasks = must(storage::list_open_tasks(*list_profile().store));
    size_t bytes = 0;
    for (auto _ : state) {
        app::Json rows = app::Json::array();
        rows.get_ref<app::Json::array_t&>().reserve(tasks.size());
        for (const auto& t : tasks) rows.push_back(app::cmd::write_task(t));
        const std::string text = app::dump_json(rows);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListOpenTasks_WriteJson)->Unit(benchmark::kMillisecond);

// The same answer written as it was: each member set by its key on a growing object.
void BM_ListOpenTasks_WriteJson_ByKey(benchmark::State& state) {
    const auto tasks = must(storage::list_open_tasks(*list_profile().store));
    size_t bytes = 0;
    for (auto _ : state) {
        app::Json rows = app::Json::array();
        for (const auto& t : tasks) {
            app::Json steps = app::Json::array();
            for (const auto& st : t.steps) steps.push_back(app::cmd::write_task_step(st));
            app::Json o = app::Json::object();
            o["id"] = t.id;
            o["list_id"] = app::cmd::optional_json(t.list_id);
            o["title"] = t.title;
            o["notes"] = t.notes;
            o["estimate_pomodoros"] = app::cmd::optional_json(t.estimate_pomodoros);
            o["status"] = t.status;
            o["priority"] = t.priority;
            o["due_date"] = app::cmd::optional_json(t.due_date);
            o["done_pomodoros"] = t.done_pomodoros;
            o["focus_secs"] = t.focus_secs;
            o["position"] = t.position;
            o["remind_at"] = app::cmd::optional_json(t.remind_at);
            o["reminded_at"] = app::cmd::optional_json(t.reminded_at);
            o["created_at"] = t.created_at;
            o["steps"] = std::move(steps);
            rows.push_back(std::move(o));
        }
        const std::string text = app::dump_json(rows);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListOpenTasks_WriteJson_ByKey)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
