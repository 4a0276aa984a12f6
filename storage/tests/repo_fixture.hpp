// A fresh profile database per test, opened as the application opens it, and short ways to
// write instants and raw rows in fixtures.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/time.hpp"
#include "storage/settings_repo.hpp"
#include "storage/store.hpp"
#include "storage/tests/test_db.hpp"

namespace orvane::storage::testing {

// "2024-03-10T10:00:00Z" (or with a fraction) as an instant; a bad fixture text throws.
inline core::UtcTime at(std::string_view text) {
    auto t = core::parse_utc(text);
    if (!t) throw std::runtime_error("fixture time: " + std::string(text));
    return *t;
}

struct RepoTest : ::testing::Test {
    TempDir dir;
    Store store = ok(open_store(dir.file("profile.db")));
    std::string device = ok(ensure_device_id(store));

    int64_t count_rows(const std::string& sql) { return count(store, sql); }
};

}  // namespace orvane::storage::testing
