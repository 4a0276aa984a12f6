// search_rank(search): the search table's own ranking function. Its score is bm25's to the bit
// (same formula, constants and order of operations), made with less reading per query.
// search_top(search, ?) ranks a match by those scores and keeps only its best rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/store.hpp"

struct sqlite3_stmt;

namespace orvane::storage {

// What search_top(search, ?) keeps of one match, the parameter bound to it as a pointer of the
// type kTopRowsPointer: the `limit` best rows with search_rank's scores, equal scores in rowid
// order, as ORDER BY search_rank(search) LIMIT gives them.
struct TopRows {
    struct Row {
        int64_t rowid = 0;
        double score = 0.0;
        // With `snippets`: set when the row's snippet was made here, with the row's kind and ref_id,
        // and where the snippet's last piece of the text ends in it.
        bool made = false;
        std::string kind;
        int64_t ref_id = 0;
        std::string snippet;
        size_t text_end = 0;
    };
    uint32_t limit = 0;
    // The first row's call offers every row of the match (the statement stops after it, LIMIT 1);
    // otherwise each row's call offers its own row. For a query of one phrase, or of several
    // that are each one token and read from the index's pages (`index`).
    bool whole_match = false;
    // Over ?1, a rowid: a row when that index row may be kept (a scope's test); null, every row may.
    sqlite3_stmt* admit = nullptr;
    // With whole_match: the kept rows' snippets are made in the same call, as FTS5's
    // snippet(search, column, open, close, ellipsis, tokens) writes them, for a phrase of one
    // token; a row left unmade (another kind of phrase or text) takes snippet() itself.
    struct Snippets {
        sqlite3_stmt* content = nullptr;  // over ?1, a rowid: that row's kind, ref_id and column text
        int column = 0;
        std::string_view open, close, ellipsis;
        int tokens = 0;
    };
    const Snippets* snippets = nullptr;
    // With whole_match: the statements and the phrases by which the match is read from the
    // index's own pages, rather than through FTS5's cursor (which answers for one phrase when
    // they cannot).
    struct Index {
        sqlite3_stmt* blocks = nullptr;  // over ?1, an id: that search_data row's block
        sqlite3_stmt* pages = nullptr;   // over ?1, ?2: search_idx's pgno for a segment's term
        sqlite3_stmt* sizes = nullptr;   // over ?1, a rowid: that search_docsize row's sz
        std::vector<std::string> phrases;  // the text within each phrase's quotes, unquoted
        bool prefix = false;               // every phrase ends in *
        std::vector<int> prefix_sizes;     // the table's prefix indexes, in characters, in order
    };
    const Index* index = nullptr;
    // How the whole match was walked: from the index's pages, or through FTS5's cursor.
    enum class Walk { none, pages, cursor };
    Walk walked = Walk::none;
    // With whole_match over several phrases: the pages could not answer, and `rows` holds
    // nothing; the match is for the statement that offers each row by its own call.
    bool declined = false;
    // In no set order; sorting by ranks_before puts them in rank order.
    std::vector<Row> rows;
    // Set when the hits cannot be trusted to bound the sizes (a size record below its row's
    // hits) or a score is one SQLite would sort as NULL: `rows` proves nothing then, and the
    // caller ranks by ORDER BY instead.
    bool unsure = false;
};
inline constexpr const char* kTopRowsPointer = "orvane_top_rows";
bool ranks_before(const TopRows::Row& a, const TopRows::Row& b);

// The statements by which search_top reads a whole match: a one-phrase query's kept rows'
// snippets from the search table's content, and the match from the table's own pages. A
// statement that cannot be made leaves its part to FTS5 (snippet(), or its cursor). Lent to a
// TopRows by attach, so it stays where it is made while that TopRows is in use.
class WholeMatchReaders {
public:
    // Snippets as snippet(search, 2, char(1), char(2), '…', tokens) writes them.
    explicit WholeMatchReaders(Store& store, int tokens = 12);
    WholeMatchReaders(const WholeMatchReaders&) = delete;
    WholeMatchReaders& operator=(const WholeMatchReaders&) = delete;
    // Lends the snippets, and with `pages` the pages' reading, for `query` as build_search_query
    // writes it: phrases "word"* with the word's quotes doubled, one space apart.
    void attach(TopRows& top, std::string_view query, bool pages = true);

private:
    std::optional<Statement> content_, blocks_, term_pages_, sizes_;
    TopRows::Snippets snippets_;
    TopRows::Index index_;
};

// Adds search_top and search_rank to the connection's FTS5. Once per connection; a second call
// adds them again.
Status register_search_rank(Store& store);

// True once the connection has search_rank.
Result<bool> search_rank_registered(Store& store);

}  // namespace orvane::storage
