// Rendering speed of note bodies: the HTML of the note view and the plain excerpt of a list row,
// on a mixed note of realistic lines and on single lines dense with unpaired markers or links.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/markup.hpp"

using namespace orvane::core;

namespace {

bool small_only() {
    const char* v = std::getenv("ORVANE_BENCH_SMALL");
    return v && std::string(v) == "1";
}

std::string mixed_note(size_t bytes) {
    static const char* kLines[] = {
        "# План на *неделю*",
        "Купить **молоко** и хлеб, позвонить _маме_; см. https://h.example/list?a=1&b=2.",
        "- [ ] разобрать почту `inbox` до обеда",
        "- [x] отправить [отчёт](https://h.example/report_(v2)) коллегам",
        "* заметка о snake_case_name и 2*3*4",
        "1. первое дело",
        "2. второе дело с <тегом> и \"кавычками\"",
        "",
        "---",
        "Long paragraph line with plain words, a link [here](http://h.example/x) and more text after it.",
    };
    std::string out;
    for (size_t i = 0; out.size() < bytes; ++i) out.append(kLines[i % std::size(kLines)]).push_back('\n');
    return out;
}

std::string dense_markers(size_t bytes) {
    std::string out;
    while (out.size() < bytes) out.append("x *a _b **c ");
    return out;
}

// Addresses between unclosed links: every link candidate scans to the end of the line.
std::string dense_links(size_t bytes) {
    std::string out;
    while (out.size() < bytes) out.append("http://h.example/a [a](x ");
    return out;
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(20 * 1024);
    if (!small_only()) b->Arg(200 * 1024);
}

void BM_MarkupToHtml(benchmark::State& state) {
    std::string body = mixed_note(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(markup_to_html(body));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_MarkupToPlain(benchmark::State& state) {
    std::string body = mixed_note(static_cast<size_t>(state.range(0)));
    // A limit beyond the note, so every line is rendered.
    for (auto _ : state) benchmark::DoNotOptimize(markup_to_plain(body, body.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_MarkupToHtmlDenseLine(benchmark::State& state) {
    std::string body = dense_markers(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(markup_to_html(body));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_MarkupToHtmlLinkLine(benchmark::State& state) {
    std::string body = dense_links(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(markup_to_html(body));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

}  // namespace

BENCHMARK(BM_MarkupToHtml)->Apply(sizes);
BENCHMARK(BM_MarkupToPlain)->Apply(sizes);
BENCHMARK(BM_MarkupToHtmlDenseLine)->Apply(sizes);
BENCHMARK(BM_MarkupToHtmlLinkLine)->Apply(sizes);
BENCHMARK_MAIN();
