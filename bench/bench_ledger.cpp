// Reads of the game layer that grow with history: the wallet balance and the overdraft replay over
// the token ledger, and the guest lists over the desktop's visits and the phone's detox guests.
// Full size: 100,000 ledger rows and 10,000 visits; ORVANE_BENCH_SMALL=1: 1,000 rows and 100 visits.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/time.hpp"
#include "storage/detox_repo.hpp"
#include "storage/game_repo.hpp"
#include "storage/guests_repo.hpp"
#include "storage/ids.hpp"
#include "storage/settings_repo.hpp"
#include "storage/store.hpp"

using namespace orvane::storage;
using orvane::core::UtcTime;

namespace {

template <class T>
T must(Result<T> r) {
    if (!r) throw std::runtime_error(r.error().debug());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

constexpr int64_t kStart = 1'704'067'200;  // 2024-01-01T00:00:00Z
constexpr const char* kSpecies[] = {"fox", "owl", "hare", "deer", "lynx", "bear", "wolf", "hedgehog"};
constexpr const char* kVariants[] = {"base", "snowy", "golden"};

std::string when(int64_t secs) { return orvane::core::format_utc(UtcTime::from_unix(kStart + secs)); }

// Ledger rows spread over the year, a spend every fourth; one visit in ten from the phone, each
// desktop guest after a focus segment followed by a break.
void fill(Store& s, int ledger_rows, int visits) {
    const std::string device = must(ensure_device_id(s));
    const int64_t band = band_start(device);
    auto tx = must(Transaction::begin(s));
    auto token = must(s.prepare("INSERT INTO token_ledger (id, device_id, ts, delta, reason) VALUES (?1, ?2, ?3, ?4, ?5)"));
    auto xp = must(s.prepare("INSERT INTO xp_events (id, device_id, ts, amount, reason) VALUES (?1, ?2, ?3, 10, 'focus')"));
    for (int i = 0; i < ledger_rows; ++i) {
        const bool spend = i % 4 == 3;
        must(token.bind_all(band + 1 + i, i % 10 == 0 ? "phone" : device, when(i * 300), spend ? -3 : 2,
                            spend ? "spent:break" : "focus_clean"));
        must(token.run());
        token.reset();
        must(xp.bind_all(band + 1 + i, device, when(i * 300)));
        must(xp.run());
        xp.reset();
    }
    auto segment = must(s.prepare("INSERT INTO segments (id, kind, planned_secs, started_at, ended_at, outcome, device_id) "
                                  "VALUES (?1, ?2, 1500, ?3, ?4, 'completed', ?5)"));
    auto guest = must(s.prepare("INSERT INTO guests (segment_id, device_id, code, variant, seen_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
    auto detox = must(s.prepare("INSERT INTO detox_sessions (id, device_id, started_at, ended_at, planned_secs, outcome, "
                                "guest_code, guest_variant) VALUES (?1, 'phone', ?2, ?3, 1800, 'completed', ?4, ?5)"));
    for (int i = 0; i < visits; ++i) {
        const int64_t t = int64_t{i} * 3600;
        const char* code = kSpecies[i % std::size(kSpecies)];
        const char* variant = kVariants[i % 7 % std::size(kVariants)];
        if (i % 10 == 9) {
            must(detox.bind_all(i + 1, when(t), when(t + 1800), code, variant));
            must(detox.run());
            detox.reset();
            continue;
        }
        for (int k = 0; k < 2; ++k) {
            must(segment.bind_all(band + 1 + 2 * i + k, k ? "break_short" : "focus", when(t + k * 1500),
                                  when(t + (k + 1) * 1500), device));
            must(segment.run());
            segment.reset();
        }
        must(guest.bind_all(band + 1 + 2 * i, device, code, variant, when(t + 1500)));
        must(guest.run());
        guest.reset();
    }
    must(tx.commit());
}

template <class F>
void read(benchmark::State& state, Store* s, F f) {
    for (auto _ : state) benchmark::DoNotOptimize(must(f(*s)));
}

}  // namespace

int main(int argc, char** argv) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    const std::filesystem::path dir = tmpl;
    const bool small = std::getenv("ORVANE_BENCH_SMALL") && std::string(std::getenv("ORVANE_BENCH_SMALL")) == "1";
    const int ledger_rows = small ? 1'000 : 100'000;
    const int visits = small ? 100 : 10'000;
    int code = 0;
    try {
        Store s = must(open_store(dir / "profile.db"));
        fill(s, ledger_rows, visits);
        const UtcTime day_from = UtcTime::from_unix(kStart + 86'400), day_to = UtcTime::from_unix(kStart + 2 * 86'400);
        const UtcTime week_to = UtcTime::from_unix(kStart + 7 * 86'400);
        auto add = [&](const std::string& name, auto f) {
            benchmark::RegisterBenchmark(fmt::format("{}/{}_rows_{}_visits", name, ledger_rows, visits).c_str(),
                                         [&s, f](benchmark::State& st) { read(st, &s, f); })
                ->Unit(benchmark::kMicrosecond);
        };
        add("token_balance", [](Store& st) { return token_balance(st); });
        add("replay_wallet_debt", [](Store& st) { return replay_wallet_debt(st); });
        add("seen_guest_codes", [](Store& st) { return seen_guest_codes(st); });
        add("guest_tallies", [](Store& st) { return guest_tallies(st); });
        add("recent_guest_visits_40", [](Store& st) { return recent_guest_visits(st, 40); });
        add("guests_between_one_day", [=](Store& st) { return guests_between(st, day_from, day_to); });
        add("detox_sessions_between_one_week",
            [=](Store& st) { return detox_sessions_between(st, "phone", UtcTime::from_unix(kStart), week_to); });
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        fmt::print(stderr, "bench_ledger: {}\n", e.what());
        code = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return code;
}
