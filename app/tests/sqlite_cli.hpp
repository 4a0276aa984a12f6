// The sqlite3 tool as the outside reader and writer of profiles in end-to-end tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace orvane::app::testing {

// What the tool prints for `sql` (a statement or a dot command) on `db`.
inline std::string sqlite(const std::filesystem::path& db, const std::string& sql) {
    const std::string command = "sqlite3 '" + db.string() + "' \"" + sql + "\"";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// Runs a script with quotes of its own through a file; whether the tool succeeded.
inline bool sqlite_script(const std::filesystem::path& db, const std::string& sql) {
    const auto file = db.parent_path() / "script.sql";
    {
        std::ofstream out(file);
        out << sql << "\n";
    }
    const std::string command = "sqlite3 -bail '" + db.string() + "' < '" + file.string() + "'";
    const bool ok = std::system(command.c_str()) == 0;
    std::filesystem::remove(file);
    return ok;
}

}  // namespace orvane::app::testing
