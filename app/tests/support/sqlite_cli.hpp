// The sqlite3 tool as the outside reader and writer of profiles in end-to-end tests. It runs
// without a shell: the statement is one argument as written, whatever quotes it holds.
#pragma once

#include <filesystem>
#include <string>

#include "app/tests/support/process.hpp"

namespace orvane::app::testing {

// What the tool prints for `sql` (a statement or a dot command) on `db`.
inline std::string sqlite(const std::filesystem::path& db, const std::string& sql) {
    return run_program({"/usr/bin/sqlite3", db.string(), sql}, {}, "").out;
}

// Runs a script on the tool's input, stopping at the first error; whether the tool succeeded.
inline bool sqlite_script(const std::filesystem::path& db, const std::string& sql) {
    return run_program({"/usr/bin/sqlite3", "-bail", db.string()}, {}, sql + "\n").code == 0;
}

}  // namespace orvane::app::testing
