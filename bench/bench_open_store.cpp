// Cost of opening a current profile: the user_version read, the 66-trigger rebuild, the device id
// and the search-index check, on an empty file and on one holding many tasks and notes.
// ORVANE_BENCH_SMALL=1 uses only a small file.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "storage/ids.hpp"
#include "storage/settings_repo.hpp"
#include "storage/store.hpp"

using namespace orvane::storage;

namespace {

template <class T>
T must(Result<T> r) {
    if (!r) throw std::runtime_error(r.error().debug());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// A current database holding `rows` tasks and `rows` notes.
std::filesystem::path make_profile(const std::filesystem::path& dir, int rows) {
    const auto path = dir / fmt::format("profile-{}.db", rows);
    Store s = must(open_store(path));
    const std::string device = must(ensure_device_id(s));
    int64_t task_id = must(next_id(s, "tasks", device));
    int64_t note_id = must(next_id(s, "notes", device));
    auto tx = must(Transaction::begin(s));
    auto task = must(s.prepare("INSERT INTO tasks (id, title, notes, created_at, device_id) VALUES (?1, ?2, ?3, ?4, ?5)"));
    auto note = must(s.prepare(
        "INSERT INTO notes (id, title, body, origin, created_at, updated_at, device_id) VALUES (?1, ?2, ?3, 'quick', ?4, '', ?5)"));
    for (int i = 0; i < rows; ++i) {
        must(task.bind_all(task_id++, fmt::format("Задача {}", i), "заметки к задаче", "2024-01-01T00:00:00Z", device));
        must(task.run());
        task.reset();
        must(note.bind_all(note_id++, fmt::format("Заметка {}", i), "текст заметки с ёлкой", "2024-01-01T00:00:00Z", device));
        must(note.run());
        note.reset();
    }
    must(tx.commit());
    return path;
}

void open_profile(benchmark::State& state, std::filesystem::path path) {
    for (auto _ : state) {
        Store s = must(open_store(path));
        benchmark::DoNotOptimize(s.handle());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    const std::filesystem::path dir = tmpl;
    const bool small = std::getenv("ORVANE_BENCH_SMALL") && std::string(std::getenv("ORVANE_BENCH_SMALL")) == "1";
    int code = 0;
    try {
        benchmark::RegisterBenchmark("open_store/empty", open_profile, make_profile(dir, 0))->Unit(benchmark::kMillisecond);
        const int rows = small ? 200 : 50'000;
        benchmark::RegisterBenchmark(fmt::format("open_store/{}_tasks_{}_notes", rows, rows).c_str(), open_profile,
                                     make_profile(dir, rows))
            ->Unit(benchmark::kMillisecond);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        fmt::print(stderr, "bench_open_store: {}\n", e.what());
        code = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return code;
}
