// The reader of the search table's index from FTS5's own tables, for a search that reads a
// term's rows without FTS5's cursor. It reads the layout that SQLite's FTS5 specifies in
// ext/fts5/fts5_index.c (the "Details:" comment at its head, FTS5_SEGMENT_ROWID and
// fts5WriteFlushBtree), checked against SQLite 3.40.1 as Debian 12 ships it (fts5 source id
// 2022-12-28 df5c253c0b3d). Whatever it finds laid out otherwise, it leaves to FTS5's cursor,
// and so does the search whose first row the reader and the cursor do not read alike.
//
// search_data holds the index, one record a row:
// - The structure record (id 10) lists the segments: a 4-byte cookie, then varints: how many
//   levels, how many segments, the write counter; and for each level, how many of its segments
//   an unfinished merge reads, how many it holds, and for each, oldest first, its id (1 to
//   65535) and its first and last leaf. FTS5 merges a term's doclists from every segment, the
//   newest's entry standing for a rowid more of them hold. An input of an unfinished merge whose
//   terms have all gone to the output keeps its place with first and last leaf 0.
// - A segment's leaves follow each other by page number. Leaf p of segment s has the id
//   s << 37 | p: from the top, the segment id (16 bits), the doclist-index flag (1), a
//   doclist-index node's height (5) and the page number (31). Doclist indexes, the records with
//   the flag set, are not read.
// - A leaf begins with a 4-byte header, two big-endian 16-bit offsets: of the first rowid on the
//   leaf when it comes before the leaf's first term (0 when none does), and of the footer. The
//   footer is a varint per term on the leaf, the first term's offset and then each term's offset
//   less the one before's. A leaf whose footer is at its end holds no term.
// - Terms run in order. The first on a leaf is a varint of its size and its bytes; each next, a
//   varint of the bytes it shares with the one before, a varint of the bytes it adds, and those.
//   A term's first byte names its index: '0' the main one, '0' + 1 + i the i-th prefix index.
// - After its term, a doclist: the first entry's rowid as a varint, each next entry's as its
//   difference from the one before (never 0), each followed by its position list. A doclist
//   runs on over the leaves after its own; on one it continues onto, a rowid that comes before
//   the leaf's first term is written in full, where the header says.
// - A position list: a varint of twice its bytes, plus 1 for the mark of a deleted row, whose
//   list is empty; then column 0's offsets, each a varint of its difference from the one
//   before plus 2; then for each further column a byte 1, the column's number as a varint, and
//   its offsets so.
//
// search_idx holds a row (segid, term, pgno) for each leaf that holds a term, by a key at or
// before the leaf's first term and past every term on the leaves before it; pgno is twice the
// page, its low bit the doclist-index flag. A term lies on the leaf of the last key at or before
// it, and its doclist may begin on the next. search_docsize holds each row's size record: for
// each column, a varint of its tokens.
//
// A varint is SQLite's: seven bits a byte from the most significant, the top bit set on every
// byte but the last, and a ninth byte of eight bits.
#include "storage/search_pages.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::storage::search_detail {

namespace {

// A varint as FTS5 writes it (SQLite's: seven bits a byte, eight in a ninth), within [at, n).
bool read_varint64(const unsigned char* p, int n, int& at, uint64_t& v) {
    v = 0;
    for (int i = 0; i < kVarintMostBytes; ++i) {
        if (at >= n) return false;
        const unsigned char c = p[at++];
        if (i == kVarintMostBytes - 1) {
            v = (v << 8) | c;
            return true;
        }
        v = (v << 7) | (c & kVarintBits);
        if (!(c & kVarintMore)) return true;
    }
    return true;
}

bool read_int(const unsigned char* p, int n, int& at, int& v) {
    uint64_t u = 0;
    if (!read_varint64(p, n, at, u) || u > static_cast<uint64_t>(std::numeric_limits<int>::max())) return false;
    v = static_cast<int>(u);
    return true;
}

// The structure record's segments in the order FTS5 merges them: level 0 first, and in each
// level the last segment first, the newest before the older.
bool read_structure(const unsigned char* p, int n, std::vector<Segment>& out) {
    int at = kCookieBytes;
    int levels = 0, segments = 0;
    uint64_t writes = 0;
    if (n < kCookieBytes + 1 || p[kCookieBytes] == kLaterStructure || !read_int(p, n, at, levels) ||
        !read_int(p, n, at, segments) || !read_varint64(p, n, at, writes) || levels > kMostLevels ||
        segments > kMostSegments)
        return false;
    out.clear();
    for (int level = 0; level < levels; ++level) {
        int merge = 0, count = 0;
        if (!read_int(p, n, at, merge) || !read_int(p, n, at, count) || count > segments) return false;
        std::vector<Segment> in_level(static_cast<size_t>(count));
        for (auto& seg : in_level)
            if (!read_int(p, n, at, seg.id) || !read_int(p, n, at, seg.first) || !read_int(p, n, at, seg.last) ||
                seg.id < 1 || seg.id > kMostSegmentId || (seg.first < 1 && !seg.empty()) || seg.last < seg.first)
                return false;
        out.insert(out.end(), in_level.rbegin(), in_level.rend());
    }
    return at == n && static_cast<int>(out.size()) == segments;
}

// Where the doclist ends on a leaf it continues onto: at the leaf's first term, or past the leaf.
bool doclist_end(const Leaf& leaf, int& end) {
    end = std::numeric_limits<int>::max();
    if (!leaf.has_terms()) return true;
    int at = leaf.footer;
    return read_int(leaf.p(), leaf.size(), at, end);
}

// The entry's hits at c.at: their size (twice the bytes, plus a deletion's mark) and bytes, on
// as many leaves as they run over.
bool read_entry(IndexReader& x, Cursor& c) {
    int size = 0;
    if (!read_int(c.leaf.p(), c.leaf.footer, c.at, size)) return false;
    const int bytes = size >> kFlagBits;
    c.list_bytes = bytes;
    if (bytes <= c.leaf.footer - c.at) {
        c.list = c.leaf.p() + c.at;
        c.at += bytes;
        c.spilled = false;
        return true;
    }
    c.spill.assign(c.leaf.p() + c.at, c.leaf.p() + c.leaf.footer);
    int rest = bytes - (c.leaf.footer - c.at);
    while (rest > 0) {
        if (c.leaf.page >= c.seg.last || !x.load(c.seg.id, c.leaf.page + 1, c.leaf)) return false;
        const int take = std::min(rest, c.leaf.footer - kLeafHeaderBytes);
        // A leaf the hits run through holds nothing else.
        if (take < rest && (c.leaf.first_rowid() != 0 || c.leaf.has_terms())) return false;
        c.spill.insert(c.spill.end(), c.leaf.p() + kLeafHeaderBytes, c.leaf.p() + kLeafHeaderBytes + take);
        rest -= take;
        c.at = kLeafHeaderBytes + take;
        if (!doclist_end(c.leaf, c.end)) return false;
    }
    c.spill.insert(c.spill.end(), kPadding, 0);
    c.list = c.spill.data();
    c.spilled = true;
    return true;
}

// The first rowid of a leaf, written in full, at `at`.
bool read_rowid(Cursor& c, int at) {
    uint64_t rowid = 0;
    c.at = at;
    if (!read_varint64(c.leaf.p(), c.leaf.footer, c.at, rowid)) return false;
    c.rowid = static_cast<sqlite3_int64>(rowid);
    return true;
}

// A size record's total and one column's size, read as FTS5 reads them.
bool column_sizes(const unsigned char* blob, int bytes, int columns, int column, int* total, int* size) {
    int at = 0;
    int64_t sum = 0;
    for (int c = 0; c < columns; ++c) {
        int v = 0;
        if (!read_int(blob, bytes, at, v)) return false;
        if (c == column) *size = v;
        sum += v;
    }
    if (sum > std::numeric_limits<int>::max()) return false;
    *total = static_cast<int>(sum);
    return true;
}

}  // namespace

bool next_entry_slow(IndexReader& x, Cursor& c) {
    if (c.at < c.leaf.footer) {
        if (c.at >= c.end) {  // the next term begins
            c.done = true;
            return true;
        }
        if (c.spilled) {
            if (c.leaf.first_rowid() != c.at || !read_rowid(c, c.at)) return false;
        } else {
            uint64_t delta = 0;
            if (!read_varint64(c.leaf.p(), c.leaf.footer, c.at, delta) || delta == 0) return false;
            c.rowid = static_cast<sqlite3_int64>(static_cast<uint64_t>(c.rowid) + delta);
        }
        return read_entry(x, c);
    }
    // On a later leaf: the first with a rowid, unless one with a term (the next term's) comes first.
    for (;;) {
        if (c.leaf.page >= c.seg.last) {
            c.done = true;
            return true;
        }
        if (!x.load(c.seg.id, c.leaf.page + 1, c.leaf) || !doclist_end(c.leaf, c.end)) return false;
        const int first = c.leaf.first_rowid();
        if (first != 0 && first < c.leaf.footer) return read_rowid(c, first) && read_entry(x, c);
        if (c.leaf.has_terms()) {
            c.done = true;
            return true;
        }
    }
}

bool seek_term(IndexReader& x, Cursor& c, std::string_view key) {
    int page = 0;
    sqlite3_reset(x.pages);
    sqlite3_bind_int(x.pages, 1, c.seg.id);
    sqlite3_bind_blob(x.pages, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    const int step = sqlite3_step(x.pages);
    if (step == SQLITE_ROW) page = static_cast<int>(sqlite3_column_int(x.pages, 0) >> kFlagBits);
    sqlite3_reset(x.pages);
    if (step != SQLITE_ROW && step != SQLITE_DONE) return false;
    page = std::max(page, c.seg.first);
    c.done = true;
    if (page > c.seg.last) return true;
    if (!x.load(c.seg.id, page, c.leaf)) return false;
    // A leaf with no terms (secure-delete empties leaves in place, and a segment all of whose rows
    // went keeps its first one): FTS5's seek finds no term on it, and the segment has none.
    // One that holds rowids all the same is not what FTS5 writes.
    if (!c.leaf.has_terms()) return c.leaf.first_rowid() == 0;
    const unsigned char* p = c.leaf.p();
    const int n = c.leaf.size();
    int footer = c.leaf.footer;
    int term_at = 0;
    if (!read_int(p, n, footer, term_at)) return false;
    std::string term;
    for (bool first = true;; first = false) {
        int at = term_at, kept = 0, added = 0;
        if ((!first && !read_int(p, c.leaf.footer, at, kept)) || !read_int(p, c.leaf.footer, at, added) ||
            kept > static_cast<int>(term.size()) || added < 1 || added > c.leaf.footer - at)
            return false;
        term.resize(static_cast<size_t>(kept));
        term.append(reinterpret_cast<const char*>(p + at), static_cast<size_t>(added));
        at += added;
        const bool more = footer < n;
        int next_at = std::numeric_limits<int>::max();
        if (more) {
            int delta = 0;
            if (!read_int(p, n, footer, delta) || delta > n) return false;  // terms lie on the leaf
            next_at = term_at + delta;
        }
        if (term == key) {
            c.done = false;
            c.end = next_at;
            // A doclist whose term ends its leaf begins on the next.
            while (at >= c.leaf.footer) {
                if (c.leaf.page >= c.seg.last || !x.load(c.seg.id, c.leaf.page + 1, c.leaf) ||
                    !doclist_end(c.leaf, c.end))
                    return false;
                at = kLeafHeaderBytes;
            }
            return read_rowid(c, at) && read_entry(x, c);
        }
        if (term > key || !more) return true;
        term_at = next_at;
    }
}

bool list_offsets(const unsigned char* list, int bytes, std::vector<int>& offsets, std::vector<int>& columns) {
    const unsigned char* a = list;
    const unsigned char* const b = list + bytes;
    int column = 0, offset = 0;
    while (a < b) {
        uint32_t v = 0;
        if (!read_varint(a, b, v)) return false;
        if (v == kColumnMark) {
            uint32_t c = 0;
            if (!read_varint(a, b, c) || !read_varint(a, b, v)) return false;
            column = static_cast<int>(c);
            offset = 0;
        }
        offset += static_cast<int>(v) - kOffsetBias;
        offsets.push_back(offset);
        columns.push_back(column);
    }
    return true;
}

bool read_row_size(sqlite3_stmt* sizes, int columns, sqlite3_int64 rowid, int column, int* total, int* size) {
    sqlite3_reset(sizes);
    sqlite3_bind_int64(sizes, 1, rowid);
    const bool ok =
        sqlite3_step(sizes) == SQLITE_ROW && column_sizes(static_cast<const unsigned char*>(sqlite3_column_blob(sizes, 0)),
                                                          sqlite3_column_bytes(sizes, 0), columns, column, total, size);
    sqlite3_reset(sizes);
    return ok;
}

bool read_segments(IndexReader& x, std::vector<Segment>& segments) {
    sqlite3_reset(x.blocks);
    sqlite3_bind_int64(x.blocks, 1, kStructureId);
    const bool found = sqlite3_step(x.blocks) == SQLITE_ROW;
    const bool ok = found && read_structure(static_cast<const unsigned char*>(sqlite3_column_blob(x.blocks, 0)),
                                            sqlite3_column_bytes(x.blocks, 0), segments);
    sqlite3_reset(x.blocks);
    return ok;
}

bool open_list(IndexReader& x, const std::vector<Segment>& segments, std::string_view key, MergedList& m) {
    m.cursors.assign(segments.size(), Cursor{});
    for (size_t i = 0; i < segments.size(); ++i) {
        m.cursors[i].seg = segments[i];
        if (segments[i].empty()) continue;
        if (!seek_term(x, m.cursors[i], key)) return false;
        if (!m.cursors[i].done) m.live.push_back(&m.cursors[i]);
    }
    return true;
}

bool pass_row(IndexReader& x, MergedList& m) {
    if (!m.shared) return next_entry(x, *m.run);
    for (Cursor* c : m.live)
        if (!c->done && c->rowid == m.rowid && !next_entry(x, *c)) return false;
    return true;
}

[[gnu::noinline]] bool settle_row(IndexReader& x, MergedList& m) {
    for (;;) {
        size_t kept = 0;
        for (Cursor* c : m.live)
            if (!c->done) m.live[kept++] = c;
        m.live.resize(kept);
        if (m.live.empty()) {
            m.done = true;
            return true;
        }
        if (!m.run || m.shared || m.run->done || m.run->rowid >= m.others) {
            size_t first = 0;
            for (size_t i = 1; i < m.live.size(); ++i)
                if (m.live[i]->rowid < m.live[first]->rowid) first = i;
            m.others = std::numeric_limits<sqlite3_int64>::max();
            for (size_t i = 0; i < m.live.size(); ++i)
                if (i != first) m.others = std::min(m.others, m.live[i]->rowid);
            m.run = m.live[first];
            m.shared = m.run->rowid == m.others;
        }
        m.rowid = m.run->rowid;
        m.list = m.run->list;
        m.bytes = m.run->list_bytes;
        if (m.bytes > 0) {
            ++m.rows;
            return true;
        }
        if (!pass_row(x, m)) return false;
    }
}

}  // namespace orvane::storage::search_detail
