// Host names of any length through Punycode: a label of many distinct letters (the worst case of
// the RFC's scans) encoded for a rule, then decoded for display.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/punycode.hpp"
#include "core/text.hpp"

using namespace orvane::core;

namespace {

bool small_only() {
    const char* v = std::getenv("ORVANE_BENCH_SMALL");
    return v && std::string(v) == "1";
}

std::string distinct_label(size_t points) {
    std::string out;
    for (size_t i = 0; i < points; ++i) append_utf8(out, static_cast<char32_t>(0x4E00 + i % 20000));
    return out;
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000);
    if (!small_only()) b->Arg(100'000);
}

void BM_PunycodeEncode(benchmark::State& state) {
    const std::string label = distinct_label(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(punycode_encode(label));
}

void BM_PunycodeDecode(benchmark::State& state) {
    const std::string encoded = *punycode_encode(distinct_label(static_cast<size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(punycode_decode(encoded));
}

}  // namespace

BENCHMARK(BM_PunycodeEncode)->Apply(sizes);
BENCHMARK(BM_PunycodeDecode)->Apply(sizes);
BENCHMARK_MAIN();
