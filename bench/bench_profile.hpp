// What the storage benchmarks share: the small-run switch, unwrapping results, and a profile in a
// temporary folder opened as the application opens it.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "storage/store.hpp"

namespace orvane::bench {

// ORVANE_BENCH_SMALL set (and not "0"): the smoke run's smallest sizes.
inline bool small_run() {
    const char* v = std::getenv("ORVANE_BENCH_SMALL");
    return v && std::string_view(v) != "" && std::string_view(v) != "0";
}

template <class T>
T must(storage::Result<T> r) {
    if (!r) throw std::runtime_error(r.error().debug());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

class TempProfile {
public:
    TempProfile() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        store_ = std::make_unique<storage::Store>(must(storage::open_store(dir_ / "profile.db")));
    }
    ~TempProfile() {
        store_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    storage::Store& store() { return *store_; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<storage::Store> store_;
};

// Tasks and notes with ids 1..rows each, owned by `device`, inside the caller's transaction.
inline void add_tasks_and_notes(storage::Store& store, int rows, std::string_view device) {
    for (int i = 1; i <= rows; ++i) {
        must(store.execute("INSERT INTO tasks (id, device_id, title, notes, created_at, updated_at) "
                           "VALUES (?1, ?2, ?3, 'some notes', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
                           int64_t{i}, device, fmt::format("task {}", i)));
        must(store.execute("INSERT INTO notes (id, device_id, body, origin, created_at, updated_at) "
                           "VALUES (?1, ?2, ?3, 'note', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
                           int64_t{i}, device, fmt::format("note body {}", i)));
    }
}

}  // namespace orvane::bench
