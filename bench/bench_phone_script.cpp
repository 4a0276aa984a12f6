// The phone's payload for a running focus whose following segments all start by themselves: the
// script walked to its 8 phases, the session around it and its JSON text. Goal: at most 50 µs.
#include <benchmark/benchmark.h>

#include "app/shared_focus/remote_focus.hpp"
#include "app/shared_focus/remote_focus_script.hpp"
#include "core/pomodoro_snapshot.hpp"

namespace {

using namespace orvane;

core::Machine eight_phase_machine() {
    core::Machine m = core::new_machine(core::Durations{}, true, true);
    m.gap = core::GapPolicy::continue_;
    (void)core::machine_start(m, core::UtcTime::from_unix(1767225600), std::nullopt);
    return m;
}

void BM_PhonePayload(benchmark::State& state) {
    const core::Machine m = eight_phase_machine();
    const bool english = state.range(0) != 0;
    for (auto _ : state) {
        auto script = app::build_phone_focus_script(m, english);
        app::RemoteFocusSession s;
        s.id = "device:1767225600000";
        s.started_at = 1767225600000;
        s.ends_at = 1767227100000;
        s.machine = m;
        s.script = app::write_focus_script(*script);
        std::string text = app::dump_json(app::write_remote_focus_session(s));
        benchmark::DoNotOptimize(text);
    }
    if (app::build_phone_focus_script(m, english)->phases.size() != app::kMaxScriptPhases)
        state.SkipWithError("the script did not reach 8 phases");
}
BENCHMARK(BM_PhonePayload)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
