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
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::storage {

namespace {

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
// The size cursor steps to a row at most this many rowids ahead and seeks one farther: rowids
// are distinct, so the gap bounds the steps.
constexpr sqlite3_int64 kMaxGap = 16;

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
    if (size_cursor && sqlite3_prepare_v3(db, "SELECT id, sz FROM search_docsize WHERE id >= ?1", -1, 0, &data->sizes, nullptr) !=
        SQLITE_OK) {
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
                 std::vector<int>* columns) {
    h = {};
    Fts5PhraseIter it;
    int column = -1, offset = -1;
    const int rc = api->xPhraseFirst(fts, 0, &it, &column, &offset);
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
    if (!x.load(c.seg.id, page, c.leaf) || !c.leaf.has_terms()) return false;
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

// Reads the row's size from search_docsize; false for no such row or a damaged record.
bool read_size(const Direct& d, sqlite3_int64 rowid, int column, int* total, int* size) {
    sqlite3_stmt* st = d.index->sizes;
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, rowid);
    const bool ok =
        sqlite3_step(st) == SQLITE_ROW && column_sizes(static_cast<const unsigned char*>(sqlite3_column_blob(st, 0)),
                                                       sqlite3_column_bytes(st, 0), d.columns, column, total, size);
    sqlite3_reset(st);
    return ok;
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

// The term of the index the phrase reads: its one token, after a prefix index's number ('0' for
// the main index), as FTS5 picks it. Empty when the phrase is not of one token, or its prefix
// has no index of its length.
int index_term(const Fts5ExtensionApi* api, Fts5Context* fts, const TopRows::Index& index, std::string& key) {
    key.clear();
    if (api->xPhraseSize(fts, 0) != 1) return SQLITE_OK;
    std::vector<std::string> tokens;
    const int rc =
        api->xTokenize(fts, index.phrase.data(), static_cast<int>(index.phrase.size()), &tokens, take_query_token);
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
    if (const int rc = index_term(d.api, d.fts, index, key); rc != SQLITE_OK || key.empty()) {
        d.failed = true;
        return rc;
    }
    IndexReader x{index.blocks, index.pages};
    std::vector<Segment> segments;
    {
        Leaf structure;
        sqlite3_reset(x.blocks);
        sqlite3_bind_int64(x.blocks, 1, 10);  // the structure record's id
        const bool found = sqlite3_step(x.blocks) == SQLITE_ROW;
        const bool ok = found && read_structure(static_cast<const unsigned char*>(sqlite3_column_blob(x.blocks, 0)),
                                                sqlite3_column_bytes(x.blocks, 0), segments);
        sqlite3_reset(x.blocks);
        if (!ok) {
            d.failed = true;
            return SQLITE_OK;
        }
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

// snippet(search, column, open, close, ellipsis, tokens) of a row whose hits of the query's one
// phrase, a phrase of one token, are `hits` (offsets in the column, in order), with the column's
// size and text: the same windows scored in the same order, the best one's tokens marked. The
// text is split only as far as the windows need, where snippet() splits all of it twice. False
// in `made` for a row of another kind, left to snippet().
int make_snippet(const Fts5ExtensionApi* api, Fts5Context* fts, const TopRows::Snippets& form, const int* hits, int n,
                 int size, std::string_view text, std::string& out, size_t& text_end, bool& made) {
    made = false;
    const int width = form.tokens;
    if (n <= 0 || width < 2 || width > 64) return SQLITE_OK;
    for (int i = 0; i < n; ++i)
        if (hits[i] > size || (i && hits[i] < hits[i - 1])) return SQLITE_OK;  // snippet() fails on the first
    Tokens toks;
    toks.api = api;
    toks.fts = fts;
    toks.text = text;
    const bool sentences = may_hold_sentences(text);
    // The hits in [from, from + width): how many, and the last one's end.
    auto window = [&](int64_t from, int* last) {
        const int* lo = std::lower_bound(hits, hits + n, from);
        const int* hi = std::lower_bound(lo, hits + n, from + width);
        if (hi > lo) *last = hi[-1] + 1;
        return static_cast<int>(hi - lo);
    };
    std::vector<int> firsts;  // the sentences' first tokens, as far as they are known
    size_t firsts_checked = 0;  // tokens looked at for `firsts`
    int best = 0, best_start = 0;
    for (int ii = 0; ii < n; ++ii) {
        const int io = hits[ii];
        int last = 0;
        const int k = window(io, &last);
        const int score = 1000 + (k - 1);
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
        const int in_sentence = window(from, &unused);
        const int sentence_score = (in_sentence ? 1000 + (in_sentence - 1) : 0) + (from == 0 ? 120 : 100);
        if (sentence_score > best) {
            best = sentence_score;
            best_start = from;
        }
        // No later window can score above this: a hit's own window scores at most
        // 1000 + width - 1, a later sentence's 100 more, and the first sentence's is this one.
        if (best >= 1099 + width) break;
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

// The kept row's kind, ref_id and snippet, when it can be made here.
int snippet_row(const Fts5ExtensionApi* api, Fts5Context* fts, const TopRows::Snippets& form, const WholeMatch& w,
                const WholeMatch::Kept& k, TopRows::Row& row) {
    for (int i = 0; i < k.count; ++i)
        if (w.columns[k.first_hit + static_cast<size_t>(i)] != form.column) return SQLITE_OK;
    if (!form.content) return SQLITE_OK;
    sqlite3_stmt* content = form.content;
    sqlite3_reset(content);
    sqlite3_bind_int64(content, 1, k.rowid);
    const int step = sqlite3_step(content);
    int rc = step == SQLITE_ROW || step == SQLITE_DONE ? SQLITE_OK : step;
    if (step == SQLITE_ROW && sqlite3_column_type(content, 0) != SQLITE_NULL &&
        sqlite3_column_type(content, 1) != SQLITE_NULL && sqlite3_column_type(content, 2) != SQLITE_NULL) {
        const auto* kind = reinterpret_cast<const char*>(sqlite3_column_text(content, 0));
        row.kind.assign(kind, static_cast<size_t>(sqlite3_column_bytes(content, 0)));
        row.ref_id = sqlite3_column_int64(content, 1);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(content, 2));
        const std::string_view view(text, static_cast<size_t>(sqlite3_column_bytes(content, 2)));
        rc = make_snippet(api, fts, form, w.offsets.data() + k.first_hit, k.count, k.column_size, view, row.snippet,
                          row.text_end, row.made);
    }
    sqlite3_reset(content);
    return rc;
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
        if (api->xPhraseCount(fts) != 1) top->unsure = true;
        else rc = rank_whole_match(api, fts, *d, *top);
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

OnePhraseReaders::OnePhraseReaders(Store& store, int tokens) {
    auto prepared = [&](std::optional<Statement>& st, std::string_view sql) {
        if (auto made = store.prepare(sql)) st = std::move(*made);
        return st.has_value();
    };
    if (prepared(content_, "SELECT c0, c1, c2 FROM search_content WHERE id = ?1"))
        snippets_ = {content_->handle(), 2, "\x01", "\x02", "…", tokens};  // column 2: text
    if (prepared(blocks_, "SELECT block FROM search_data WHERE id = ?1") &&
        prepared(term_pages_,
                 "SELECT pgno FROM search_idx WHERE segid = ?1 AND term <= ?2 ORDER BY term DESC LIMIT 1") &&
        prepared(sizes_, "SELECT sz FROM search_docsize WHERE id = ?1"))
        // The table's prefix indexes: prefix = '1 2'.
        index_ = {blocks_->handle(), term_pages_->handle(), sizes_->handle(), {}, true, {1, 2}};
}

void OnePhraseReaders::attach(TopRows& top, std::string_view query, bool pages) {
    if (content_) top.snippets = &snippets_;
    if (!pages || !index_.blocks) return;
    phrase_.clear();
    for (size_t i = 1; i + 2 < query.size(); ++i) {
        phrase_ += query[i];
        if (query[i] == '"') ++i;
    }
    index_.phrase = phrase_;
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
