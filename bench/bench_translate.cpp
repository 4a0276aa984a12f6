// translate_message on its three roads: an exact row, a known prefix before ": ", and a text
// that misses every template row (the worst case: the whole linear pass).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"

namespace {

void BM_ExactHit(benchmark::State& state) {
    std::string text = "ошибка базы данных";
    for (auto _ : state) benchmark::DoNotOptimize(orvane::app::translate_message(true, text));
}

void BM_SplitHit(benchmark::State& state) {
    std::string text = "ошибка базы данных: disk I/O error while reading page 42";
    for (auto _ : state) benchmark::DoNotOptimize(orvane::app::translate_message(true, text));
}

void BM_TemplateHit(benchmark::State& state) {
    std::string text = "Компьютер спал 1 ч 5 мин";
    for (auto _ : state) benchmark::DoNotOptimize(orvane::app::translate_message(true, text));
}

// A miss of the given length: no ": ", no row literal, so every template row is tried and fails.
void BM_WorstCaseMiss(benchmark::State& state) {
    std::string text;
    while (text.size() < static_cast<size_t>(state.range(0))) text += "неизвестный текст без совпадений ";
    for (auto _ : state) benchmark::DoNotOptimize(orvane::app::translate_message(true, text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void miss_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(64);
    if (!std::getenv("ORVANE_BENCH_SMALL")) b->Arg(1024)->Arg(16384);
}

}  // namespace

BENCHMARK(BM_ExactHit);
BENCHMARK(BM_SplitHit);
BENCHMARK(BM_TemplateHit);
BENCHMARK(BM_WorstCaseMiss)->Apply(miss_sizes);
BENCHMARK_MAIN();
