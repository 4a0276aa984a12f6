// The full-text table `search` over tasks and notes, defined once: its columns, tokenizer and
// prefix indexes, the rows it holds, and the names of the tables FTS5 keeps it in. The index's
// upkeep (search_index.cpp) and the readers of FTS5's own tables build their statements from
// these at compile time. Schema script 22 made the table's first form, without prefix indexes,
// and stays as stored: a test holds its text, and the table a fresh open makes, to kScriptSql
// and kSql.
#pragma once

#include <array>
#include <string_view>

#include "storage/sql_text.hpp"

namespace orvane::storage::search_table {

inline constexpr std::string_view kName = "search";

struct Column {
    std::string_view name;
    bool indexed;  // UNINDEXED when false: stored, never matched
};
// Column i is content column c<i> (kContentColumns) and column i of snippet() and xColumnSize.
inline constexpr std::array<Column, 3> kColumns = {{{"kind", false}, {"ref_id", false}, {"text", true}}};
inline constexpr int kKindColumn = 0, kRefIdColumn = 1, kTextColumn = 2;

inline constexpr std::string_view kTokenizer = "unicode61 remove_diacritics 2";
// The prefix indexes, in characters, in the order the definition gives them (prefix = '1 2'):
// the search reads a one- or two-letter prefix's rows from them.
inline constexpr std::array<int, 2> kPrefixSizes = {1, 2};

// FTS5's shadow tables, each the table's name and a suffix of FTS5's.
inline constexpr std::string_view kDataTable = "search_data";        // the index: structure record, leaves
inline constexpr std::string_view kIdxTable = "search_idx";          // each segment's leaves by first term
inline constexpr std::string_view kContentTable = "search_content";  // the columns' values by rowid
inline constexpr std::string_view kDocsizeTable = "search_docsize";  // each row's size in tokens, per column
inline constexpr std::string_view kConfigTable = "search_config";
inline constexpr std::array<std::string_view, 5> kShadowTables = {kDataTable, kIdxTable, kContentTable, kDocsizeTable,
                                                                  kConfigTable};
// The content table's column for each column of kColumns, as FTS5 names them.
inline constexpr std::array<std::string_view, kColumns.size()> kContentColumns = {"c0", "c1", "c2"};
constexpr std::string_view content_column(int column) { return kContentColumns[static_cast<size_t>(column)]; }

constexpr bool shadow_names_hold() {
    for (const std::string_view table : kShadowTables)
        if (table.substr(0, kName.size()) != kName || table.size() <= kName.size() + 1 || table[kName.size()] != '_')
            return false;
    return true;
}
static_assert(shadow_names_hold(), "FTS5 names its shadow tables after the table");

// What the table holds: a row for each task and each note, its text the record's words with ё
// folded to е, at a rowid of its own, 2 × id for a task and 2 × id + 1 for a note, so the
// triggers and the index's check reach it without reading the unindexed kind of every row.
struct Source {
    std::string_view table;
    std::string_view kind;
    std::array<std::string_view, 2> words;  // the columns whose text, a space apart, is indexed
    unsigned rowid_offset;                  // rowid = 2 × id + rowid_offset
};
inline constexpr std::array<Source, 2> kSources = {{
    {"tasks", "task", {"title", "notes"}, 0},
    {"notes", "note", {"title", "body"}, 1},
}};

// A source row's rowid as an expression over its id, of `row` ("NEW", an alias) or unqualified.
constexpr TextBuffer& rowid_of(TextBuffer& out, const Source& s, std::string_view row = {}) {
    out << "2 * ";
    if (!row.empty()) out << row << ".";
    out << "id";
    if (s.rowid_offset) out << " + " << s.rowid_offset;
    return out;
}

// The column list of a full row: "kind, ref_id, text".
constexpr TextBuffer& column_list(TextBuffer& out) {
    for (size_t i = 0; i < kColumns.size(); ++i) out << (i ? ", " : "") << kColumns[i].name;
    return out;
}

// The statement that makes the table; with `prefix`, the prefix indexes' option.
constexpr TextBuffer create_sql(bool prefix) {
    TextBuffer out;
    out << "CREATE VIRTUAL TABLE " << kName << " USING fts5(";
    for (const Column& c : kColumns) out << c.name << (c.indexed ? ", " : " UNINDEXED, ");
    out << "tokenize = '" << kTokenizer << "'";
    if (prefix) {
        out << ", prefix = '";
        for (size_t i = 0; i < kPrefixSizes.size(); ++i)
            out << (i ? " " : "") << static_cast<unsigned>(kPrefixSizes[i]);
        out << "'";
    }
    out << ")";
    return out;
}
constexpr TextBuffer script_create_sql() { return create_sql(false); }
constexpr TextBuffer current_create_sql() { return create_sql(true); }

// The table as script 22 made it, and as this version keeps it (sqlite_schema's text of each).
inline constexpr std::string_view kScriptSql = constant_text<&script_create_sql>;
inline constexpr std::string_view kSql = constant_text<&current_create_sql>;

}  // namespace orvane::storage::search_table
