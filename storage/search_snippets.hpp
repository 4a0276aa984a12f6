// The snippets search_top makes for the rows it keeps, as FTS5's snippet() would make them from
// the row's text and the hits the search read, without snippet()'s second reading of the match.
#pragma once

#include <sqlite3.h>

#include <span>
#include <string_view>
#include <vector>

#include "storage/search_rank.hpp"
#include "storage/search_table.hpp"
#include "storage/sql_text.hpp"

namespace orvane::storage::search_detail {

// The hits a snippet marks, of a query whose phrases are each one token: each phrase's offsets
// in the column, and every phrase's together, each in order (an offset twice where two phrases
// hit one token).
struct SnippetHits {
    std::vector<std::span<const int>> phrases;
    std::span<const int> all;
};

// A row's kind, ref_id and text from the search table's content, over ?1, its rowid.
constexpr TextBuffer content_sql() {
    using search_table::content_column;
    return TextBuffer{} << "SELECT " << content_column(search_table::kKindColumn) << ", "
                        << content_column(search_table::kRefIdColumn) << ", "
                        << content_column(search_table::kTextColumn) << " FROM " << search_table::kContentTable
                        << " WHERE id = ?1";
}
inline constexpr std::string_view kContentSql = constant_text<&content_sql>;

// The row's kind, ref_id and snippet, from its content (form.content, kContentSql) and these
// hits in the column of form.column, whose size is `column_size`: row.made is set when the
// snippet could be made here, and left for snippet() to make otherwise.
int snippet_content(const Fts5ExtensionApi* api, Fts5Context* fts, const TopRows::Snippets& form,
                    sqlite3_int64 rowid, const SnippetHits& hits, int column_size, TopRows::Row& row);

}  // namespace orvane::storage::search_detail
