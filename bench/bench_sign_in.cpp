// The first sign-in of an account that takes the guest's data along: the guest database copied
// whole into the account's new file, the settings carried, the state rebuilt on it, under the
// state lock. Each round starts from the guest profile (the way back is not timed). Full size:
// a guest of 50,000 tasks and 50,000 notes (goal: under 2 s).
// ORVANE_BENCH_SMALL=1 uses a few hundred rows.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/account/auth.hpp"
#include "app/ground/app.hpp"
#include "app/ground/context.hpp"
#include "app/shell/setup.hpp"
#include "app/sign_in/profile_db.hpp"
#include "app/sign_in/sign_in.hpp"
#include "bench/heavy_profile.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_secret.hpp"

using namespace orvane;
using namespace orvane::bench;

namespace {

void BM_SwitchProfileOnSignInWithImport(benchmark::State& state) {
    BenchDir dir;
    const auto data = dir.path() / "app.orvane";
    std::filesystem::create_directories(data);
    {
        storage::Store guest = must(storage::open_store(data / "guest.db"));
        fill_heavy_profile(guest, small_run() ? HeavyProfileSize{100, 100, 200, 500}
                                              : HeavyProfileSize{10'000, 40'000, 50'000, 500});
    }
    static app::AppContext context;
    app::make_context(context, app::AssetTables{});
    platform::FakeClock clock(core::UtcTime::from_unix(1'800'000'000));
    platform::FakeLocale locale;
    platform::FakeSecrets secrets;
    app::Services services;
    services.clock = &clock;
    services.locale = &locale;
    services.secrets = &secrets;
    app::App application(context, services, data);
    if (auto ok = app::run_setup(application); !ok) {
        state.SkipWithError(ok.error().c_str());
        return;
    }
    int64_t user = 1;
    for (auto _ : state) {
        app::TokenPair tokens{"access", 900, "refresh", {user++, "bench@example.test"}};
        auto done = app::switch_profile_on_sign_in(application, false, "https://bench.invalid", std::move(tokens), true);
        if (!done) {
            state.SkipWithError(done.error().c_str());
            return;
        }
        // Back to the guest, untimed, so every round is a first sign-in from the guest profile.
        state.PauseTiming();
        clear_session(*application.auth(), data);
        auto back = app::switch_to_guest(application, *app::lock_state(*application.state()), data, "https://bench.invalid");
        state.ResumeTiming();
        if (!back) {
            state.SkipWithError(back.error().c_str());
            return;
        }
    }
}
BENCHMARK(BM_SwitchProfileOnSignInWithImport)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
