// storage/schema/current.sql, the whole schema a fresh open makes, against a fresh open: the
// scripts' objects and those made in C++ at open (lookup indexes, the search table's current
// form, the sync triggers), grouped by table. With ORVANE_WRITE_CURRENT_SCHEMA=1 the test writes
// the file instead of comparing it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "storage/search_table.hpp"
#include "storage/tests/test_db.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

constexpr const char* kHeader =
    "-- The whole schema of a fresh profile, as sqlite_schema holds it after the program's first open:\n"
    "-- the numbered scripts beside this file and the objects the program makes in C++ at open.\n"
    "-- For reading only: no open runs it. Each table stands with its indexes and triggers, tables in\n"
    "-- name order, FTS5's own tables with the table they serve; a table's columns one to a line,\n"
    "-- other statements as stored. storage_tests holds it to a fresh open (CurrentSchema) and says\n"
    "-- how to write it again when they differ.\n";

struct Object {
    std::string type, name, table, sql;
};

// The statement as sqlite_schema keeps it, blanks at line ends dropped.
std::string statement(const std::string& sql) {
    std::istringstream in(sql);
    std::string out, line;
    while (std::getline(in, line)) {
        line.erase(line.find_last_not_of(" \t") + 1);
        out += line + "\n";
    }
    out.pop_back();
    return out + ";\n";
}

// A table's statement with each column and constraint on a line of its own, blanks folded
// outside quotes: columns added by ALTER TABLE otherwise share a line at the end. A text it
// cannot read so (a comment in it) stands as stored.
std::string table_statement(const std::string& sql) {
    const size_t open = sql.find('(');
    if (open == std::string::npos || sql.starts_with("CREATE VIRTUAL")) return statement(sql);
    std::vector<std::string> parts(1);
    int depth = 0;
    char quote = 0;
    size_t close = std::string::npos;
    for (size_t i = open + 1; i < sql.size() && close == std::string::npos; ++i) {
        const char c = sql[i];
        std::string& part = parts.back();
        if (quote) {
            part += c;
            if (c == quote) quote = 0;  // a doubled quote closes and opens again
            continue;
        }
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            quote = c == '[' ? ']' : c;
        } else if ((c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') || (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*')) {
            return statement(sql);
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth == 0) {
            close = i;
            break;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            parts.emplace_back();
            continue;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!part.empty() && part.back() != ' ') part += ' ';
            continue;
        }
        part += c;
    }
    if (close == std::string::npos) return statement(sql);
    std::string out = sql.substr(0, open);
    out.erase(out.find_last_not_of(' ') + 1);
    out += " (\n";
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string& part = parts[i];
        part.erase(part.find_last_not_of(' ') + 1);
        out += "    " + part + (i + 1 < parts.size() ? ",\n" : "\n");
    }
    return out + ")" + sql.substr(close + 1) + ";\n";
}

// The group an object stands in: its table's, an FTS5 table's being the table it serves.
std::string group_of(const Object& o) {
    const auto& shadows = search_table::kShadowTables;
    if (std::find(shadows.begin(), shadows.end(), o.table) != shadows.end()) return std::string(search_table::kName);
    return o.table;
}

std::string render(Store& s) {
    std::vector<Object> objects;
    for (auto& [type, name, table, sql] : ok(s.query_rows<std::string, std::string, std::string, std::string>(
             "SELECT type, name, tbl_name, sql FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' "
             "ESCAPE '\\' ORDER BY rowid")))
        objects.push_back({type, name, table, sql});
    // In each group: the table itself, FTS5's tables after it, then indexes and triggers, each
    // in the order the open made them.
    auto rank = [](const Object& o) {
        if (o.type == "table") return o.name == group_of(o) ? 0 : 1;
        return o.type == "index" ? 2 : 3;
    };
    std::map<std::string, std::vector<const Object*>> groups;
    for (const Object& o : objects) groups[group_of(o)].push_back(&o);
    std::string out = kHeader;
    for (auto& [group, members] : groups) {
        std::stable_sort(members.begin(), members.end(),
                         [&](const Object* a, const Object* b) { return rank(*a) < rank(*b); });
        out += "\n-- " + group + "\n";
        for (const Object* o : members) out += o->type == "table" ? table_statement(o->sql) : statement(o->sql);
    }
    return out;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The first line at which the file and the fresh open part, with the two lines after it.
std::string first_difference(const std::string& stored, const std::string& made) {
    const auto a = lines_of(stored), b = lines_of(made);
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    std::string out = "From line " + std::to_string(at + 1) + " on, the file holds:\n";
    for (size_t i = at; i < std::min(a.size(), at + 3); ++i) out += "  " + a[i] + "\n";
    out += "where a fresh open makes:\n";
    for (size_t i = at; i < std::min(b.size(), at + 3); ++i) out += "  " + b[i] + "\n";
    return out;
}

std::string this_program() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("storage_tests") : exe.string();
}

}  // namespace

TEST(CurrentSchema, FileIsTheSchemaOfAFreshOpen) {
    const char* src = std::getenv("ORVANE_SOURCE_DIR");
    ASSERT_NE(src, nullptr) << "ORVANE_SOURCE_DIR names the source tree";
    const auto file = std::filesystem::path(src) / "storage/schema/current.sql";
    TempDir dir;
    Store s = ok(open_store(dir.file("fresh.db")));
    const std::string made = render(s);
    if (const char* write = std::getenv("ORVANE_WRITE_CURRENT_SCHEMA"); write && std::string(write) == "1") {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << made;
        GTEST_SKIP() << "wrote " << file.string();
    }
    const std::string stored = read_file(file);
    if (stored == made) return;
    ADD_FAILURE() << file.string() << " is not the schema a fresh open makes.\n"
                  << first_difference(stored, made) << "To write it again:\n  ORVANE_SOURCE_DIR=" << src
                  << " ORVANE_WRITE_CURRENT_SCHEMA=1 " << this_program() << " --gtest_filter=CurrentSchema.*";
}
