// bm25 as FTS5 computes it, row by row:
//   score = -Σ idf(p) · f(p)·(k1 + 1) / (f(p) + k1·(1 - b + b·D / avgdl))
// with idf(p) = log((N - n(p) + 0.5) / (n(p) + 0.5)), floored at 1e-6, f(p) the hits of phrase p
// in the row and D the row's size in tokens. The built-in one reads each row's size by a seek of
// its own; here the sizes are read by one cursor that walks forward with the matching rows,
// which come in rowid order.
//
// search_top ranks a whole match and keeps its best rows. For a phrase of one token it reads
// the match from the index's own pages when it can, reads the sizes of only the rows whose bound
// may rank, and makes the kept rows' snippets as snippet() makes them.
#include "storage/search_rank.hpp"

#include <sqlite3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/search_table.hpp"
#include "storage/sql_text.hpp"

namespace orvane::storage {

namespace {

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
// The size cursor steps to a row at most this many rowids ahead and seeks one farther: rowids
// are distinct, so the gap bounds the steps.
constexpr sqlite3_int64 kMaxGap = 16;

// The statements over FTS5's own tables of the search table: its content (each row's kind,
// ref_id and text), its pages, and its rows' sizes.
constexpr TextBuffer content_sql() {
    using search_table::content_column;
    return TextBuffer{} << "SELECT " << content_column(search_table::kKindColumn) << ", "
                        << content_column(search_table::kRefIdColumn) << ", " << content_column(search_table::kTextColumn)
                        << " FROM " << search_table::kContentTable << " WHERE id = ?1";
}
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
// The sizes from a rowid on, for the cursor that walks forward with the matching rows.
constexpr TextBuffer sizes_from_sql() {
    return TextBuffer{} << "SELECT id, sz FROM " << search_table::kDocsizeTable << " WHERE id >= ?1";
}

// The per-query data, made at the first row and kept by FTS5 for the rest.
struct RankData {
    sqlite3_stmt* sizes = nullptr;  // id, sz of search_docsize from a rowid on
    bool sizes_at_row = false;      // the cursor stands on a row (not at the end, not unstarted)
    sqlite3_int64 sizes_id = 0;     // the id of that row, read once per step
    bool checked = false;           // its first answer agreed with FTS5's
    int columns = 0;
    sqlite3_int64 rows = 0;
    double avgdl = 0.0;
    std::vector<double> idf;
    std::vector<int> freq;

    ~RankData() { sqlite3_finalize(sizes); }
};

void free_rank_data(void* p) { delete static_cast<RankData*>(p); }

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* n) {
    ++*static_cast<sqlite3_int64*>(n);
    return SQLITE_OK;
}

double idf_of(sqlite3_int64 rows, sqlite3_int64 hits) {
    double idf = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
    return idf <= 0.0 ? 1e-6 : idf;
}

// With count_phrases false the idf are left at 0 for a caller that counts the rows itself.
int make_rank_data(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3* db, bool size_cursor, bool count_phrases,
                   RankData** out) {
    auto data = std::make_unique<RankData>();
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) return rc;
    data->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
    data->rows = rows;
    const int phrases = api->xPhraseCount(fts);
    data->idf.resize(static_cast<size_t>(phrases));
    data->freq.resize(static_cast<size_t>(phrases));
    for (int i = 0; count_phrases && i < phrases; ++i) {
        sqlite3_int64 hits = 0;
        rc = api->xQueryPhrase(fts, i, &hits, count_row);
        if (rc != SQLITE_OK) return rc;
        data->idf[static_cast<size_t>(i)] = idf_of(rows, hits);
    }
    data->columns = api->xColumnCount(fts);
    // Without the cursor every row's size comes from FTS5, as bm25 reads it.
    if (size_cursor &&
        sqlite3_prepare_v3(db, constant_text<&sizes_from_sql>.data(), -1, 0, &data->sizes, nullptr) != SQLITE_OK) {
        sqlite3_finalize(data->sizes);
        data->sizes = nullptr;
    }
    // FTS5 owns it from here, and frees it at once when it cannot keep it.
    *out = data.release();
    return api->xSetAuxdata(fts, *out, free_rank_data);
}

// The sum of a size record's varints, one per column, as FTS5 reads them; false for a record
// FTS5 would call damaged, or a count too large for this reader.
bool decode_sizes(const unsigned char* blob, int bytes, int columns, int* total) {
    int at = 0;
    int sum = 0;
    for (int c = 0; c < columns; ++c) {
        if (at >= bytes) return false;
        uint32_t v = 0;
        int n = 0;
        for (;;) {
            if (n == 4 || at >= bytes) return false;
            const unsigned char byte = blob[at++];
            ++n;
            v = (v << 7) | (byte & 0x7f);
            if (!(byte & 0x80)) break;
        }
        sum += static_cast<int>(v);
    }
    if (at != bytes) return false;
    *total = sum;
    return true;
}

// Moves the cursor to the first size row at or after rowid; false at the end or on an error.
bool seek_sizes(RankData& d, sqlite3_int64 rowid) {
    sqlite3_reset(d.sizes);
    sqlite3_bind_int64(d.sizes, 1, rowid);
    d.sizes_at_row = sqlite3_step(d.sizes) == SQLITE_ROW;
    if (!d.sizes_at_row) sqlite3_reset(d.sizes);
    else d.sizes_id = sqlite3_column_int64(d.sizes, 0);
    return d.sizes_at_row;
}

// The row's size from the cursor, moved forward to it: a few steps when the row is near, a
// seek when it is not. False when the cursor cannot say; FTS5 reads that row's size then.
bool size_from_cursor(RankData& d, sqlite3_int64 rowid, int* total) {
    if (!d.sizes) return false;
    if (!d.sizes_at_row || d.sizes_id > rowid || rowid - d.sizes_id > kMaxGap) {
        if (!seek_sizes(d, rowid)) return false;
    } else {
        while (d.sizes_id < rowid) {
            d.sizes_at_row = sqlite3_step(d.sizes) == SQLITE_ROW;
            if (!d.sizes_at_row) {
                sqlite3_reset(d.sizes);
                return false;
            }
            d.sizes_id = sqlite3_column_int64(d.sizes, 0);
        }
    }
    if (d.sizes_id != rowid) return false;
    return decode_sizes(static_cast<const unsigned char*>(sqlite3_column_blob(d.sizes, 1)),
                        sqlite3_column_bytes(d.sizes, 1), d.columns, total);
}

// The hits of each phrase in the current row, counted into d.freq; *inst gets the row's number
// of instances.
int count_phrase_hits(const Fts5ExtensionApi* api, Fts5Context* fts, RankData& d, int* inst) {
    std::fill(d.freq.begin(), d.freq.end(), 0);
    int rc = api->xInstCount(fts, inst);
    if (d.freq.size() == 1) {
        // One phrase: every instance is its own, so the count needs no walk over them.
        if (rc == SQLITE_OK) d.freq[0] = *inst;
    } else {
        for (int i = 0; rc == SQLITE_OK && i < *inst; ++i) {
            int phrase = 0, column = 0, offset = 0;
            rc = api->xInst(fts, i, &phrase, &column, &offset);
            if (rc == SQLITE_OK) ++d.freq[static_cast<size_t>(phrase)];
        }
    }
    return rc;
}

// bm25's own expression and order: a hit counts 1.0 (every column weighs 1), added in turn.
// Every step is rounded once and none decreases as `tokens` grows, so a row's score is never
// below the one computed from fewer tokens than it has.
double bm25_term(int freq, int tokens, double avgdl) {
    const double f = static_cast<double>(freq);
    return (f * (kK1 + 1.0)) / (f + kK1 * (1 - kB + kB * static_cast<double>(tokens) / avgdl));
}

double bm25_score(const RankData& d, int tokens) {
    double score = 0.0;
    for (size_t i = 0; i < d.idf.size(); ++i) score += d.idf[i] * bm25_term(d.freq[i], tokens, d.avgdl);
    return -1.0 * score;
}

void search_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
    auto* d = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
    int rc = SQLITE_OK;
    if (!d) rc = make_rank_data(api, fts, sqlite3_context_db_handle(ctx), true, true, &d);
    int inst = 0;
    if (rc == SQLITE_OK) rc = count_phrase_hits(api, fts, *d, &inst);
    int tokens = 0;
    if (rc == SQLITE_OK && !size_from_cursor(*d, api->xRowid(fts), &tokens)) rc = api->xColumnSize(fts, -1, &tokens);
    if (rc == SQLITE_OK && !d->checked) {
        // The cursor reads the search table's sizes: on any other table its first answer
        // differs from FTS5's, and FTS5 answers from then on.
        int theirs = 0;
        rc = api->xColumnSize(fts, -1, &theirs);
        if (rc == SQLITE_OK && theirs != tokens) {
            sqlite3_finalize(d->sizes);
            d->sizes = nullptr;
            tokens = theirs;
        }
        d->checked = true;
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    sqlite3_result_double(ctx, bm25_score(*d, tokens));
}

// Whether the scope lets the row in; a scope's test reads the row's record, so it comes before
// the size, which most rows a scope leaves out then never need.
int admitted(TopRows& top, sqlite3_int64 rowid, bool* in) {
    *in = true;
    if (!top.admit) return SQLITE_OK;
    sqlite3_reset(top.admit);
    sqlite3_bind_int64(top.admit, 1, rowid);
    const int step = sqlite3_step(top.admit);
    sqlite3_reset(top.admit);
    *in = step == SQLITE_ROW;
    return step == SQLITE_ROW || step == SQLITE_DONE ? SQLITE_OK : step;
}

// Whether a row of this score, later in rowid order than every kept one, would be kept.
bool would_keep(const TopRows& top, double score) {
    return top.rows.size() < top.limit || (!top.rows.empty() && score < top.rows.front().score);
}

// The fewest tokens a row with `inst` hits can hold: its last hit's offset, plus one.
int fewest_tokens(const Fts5ExtensionApi* api, Fts5Context* fts, int inst, int* fewest) {
    if (inst <= 0) return SQLITE_OK;
    int phrase = 0, column = 0, offset = 0;
    const int rc = api->xInst(fts, inst - 1, &phrase, &column, &offset);
    *fewest = offset + 1;
    return rc;
}

// Offers the context's current row to `top`. Most rows of a short prefix cannot rank: their
// score from the fewest tokens their last hit allows (its offset + 1) is no better than the
// worst kept row's, and their own size, a seek of its own, is never read.
int offer_row(const Fts5ExtensionApi* api, Fts5Context* fts, RankData& d, TopRows& top) {
    int inst = 0;
    int rc = count_phrase_hits(api, fts, d, &inst);
    int fewest = 0;
    if (rc == SQLITE_OK) rc = fewest_tokens(api, fts, inst, &fewest);
    if (rc != SQLITE_OK) return rc;
    const double best = bm25_score(d, fewest);
    if (std::isnan(best)) top.unsure = true;
    if (top.unsure || !would_keep(top, best)) return SQLITE_OK;
    const sqlite3_int64 rowid = api->xRowid(fts);
    bool in = true;
    if (rc = admitted(top, rowid, &in); rc != SQLITE_OK || !in) return rc;
    int tokens = 0;
    rc = api->xColumnSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) return rc;
    const double score = bm25_score(d, tokens);
    // A size below its own hits or a score SQLite would sort as NULL: the bound proves nothing.
    if (tokens < fewest || std::isnan(score)) top.unsure = true;
    if (top.unsure || !would_keep(top, score)) return SQLITE_OK;
    if (top.rows.size() == top.limit) {
        std::pop_heap(top.rows.begin(), top.rows.end(), ranks_before);
        top.rows.pop_back();
    }
    TopRows::Row row;
    row.rowid = rowid;
    row.score = score;
    top.rows.push_back(std::move(row));
    std::push_heap(top.rows.begin(), top.rows.end(), ranks_before);
    return SQLITE_OK;
}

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
    if (!(a[0] & 0x80)) {
        v = *a++;
        return true;
    }
    if (b - a < 2) return false;
    if (!(a[1] & 0x80)) {
        v = (static_cast<uint32_t>(a[0] & 0x7f) << 7) | a[1];
        a += 2;
        return true;
    }
    if (b - a < 3 || (a[2] & 0x80)) return false;
    v = (static_cast<uint32_t>(a[0] & 0x7f) << 14) | (static_cast<uint32_t>(a[1] & 0x7f) << 7) | a[2];
    a += 3;
    return true;
}

// A list's bytes are read eight at a time into a word whose lowest byte is the first.
static_assert(std::endian::native == std::endian::little, "the position lists are read as little-endian words");

// Eight bytes of one-byte hits: none has its top bit set or is 1 (a column's mark). Adds their
// number and their offsets' sum; `skip` low bytes are left out, already read.
inline bool add_eight(uint64_t x, int skip, int64_t& offset, int& count) {
    constexpr uint64_t kTops = 0x8080808080808080ULL, kOnes = 0x0101010101010101ULL, kLanes = 0x00FF00FF00FF00FFULL;
    x >>= 8 * skip;
    const uint64_t ones = x ^ kOnes;  // a zero byte where x holds a 1; none in the bytes shifted in
    if ((x & kTops) || ((ones - kOnes) & ~ones & kTops)) return false;
    const uint64_t pairs = (x & kLanes) + ((x >> 8) & kLanes);
    offset += static_cast<int64_t>((pairs * 0x0001000100010001ULL) >> 48) - 2 * (8 - skip);
    count += 8 - skip;
    return true;
}

// The hits of a position list from `a` on, read as xPhraseNext reads them but without a call
// for each: in a column, a varint of offset delta + 2 for each hit; then 1 and the next column's
// number. Eight one-byte hits at a time where it can, the last few by the list's last eight bytes.
bool read_hits(const unsigned char* a, const unsigned char* b, PhraseHits& h) {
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
        if (v == 1) {
            uint32_t column = 0;
            if (!read_varint(a, b, column) || !read_varint(a, b, v)) return false;
            h.column = static_cast<int>(column);
            offset = 0;
        }
        offset += static_cast<int64_t>(v) - 2;
        ++h.count;
    }
    if (offset < std::numeric_limits<int>::min() || offset > std::numeric_limits<int>::max()) return false;
    h.offset = static_cast<int>(offset);
    return true;
}

int count_by_api(const Fts5ExtensionApi* api, Fts5Context* fts, PhraseHits& h, std::vector<int>* offsets,
                 std::vector<int>* columns, int phrase = 0) {
    h = {};
    Fts5PhraseIter it;
    int column = -1, offset = -1;
    const int rc = api->xPhraseFirst(fts, phrase, &it, &column, &offset);
    for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) {
        ++h.count;
        h.column = column;
        h.offset = offset;
        if (offsets) offsets->push_back(offset);
        if (columns) columns->push_back(column);
    }
    return rc;
}

// The hits a bound needs, for every row of the match: xInstCount would build the row's instance
// array first, and xPhraseFirst reads the first hit's varints by calls of their own.
int phrase_hits(const Fts5ExtensionApi* api, Fts5Context* fts, PhraseHits& h) {
    Fts5PhraseIter it;
    h = {};
    const int rc = api->xPhraseFirstColumn(fts, 0, &it, &h.column);
    if (rc != SQLITE_OK || h.column < 0) return rc;
    h.offset = 0;
    if (it.a <= it.b && read_hits(it.a, it.b, h) && h.count > 0) return SQLITE_OK;
    return count_by_api(api, fts, h, nullptr, nullptr);
}

// One phrase's whole match in one walk, before its idf is known (the idf is the number of rows
// walked). A row's score is -(idf · term) with idf > 0, and the term is what is compared here:
// a row whose term, even from its fewest tokens, is below (1 - 1e-12) of the limit-th best kept
// term scores strictly worse than all those rows, whatever the rounding, and is dropped. The rows
// that may still rank are kept with their terms and scored and sorted at the end.
struct WholeMatch {
    RankData* data = nullptr;
    TopRows* top = nullptr;
    sqlite3_int64 rows = 0;
    struct Kept {
        sqlite3_int64 rowid;
        double term;
        size_t first_hit;  // into `offsets` and `columns`, `count` of them
        int count;
        int column_size;  // of the snippet's column
    };
    std::vector<Kept> kept;
    std::vector<int> offsets, columns;  // the kept rows' hits
    std::vector<double> best;           // the limit best kept terms, a min-heap
    double cutoff = 0.0;                // below it a term cannot rank; 0 until `best` is full
    // For a hit count below kRememberedCounts: the most tokens a row of that count can hold and
    // still reach the cutoff, worked out for the cutoff of `version` in `most_at`.
    std::vector<int> most;
    std::vector<uint32_t> most_at;
    uint32_t version = 1;
    void cutoff_moved() { ++version; }
};

constexpr int kRememberedCounts = 64;

// The most tokens a row of `hits` hits can hold and keep its term at or above `cutoff`, -1 when
// none can. The term only falls as the tokens grow (each step of it rounds once, and none
// falls with a greater size), so the formula's own answer, found from its inverse, is only
// checked and moved by the term itself.
int most_tokens(int hits, double cutoff, double avgdl) {
    auto reaches = [&](int64_t tokens) { return bm25_term(hits, static_cast<int>(tokens), avgdl) >= cutoff; };
    constexpr int64_t kMost = std::numeric_limits<int>::max();
    if (!reaches(0)) return -1;
    if (reaches(kMost)) return static_cast<int>(kMost);
    int64_t lo = 0, hi = kMost;  // reaches(lo), and not reaches(hi)
    const double f = static_cast<double>(hits);
    const double guess = (f * (kK1 + 1.0) / cutoff - f - kK1 * (1 - kB)) * avgdl / (kK1 * kB);
    if (std::isfinite(guess)) {
        const int64_t g = std::clamp<int64_t>(static_cast<int64_t>(std::max(guess, 0.0)), 1, kMost - 1);
        int64_t step = 1;
        if (reaches(g)) {
            lo = g;
            while (lo + step < hi && reaches(lo + step)) {
                lo += step;
                step *= 2;
            }
            hi = std::min(hi, lo + step);
        } else {
            hi = g;
            while (hi - step > lo && !reaches(hi - step)) {
                hi -= step;
                step *= 2;
            }
            lo = std::max(lo, hi - step);
        }
    }
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (reaches(mid) ? lo : hi) = mid;
    }
    return static_cast<int>(lo);
}

// Whether a row with `inst` hits and at least `fewest` tokens may still rank: its term from
// `fewest` reaches the cutoff.
inline bool may_rank(WholeMatch& w, int inst, int fewest) {
    if (w.cutoff <= 0.0) return true;
    if (inst < 0 || inst >= kRememberedCounts) return bm25_term(inst, fewest, w.data->avgdl) >= w.cutoff;
    const auto at = static_cast<size_t>(inst);
    if (w.most_at[at] != w.version) {
        w.most[at] = most_tokens(inst, w.cutoff, w.data->avgdl);
        w.most_at[at] = w.version;
    }
    return fewest <= w.most[at];
}

// Keeps a row whose hits were just added to `offsets`, and moves the cutoff.
void keep(WholeMatch& w, const WholeMatch::Kept& k) {
    const TopRows& top = *w.top;
    w.kept.push_back(k);
    w.best.push_back(k.term);
    std::push_heap(w.best.begin(), w.best.end(), std::greater<>());
    if (w.best.size() > top.limit) {
        std::pop_heap(w.best.begin(), w.best.end(), std::greater<>());
        w.best.pop_back();
    }
    if (w.best.size() == top.limit) {
        const double cutoff = w.best.front() * (1 - 1e-12);
        if (cutoff != w.cutoff) {
            w.cutoff = cutoff;
            w.cutoff_moved();
        }
    }
}

int offer_phrase_row(const Fts5ExtensionApi* api, Fts5Context* fts, void* p) {
    auto& w = *static_cast<WholeMatch*>(p);
    TopRows& top = *w.top;
    ++w.rows;
    if (top.unsure) return SQLITE_OK;
    PhraseHits h;
    int rc = phrase_hits(api, fts, h);
    if (rc != SQLITE_OK) return rc;
    const int inst = h.count;
    // The fewest tokens a row with these hits can hold: its last hit's offset, plus one.
    const int fewest = inst > 0 ? h.offset + 1 : 0;
    if (!may_rank(w, inst, fewest)) return SQLITE_OK;
    const sqlite3_int64 rowid = api->xRowid(fts);
    bool in = true;
    if (rc = admitted(top, rowid, &in); rc != SQLITE_OK || !in) return rc;
    int tokens = 0;
    rc = api->xColumnSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) return rc;
    const double term = bm25_term(inst, tokens, w.data->avgdl);
    // A size below its own hits or a term that is not a number: the bound proves nothing.
    if (tokens < fewest || std::isnan(term)) {
        top.unsure = true;
        return SQLITE_OK;
    }
    if (term < w.cutoff) return SQLITE_OK;
    // The row's hits again through the API, for its snippet; the two readings must agree.
    WholeMatch::Kept k{rowid, term, w.offsets.size(), 0, 0};
    PhraseHits again;
    if (rc = count_by_api(api, fts, again, &w.offsets, &w.columns); rc != SQLITE_OK) return rc;
    if (again.count != h.count || again.column != h.column || again.offset != h.offset) {
        top.unsure = true;
        return SQLITE_OK;
    }
    k.count = again.count;
    if (top.snippets)
        if (rc = api->xColumnSize(fts, top.snippets->column, &k.column_size); rc != SQLITE_OK) return rc;
    keep(w, k);
    return SQLITE_OK;
}

// ---- The match read from the index's own pages
//
// A phrase of one token matches the rows of one term's doclist (a prefix's, in the prefix index
// of its length), held by each segment that has the term. FTS5 merges the segments' doclists by
// rowid, the newest segment's entry standing for its rowid, and leaves out entries with no hits
// (a deleted row's mark). Read here from search_data as FTS5 lays it out (the structure record;
// each leaf's header, terms, footer and doclist), a row costs tens of instructions where FTS5's
// cursor and the extension API after it cost hundreds. Anything not as expected, and a first
// row that differs from the one FTS5's own cursor stands on, leave the walk to xQueryPhrase.

struct Segment {
    int id = 0;
    int first = 0;
    int last = 0;
    // An input of a merge not yet done whose terms have all gone to the output: it stays in the
    // structure, with no pages, until the merge ends.
    bool empty() const { return first == 0 && last == 0; }
};

// A varint as FTS5 writes it (SQLite's: seven bits a byte, eight in a ninth), within [at, n).
bool read_varint64(const unsigned char* p, int n, int& at, uint64_t& v) {
    v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= n) return false;
        const unsigned char c = p[at++];
        if (i == 8) {
            v = (v << 8) | c;
            return true;
        }
        v = (v << 7) | (c & 0x7f);
        if (!(c & 0x80)) return true;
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
    int at = 4;  // the cookie
    int levels = 0, segments = 0;
    uint64_t writes = 0;
    // A record of a later layout begins with 0xff after its cookie.
    if (n < 5 || p[4] == 0xff || !read_int(p, n, at, levels) || !read_int(p, n, at, segments) ||
        !read_varint64(p, n, at, writes) || levels > 64 || segments > 4096)
        return false;
    out.clear();
    for (int level = 0; level < levels; ++level) {
        int merge = 0, count = 0;
        if (!read_int(p, n, at, merge) || !read_int(p, n, at, count) || count > segments) return false;
        std::vector<Segment> in_level(static_cast<size_t>(count));
        for (auto& seg : in_level)
            if (!read_int(p, n, at, seg.id) || !read_int(p, n, at, seg.first) || !read_int(p, n, at, seg.last) ||
                seg.id < 1 || seg.id > 0xffff || (seg.first < 1 && !seg.empty()) || seg.last < seg.first)
                return false;
        out.insert(out.end(), in_level.rbegin(), in_level.rend());
    }
    return at == n && static_cast<int>(out.size()) == segments;
}

// Zero bytes follow a leaf's and a spilled list's bytes, so a list is read sixteen bytes at a
// time up to its end.
constexpr size_t kPadding = 16;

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
    sqlite3_stmt* blocks = nullptr;  // over ?1, an id: search_data's block
    sqlite3_stmt* pages = nullptr;   // over ?1, ?2: search_idx's page for a segment and term

    bool load(int segment, int page, Leaf& leaf) {
        sqlite3_reset(blocks);
        sqlite3_bind_int64(blocks, 1, (static_cast<sqlite3_int64>(segment) << 37) + page);
        bool ok = sqlite3_step(blocks) == SQLITE_ROW && sqlite3_column_type(blocks, 0) == SQLITE_BLOB;
        if (ok) {
            const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(blocks, 0));
            const int n = sqlite3_column_bytes(blocks, 0);
            ok = n >= 4;
            if (ok) {
                leaf.bytes.resize(static_cast<size_t>(n) + kPadding);
                std::memcpy(leaf.bytes.data(), data, static_cast<size_t>(n));
                std::memset(leaf.bytes.data() + n, 0, kPadding);
                leaf.n = n;
                leaf.page = page;
                leaf.footer = (leaf.bytes[2] << 8) | leaf.bytes[3];
                ok = leaf.footer >= 4 && leaf.footer <= n;
            }
        }
        sqlite3_reset(blocks);
        return ok;
    }
};

// Where the doclist ends on a leaf it continues onto: at the leaf's first term, or past the leaf.
bool doclist_end(const Leaf& leaf, int& end) {
    end = std::numeric_limits<int>::max();
    if (!leaf.has_terms()) return true;
    int at = leaf.footer;
    return read_int(leaf.p(), leaf.size(), at, end);
}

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

// The entry's hits at c.at: their size (twice the bytes, plus a deletion's mark) and bytes, on
// as many leaves as they run over.
bool read_entry(IndexReader& x, Cursor& c) {
    int size = 0;
    if (!read_int(c.leaf.p(), c.leaf.footer, c.at, size)) return false;
    const int bytes = size >> 1;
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
        const int take = std::min(rest, c.leaf.footer - 4);
        // A leaf the hits run through holds nothing else.
        if (take < rest && (c.leaf.first_rowid() != 0 || c.leaf.has_terms())) return false;
        c.spill.insert(c.spill.end(), c.leaf.p() + 4, c.leaf.p() + 4 + take);
        rest -= take;
        c.at = 4 + take;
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

inline bool next_entry(IndexReader& x, Cursor& c) {
    // Most entries: a one-byte rowid delta and size, the hits on the same leaf.
    if (!c.spilled && c.at + 2 <= c.leaf.footer && c.at < c.end) {
        const unsigned char* p = c.leaf.p() + c.at;
        const int bytes = p[1] >> 1;
        if (p[0] != 0 && !((p[0] | p[1]) & 0x80) && c.at + 2 + bytes <= c.leaf.footer) {
            c.rowid += p[0];
            c.list = p + 2;
            c.list_bytes = bytes;
            c.at += 2 + bytes;
            return true;
        }
    }
    return next_entry_slow(x, c);
}

// Finds the term on the segment's leaf that search_idx names, as FTS5's seek does, and stands
// on its doclist's first entry; c.done when the segment has no such term.
bool seek_term(IndexReader& x, Cursor& c, std::string_view key) {
    int page = 0;
    sqlite3_reset(x.pages);
    sqlite3_bind_int(x.pages, 1, c.seg.id);
    sqlite3_bind_blob(x.pages, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    const int step = sqlite3_step(x.pages);
    if (step == SQLITE_ROW) page = static_cast<int>(sqlite3_column_int(x.pages, 0) >> 1);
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
                at = 4;
            }
            return read_rowid(c, at) && read_entry(x, c);
        }
        if (term > key || !more) return true;
        term_at = next_at;
    }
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
    if (bytes >= 2 && a[0] == 1 && !(a[1] & 0x80)) {
        column = a[1];
        a += 2;
        uint32_t v = 0;
        if (!read_varint(a, b, v)) return false;
        offset = static_cast<int64_t>(v) - 2;
        count = 1;
    }
    while (a < b) {
        const int64_t rest = b - a;
        const int n = rest < 16 ? static_cast<int>(rest) : 16;
#if defined(__SSE2__)
        const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i in = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(n)));
        const __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), in);
        if (!_mm_movemask_epi8(_mm_or_si128(x, _mm_cmpeq_epi8(x, _mm_set1_epi8(1))))) {
            const __m128i sums = _mm_sad_epu8(x, _mm_setzero_si128());
            offset += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4) - 2 * n;
            count += n;
            a += n;
            continue;
        }
#else
        constexpr uint64_t kTops = 0x8080808080808080ULL, kOnes = 0x0101010101010101ULL, kLanes = 0x00FF00FF00FF00FFULL;
        const int eight = n < 8 ? n : 8;
        uint64_t x;
        std::memcpy(&x, a, 8);
        if (eight < 8) x &= ~0ULL >> (64 - 8 * eight);
        const uint64_t ones = x ^ kOnes;  // a zero byte where x holds a 1; none in the bytes masked off
        if (!(x & kTops) && !((ones - kOnes) & ~ones & kTops)) {
            const uint64_t pairs = (x & kLanes) + ((x >> 8) & kLanes);
            offset += static_cast<int64_t>((pairs * 0x0001000100010001ULL) >> 48) - 2 * eight;
            count += eight;
            a += eight;
            continue;
        }
#endif
        uint32_t v = 0;
        if (!read_varint(a, b, v)) return false;
        if (v == 1) {  // as xPhraseNext: the column, and its first hit whatever it holds
            uint32_t c = 0;
            if (!read_varint(a, b, c) || !read_varint(a, b, v)) return false;
            column = static_cast<int>(c);
            offset = 0;
        }
        offset += static_cast<int64_t>(v) - 2;
        ++count;
    }
    if (offset < std::numeric_limits<int>::min() || offset > std::numeric_limits<int>::max()) return false;
    h.count = count;
    h.column = count ? column : -1;
    h.offset = count ? static_cast<int>(offset) : -1;
    return true;
}

// Every hit of a list, as xPhraseNext gives them.
bool list_offsets(const unsigned char* list, int bytes, std::vector<int>& offsets, std::vector<int>& columns) {
    const unsigned char* a = list;
    const unsigned char* const b = list + bytes;
    int column = 0, offset = 0;
    while (a < b) {
        uint32_t v = 0;
        if (!read_varint(a, b, v)) return false;
        if (v == 1) {
            uint32_t c = 0;
            if (!read_varint(a, b, c) || !read_varint(a, b, v)) return false;
            column = static_cast<int>(c);
            offset = 0;
        }
        offset += static_cast<int>(v) - 2;
        offsets.push_back(offset);
        columns.push_back(column);
    }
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

// The rows of the direct walk that may rank, waiting for their sizes, which are read for a batch
// at a time in the order of their bounds, best first: the cutoff rises before most are read.
struct Direct {
    const Fts5ExtensionApi* api = nullptr;
    Fts5Context* fts = nullptr;
    const TopRows::Index* index = nullptr;
    int columns = 0;
    struct Waiting {
        sqlite3_int64 rowid;
        double bound;
        int count;
        int fewest;
        size_t list_at;
        int list_bytes;
    };
    std::vector<Waiting> waiting;
    std::vector<unsigned char> lists;
    // Deferred: no size is read during the walk. `waiting` holds the rows of the best bounds:
    // when it reaches twice `room`, the `room` best stay, and w.cutoff becomes the least of their
    // bounds, below which a row is left out from then on. Afterwards the sizes are read best
    // bound first; when the rows left out may still rank (their bounds reach the cutoff the
    // sizes give), the walk is made again, reading sizes a batch at a time.
    bool deferred = true;
    size_t room = 0;
    bool left_out = false;
    bool again = false;
    bool failed = false;  // the walk cannot answer; xQueryPhrase's will
};

bool lower_bound_first(const Direct::Waiting& a, const Direct::Waiting& b) { return a.bound > b.bound; }

// The rows a deferred walk keeps at the least, and a batched walk's batch.
constexpr size_t kDeferredRoom = 512;
constexpr size_t kWaitingBatch = 1024;

// Reads the row's size from search_docsize (`sizes`, over ?1, a rowid); false for no such row or a
// damaged record.
bool read_row_size(sqlite3_stmt* sizes, int columns, sqlite3_int64 rowid, int column, int* total, int* size) {
    sqlite3_reset(sizes);
    sqlite3_bind_int64(sizes, 1, rowid);
    const bool ok =
        sqlite3_step(sizes) == SQLITE_ROW && column_sizes(static_cast<const unsigned char*>(sqlite3_column_blob(sizes, 0)),
                                                          sqlite3_column_bytes(sizes, 0), columns, column, total, size);
    sqlite3_reset(sizes);
    return ok;
}

bool read_size(const Direct& d, sqlite3_int64 rowid, int column, int* total, int* size) {
    return read_row_size(d.index->sizes, d.columns, rowid, column, total, size);
}

int settle_waiting(Direct& d, WholeMatch& w) {
    TopRows& top = *w.top;
    std::sort(d.waiting.begin(), d.waiting.end(), [](const auto& a, const auto& b) { return a.bound > b.bound; });
    const int column = top.snippets ? top.snippets->column : 0;
    for (const auto& r : d.waiting) {
        if (top.unsure || d.failed) break;
        if (r.bound < w.cutoff) break;  // and so are the rest
        bool in = true;
        if (const int rc = admitted(top, r.rowid, &in); rc != SQLITE_OK) return rc;
        if (!in) continue;
        int tokens = 0, column_size = 0;
        if (!read_size(d, r.rowid, column, &tokens, &column_size)) {
            d.failed = true;
            break;
        }
        const double term = bm25_term(r.count, tokens, w.data->avgdl);
        if (tokens < r.fewest || std::isnan(term)) {
            top.unsure = true;
            break;
        }
        if (term < w.cutoff) continue;
        WholeMatch::Kept k{r.rowid, term, w.offsets.size(), r.count, column_size};
        if (!list_offsets(d.lists.data() + r.list_at, r.list_bytes, w.offsets, w.columns) ||
            w.offsets.size() - k.first_hit != static_cast<size_t>(r.count)) {
            d.failed = true;
            break;
        }
        keep(w, k);
    }
    d.waiting.clear();
    d.lists.clear();
    return SQLITE_OK;
}

// The first row must be the one FTS5's cursor stands on, with the same hits and sizes.
bool same_as_cursor(Direct& d, sqlite3_int64 rowid, const unsigned char* list, int bytes, int column) {
    if (d.api->xRowid(d.fts) != rowid) return false;
    std::vector<int> ours, our_columns, theirs, their_columns;
    PhraseHits h;
    if (!list_offsets(list, bytes, ours, our_columns) ||
        count_by_api(d.api, d.fts, h, &theirs, &their_columns) != SQLITE_OK || ours != theirs ||
        our_columns != their_columns)
        return false;
    int total = 0, size = 0, their_total = 0, their_size = 0;
    return read_size(d, rowid, column, &total, &size) && d.api->xColumnSize(d.fts, -1, &their_total) == SQLITE_OK &&
           d.api->xColumnSize(d.fts, column, &their_size) == SQLITE_OK && total == their_total && size == their_size;
}

// A row whose bound may rank: into `waiting`.
int wait_row(Direct& d, WholeMatch& w, sqlite3_int64 rowid, const unsigned char* list, int bytes, const PhraseHits& h,
             int fewest) {
    const double bound = bm25_term(h.count, fewest, w.data->avgdl);
    d.waiting.push_back({rowid, bound, h.count, fewest, d.lists.size(), bytes});
    d.lists.insert(d.lists.end(), list, list + bytes);
    if (d.deferred) {
        if (d.waiting.size() >= 2 * d.room) {
            std::nth_element(d.waiting.begin(), d.waiting.begin() + static_cast<std::ptrdiff_t>(d.room - 1),
                             d.waiting.end(), lower_bound_first);
            d.waiting.resize(d.room);
            d.left_out = true;
            std::vector<unsigned char> kept;
            kept.reserve(d.lists.size() / 2);
            for (auto& r : d.waiting) {
                kept.insert(kept.end(), d.lists.begin() + static_cast<std::ptrdiff_t>(r.list_at),
                            d.lists.begin() + static_cast<std::ptrdiff_t>(r.list_at) + r.list_bytes);
                r.list_at = kept.size() - static_cast<size_t>(r.list_bytes);
            }
            d.lists = std::move(kept);
            // No row left out is above it, and the cutoff only rises.
            w.cutoff = d.waiting.back().bound;
            w.cutoff_moved();
        }
        return SQLITE_OK;
    }
    if (d.waiting.size() >= kWaitingBatch) return settle_waiting(d, w);
    return SQLITE_OK;
}

inline int offer_direct_row(Direct& d, WholeMatch& w, sqlite3_int64 rowid, const unsigned char* list, int bytes) {
    if (w.rows++ == 0 && !same_as_cursor(d, rowid, list, bytes, w.top->snippets ? w.top->snippets->column : 0)) {
        d.failed = true;
        return SQLITE_OK;
    }
    PhraseHits h;
    if (!list_hits(list, bytes, h)) {
        d.failed = true;
        return SQLITE_OK;
    }
    const int fewest = h.count > 0 ? h.offset + 1 : 0;
    if (!may_rank(w, h.count, fewest)) return SQLITE_OK;
    return wait_row(d, w, rowid, list, bytes, h, fewest);
}

int take_query_token(void* p, int flags, const char* token, int bytes, int, int) {
    auto& tokens = *static_cast<std::vector<std::string>*>(p);
    if (flags & FTS5_TOKEN_COLOCATED) tokens.emplace_back();  // never one term then
    tokens.emplace_back(token, static_cast<size_t>(bytes));
    return SQLITE_OK;
}

// The term of the index phrase `phrase` reads: its one token, after a prefix index's number ('0'
// for the main index), as FTS5 picks it. Empty when the phrase is not of one token, or its prefix
// has no index of its length.
int index_term(const Fts5ExtensionApi* api, Fts5Context* fts, const TopRows::Index& index, int phrase, std::string& key) {
    key.clear();
    if (phrase >= api->xPhraseCount(fts) || static_cast<size_t>(phrase) >= index.phrases.size() ||
        api->xPhraseSize(fts, phrase) != 1)
        return SQLITE_OK;
    const std::string& text = index.phrases[static_cast<size_t>(phrase)];
    std::vector<std::string> tokens;
    const int rc = api->xTokenize(fts, text.data(), static_cast<int>(text.size()), &tokens, take_query_token);
    if (rc != SQLITE_OK || tokens.size() != 1 || tokens[0].empty()) return rc;
    int which = 0;
    if (index.prefix) {
        // Characters counted as FTS5 counts them for the choice.
        const std::string& t = tokens[0];
        int characters = 0;
        for (size_t i = 0; i < t.size(); ++characters)
            if (static_cast<unsigned char>(t[i++]) >= 0xC0)
                while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
        const auto found = std::find(index.prefix_sizes.begin(), index.prefix_sizes.end(), characters);
        if (found == index.prefix_sizes.end()) return SQLITE_OK;
        which = 1 + static_cast<int>(found - index.prefix_sizes.begin());
    }
    key = static_cast<char>('0' + which) + tokens[0];
    return SQLITE_OK;
}

// The segments of the structure record, in the order FTS5 merges them; false when it cannot be
// read.
bool read_segments(IndexReader& x, std::vector<Segment>& segments) {
    sqlite3_reset(x.blocks);
    sqlite3_bind_int64(x.blocks, 1, 10);  // the structure record's id
    const bool found = sqlite3_step(x.blocks) == SQLITE_ROW;
    const bool ok = found && read_structure(static_cast<const unsigned char*>(sqlite3_column_blob(x.blocks, 0)),
                                            sqlite3_column_bytes(x.blocks, 0), segments);
    sqlite3_reset(x.blocks);
    return ok;
}

// The whole match from the index's pages. d.failed when it cannot answer, with `w` untouched but
// for what the caller starts again.
int walk_index(Direct& d, WholeMatch& w) {
    const TopRows::Index& index = *d.index;
    // A transaction of this connection may hold writes FTS5 keeps in memory until it commits.
    if (!sqlite3_get_autocommit(sqlite3_db_handle(index.blocks))) {
        d.failed = true;
        return SQLITE_OK;
    }
    std::string key;
    if (const int rc = index_term(d.api, d.fts, index, 0, key); rc != SQLITE_OK || key.empty()) {
        d.failed = true;
        return rc;
    }
    IndexReader x{index.blocks, index.pages};
    std::vector<Segment> segments;
    if (!read_segments(x, segments)) {
        d.failed = true;
        return SQLITE_OK;
    }
    std::vector<Cursor> cursors(segments.size());
    std::vector<Cursor*> live;
    for (size_t i = 0; i < segments.size(); ++i) {
        cursors[i].seg = segments[i];
        if (segments[i].empty()) continue;
        if (!seek_term(x, cursors[i], key)) {
            d.failed = true;
            return SQLITE_OK;
        }
        if (!cursors[i].done) live.push_back(&cursors[i]);
    }
    // Newest first in `live`: among equal rowids the first found is the newest. Segments mostly
    // hold runs of rowids no other segment has, which `first` gives without a look at the others
    // while its rowid stays below theirs.
    while (!live.empty() && !d.failed && !w.top->unsure) {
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
                if (const int rc = offer_direct_row(d, w, rowid, c.list, c.list_bytes); rc != SQLITE_OK) return rc;
            for (Cursor* other : live)
                if (!d.failed && !other->done && other->rowid == rowid && !next_entry(x, *other)) d.failed = true;
        } else {
            // Its run, up to the next rowid another segment holds.
            while (!c.done && c.rowid < others && !d.failed && !w.top->unsure) {
                if (c.list_bytes > 0) {
                    const int rc = offer_direct_row(d, w, c.rowid, c.list, c.list_bytes);
                    if (rc != SQLITE_OK) return rc;
                }
                if (!d.failed && !next_entry(x, c)) d.failed = true;
            }
        }
        size_t kept = 0;
        for (Cursor* other : live)
            if (!other->done) live[kept++] = other;
        live.resize(kept);
    }
    if (w.rows == 0) d.failed = true;  // FTS5's cursor stands on a row
    if (d.failed || w.top->unsure) return SQLITE_OK;
    if (d.deferred) {
        // The bounds' gate gives way to the sizes' cutoff.
        const double left_below = w.cutoff;
        w.cutoff = 0.0;
        w.cutoff_moved();
        if (const int rc = settle_waiting(d, w); rc != SQLITE_OK) return rc;
        d.again = d.left_out && !(left_below < w.cutoff);
        return SQLITE_OK;
    }
    return settle_waiting(d, w);
}

// The first tokens of a text as the table's tokenizer splits it, by byte range.
struct Tokens {
    const Fts5ExtensionApi* api = nullptr;
    Fts5Context* fts = nullptr;
    std::string_view text;
    std::vector<std::pair<int, int>> at;
    size_t want = 0;
    bool whole = false;      // `at` holds every token of the text
    bool colocated = false;  // the tokenizer gave a token at the place of another
};

int take_token(void* p, int flags, const char*, int, int start, int end) {
    auto& t = *static_cast<Tokens*>(p);
    if (flags & FTS5_TOKEN_COLOCATED) {
        t.colocated = true;
        return SQLITE_DONE;
    }
    t.at.emplace_back(start, end);
    return t.at.size() >= t.want ? SQLITE_DONE : SQLITE_OK;
}

// Reads until `count` tokens are known or the text has no more. From the text's start each time:
// nothing is assumed of the tokenizer but that it stops when told to. A read again reads at
// least twice as far, so a text is split no more than twice over.
int read_tokens(Tokens& t, size_t count) {
    if (t.whole || t.colocated || t.at.size() >= count) return SQLITE_OK;
    t.want = std::max(count, 2 * t.at.size());
    t.at.clear();
    int rc = t.api->xTokenize(t.fts, t.text.data(), static_cast<int>(t.text.size()), &t, take_token);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    if (rc == SQLITE_OK && t.at.size() < t.want && !t.colocated) t.whole = true;
    return rc;
}

// Whether the token at byte `start` begins a sentence, as snippet() finds them: white space
// before it, and a full stop or a colon before that.
bool starts_sentence(std::string_view text, int start) {
    int i = start - 1;
    char c = 0;
    for (; i >= 0; --i) {
        c = text[static_cast<size_t>(i)];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    }
    return i != start - 1 && (c == '.' || c == ':');
}

// No token but the first can begin a sentence unless a full stop or a colon meets white space.
bool may_hold_sentences(std::string_view text) {
    for (const char mark : {'.', ':'}) {
        for (size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + 1)) {
            if (at + 1 < text.size()) {
                const char c = text[at + 1];
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
            }
        }
    }
    return false;
}

// The hits a snippet marks, of a query whose phrases are each one token: each phrase's offsets
// in the column, and every phrase's together, each in order (an offset twice where two phrases
// hit one token).
struct SnippetHits {
    std::vector<std::span<const int>> phrases;
    std::span<const int> all;
};

// snippet(search, column, open, close, ellipsis, tokens) of a row with these hits, with the
// column's size and text: the same windows scored in the same order (a phrase's first hit in a
// window 1000, each further hit 1), the best one's tokens marked. The text is split only as far
// as the windows need, where snippet() splits all of it twice. False in `made` for a row of
// another kind, left to snippet().
int make_snippet(const Fts5ExtensionApi* api, Fts5Context* fts, const TopRows::Snippets& form, const SnippetHits& h,
                 int size, std::string_view text, std::string& out, size_t& text_end, bool& made) {
    made = false;
    const int width = form.tokens;
    const int* const hits = h.all.data();
    const int n = static_cast<int>(h.all.size());
    if (n <= 0 || width < 2 || width > 64) return SQLITE_OK;
    for (int i = 0; i < n; ++i)
        if (hits[i] > size || (i && hits[i] < hits[i - 1])) return SQLITE_OK;  // snippet() fails on the first
    Tokens toks;
    toks.api = api;
    toks.fts = fts;
    toks.text = text;
    const bool sentences = may_hold_sentences(text);
    // The score of [from, from + width), and its last hit's end.
    auto window = [&](int64_t from, int* last) {
        const int* lo = std::lower_bound(hits, hits + n, from);
        const int* hi = std::lower_bound(lo, hits + n, from + width);
        if (hi == lo) return 0;
        *last = hi[-1] + 1;
        if (h.phrases.size() == 1) return 1000 + static_cast<int>(hi - lo - 1);
        int score = 0;
        for (const auto& p : h.phrases) {
            const auto a = std::lower_bound(p.begin(), p.end(), from);
            const auto in = std::lower_bound(a, p.end(), from + width) - a;
            if (in > 0) score += 1000 + static_cast<int>(in - 1);
        }
        return score;
    };
    // No window scores above every phrase's 1000 and its further hits, each token one of each.
    const int most = static_cast<int>(h.phrases.size()) * (999 + width);
    std::vector<int> firsts;  // the sentences' first tokens, as far as they are known
    size_t firsts_checked = 0;  // tokens looked at for `firsts`
    int best = 0, best_start = 0;
    for (int ii = 0; ii < n; ++ii) {
        const int io = hits[ii];
        int last = 0;
        const int score = window(io, &last);
        int64_t adjusted = io - (width - (last - io)) / 2;
        if (adjusted + width > size) adjusted = size - width;
        if (adjusted < 0) adjusted = 0;
        if (score > best) {
            best = score;
            best_start = static_cast<int>(adjusted);
        }
        if (size <= width) continue;
        // The last sentence's start at or before the hit.
        int rc = read_tokens(toks, sentences ? static_cast<size_t>(io) + 1 : 1);
        if (rc != SQLITE_OK) return rc;
        if (toks.colocated) return SQLITE_OK;
        for (; firsts_checked < toks.at.size() && (firsts_checked == 0 || sentences); ++firsts_checked)
            if (firsts_checked == 0 || starts_sentence(text, toks.at[firsts_checked].first))
                firsts.push_back(static_cast<int>(firsts_checked));
        if (firsts.empty()) continue;
        const int from = *(std::upper_bound(firsts.begin(), firsts.end(), io) - 1);
        if (from >= io) continue;
        int unused = 0;
        const int sentence_score = window(from, &unused) + (from == 0 ? 120 : 100);
        if (sentence_score > best) {
            best = sentence_score;
            best_start = from;
        }
        // No later window can score above this: a hit's own window scores at most `most`, a
        // later sentence's 100 more, and the first sentence's is this one.
        if (best >= most + 100) break;
    }
    const int range_end = best_start + width - 1;
    if (const int rc = read_tokens(toks, static_cast<size_t>(range_end) + 1); rc != SQLITE_OK) return rc;
    if (toks.colocated) return SQLITE_OK;
    out.clear();
    if (best_start > 0) out += form.ellipsis;
    const int* hit = std::lower_bound(hits, hits + n, best_start);
    int copied = 0;
    for (int t = best_start; t <= range_end && t < static_cast<int>(toks.at.size()); ++t) {
        const auto [start, end] = toks.at[static_cast<size_t>(t)];
        if (best_start && t == best_start) copied = start;
        if (hit < hits + n && *hit == t) {
            out.append(text.substr(static_cast<size_t>(copied), static_cast<size_t>(start - copied)));
            out += form.open;
            out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
            out += form.close;
            copied = end;
            while (hit < hits + n && *hit == t) ++hit;
        }
        if (t == range_end) {
            out.append(text.substr(static_cast<size_t>(copied), static_cast<size_t>(end - copied)));
            copied = end;
        }
    }
    if (range_end >= size - 1) {
        out.append(text.substr(static_cast<size_t>(copied)));
        copied = static_cast<int>(text.size());
    } else {
        out += form.ellipsis;
    }
    text_end = static_cast<size_t>(copied);
    made = true;
    return SQLITE_OK;
}

// The row's kind, ref_id and snippet, from its content and these hits.
int snippet_content(const Fts5ExtensionApi* api, Fts5Context* fts, const TopRows::Snippets& form,
                    sqlite3_int64 rowid, const SnippetHits& hits, int column_size, TopRows::Row& row) {
    if (!form.content) return SQLITE_OK;
    sqlite3_stmt* content = form.content;
    sqlite3_reset(content);
    sqlite3_bind_int64(content, 1, rowid);
    const int step = sqlite3_step(content);
    int rc = step == SQLITE_ROW || step == SQLITE_DONE ? SQLITE_OK : step;
    if (step == SQLITE_ROW && sqlite3_column_type(content, 0) != SQLITE_NULL &&
        sqlite3_column_type(content, 1) != SQLITE_NULL && sqlite3_column_type(content, 2) != SQLITE_NULL) {
        const auto* kind = reinterpret_cast<const char*>(sqlite3_column_text(content, 0));
        row.kind.assign(kind, static_cast<size_t>(sqlite3_column_bytes(content, 0)));
        row.ref_id = sqlite3_column_int64(content, 1);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(content, 2));
        const std::string_view view(text, static_cast<size_t>(sqlite3_column_bytes(content, 2)));
        rc = make_snippet(api, fts, form, hits, column_size, view, row.snippet, row.text_end, row.made);
    }
    sqlite3_reset(content);
    return rc;
}

// The kept row's kind, ref_id and snippet, when it can be made here.
int snippet_row(const Fts5ExtensionApi* api, Fts5Context* fts, const TopRows::Snippets& form, const WholeMatch& w,
                const WholeMatch::Kept& k, TopRows::Row& row) {
    for (int i = 0; i < k.count; ++i)
        if (w.columns[k.first_hit + static_cast<size_t>(i)] != form.column) return SQLITE_OK;
    const std::span<const int> hits(w.offsets.data() + k.first_hit, static_cast<size_t>(k.count));
    return snippet_content(api, fts, form, k.rowid, SnippetHits{{hits}, hits}, k.column_size, row);
}

// ---- A match of several phrases, each of one token, read from the pages
//
// The match is the rows every phrase's doclist holds: the lists are walked together in rowid
// order, each to its end, as its length is the phrase's row count in the idf. Each row of the
// match waits with its hits per phrase and the fewest tokens its last hit allows; at the end the
// idf are known, and with them each row's best score (bm25's from those fewest tokens, never
// worse than its real one), by which the rows' sizes are read, best first, until no row left can
// rank. Anything not as expected leaves the match to FTS5's cursor, one call a row.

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

// Moves the cursors past the current entry.
bool pass_row(IndexReader& x, MergedList& m) {
    if (!m.shared) return next_entry(x, *m.run);
    for (Cursor* c : m.live)
        if (!c->done && c->rowid == m.rowid && !next_entry(x, *c)) return false;
    return true;
}

// Stands on the entry the cursors give next, passing over those without hits. Out of line, so
// next_row's usual step stays small enough to be inlined.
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

// Where a waiting row's list of one phrase lies, to be read again for a kept row's snippet: on a
// leaf of one of the list's segments, or, for one that runs over leaves, copied aside.
struct ListAt {
    uint32_t page;    // or, when copied, its place in AllPhrases::copied
    uint16_t at;      // on the leaf, which is at most 64 KiB
    uint16_t bytes;
    uint16_t cursor;  // kCopied when copied
};
constexpr uint16_t kCopied = 0xffff;

// The rows of a match of several phrases, waiting for the idf and their sizes.
struct AllPhrases {
    const Fts5ExtensionApi* api = nullptr;
    Fts5Context* fts = nullptr;
    RankData* data = nullptr;
    TopRows* top = nullptr;
    size_t phrases = 0;
    int columns = 0;
    int column = 0;  // the snippet's
    std::vector<MergedList> lists;
    struct Waiting {
        sqlite3_int64 rowid;
        int fewest;
    };
    std::vector<Waiting> rows;
    std::vector<int> hits;       // by row, then phrase: how many
    std::vector<ListAt> where;   // by row, then phrase
    std::vector<std::vector<unsigned char>> copied;
    struct Kept {
        size_t row;
        int column_size;
    };
    std::vector<Kept> kept;  // beside top.rows, in the same order
    bool failed = false;     // the pages cannot answer
};

// The first row of the match must be the one FTS5's cursor stands on, with every phrase's hits
// and the row's sizes as FTS5 gives them.
bool first_row_as_cursor(AllPhrases& a) {
    const sqlite3_int64 rowid = a.lists[0].rowid;
    if (a.api->xRowid(a.fts) != rowid) return false;
    for (size_t i = 0; i < a.phrases; ++i) {
        std::vector<int> ours, our_columns, theirs, their_columns;
        PhraseHits h;
        if (!list_offsets(a.lists[i].list, a.lists[i].bytes, ours, our_columns) ||
            count_by_api(a.api, a.fts, h, &theirs, &their_columns, static_cast<int>(i)) != SQLITE_OK || ours != theirs ||
            our_columns != their_columns)
            return false;
    }
    int total = 0, size = 0, their_total = 0;
    return read_row_size(a.top->index->sizes, a.columns, rowid, 0, &total, &size) &&
           a.api->xColumnSize(a.fts, -1, &their_total) == SQLITE_OK && total == their_total;
}

// A row every list stands on: its hits and where they lie, waiting.
bool wait_match(AllPhrases& a) {
    if (a.rows.empty() && !first_row_as_cursor(a)) return false;
    int fewest = 0;
    for (MergedList& m : a.lists) {
        PhraseHits h;
        if (!list_hits(m.list, m.bytes, h)) return false;
        a.hits.push_back(h.count);
        if (h.count > 0) fewest = std::max(fewest, h.offset + 1);
        const Cursor& c = *m.run;
        if (c.spilled) {
            a.where.push_back({static_cast<uint32_t>(a.copied.size()), 0, 0, kCopied});
            a.copied.emplace_back(m.list, m.list + m.bytes);
        } else {
            a.where.push_back({static_cast<uint32_t>(c.leaf.page), static_cast<uint16_t>(m.list - c.leaf.p()),
                               static_cast<uint16_t>(m.bytes), static_cast<uint16_t>(&c - m.cursors.data())});
        }
    }
    a.rows.push_back({a.lists[0].rowid, fewest});
    return true;
}

// Walks the phrases' lists together to their ends.
void walk_all(AllPhrases& a, IndexReader& x) {
    const TopRows::Index& index = *a.top->index;
    std::vector<Segment> segments;
    // The cursors' count must fit a ListAt.
    if (!read_segments(x, segments) || segments.size() >= kCopied) {
        a.failed = true;
        return;
    }
    // No more rows match than the table holds: room for them all at once, as their vectors
    // would otherwise be copied as they grow.
    const auto most = static_cast<size_t>(std::clamp<sqlite3_int64>(a.data->rows, 0, sqlite3_int64{1} << 22));
    a.rows.reserve(most);
    a.hits.reserve(most * a.phrases);
    a.where.reserve(most * a.phrases);
    a.lists.resize(a.phrases);
    for (size_t i = 0; i < a.phrases; ++i) {
        std::string key;
        if (index_term(a.api, a.fts, index, static_cast<int>(i), key) != SQLITE_OK || key.empty() ||
            !open_list(x, segments, key, a.lists[i]) || !next_row(x, a.lists[i])) {
            a.failed = true;
            return;
        }
    }
    auto fail = [&] { a.failed = true; };
    // Each list in turn is brought up to the highest rowid yet; when all agree, a row matches.
    const size_t k = a.lists.size();
    size_t agreed = 1, i = 1;
    sqlite3_int64 target = a.lists[0].rowid;
    if (a.lists[0].done) return fail();
    for (;;) {
        MergedList& m = a.lists[i];
        while (!m.done && m.rowid < target)
            if (!next_row(x, m)) return fail();
        if (m.done) break;
        if (m.rowid != target) {
            target = m.rowid;
            agreed = 1;
        } else if (++agreed == k) {
            if (!wait_match(a)) return fail();
            bool ended = false;
            for (MergedList& each : a.lists) {
                if (!next_row(x, each)) return fail();
                ended = ended || each.done;
            }
            if (ended) break;
            target = a.lists[0].rowid;
            agreed = 1;
            i = 0;
        }
        i = i + 1 == k ? 0 : i + 1;
    }
    // The rest of each list counts for its phrase's idf.
    for (MergedList& m : a.lists)
        while (!m.done)
            if (!next_row(x, m)) return fail();
    if (a.rows.empty()) return fail();  // FTS5's cursor stands on a row
    for (size_t p = 0; p < a.phrases; ++p) a.data->idf[p] = idf_of(a.data->rows, a.lists[p].rows);
}

// The waiting rows' sizes, read in the order of their best scores until none left can rank, and
// the kept rows in top.rows.
int rank_waiting(AllPhrases& a) {
    TopRows& top = *a.top;
    RankData& d = *a.data;
    const size_t n = a.rows.size();
    auto score_of = [&](size_t row, int tokens) {
        for (size_t i = 0; i < a.phrases; ++i) d.freq[i] = a.hits[row * a.phrases + i];
        return bm25_score(d, tokens);
    };
    std::vector<double> best(n);
    for (size_t r = 0; r < n; ++r) {
        best[r] = score_of(r, a.rows[r].fewest);
        if (std::isnan(best[r])) {
            top.unsure = true;
            return SQLITE_OK;
        }
    }
    auto before = [&](uint32_t x, uint32_t y) {
        return best[x] < best[y] || (best[x] == best[y] && a.rows[x].rowid < a.rows[y].rowid);
    };
    // The kept rows, the worst first (a heap by ranks_before), each with its place among the
    // waiting rows and the snippet column's size.
    struct Kept {
        TopRows::Row row;
        AllPhrases::Kept at;
    };
    auto worse = [](const Kept& x, const Kept& y) { return ranks_before(x.row, y.row); };
    std::vector<Kept> kept;
    auto done = [&] {
        for (Kept& k : kept) {
            top.rows.push_back(std::move(k.row));
            a.kept.push_back(k.at);
        }
        return SQLITE_OK;
    };
    // Reads the rows of `batch` in the order of their bounds; true when no row left can rank.
    bool finished = false;
    auto settle = [&](std::vector<uint32_t>::iterator from, std::vector<uint32_t>::iterator to) -> int {
        std::sort(from, to, before);
        for (auto it = from; it != to; ++it) {
            const size_t r = *it;
            TopRows::Row bound;
            bound.rowid = a.rows[r].rowid;
            bound.score = best[r];
            // This row and every later one, at their best, rank after the worst kept.
            if (kept.size() == top.limit && ranks_before(kept.front().row, bound)) {
                finished = true;
                return SQLITE_OK;
            }
            bool in = true;
            if (const int rc = admitted(top, bound.rowid, &in); rc != SQLITE_OK) return rc;
            if (!in) continue;
            int tokens = 0, column_size = 0;
            if (!read_row_size(top.index->sizes, a.columns, bound.rowid, a.column, &tokens, &column_size)) {
                a.failed = true;
                return SQLITE_OK;
            }
            TopRows::Row row;
            row.rowid = bound.rowid;
            row.score = score_of(r, tokens);
            // A size below its own hits or a score SQLite would sort as NULL: the bound proves nothing.
            if (tokens < a.rows[r].fewest || std::isnan(row.score)) {
                top.unsure = true;
                return SQLITE_OK;
            }
            if (kept.size() == top.limit) {
                if (!ranks_before(row, kept.front().row)) continue;
                std::pop_heap(kept.begin(), kept.end(), worse);
                kept.pop_back();
            }
            kept.push_back(Kept{std::move(row), {r, column_size}});
            std::push_heap(kept.begin(), kept.end(), worse);
        }
        return SQLITE_OK;
    };
    // The best bounds first, picked in one pass (a heap, its worst on top, that most rows are
    // kept out of by one comparison); the rest only when those are not enough.
    size_t batch = std::max<size_t>(kDeferredRoom, 4 * size_t{top.limit});
    std::vector<uint32_t> first;
    first.reserve(std::min(n, batch));
    for (size_t r = 0; r < n; ++r) {
        const auto row = static_cast<uint32_t>(r);
        if (first.size() < batch) {
            first.push_back(row);
            std::push_heap(first.begin(), first.end(), before);
        } else if (before(row, first.front())) {
            std::pop_heap(first.begin(), first.end(), before);
            first.back() = row;
            std::push_heap(first.begin(), first.end(), before);
        }
    }
    if (const int rc = settle(first.begin(), first.end()); rc != SQLITE_OK) return rc;
    if (finished || a.failed || top.unsure || first.size() == n) return done();
    // Every other row, a batch at a time, each twice the last.
    std::vector<char> taken(n, 0);
    for (const uint32_t r : first) taken[r] = 1;
    std::vector<uint32_t> order;
    order.reserve(n - first.size());
    for (size_t r = 0; r < n; ++r)
        if (!taken[r]) order.push_back(static_cast<uint32_t>(r));
    for (auto from = order.begin(); from != order.end() && !finished && !a.failed && !top.unsure;) {
        batch *= 2;
        const auto to = order.end() - from > static_cast<std::ptrdiff_t>(batch) ? from + static_cast<std::ptrdiff_t>(batch)
                                                                                 : order.end();
        if (to != order.end()) std::nth_element(from, to, order.end(), before);
        if (const int rc = settle(from, to); rc != SQLITE_OK) return rc;
        from = to;
    }
    return done();
}

// A kept row's kind, ref_id and snippet, when it can be made here: every hit in the snippet's
// column. Its lists are read again from where they lie.
int snippet_of_all(AllPhrases& a, IndexReader& x, const AllPhrases::Kept& k, TopRows::Row& row) {
    const TopRows::Snippets& form = *a.top->snippets;
    std::vector<std::vector<int>> offsets(a.phrases);
    std::vector<int> columns;
    Leaf leaf;
    for (size_t i = 0; i < a.phrases; ++i) {
        const ListAt& w = a.where[k.row * a.phrases + i];
        const unsigned char* list = nullptr;
        int bytes = 0;
        if (w.cursor == kCopied) {
            list = a.copied[w.page].data();
            bytes = static_cast<int>(a.copied[w.page].size());
        } else {
            // Unchanged since the walk: the statement reads one state of the file.
            if (!x.load(a.lists[i].cursors[w.cursor].seg.id, static_cast<int>(w.page), leaf) ||
                w.at + w.bytes > leaf.footer)
                return SQLITE_OK;
            list = leaf.p() + w.at;
            bytes = w.bytes;
        }
        columns.clear();
        if (!list_offsets(list, bytes, offsets[i], columns) ||
            std::any_of(columns.begin(), columns.end(), [&](int c) { return c != form.column; }))
            return SQLITE_OK;
    }
    SnippetHits hits;
    std::vector<int> all;
    for (const auto& o : offsets) {
        hits.phrases.emplace_back(o);
        const size_t before = all.size();
        all.insert(all.end(), o.begin(), o.end());
        std::inplace_merge(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
    hits.all = all;
    return snippet_content(a.api, a.fts, form, row.rowid, hits, k.column_size, row);
}

// A match of several phrases from the index's pages. top.declined when the pages cannot answer.
int rank_all_phrases(const Fts5ExtensionApi* api, Fts5Context* fts, RankData& d, TopRows& top) {
    AllPhrases a;
    a.api = api;
    a.fts = fts;
    a.data = &d;
    a.top = &top;
    a.phrases = static_cast<size_t>(api->xPhraseCount(fts));
    a.columns = api->xColumnCount(fts);
    // A transaction of this connection may hold writes FTS5 keeps in memory until it commits.
    if (!top.index || top.index->phrases.size() != a.phrases || !sqlite3_get_autocommit(sqlite3_db_handle(top.index->blocks))) {
        top.declined = true;
        return SQLITE_OK;
    }
    a.column = top.snippets ? top.snippets->column : 0;
    IndexReader x{top.index->blocks, top.index->pages};
    walk_all(a, x);
    int rc = SQLITE_OK;
    if (!a.failed && !top.unsure) rc = rank_waiting(a);
    if (rc != SQLITE_OK) return rc;
    if (a.failed) {
        top.rows.clear();
        top.declined = true;
        return SQLITE_OK;
    }
    top.walked = TopRows::Walk::pages;
    if (top.snippets && !top.unsure)
        for (size_t i = 0; i < top.rows.size(); ++i)
            if (rc = snippet_of_all(a, x, a.kept[i], top.rows[i]); rc != SQLITE_OK) return rc;
    return SQLITE_OK;
}

// Walks the one phrase's match and leaves the best rows in top.rows, in order: from the index's
// pages when it can, else through xQueryPhrase.
int rank_whole_match(const Fts5ExtensionApi* api, Fts5Context* fts, RankData& d, TopRows& top) {
    WholeMatch w;
    auto start = [&] {
        w = WholeMatch{};
        w.data = &d;
        w.top = &top;
        w.most.assign(kRememberedCounts, 0);
        w.most_at.assign(kRememberedCounts, 0);
    };
    start();
    bool walked = false;
    if (top.index) {
        auto direct_walk = [&](bool deferred, Direct& direct) {
            direct.api = api;
            direct.fts = fts;
            direct.index = top.index;
            direct.columns = api->xColumnCount(fts);
            direct.deferred = deferred;
            direct.room = std::max<size_t>(kDeferredRoom, 8 * size_t{top.limit});
            return walk_index(direct, w);
        };
        Direct direct;
        if (const int rc = direct_walk(true, direct); rc != SQLITE_OK) return rc;
        if (direct.again && !direct.failed && !top.unsure) {
            start();
            direct = Direct{};
            if (const int rc = direct_walk(false, direct); rc != SQLITE_OK) return rc;
        }
        walked = !direct.failed || top.unsure;
        if (walked) top.walked = TopRows::Walk::pages;
    }
    if (!walked) {
        start();
        top.walked = TopRows::Walk::cursor;
        if (const int rc = api->xQueryPhrase(fts, 0, &w, offer_phrase_row); rc != SQLITE_OK) return rc;
    }
    if (top.unsure) return SQLITE_OK;
    // bm25_score's arithmetic for one phrase: 0.0 + idf · term, negated.
    const double idf = idf_of(d.rows, w.rows);
    std::vector<std::pair<TopRows::Row, size_t>> ranked;
    for (size_t i = 0; i < w.kept.size(); ++i) {
        const auto& k = w.kept[i];
        if (k.term >= w.cutoff) {
            TopRows::Row row;
            row.rowid = k.rowid;
            row.score = -1.0 * (0.0 + idf * k.term);
            ranked.emplace_back(std::move(row), i);
        }
    }
    std::sort(ranked.begin(), ranked.end(),
              [](const auto& a, const auto& b) { return ranks_before(a.first, b.first); });
    if (ranked.size() > top.limit) ranked.resize(top.limit);
    top.rows.clear();
    // A phrase of more tokens marks them together: its snippets are snippet()'s to make.
    const bool snippets = top.snippets && api->xPhraseSize(fts, 0) == 1;
    for (auto& [row, kept] : ranked) {
        if (std::isnan(row.score)) top.unsure = true;
        if (snippets && !top.unsure)
            if (const int rc = snippet_row(api, fts, *top.snippets, w, w.kept[kept], row); rc != SQLITE_OK) return rc;
        top.rows.push_back(std::move(row));
    }
    return SQLITE_OK;
}

// search_top(search, ?): offers the row to the bound TopRows, and is false, so a count over it
// reads no row out. With TopRows::whole_match it offers every row of the match at its first
// call, walking the one phrase's rows itself instead of being called through SQL for each.
void search_top(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* top = argc == 1 ? static_cast<TopRows*>(sqlite3_value_pointer(argv[0], kTopRowsPointer)) : nullptr;
    if (!top) {
        sqlite3_result_error(ctx, "search_top wants its rows", -1);
        return;
    }
    auto* d = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
    int rc = SQLITE_OK;
    if (!d) rc = make_rank_data(api, fts, sqlite3_context_db_handle(ctx), false, !top->whole_match, &d);
    if (rc == SQLITE_OK && top->whole_match) {
        if (api->xPhraseCount(fts) == 1) rc = rank_whole_match(api, fts, *d, *top);
        else rc = rank_all_phrases(api, fts, *d, *top);
    } else if (rc == SQLITE_OK) {
        rc = offer_row(api, fts, *d, *top);
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    sqlite3_result_int(ctx, 0);
}

}  // namespace

bool ranks_before(const TopRows::Row& a, const TopRows::Row& b) {
    return a.score < b.score || (a.score == b.score && a.rowid < b.rowid);
}

WholeMatchReaders::WholeMatchReaders(Store& store, int tokens) {
    auto prepared = [&](std::optional<Statement>& st, std::string_view sql) {
        if (auto made = store.prepare(sql)) st = std::move(*made);
        return st.has_value();
    };
    if (prepared(content_, constant_text<&content_sql>))
        snippets_ = {content_->handle(), search_table::kTextColumn, "\x01", "\x02", "…", tokens};
    if (prepared(blocks_, constant_text<&block_sql>) && prepared(term_pages_, constant_text<&term_page_sql>) &&
        prepared(sizes_, constant_text<&size_sql>))
        index_ = {blocks_->handle(), term_pages_->handle(), sizes_->handle(), {}, true,
                  std::vector<int>(search_table::kPrefixSizes.begin(), search_table::kPrefixSizes.end())};
}

void WholeMatchReaders::attach(TopRows& top, std::string_view query, bool pages) {
    if (content_) top.snippets = &snippets_;
    if (!pages || !index_.blocks) return;
    index_.phrases.clear();
    for (size_t at = 0; at <= query.size();) {
        const size_t end = std::min(query.find(' ', at), query.size());
        const std::string_view phrase = query.substr(at, end - at);
        if (phrase.size() < 3 || phrase.front() != '"' || !phrase.ends_with("\"*")) return;
        std::string& text = index_.phrases.emplace_back();
        for (size_t i = 1; i + 2 < phrase.size(); ++i) {
            text += phrase[i];
            if (phrase[i] == '"') ++i;
        }
        at = end + 1;
    }
    top.index = &index_;
}

Status register_search_rank(Store& store) {
    sqlite3* db = store.handle();
    sqlite3_stmt* stmt = nullptr;
    fts5_api* api = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
        rc = sqlite3_step(stmt);
        rc = rc == SQLITE_ROW ? SQLITE_OK : rc;
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) return fail(StorageError::sqlite(rc, sqlite3_errmsg(db)));
    if (!api || api->iVersion < 2) return fail(StorageError::sqlite(SQLITE_ERROR, "FTS5 is not available"));
    // search_top first: a connection with search_rank has both.
    rc = api->xCreateFunction(api, "search_top", nullptr, search_top, nullptr);
    if (rc == SQLITE_OK) rc = api->xCreateFunction(api, "search_rank", nullptr, search_rank, nullptr);
    if (rc != SQLITE_OK) return fail(StorageError::sqlite(rc, sqlite3_errstr(rc)));
    return {};
}

Result<bool> search_rank_registered(Store& store) {
    auto r = store.query_value<bool>("SELECT EXISTS (SELECT 1 FROM pragma_function_list WHERE name = 'search_rank')");
    if (!r) return fail(std::move(r.error()));
    return r->value_or(false);
}

}  // namespace orvane::storage
