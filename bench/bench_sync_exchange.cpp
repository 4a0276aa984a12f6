// One sync exchange against the in-process fake service over loopback, through libcurl: a
// profile of 50,000 tasks and 50,000 notes with sync on, 10,000 of them edited, pushes the 10,000
// rows (20 batches, receipts applied); a second profile on the same account then pulls them
// (20 pages). Goal: under 2 s each, shown as the counters push_ms and pull_ms.
// ORVANE_BENCH_SMALL=1: 1,000 of each, 500 edited.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>

#include "app/account/auth.hpp"
#include "app/ground/app.hpp"
#include "app/ground/context.hpp"
#include "app/shell/setup.hpp"
#include "app/sign_in/sign_in.hpp"
#include "app/sync/sync_round.hpp"
#include "app/tests/support/fake_service.hpp"
#include "bench/bench_profile.hpp"
#include "bench/bench_services.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_secret.hpp"
#include "storage/settings_repo.hpp"
#include "storage/sync_repo.hpp"

using namespace orvane;
using bench::must;
using bench::small_run;

namespace {

const int kRows = small_run() ? 1'000 : 50'000;  // tasks, and as many notes
const int kEdited = small_run() ? 500 : 10'000;

app::AppContext& context() {
    static app::AppContext* c = [] {
        auto* made = new app::AppContext;
        app::make_context(*made, app::AssetTables{});
        return made;
    }();
    return *c;
}

// One copy of the program in its own folder, signed in to the fake's account.
struct Copy {
    std::filesystem::path dir;
    platform::FakeClock clock{core::UtcTime::from_unix(1'767'225'600)};
    platform::FakeLocale locale;
    platform::FakeSecrets secrets;
    std::unique_ptr<app::App> app;

    Copy(const std::filesystem::path& root, const std::string& base) : dir(root) {
        // The rounds are run by hand below.
        app::Services services = bench::bench_services(&clock, &locale);
        services.secrets = &secrets;
        app = std::make_unique<app::App>(context(), services, dir / "app.orvane");
        if (auto ok = app::run_setup(*app); !ok) throw std::runtime_error(ok.error());
        {
            auto state = app::lock_state(*app->state());
            must(storage::set_setting(*state->store, "api_url", base));
        }
        app::Json body = {{"device", "bench"}, {"email", "b@x.example"}, {"password", "pw"}};
        auto tokens = app::post_for_tokens(app->auth()->client(), base, "/auth/login", body);
        if (!tokens) throw std::runtime_error(tokens.error().message);
        if (auto ok = app::switch_profile_on_sign_in(*app, false, base, std::move(*tokens), false); !ok)
            throw std::runtime_error(ok.error());
    }
    ~Copy() { app.reset(); }

    app::RoundResult round(const std::string& base) {
        return app::sync_run(*app, *app->state(), *app->auth(), dir / "app.orvane", base);
    }
};

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void fill_and_edit(app::App& application) {
    auto state = app::lock_state(*application.state());
    storage::Store& store = *state->store;
    const std::string device = must(storage::ensure_device_id(store));
    {
        auto tx = must(storage::Transaction::begin(store));
        must(storage::set_setting(store, "sync_on", "0"));
        bench::add_tasks_and_notes(store, kRows, device);
        must(store.exec("DELETE FROM sync_outbox; DELETE FROM sync_change_bases"));
        must(storage::set_setting(store, "sync_on", "1"));
        must(tx.commit());
    }
    // The edits go through the sync triggers, as the commands' writes do.
    auto tx = must(storage::Transaction::begin(store));
    const int step = kRows / (kEdited / 2);
    for (int i = 0; i < kEdited / 2; ++i) {
        must(store.execute("UPDATE tasks SET title = ?1, updated_at = '2026-01-02T00:00:00Z' WHERE id = ?2",
                           fmt::format("edited {}", i), int64_t{1 + i * step}));
        must(store.execute("UPDATE notes SET body = ?1, updated_at = '2026-01-02T00:00:00Z' WHERE id = ?2",
                           fmt::format("edited {}", i), int64_t{1 + i * step}));
    }
    must(tx.commit());
}

void BM_SyncExchange(benchmark::State& state) {
    const auto root = std::filesystem::temp_directory_path() / fmt::format("orvane-bench-sync-{}", ::getpid());
    std::filesystem::create_directories(root);
    {
        app::testing::FakeService service;
        service.add_account("b@x.example", "pw");
        const std::string base = service.base_url();
        Copy pusher(root / "one", base);
        Copy puller(root / "two", base);
        (void)puller.round(base);  // the second copy's own rows go up before the measured pull
        fill_and_edit(*pusher.app);
        uint64_t sent = 0, received = 0;
        double push_ms = 0, pull_ms = 0, push_cpu_ms = 0, pull_cpu_ms = 0;
        using Clock = std::chrono::steady_clock;
        for (auto _ : state) {
            const auto start = Clock::now();
            const double cpu_start = process_cpu_ms();
            auto pushed = pusher.round(base);
            const auto middle = Clock::now();
            const double cpu_middle = process_cpu_ms();
            if (!pushed) {
                state.SkipWithError(pushed.error().message.c_str());
                break;
            }
            sent = pushed->sent;
            auto pulled = puller.round(base);
            const auto end = Clock::now();
            push_cpu_ms = cpu_middle - cpu_start;
            pull_cpu_ms = process_cpu_ms() - cpu_middle;
            push_ms = std::chrono::duration<double, std::milli>(middle - start).count();
            pull_ms = std::chrono::duration<double, std::milli>(end - middle).count();
            if (!pulled) {
                state.SkipWithError(pulled.error().message.c_str());
                break;
            }
            received = pulled->received;
        }
        state.counters["sent"] = static_cast<double>(sent);
        state.counters["received"] = static_cast<double>(received);
        // Each half has its own goal, so each is shown by itself (wall time, milliseconds).
        state.counters["push_ms"] = push_ms;
        state.counters["pull_ms"] = pull_ms;
        // The CPU of both sides (the fake runs in this process), steadier than wall time on a
        // busy machine.
        state.counters["push_cpu_ms"] = push_cpu_ms;
        state.counters["pull_cpu_ms"] = pull_cpu_ms;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_SyncExchange)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
