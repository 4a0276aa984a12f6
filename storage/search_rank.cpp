// bm25 as FTS5 computes it, row by row:
//   score = -Σ idf(p) · f(p)·(k1 + 1) / (f(p) + k1·(1 - b + b·D / avgdl))
// with idf(p) = log((N - n(p) + 0.5) / (n(p) + 0.5)), floored at 1e-6, f(p) the hits of phrase p
// in the row and D the row's size in tokens. The built-in one reads each row's size by a seek of
// its own; here the sizes are read by one cursor that walks forward with the matching rows,
// which come in rowid order.
//
// search_top ranks a whole match and keeps its best rows. For a phrase of one token it reads
// the match from the index's own pages when it can (search_pages.hpp), reads the sizes of only
// the rows whose bound may rank, and makes the kept rows' snippets as snippet() makes them
// (search_snippets.hpp).
#include "storage/search_rank.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/search_pages.hpp"
#include "storage/search_snippets.hpp"
#include "storage/search_table.hpp"
#include "storage/sql_text.hpp"

namespace orvane::storage {

namespace search_detail {

namespace {

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

// The size cursor steps to a row at most this many rowids ahead and seeks one farther: rowids
// are distinct, so the gap bounds the steps.
constexpr sqlite3_int64 kMaxGap = 16;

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
            v = (v << 7) | (byte & kVarintBits);
            if (!(byte & kVarintMore)) break;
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

// ---- One phrase's match read from the index's pages
//
// A phrase of one token matches the rows of one term's doclist (a prefix's, in the prefix index
// of its length), held by each segment that has the term (walk_term). Read from search_data as
// FTS5 lays it out, a row costs tens of instructions where FTS5's cursor and the extension API
// after it cost hundreds. Anything not as expected, and a first row that differs from the one
// FTS5's own cursor stands on, leave the walk to xQueryPhrase.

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

// The term of the index phrase `phrase` reads: its one token, after its index's byte (kMainIndex
// for the main index, one more for each prefix index), as FTS5 picks it. Empty when the phrase is
// not of one token, or its prefix has no index of its length.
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
    key = static_cast<char>(kMainIndex + which) + tokens[0];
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
    auto going = [&] { return !w.top->unsure; };
    auto offer = [&](sqlite3_int64 rowid, const unsigned char* list, int bytes) {
        return offer_direct_row(d, w, rowid, list, bytes);
    };
    if (const int rc = walk_term(x, segments, key, d.failed, going, offer); rc != SQLITE_OK) return rc;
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

}  // namespace search_detail

bool ranks_before(const TopRows::Row& a, const TopRows::Row& b) {
    return a.score < b.score || (a.score == b.score && a.rowid < b.rowid);
}

WholeMatchReaders::WholeMatchReaders(Store& store, int tokens) {
    auto prepared = [&](std::optional<Statement>& st, std::string_view sql) {
        if (auto made = store.prepare(sql)) st = std::move(*made);
        return st.has_value();
    };
    if (prepared(content_, search_detail::kContentSql))
        snippets_ = {content_->handle(), search_table::kTextColumn, "\x01", "\x02", "…", tokens};
    if (prepared(blocks_, search_detail::kBlockSql) && prepared(term_pages_, search_detail::kTermPageSql) &&
        prepared(sizes_, search_detail::kSizeSql))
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
    rc = api->xCreateFunction(api, "search_top", nullptr, search_detail::search_top, nullptr);
    if (rc == SQLITE_OK) rc = api->xCreateFunction(api, "search_rank", nullptr, search_detail::search_rank, nullptr);
    if (rc != SQLITE_OK) return fail(StorageError::sqlite(rc, sqlite3_errstr(rc)));
    return {};
}

Result<bool> search_rank_registered(Store& store) {
    auto r = store.query_value<bool>("SELECT EXISTS (SELECT 1 FROM pragma_function_list WHERE name = 'search_rank')");
    if (!r) return fail(std::move(r.error()));
    return r->value_or(false);
}

}  // namespace orvane::storage
