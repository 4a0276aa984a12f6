// Full-text search over tasks and notes: the user's words become quoted prefixes, FTS5 ranks
// the rows, and each hit is completed from its own table with an HTML snippet.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <unordered_map>

#include "core/markup.hpp"
#include "core/text.hpp"
#include "storage/notes_repo.hpp"
#include "storage/search_rank.hpp"
#include "storage/search_table.hpp"

namespace orvane::storage {

namespace {

// The index folds ё so that "елка" finds "ёлка"; the query must fold the same way.
std::string fold_yo(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\xD1' && i + 1 < text.size() && text[i + 1] == '\x91') {  // ё
            out += "\xD0\xB5";                                                     // е
            ++i;
        } else if (text[i] == '\xD0' && i + 1 < text.size() && text[i + 1] == '\x81') {  // Ё
            out += "\xD0\x95";                                                            // Е
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string marks_to_html(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\x01') out += "<b>";
        else if (c == '\x02') out += "</b>";
        else out += c;
    }
    return out;
}

// The ranked rows first, their snippets after: a snippet in the ranked statement would be made
// for every matching row before the sort keeps the first few.
//
// search_top keeps the best rows as the match goes by, without sorting them all or reading
// most rows' sizes; a scope's test runs only for a row that would be kept. It reads the whole
// match at the first row's call (kTopOfWholeMatch) for a query of one phrase, and for one of
// short words, each held by the prefix index, from the index's pages; a query of more when those
// pages cannot answer goes a row a call (kTop). For a query of one phrase it makes the kept
// rows' snippets too, with their kinds and ref_ids (WholeMatchReaders); the rows it leaves
// unmade, and the rows of a longer query, get theirs from one snippet() statement. kHits, the
// same ranking by ORDER BY, answers when search_top cannot vouch for its order.
constexpr std::string_view kTop = "SELECT count(*) FROM search WHERE search MATCH ?1 AND search_top(search, ?2)";
constexpr std::string_view kTopOfWholeMatch = "SELECT search_top(search, ?2) FROM search WHERE search MATCH ?1 LIMIT 1";

// The scope's test of kHits on the index row's stored kind and ref_id, read from the content
// table by its key (search's own rowid lookup goes through FTS5 to the same row).
constexpr std::string_view kAdmitNote =
    "SELECT 1 FROM search_content c WHERE c.id = ?1 AND c.c0 = 'note' AND EXISTS (SELECT 1 FROM notes n"
    " WHERE n.id = c.c1 AND n.archived_at IS NULL AND (n.origin <> 'parked' OR n.triaged_at IS NOT NULL))";
constexpr std::string_view kAdmitTask =
    "SELECT 1 FROM search_content c WHERE c.id = ?1 AND c.c0 = 'task' AND EXISTS (SELECT 1 FROM tasks t"
    " WHERE t.id = c.c1 AND t.archived_at IS NULL)";

constexpr std::string_view kHits =
    "SELECT rowid FROM search"
    " WHERE search MATCH ?1 AND (?3 IS NULL"
    " OR (?3 = 'note' AND kind = 'note' AND EXISTS (SELECT 1 FROM notes n WHERE n.id = search.ref_id"
    " AND n.archived_at IS NULL AND (n.origin <> 'parked' OR n.triaged_at IS NOT NULL)))"
    " OR (?3 = 'task' AND kind = 'task' AND EXISTS (SELECT 1 FROM tasks t WHERE t.id = search.ref_id"
    " AND t.archived_at IS NULL)))"
    " ORDER BY search_rank(search) LIMIT ?2";

// Offered the rowids, FTS5 starts the match over at each one: a seek when the prefix index holds
// the query's prefixes (one or two letters), but for a longer prefix a merge of every word it
// begins, once a rowid. Then `+rowid` keeps the rowids from it and the match is read once.
constexpr std::string_view kSnippetsBySeek =
    "SELECT rowid, kind, ref_id, snippet(search, 2, char(1), char(2), '…', 12) FROM search"
    " WHERE search MATCH ?1 AND rowid IN (SELECT value FROM json_each(?2))";
constexpr std::string_view kSnippetsInOneRead =
    "SELECT rowid, kind, ref_id, snippet(search, 2, char(1), char(2), '…', 12) FROM search"
    " WHERE search MATCH ?1 AND +rowid IN (SELECT value FROM json_each(?2))";

// Whether every phrase of a built query is at most as long as the prefix index's longest prefix
// (the quotes and stars left out). Only the plan depends on it, never the answer, so punctuation
// the tokenizer drops may count.
bool prefix_index_holds(std::string_view query) {
    constexpr int kLongest = *std::max_element(search_table::kPrefixSizes.begin(), search_table::kPrefixSizes.end());
    int characters = 0;
    for (const char c : query) {
        if (c == ' ') characters = 0;
        else if (c != '"' && c != '*' && (static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++characters > kLongest)
            return false;
    }
    return true;
}

constexpr std::string_view kNoteItem =
    "SELECT title, list_id, archived_at IS NOT NULL, (origin = 'parked' AND triaged_at IS NULL), body"
    " FROM notes WHERE id = ?1";
constexpr std::string_view kTaskItem =
    "SELECT title, list_id, status = 'done', 0, notes FROM tasks WHERE id = ?1 AND archived_at IS NULL";

constexpr std::string_view kEllipsis = "…";

// restore_snippet_text's answer, from as little of the item's text as gives the same: the text
// up to where the snippet ends in the index's text (`text_end`, npos when not known). When the
// item's text holds no ellipsis, only the snippet stripped of its own ellipses can be found in
// it; found in that start, its first place there is its first place in the whole text, and the
// letters restored from there are the same.
std::string restore_snippet(std::string_view snippet, std::string_view item_text, size_t text_end) {
    if (text_end < item_text.size() && (static_cast<unsigned char>(item_text[text_end]) & 0xC0) != 0x80 &&
        item_text.find(kEllipsis) == std::string_view::npos) {
        const std::string t = core::strip_snippet_marks(snippet);
        const size_t from = t.starts_with(kEllipsis) ? kEllipsis.size() : 0;
        const size_t to = t.size() - (t.ends_with(kEllipsis) ? kEllipsis.size() : 0);
        const std::string_view head = item_text.substr(0, text_end);
        if (to > from && fold_yo(head).find(std::string_view(t).substr(from, to - from)) != std::string::npos)
            return core::restore_snippet_text(snippet, head);
    }
    return core::restore_snippet_text(snippet, item_text);
}

std::string snippet_html(std::string_view snippet, const std::string& title, std::string_view body, size_t text_end) {
    std::string item_text = title;
    item_text += ' ';
    item_text += body;
    std::string s = restore_snippet(snippet, item_text, text_end);
    s = core::strip_snippet_title(s, title);
    s = core::snippet_plain_text(s);
    return marks_to_html(core::escape_html(s));
}

}  // namespace

std::optional<std::string> build_search_query(std::string_view text) {
    const std::string folded = fold_yo(text);
    std::vector<std::string_view> tokens;
    size_t non_space = 0;
    size_t pos = 0;
    size_t token_start = std::string::npos;
    while (pos < folded.size()) {
        const size_t at = pos;
        const char32_t c = core::decode_utf8(folded, pos);
        if (core::is_white_space(c)) {
            if (token_start != std::string::npos) tokens.push_back(std::string_view(folded).substr(token_start, at - token_start));
            token_start = std::string::npos;
        } else {
            ++non_space;
            if (token_start == std::string::npos) token_start = at;
        }
    }
    if (token_start != std::string::npos) tokens.push_back(std::string_view(folded).substr(token_start));
    if (non_space < 2) return std::nullopt;
    std::string query;
    for (std::string_view t : tokens) {
        if (!query.empty()) query += ' ';
        query += '"';
        for (char c : t) {
            if (c == '"') query += '"';
            query += c;
        }
        query += "\"*";
    }
    return query;
}

namespace {

// A kept row: its rowid and, when search_top made its snippet, its kind, ref_id and snippet.
struct Ranked {
    int64_t rowid = 0;
    bool made = false;
    std::string kind;
    int64_t ref_id = 0;
    std::string snippet;
    size_t text_end = std::string::npos;
};

// Runs search_top's statement over `query`, with `top` bound to it.
Status run_top(Store& store, std::string_view sql, const std::string& query, TopRows& top) {
    auto top_stmt = store.prepare(sql);
    if (!top_stmt) {
        // A connection's first search adds the ranking functions to it.
        auto registered = search_rank_registered(store);
        if (!registered) return fail(std::move(registered.error()));
        if (*registered) return fail(std::move(top_stmt.error()));
        if (auto st = register_search_rank(store); !st) return fail(std::move(st.error()));
        top_stmt = store.prepare(sql);
        if (!top_stmt) return fail(std::move(top_stmt.error()));
    }
    if (auto st = top_stmt->bind(1, query); !st) return fail(std::move(st.error()));
    sqlite3_bind_pointer(top_stmt->handle(), 2, &top, kTopRowsPointer, nullptr);
    auto counted = top_stmt->step();
    top_stmt->reset();  // drops the pointer before `top` goes
    if (!counted) return fail(std::move(counted.error()));
    return {};
}

// The `limit` best rows, best first.
Result<std::vector<Ranked>> ranked_rows(Store& store, const std::string& query, uint32_t limit,
                                        std::optional<std::string_view> kind) {
    // The query's phrases are separated by single spaces, and no phrase holds one.
    const bool one_phrase = query.find(' ') == std::string::npos;
    std::optional<Statement> admit;
    TopRows top;
    top.limit = limit;
    top.whole_match = one_phrase || prefix_index_holds(query);
    if (kind) {
        auto st = store.prepare(*kind == "note" ? kAdmitNote : kAdmitTask);
        if (!st) return fail(std::move(st.error()));
        admit = std::move(*st);
        top.admit = admit->handle();
    }
    std::optional<WholeMatchReaders> readers;
    if (top.whole_match) readers.emplace(store).attach(top, query);
    top.rows.reserve(limit);
    if (auto st = run_top(store, top.whole_match ? kTopOfWholeMatch : kTop, query, top); !st)
        return fail(std::move(st.error()));
    if (top.declined) {
        top.whole_match = false;
        top.declined = false;
        top.rows.clear();
        if (auto st = run_top(store, kTop, query, top); !st) return fail(std::move(st.error()));
    }

    std::vector<Ranked> ranked;
    if (!top.unsure) {
        std::sort(top.rows.begin(), top.rows.end(), ranks_before);
        ranked.reserve(top.rows.size());
        for (auto& row : top.rows)
            ranked.push_back({row.rowid, row.made, std::move(row.kind), row.ref_id, std::move(row.snippet),
                              row.made ? row.text_end : std::string::npos});
        return ranked;
    }
    auto rows = store.query_rows<int64_t>(kHits, query, limit, kind);
    if (!rows) return fail(std::move(rows.error()));
    for (const auto& [rowid] : *rows) {
        ranked.emplace_back();
        ranked.back().rowid = rowid;
    }
    return ranked;
}

}  // namespace

Result<std::vector<SearchHit>> search_notes_and_tasks(Store& store, std::string_view text, uint32_t limit,
                                                      std::optional<SearchScope> scope) {
    const auto query = build_search_query(text);
    if (!query || limit == 0) return std::vector<SearchHit>{};
    std::optional<std::string_view> kind;
    if (scope) kind = *scope == SearchScope::Notes ? "note" : "task";

    auto ranked = ranked_rows(store, *query, limit, kind);
    if (!ranked) return fail(std::move(ranked.error()));
    if (ranked->empty()) return std::vector<SearchHit>{};

    auto note_item = store.prepare(kNoteItem);
    if (!note_item) return fail(std::move(note_item.error()));
    auto task_item = store.prepare(kTaskItem);
    if (!task_item) return fail(std::move(task_item.error()));
    struct Marked {
        std::string kind;
        int64_t ref_id = 0;
        std::string snippet;
        size_t text_end = std::string::npos;
    };
    std::unordered_map<int64_t, Marked> marked_of;
    marked_of.reserve(ranked->size());
    std::string rowids = "[";
    for (auto& row : *ranked) {
        if (row.made) {
            marked_of.emplace(row.rowid, Marked{std::move(row.kind), row.ref_id, std::move(row.snippet), row.text_end});
            continue;
        }
        if (rowids.size() > 1) rowids += ',';
        rowids += std::to_string(row.rowid);
    }
    rowids += ']';
    if (rowids.size() > 2) {
        auto snippets = store.query_rows<int64_t, std::string, int64_t, std::string>(
            prefix_index_holds(*query) ? kSnippetsBySeek : kSnippetsInOneRead, *query, rowids);
        if (!snippets) return fail(std::move(snippets.error()));
        for (auto& [rowid, row_kind, ref_id, snippet] : *snippets)
            marked_of.emplace(rowid, Marked{std::move(row_kind), ref_id, std::move(snippet)});
    }

    std::vector<SearchHit> hits;
    hits.reserve(ranked->size());
    for (const auto& row : *ranked) {
        const auto marked = marked_of.find(row.rowid);
        if (marked == marked_of.end()) continue;  // its index row went between the two statements
        const auto& [row_kind, ref_id, snippet, text_end] = marked->second;
        Statement& item = row_kind == "note" ? *note_item : *task_item;
        item.reset();
        if (auto st = item.bind(1, ref_id); !st) return fail(std::move(st.error()));
        auto found = item.step();
        if (!found) return fail(std::move(found.error()));
        if (!*found) continue;  // an index row left behind, or an archived task
        SearchHit hit;
        hit.kind = row_kind;
        hit.id = ref_id;
        hit.title = item.text(0);
        hit.list_id = item.get<std::optional<int64_t>>(1);
        hit.archived = item.get<bool>(2);
        hit.inbox = item.get<bool>(3);
        hit.snippet = snippet_html(snippet, hit.title, item.text_view(4), text_end);
        hits.push_back(std::move(hit));
    }
    return hits;
}

}  // namespace orvane::storage
