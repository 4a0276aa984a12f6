// The detox journal of one phone over its widest range (366 days) on a profile with three phones
// and their sessions, each with its XP and token rows, and a settings table that also holds
// every phone's profile. Goal: under 10 ms a call. Full size: 5,000 sessions;
// ORVANE_BENCH_SMALL=1: 300.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/ground/state.hpp"
#include "app/phone/phone_away.hpp"
#include "bench/bench_app.hpp"
#include "core/time.hpp"
#include "storage/settings_repo.hpp"

using namespace orvane;

namespace {

template <class T>
T must(storage::Result<T> r) {
    if (!r) throw std::runtime_error(r.error().debug());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

constexpr int64_t kNow = 1'767'268'800;  // 2026-01-01T12:00:00Z
constexpr const char* kPhones[] = {"phone-a", "phone-b", "phone-c"};

std::string when(int64_t secs) { return core::format_utc(core::UtcTime::from_unix(secs)); }

// Sessions spread over the last 400 days, two in three completed, each with a reward on both ledgers.
void fill(storage::Store& s, int sessions) {
    for (const char* id : kPhones)
        must(storage::set_setting(
            s, std::string("phone_away:") + id,
            fmt::format(R"({{"device_id":"{}","name":"Phone {}","preferences":{{"goal_minutes":120}},"updated_at":"x"}})",
                        id, id)));
    auto tx = must(storage::Transaction::begin(s));
    auto detox = must(s.prepare("INSERT INTO detox_sessions (id, device_id, started_at, ended_at, planned_secs, outcome, "
                                "guest_code, guest_variant) VALUES (?1, ?2, ?3, ?4, 3600, ?5, 'fox', 'base')"));
    auto xp = must(s.prepare("INSERT INTO xp_events (id, device_id, ts, amount, reason, ref_id) VALUES (?1, ?2, ?3, 10, 'detox', ?1)"));
    auto token = must(s.prepare("INSERT INTO token_ledger (id, device_id, ts, delta, reason, ref_id) VALUES (?1, ?2, ?3, 1, 'detox', ?1)"));
    const int64_t step = 400 * 86'400 / sessions;
    for (int i = 0; i < sessions; ++i) {
        const int64_t end = kNow - int64_t{i} * step;
        const char* phone = kPhones[i % 3];
        must(detox.bind_all(i + 1, phone, when(end - 3600), when(end), i % 3 == 2 ? "broken" : "completed"));
        must(detox.run());
        detox.reset();
        for (auto* st : {&xp, &token}) {
            must(st->bind_all(i + 1, phone, when(end)));
            must(st->run());
            st->reset();
        }
    }
    must(tx.commit());
}

}  // namespace

int main(int argc, char** argv) {
    const bool small = std::getenv("ORVANE_BENCH_SMALL") && std::string(std::getenv("ORVANE_BENCH_SMALL")) == "1";
    const int sessions = small ? 300 : 5'000;
    try {
        bench::BenchApp b("detox-journal");
        b.clock.set(core::UtcTime::from_unix(kNow));
        b.start();
        {
            auto state = app::lock_state(*b.application->state());
            fill(*state->store, sessions);
        }
        benchmark::RegisterBenchmark(fmt::format("detox_journal/366_days_3_phones_{}_sessions", sessions).c_str(),
                                     [&](benchmark::State& st) {
                                         auto state = app::lock_state(*b.application->state());
                                         for (auto _ : st) {
                                             auto j = app::detox_journal(*state, core::UtcTime::from_unix(kNow),
                                                                         std::string("phone-a"), "2025-01-01",
                                                                         "2026-01-02");
                                             if (!j || (*j)["rows"].empty()) throw std::runtime_error("no journal");
                                             benchmark::DoNotOptimize(j);
                                         }
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        fmt::print(stderr, "bench_detox_journal: {}\n", e.what());
        return 1;
    }
    return 0;
}
