// The reader of the search table's index from FTS5's own tables: the pages of search_data, the
// leaf of a segment's term by search_idx, and the rows' sizes in search_docsize. search_pages.cpp
// describes the layout it reads and where SQLite specifies it. The steps taken once an entry are
// here, to be inlined into the walks of search_rank.cpp; the rest is in search_pages.cpp.
#pragma once

#include <sqlite3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "storage/search_table.hpp"
#include "storage/sql_text.hpp"

namespace orvane::storage::search_detail {

// ---- The layout's numbers (fts5_index.c; FTS5_* names are SQLite's)

// A leaf's id in search_data, from the top: the segment id (FTS5_DATA_ID_B), the doclist-index
// flag (FTS5_DATA_DLI_B), a doclist-index node's height (FTS5_DATA_HEIGHT_B) and the page
// number (FTS5_DATA_PAGE_B). A leaf has flag and height 0 (FTS5_SEGMENT_ROWID).
inline constexpr int kSegmentIdBits = 16;
inline constexpr int kDoclistIndexBits = 1;
inline constexpr int kHeightBits = 5;
inline constexpr int kPageBits = 31;
inline constexpr int kSegmentShift = kPageBits + kHeightBits + kDoclistIndexBits;  // 37
inline constexpr int kMostSegmentId = (1 << kSegmentIdBits) - 1;
static_assert(kSegmentShift + kSegmentIdBits <= 63, "a leaf's id is a positive rowid");

constexpr sqlite3_int64 leaf_id(int segment, int page) {
    return (static_cast<sqlite3_int64>(segment) << kSegmentShift) + page;
}

// The structure record's id (FTS5_STRUCTURE_ROWID), the configuration cookie it begins with,
// and the byte after the cookie by which a later version's layout of it (FTS5_STRUCTURE_V2)
// marks itself.
inline constexpr sqlite3_int64 kStructureId = 10;
inline constexpr int kCookieBytes = 4;
inline constexpr unsigned char kLaterStructure = 0xff;
// The reader's own bounds on the levels and segments of a structure it reads; FTS5 keeps at most
// FTS5_MAX_SEGMENT (2000, fts5Int.h) segments in all.
inline constexpr int kMostLevels = 64;
inline constexpr int kMostSegments = 4096;

// A leaf's header: two big-endian 16-bit offsets, of the first rowid on the leaf when it comes
// before the first term (0 when none does), and of the footer, the terms' offsets.
inline constexpr int kLeafHeaderBytes = 4;

// A varint (SQLite's): seven bits a byte, the top bit set on every byte but the last, and a
// ninth byte of eight bits.
inline constexpr unsigned char kVarintMore = 0x80;
inline constexpr unsigned char kVarintBits = 0x7f;
inline constexpr int kVarintMostBytes = 9;

// An entry's size field is twice the bytes of its position list, its low bit the mark of a
// deleted row; search_idx's pgno is twice the page, its low bit the doclist-index flag.
inline constexpr int kFlagBits = 1;

// In a position list, a value of 1 names the column whose offsets follow; any other is the
// offset's difference from the one before, plus 2.
inline constexpr uint32_t kColumnMark = 1;
inline constexpr int kOffsetBias = 2;

// A term's first byte names its index: '0' the main one (FTS5_MAIN_PREFIX), '0' + 1 + i the
// i-th prefix index.
inline constexpr char kMainIndex = '0';

// ---- The statements, over ?1 (and ?2)

constexpr TextBuffer block_sql() {
    return TextBuffer{} << "SELECT block FROM " << search_table::kDataTable << " WHERE id = ?1";
}
constexpr TextBuffer term_page_sql() {
    return TextBuffer{} << "SELECT pgno FROM " << search_table::kIdxTable
                        << " WHERE segid = ?1 AND term <= ?2 ORDER BY term DESC LIMIT 1";
}
constexpr TextBuffer size_sql() {
    return TextBuffer{} << "SELECT sz FROM " << search_table::kDocsizeTable << " WHERE id = ?1";
}
// A record of search_data by its id; the leaf of a segment (?1) whose first term is the last at
// or before a term (?2); a row's size record by its rowid.
inline constexpr std::string_view kBlockSql = constant_text<&block_sql>;
inline constexpr std::string_view kTermPageSql = constant_text<&term_page_sql>;
inline constexpr std::string_view kSizeSql = constant_text<&size_sql>;

// ---- Position lists

// The current row's hits of the query's one phrase: how many, and the last one's column and
// offset (the list runs by column, then offset).
struct PhraseHits {
    int count = 0;
    int column = -1;
    int offset = -1;
};

// A varint of a position list of at most three bytes (an offset below 2^21 needs no more); false
// for a longer one or one the list's end cuts short.
inline bool read_varint(const unsigned char*& a, const unsigned char* b, uint32_t& v) {
    if (a >= b) return false;
    if (!(a[0] & kVarintMore)) {
        v = *a++;
        return true;
    }
    if (b - a < 2) return false;
    if (!(a[1] & kVarintMore)) {
        v = (static_cast<uint32_t>(a[0] & kVarintBits) << 7) | a[1];
        a += 2;
        return true;
    }
    if (b - a < 3 || (a[2] & kVarintMore)) return false;
    v = (static_cast<uint32_t>(a[0] & kVarintBits) << 14) | (static_cast<uint32_t>(a[1] & kVarintBits) << 7) | a[2];
    a += 3;
    return true;
}

// A list's bytes are read eight at a time into a word whose lowest byte is the first.
static_assert(std::endian::native == std::endian::little, "the position lists are read as little-endian words");

// Each byte of a word read eight bytes at a time: the top bits (kVarintMore) and the column
// marks (kColumnMark).
inline constexpr uint64_t kEightTops = 0x0101010101010101ULL * kVarintMore;
inline constexpr uint64_t kEightMarks = 0x0101010101010101ULL * kColumnMark;

// Eight bytes of one-byte hits: none has its top bit set or is 1 (a column's mark). Adds their
// number and their offsets' sum; `skip` low bytes are left out, already read.
inline bool add_eight(uint64_t x, int skip, int64_t& offset, int& count) {
    constexpr uint64_t kTops = kEightTops, kOnes = kEightMarks, kLanes = 0x00FF00FF00FF00FFULL;
    x >>= 8 * skip;
    const uint64_t ones = x ^ kOnes;  // a zero byte where x holds a 1; none in the bytes shifted in
    if ((x & kTops) || ((ones - kOnes) & ~ones & kTops)) return false;
    const uint64_t pairs = (x & kLanes) + ((x >> 8) & kLanes);
    offset += static_cast<int64_t>((pairs * 0x0001000100010001ULL) >> 48) - kOffsetBias * (8 - skip);
    count += 8 - skip;
    return true;
}

// The hits of a position list from `a` on, read as xPhraseNext reads them but without a call
// for each: in a column, a varint of offset delta + 2 for each hit; then 1 and the next column's
// number. Eight one-byte hits at a time where it can, the last few by the list's last eight bytes.
inline bool read_hits(const unsigned char* a, const unsigned char* b, PhraseHits& h) {
    const unsigned char* const start = a;
    int64_t offset = h.offset;
    while (a < b) {
        uint64_t x;
        if (b - a >= 8) {
            std::memcpy(&x, a, 8);
            if (add_eight(x, 0, offset, h.count)) {
                a += 8;
                continue;
            }
        } else if (b - start >= 8) {
            std::memcpy(&x, b - 8, 8);
            if (add_eight(x, static_cast<int>(8 - (b - a)), offset, h.count)) break;
        }
        uint32_t v = 0;
        if (!read_varint(a, b, v)) return false;
        if (v == kColumnMark) {
            uint32_t column = 0;
            if (!read_varint(a, b, column) || !read_varint(a, b, v)) return false;
            h.column = static_cast<int>(column);
            offset = 0;
        }
        offset += static_cast<int64_t>(v) - kOffsetBias;
        ++h.count;
    }
    if (offset < std::numeric_limits<int>::min() || offset > std::numeric_limits<int>::max()) return false;
    h.offset = static_cast<int>(offset);
    return true;
}

// The hits of one entry's list, from its start (the first column is 0 unless a mark names one),
// sixteen bytes at a time where no byte has its top bit set or is 1: the list is followed by at
// least kPadding bytes of its buffer.
inline bool list_hits(const unsigned char* list, int bytes, PhraseHits& h) {
    const unsigned char* a = list;
    const unsigned char* const b = list + bytes;
    int column = 0, count = 0;
    int64_t offset = 0;
    // The usual start: a column's mark and a one-byte number, then its first hit.
    if (bytes >= 2 && a[0] == kColumnMark && !(a[1] & kVarintMore)) {
        column = a[1];
        a += 2;
        uint32_t v = 0;
        if (!read_varint(a, b, v)) return false;
        offset = static_cast<int64_t>(v) - kOffsetBias;
        count = 1;
    }
    while (a < b) {
        const int64_t rest = b - a;
        const int n = rest < 16 ? static_cast<int>(rest) : 16;
#if defined(__SSE2__)
        const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i in = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(n)));
        const __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), in);
        const __m128i marks = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(kColumnMark)));
        if (!_mm_movemask_epi8(_mm_or_si128(x, marks))) {
            const __m128i sums = _mm_sad_epu8(x, _mm_setzero_si128());
            offset += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4) - kOffsetBias * n;
            count += n;
            a += n;
            continue;
        }
#else
        constexpr uint64_t kTops = kEightTops, kOnes = kEightMarks, kLanes = 0x00FF00FF00FF00FFULL;
        const int eight = n < 8 ? n : 8;
        uint64_t x;
        std::memcpy(&x, a, 8);
        if (eight < 8) x &= ~0ULL >> (64 - 8 * eight);
        const uint64_t ones = x ^ kOnes;  // a zero byte where x holds a 1; none in the bytes masked off
        if (!(x & kTops) && !((ones - kOnes) & ~ones & kTops)) {
            const uint64_t pairs = (x & kLanes) + ((x >> 8) & kLanes);
            offset += static_cast<int64_t>((pairs * 0x0001000100010001ULL) >> 48) - kOffsetBias * eight;
            count += eight;
            a += eight;
            continue;
        }
#endif
        uint32_t v = 0;
        if (!read_varint(a, b, v)) return false;
        if (v == kColumnMark) {  // as xPhraseNext: the column, and its first hit whatever it holds
            uint32_t c = 0;
            if (!read_varint(a, b, c) || !read_varint(a, b, v)) return false;
            column = static_cast<int>(c);
            offset = 0;
        }
        offset += static_cast<int64_t>(v) - kOffsetBias;
        ++count;
    }
    if (offset < std::numeric_limits<int>::min() || offset > std::numeric_limits<int>::max()) return false;
    h.count = count;
    h.column = count ? column : -1;
    h.offset = count ? static_cast<int>(offset) : -1;
    return true;
}

// Every hit of a list, as xPhraseNext gives them.
bool list_offsets(const unsigned char* list, int bytes, std::vector<int>& offsets, std::vector<int>& columns);

// ---- Segments, leaves and doclists

struct Segment {
    int id = 0;
    int first = 0;
    int last = 0;
    // An input of a merge not yet done whose terms have all gone to the output: it stays in the
    // structure, with no pages, until the merge ends.
    bool empty() const { return first == 0 && last == 0; }
};

// Zero bytes follow a leaf's and a spilled list's bytes, so a list is read sixteen bytes at a
// time up to its end.
inline constexpr size_t kPadding = 16;

// One leaf: its bytes, where its footer (the terms' offsets) begins, and which page it is.
struct Leaf {
    std::vector<unsigned char> bytes;  // and kPadding more
    int n = 0;
    int page = 0;
    int footer = 0;
    const unsigned char* p() const { return bytes.data(); }
    int size() const { return n; }
    int first_rowid() const { return (bytes[0] << 8) | bytes[1]; }
    bool has_terms() const { return n > footer; }
};

struct IndexReader {
    sqlite3_stmt* blocks = nullptr;  // kBlockSql
    sqlite3_stmt* pages = nullptr;   // kTermPageSql

    bool load(int segment, int page, Leaf& leaf) {
        sqlite3_reset(blocks);
        sqlite3_bind_int64(blocks, 1, leaf_id(segment, page));
        bool ok = sqlite3_step(blocks) == SQLITE_ROW && sqlite3_column_type(blocks, 0) == SQLITE_BLOB;
        if (ok) {
            const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(blocks, 0));
            const int n = sqlite3_column_bytes(blocks, 0);
            ok = n >= kLeafHeaderBytes;
            if (ok) {
                leaf.bytes.resize(static_cast<size_t>(n) + kPadding);
                std::memcpy(leaf.bytes.data(), data, static_cast<size_t>(n));
                std::memset(leaf.bytes.data() + n, 0, kPadding);
                leaf.n = n;
                leaf.page = page;
                leaf.footer = (leaf.bytes[2] << 8) | leaf.bytes[3];
                ok = leaf.footer >= kLeafHeaderBytes && leaf.footer <= n;
            }
        }
        sqlite3_reset(blocks);
        return ok;
    }
};

// The segments of the structure record, in the order FTS5 merges them; false when it cannot be
// read.
bool read_segments(IndexReader& x, std::vector<Segment>& segments);

// One segment's doclist of the term, entry by entry.
struct Cursor {
    Segment seg;
    Leaf leaf;
    int at = 0;   // past the current entry's hits, on `leaf`
    int end = 0;  // where the doclist ends on `leaf`
    bool spilled = false;  // the current entry's hits ran over leaves: the next rowid is in full
    bool done = false;
    sqlite3_int64 rowid = 0;
    const unsigned char* list = nullptr;
    int list_bytes = 0;
    std::vector<unsigned char> spill;
};

// Finds the term on the segment's leaf that search_idx names, as FTS5's seek does, and stands
// on its doclist's first entry; c.done when the segment has no such term.
bool seek_term(IndexReader& x, Cursor& c, std::string_view key);

// The next entry read from wherever it lies: another leaf, a rowid in full, a longer field.
bool next_entry_slow(IndexReader& x, Cursor& c);

inline bool next_entry(IndexReader& x, Cursor& c) {
    // Most entries: a one-byte rowid delta and size, the hits on the same leaf.
    if (!c.spilled && c.at + 2 <= c.leaf.footer && c.at < c.end) {
        const unsigned char* p = c.leaf.p() + c.at;
        const int bytes = p[1] >> kFlagBits;
        if (p[0] != 0 && !((p[0] | p[1]) & kVarintMore) && c.at + 2 + bytes <= c.leaf.footer) {
            c.rowid += p[0];
            c.list = p + 2;
            c.list_bytes = bytes;
            c.at += 2 + bytes;
            return true;
        }
    }
    return next_entry_slow(x, c);
}

// ---- A term's doclist over every segment

// One phrase's doclist over every segment, entry by entry in rowid order: the newest segment's
// entry stands for its rowid, and entries with no hits (a deleted row's mark) are passed over.
struct MergedList {
    std::vector<Cursor> cursors;
    std::vector<Cursor*> live;  // newest first: among equal rowids the first found is the newest
    Cursor* run = nullptr;      // where the current entry is read
    // The least rowid of the other live cursors: `run` reads on without a look at them below it.
    sqlite3_int64 others = 0;
    bool shared = false;  // more segments hold the current rowid
    bool done = false;
    sqlite3_int64 rowid = 0;
    const unsigned char* list = nullptr;
    int bytes = 0;
    sqlite3_int64 rows = 0;  // the entries with hits read so far
};

// Seeks the term `key` in each segment (as read_segments gives them); false when the pages
// cannot be read.
bool open_list(IndexReader& x, const std::vector<Segment>& segments, std::string_view key, MergedList& m);

// Moves the cursors past the current entry.
bool pass_row(IndexReader& x, MergedList& m);

// Stands on the entry the cursors give next, passing over those without hits. Out of line, so
// next_row's usual step stays small enough to be inlined.
[[gnu::noinline]] bool settle_row(IndexReader& x, MergedList& m);

// Moves to the list's next entry with hits (the first, at the first call); m.done past the last.
// False when the pages cannot be read. Most entries are the run's next, below every other
// segment's rowid: that step is made in its caller's loop.
[[gnu::always_inline]] inline bool next_row(IndexReader& x, MergedList& m) {
    if (m.run && !m.shared) {
        Cursor& c = *m.run;
        if (!next_entry(x, c)) return false;
        if (!c.done && c.rowid < m.others && c.list_bytes > 0) {
            m.rowid = c.rowid;
            m.list = c.list;
            m.bytes = c.list_bytes;
            ++m.rows;
            return true;
        }
    } else if (m.run && !pass_row(x, m)) {
        return false;
    }
    return settle_row(x, m);
}

// The term's doclist over `segments` in one walk: offer(rowid, list, bytes), an SQLite code, for
// each entry with hits in rowid order, the newest segment's entry standing for a rowid more of
// them hold, while `failed` stays false and going() true. `failed` is set when the pages cannot
// be read; an offer's code other than SQLITE_OK ends the walk with it.
template <class Going, class Offer>
int walk_term(IndexReader& x, const std::vector<Segment>& segments, std::string_view key, bool& failed, Going going,
              Offer offer) {
    MergedList m;
    if (!open_list(x, segments, key, m)) {
        failed = true;
        return SQLITE_OK;
    }
    // Newest first in `live`: among equal rowids the first found is the newest. Segments mostly
    // hold runs of rowids no other segment has, which `first` gives without a look at the others
    // while its rowid stays below theirs.
    std::vector<Cursor*>& live = m.live;
    while (!live.empty() && !failed && going()) {
        size_t first = 0;
        for (size_t i = 1; i < live.size(); ++i)
            if (live[i]->rowid < live[first]->rowid) first = i;
        sqlite3_int64 others = std::numeric_limits<sqlite3_int64>::max();
        for (size_t i = 0; i < live.size(); ++i)
            if (i != first) others = std::min(others, live[i]->rowid);
        Cursor& c = *live[first];
        if (c.rowid == others) {
            // A rowid more segments hold: the newest one's entry stands, the others' go.
            const sqlite3_int64 rowid = c.rowid;
            if (c.list_bytes > 0)
                if (const int rc = offer(rowid, c.list, c.list_bytes); rc != SQLITE_OK) return rc;
            for (Cursor* other : live)
                if (!failed && !other->done && other->rowid == rowid && !next_entry(x, *other)) failed = true;
        } else {
            // Its run, up to the next rowid another segment holds.
            while (!c.done && c.rowid < others && !failed && going()) {
                if (c.list_bytes > 0) {
                    const int rc = offer(c.rowid, c.list, c.list_bytes);
                    if (rc != SQLITE_OK) return rc;
                }
                if (!failed && !next_entry(x, c)) failed = true;
            }
        }
        size_t kept = 0;
        for (Cursor* other : live)
            if (!other->done) live[kept++] = other;
        live.resize(kept);
    }
    return SQLITE_OK;
}

// ---- Size records

// Reads the row's size from search_docsize (`sizes`, kSizeSql); false for no such row or a
// damaged record.
bool read_row_size(sqlite3_stmt* sizes, int columns, sqlite3_int64 rowid, int column, int* total, int* size);

}  // namespace orvane::storage::search_detail
