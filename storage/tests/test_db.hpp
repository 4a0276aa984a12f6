// A temporary folder per test, removed afterwards, and a quick way to a bare connection in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <tuple>
#include <string>

#include "storage/schema.hpp"
#include "storage/store.hpp"

namespace orvane::storage::testing {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-storage-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline Store connect(const std::filesystem::path& p) {
    auto s = Store::open_connection(p);
    if (!s) throw std::runtime_error(s.error().debug());
    return std::move(*s);
}

// Unwraps a Result in a test, failing loudly with the error's debug form.
template <class T>
T ok(Result<T> r) {
    if (!r) throw std::runtime_error(r.error().debug());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// A bare connection (no pragmas) to a file holding scripts 1..version of the built-in list: an
// older profile, ready for the rows a later script changes.
inline Store at_version(const std::filesystem::path& p, uint32_t version) {
    Store s = connect(p);
    // Fixtures need no durability; this keeps 45 commits from costing 45 disk flushes.
    if (auto st = s.exec("PRAGMA synchronous = OFF"); !st) throw std::runtime_error(st.error().debug());
    auto r = apply_schema_scripts(s, schema_scripts().first(version));
    if (!r || *r != version) throw std::runtime_error("fixture: " + (r ? std::to_string(*r) : r.error().debug()));
    return s;
}

// Every schema object as "type name: sql" lines, in creation order.
inline std::string schema_dump(Store& s) {
    std::string out;
    auto st = s.for_each("SELECT type, name, coalesce(sql, '') FROM sqlite_schema ORDER BY rowid", [&](const Statement& r) {
        out += r.text(0) + " " + r.text(1) + ": " + r.text(2) + "\n";
    });
    if (!st) throw std::runtime_error(st.error().debug());
    return out;
}

// The schema objects as a set, for comparisons where creation order does not matter.
inline std::set<std::tuple<std::string, std::string, std::string>> schema_set(Store& s) {
    auto rows = s.query_rows<std::string, std::string, std::string>("SELECT type, name, coalesce(sql, '') FROM sqlite_schema");
    if (!rows) throw std::runtime_error(rows.error().debug());
    return {rows->begin(), rows->end()};
}

inline int64_t count(Store& s, const std::string& sql) {
    auto r = s.query_value<int64_t>(sql);
    if (!r) throw std::runtime_error(r.error().debug());
    return r->value_or(-1);
}

}  // namespace orvane::storage::testing
