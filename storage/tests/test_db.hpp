// A temporary folder per test, removed afterwards, and a quick way to a bare connection in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

}  // namespace orvane::storage::testing
