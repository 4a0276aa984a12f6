// The task and note commands on a heavy profile (10,000 open tasks, 50,000 notes of 2 KB),
// through the whole command road, beside the day recount that several of them include; and the
// Markdown export of 5,000 notes in 50 lists with 200 waiting thoughts.
// ORVANE_BENCH_SMALL=1 uses a few hundred rows.
//
// The command-against-floor pairs also count instructions under callgrind: run with
// valgrind --tool=callgrind --instr-atstart=no, and each half of each round is dumped on its own
// ("command", "floor"), the profile's filling left uncounted, so their ratio repeats exactly.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <chrono>
#include <memory>
#include <stdexcept>

#include "app/days/counting.hpp"
#include "app/ground/app.hpp"
#include "app/ground/context.hpp"
#include "app/ground/day.hpp"
#include "app/shell/setup.hpp"
#include "bench/heavy_profile.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_icons.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_opener.hpp"
#include "platform/fake/fake_secret.hpp"
#include "platform/fake/fake_sound.hpp"
#include "platform/fake/fake_windows.hpp"

using namespace orvane;
using namespace orvane::bench;

namespace {

const app::AppContext& context() {
    static const app::AppContext* ctx = [] {
        auto* c = new app::AppContext;
        app::make_context(*c, app::AssetTables{});
        return c;
    }();
    return *ctx;
}

// An application over fakes with its profile filled before the first call.
struct BenchApp {
    BenchDir dir;
    platform::FakeClock clock{*core::parse_utc("2026-03-03T09:00:00Z")};
    platform::FakeLocale locale;
    platform::FakeWindows windows;
    platform::FakeSecrets secrets;
    platform::FakeSound sound;
    platform::FakeIcons icons;
    platform::FakeOpener opener;
    std::unique_ptr<app::App> app;

    explicit BenchApp(const std::function<void(storage::Store&)>& fill) {
        ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
        app::Services services{&clock, &locale, &windows, nullptr, nullptr, nullptr, nullptr, &secrets, &sound, &icons};
        services.opener = &opener;
        app = std::make_unique<app::App>(context(), services, dir.path() / "app.orvane");
        if (auto ok = app::run_setup(*app); !ok) throw std::runtime_error(ok.error());
        app::StateGuard state = app::lock_state(*app->state());
        fill(*state->store);
    }
    app::Json call(const std::string& command, const app::Json& args) {
        platform::Reply out{false, "<no answer>"};
        app->invoke(platform::CommandRequest{{"main", true}, command, args.dump(), false},
                    [&](platform::Reply r) { out = std::move(r); });
        if (!out.ok) throw std::runtime_error(command + ": " + out.body);
        return app::Json::parse(out.body);
    }
    int64_t id(const std::string& command, const app::Json& args) { return call(command, args).get<int64_t>(); }
};

// Task i and note i of the heavy profile have the id heavy_base + i.
int64_t heavy_base = 0;

BenchApp& heavy() {
    static BenchApp a([](storage::Store& s) {
        heavy_base = fill_heavy_profile(s, small_run() ? HeavyProfileSize{200, 0, 200, 2'000} : HeavyProfileSize{});
    });
    return a;
}

// The part several commands share and cannot go below: today's recount.
void BM_RecountToday(benchmark::State& state) {
    BenchApp& a = heavy();
    for (auto _ : state) {
        app::StateGuard s = app::lock_state(*a.app->state());
        auto r = app::stats::recount_day(*s->store, app::day_of(a.clock.now_utc()),
                                         app::stats::read_daily_goal(*s->store), a.clock.now_utc());
        if (!r) throw std::runtime_error(r.error());
    }
}
BENCHMARK(BM_RecountToday)->Unit(benchmark::kMillisecond);

void BM_TasksCreate(benchmark::State& state) {
    BenchApp& a = heavy();
    for (auto _ : state) benchmark::DoNotOptimize(a.id("tasks_create", {{"title", "bench task"}}));
}
BENCHMARK(BM_TasksCreate)->Unit(benchmark::kMillisecond);

void BM_TasksRename(benchmark::State& state) {
    BenchApp& a = heavy();
    int n = 0;
    for (auto _ : state) a.call("tasks_rename", {{"id", heavy_base + 17}, {"title", "renamed " + std::to_string(n++)}});
}
BENCHMARK(BM_TasksRename)->Unit(benchmark::kMillisecond);

void BM_TasksSetNotes(benchmark::State& state) {
    BenchApp& a = heavy();
    int n = 0;
    for (auto _ : state) a.call("tasks_set_notes", {{"id", heavy_base + 18}, {"notes", "notes " + std::to_string(n++)}});
}
BENCHMARK(BM_TasksSetNotes)->Unit(benchmark::kMillisecond);

// Includes the recount.
void BM_TasksComplete(benchmark::State& state) {
    BenchApp& a = heavy();
    for (auto _ : state) {
        state.PauseTiming();
        const int64_t id = a.id("tasks_create", {{"title", "to complete"}, {"dueDate", "2026-03-03"}});
        state.ResumeTiming();
        a.call("tasks_complete", {{"id", id}});
    }
}
BENCHMARK(BM_TasksComplete)->Unit(benchmark::kMillisecond);

void BM_NotesSetTitle(benchmark::State& state) {
    BenchApp& a = heavy();
    int n = 0;
    for (auto _ : state) a.call("notes_set_title", {{"id", heavy_base + 19}, {"title", "title " + std::to_string(n++)}});
}
BENCHMARK(BM_NotesSetTitle)->Unit(benchmark::kMillisecond);

void BM_NotesSetBody(benchmark::State& state) {
    BenchApp& a = heavy();
    const std::string body = TextGenerator{}.text(2'000);
    int n = 0;
    for (auto _ : state) a.call("notes_set_body", {{"id", heavy_base + 20}, {"body", body + std::to_string(n++)}});
}
BENCHMARK(BM_NotesSetBody)->Unit(benchmark::kMillisecond);

// Includes the recount.
void BM_NotesDelete(benchmark::State& state) {
    BenchApp& a = heavy();
    for (auto _ : state) {
        state.PauseTiming();
        const int64_t id = a.id("notes_create", {{"title", "gone"}, {"body", "soon"}});
        state.ResumeTiming();
        a.call("notes_delete", {{"id", id}});
    }
}
BENCHMARK(BM_NotesDelete)->Unit(benchmark::kMillisecond);

// Includes the recount.
void BM_NotesToTask(benchmark::State& state) {
    BenchApp& a = heavy();
    for (auto _ : state) {
        state.PauseTiming();
        const int64_t id = a.id("notes_create", {{"title", "becomes a task"}, {"body", "with its notes"}});
        state.ResumeTiming();
        benchmark::DoNotOptimize(a.id("notes_to_task", {{"id", id}}));
    }
}
BENCHMARK(BM_NotesToTask)->Unit(benchmark::kMillisecond);

void BM_NotesFromTask(benchmark::State& state) {
    BenchApp& a = heavy();
    for (auto _ : state) {
        state.PauseTiming();
        const int64_t id = a.id("tasks_create", {{"title", "becomes a note"}});
        state.ResumeTiming();
        benchmark::DoNotOptimize(a.id("notes_from_task", {{"id", id}}));
    }
}
BENCHMARK(BM_NotesFromTask)->Unit(benchmark::kMillisecond);

// What a recounting command costs beyond the recount it includes: each round times the command,
// then a bare recount of the same day on the same warm profile, and reports the mean difference
// (the machine's noise hits both halves alike, unlike two separate benchmarks).
void beyond_recount(benchmark::State& state, const std::function<int64_t(BenchApp&)>& prepare,
                    const std::string& command) {
    using Clock = std::chrono::steady_clock;
    BenchApp& a = heavy();
    double command_ms = 0, recount_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int64_t id = prepare(a);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        a.call(command, {{"id", id}});
        const auto t1 = Clock::now();
        {
            app::StateGuard s = app::lock_state(*a.app->state());
            auto r = app::stats::recount_day(*s->store, app::day_of(a.clock.now_utc()),
                                             app::stats::read_daily_goal(*s->store), a.clock.now_utc());
            if (!r) throw std::runtime_error(r.error());
        }
        const auto t2 = Clock::now();
        command_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        recount_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["recount_ms"] = recount_ms / n;
    state.counters["beyond_recount_ms"] = (command_ms - recount_ms) / n;
}

void BM_BeyondRecount_TasksComplete(benchmark::State& state) {
    beyond_recount(state, [](BenchApp& a) {
        return a.id("tasks_create", {{"title", "to complete"}, {"dueDate", "2026-03-03"}});
    }, "tasks_complete");
}
BENCHMARK(BM_BeyondRecount_TasksComplete)->Unit(benchmark::kMillisecond);

void BM_BeyondRecount_NotesDelete(benchmark::State& state) {
    beyond_recount(state, [](BenchApp& a) {
        return a.id("notes_create", {{"title", "gone"}, {"body", "soon"}});
    }, "notes_delete");
}
BENCHMARK(BM_BeyondRecount_NotesDelete)->Unit(benchmark::kMillisecond);

void BM_BeyondRecount_NotesToTask(benchmark::State& state) {
    beyond_recount(state, [](BenchApp& a) {
        return a.id("notes_create", {{"title", "becomes a task"}, {"body", "with its notes"}});
    }, "notes_to_task");
}
BENCHMARK(BM_BeyondRecount_NotesToTask)->Unit(benchmark::kMillisecond);

// A whole command with its JSON answer against the bare work it cannot go below, timed in turn
// in each round so the machine's noise falls on both alike; reports the ratio.
void against_floor(benchmark::State& state, const std::string& command, const std::string& args,
                   const std::function<size_t(storage::Store&)>& floor) {
    using Clock = std::chrono::steady_clock;
    BenchApp& a = heavy();
    double command_ms = 0, floor_ms = 0;
    size_t bytes = 0, floor_value = 0;
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) {
        CALLGRIND_ZERO_STATS;
        const auto t0 = Clock::now();
        platform::Reply out{false, "<no answer>"};
        a.app->invoke(platform::CommandRequest{{"main", true}, command, args, false},
                      [&](platform::Reply r) { out = std::move(r); });
        if (!out.ok) throw std::runtime_error(command + ": " + out.body);
        bytes = out.body.size();
        const auto t1 = Clock::now();
        CALLGRIND_DUMP_STATS_AT("command");
        {
            app::StateGuard s = app::lock_state(*a.app->state());
            floor_value = floor(*s->store);
            benchmark::DoNotOptimize(floor_value);
        }
        const auto t2 = Clock::now();
        CALLGRIND_DUMP_STATS_AT("floor");
        command_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        floor_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    const double n = static_cast<double>(state.iterations());
    state.counters["command_ms"] = command_ms / n;
    state.counters["floor_ms"] = floor_ms / n;
    state.counters["ratio"] = command_ms / floor_ms;
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["floor_rows"] = static_cast<double>(floor_value);
}

// The open list against one plain SELECT of the same rows and the columns the answer carries,
// each read by its type.
void BM_TasksList_AgainstPlainSelect(benchmark::State& state) {
    against_floor(state, "tasks_list", "{}", [](storage::Store& s) {
        size_t read = 0, rows = 0;
        must(s.for_each("SELECT id, list_id, title, notes, estimate_pomodoros, status, priority, due_date, position,"
                        " remind_at, reminded_at, created_at FROM tasks WHERE status = 'open'"
                        " ORDER BY position, created_at DESC, id DESC",
                        [&](const storage::Statement& st) {
                            for (int c = 0; c < 12; ++c)
                                read += sqlite3_column_type(st.handle(), c) == SQLITE_TEXT
                                            ? st.text_view(c).size()
                                            : static_cast<size_t>(st.int64(c));
                            ++rows;
                        }));
        benchmark::DoNotOptimize(read);
        return rows;
    });
}
BENCHMARK(BM_TasksList_AgainstPlainSelect)->Unit(benchmark::kMillisecond);

// A two-letter prefix search against a bare FTS5 MATCH of the same prefix counting its rows.
void BM_NotesSearch_AgainstBareMatch(benchmark::State& state) {
    against_floor(state, "notes_search", R"({"query":"ка"})", [](storage::Store& s) {
        return static_cast<size_t>(
            must(s.query_value<int64_t>("SELECT count(*) FROM search WHERE search MATCH '\"ка\"*'")).value_or(0));
    });
}
BENCHMARK(BM_NotesSearch_AgainstBareMatch)->Unit(benchmark::kMillisecond);

// Two one-letter prefixes, both of which nearly every note holds, against the bare MATCH of both.
void BM_NotesSearchTwoWords_AgainstBareMatch(benchmark::State& state) {
    against_floor(state, "notes_search", R"({"query":"к м"})", [](storage::Store& s) {
        return static_cast<size_t>(
            must(s.query_value<int64_t>("SELECT count(*) FROM search WHERE search MATCH '\"к\"* \"м\"*'")).value_or(0));
    });
}
BENCHMARK(BM_NotesSearchTwoWords_AgainstBareMatch)->Unit(benchmark::kMillisecond);

// 5,000 notes spread over 50 lists, 200 thoughts in the inbox; every run writes a new folder.
void BM_NotesExport(benchmark::State& state) {
    const int notes = small_run() ? 100 : 5'000, lists = small_run() ? 5 : 50, thoughts = small_run() ? 10 : 200;
    static BenchApp a([&](storage::Store& s) {
        TextGenerator w;
        auto tx = must(storage::Transaction::begin(s));
        for (int l = 1; l <= lists; ++l)
            must(s.execute("INSERT INTO task_lists (id, name, color) VALUES (?1, ?2, '#b8552e')", int64_t{l},
                           "list " + std::to_string(l)));
        for (int i = 1; i <= notes + thoughts; ++i) {
            const bool parked = i > notes;
            must(s.execute("INSERT INTO notes (id, title, body, list_id, origin, created_at, updated_at)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, '2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z')",
                           int64_t{i}, w.line(3), parked ? std::string() : w.text(2'000),
                           parked ? std::optional<int64_t>{} : std::optional<int64_t>{1 + i % lists},
                           parked ? "parked" : "note"));
        }
        must(tx.commit());
    });
    for (auto _ : state) benchmark::DoNotOptimize(a.call("notes_export", app::Json::object()));
}
BENCHMARK(BM_NotesExport)->Unit(benchmark::kMillisecond)->Iterations(small_run() ? 1 : 3);

}  // namespace

BENCHMARK_MAIN();
