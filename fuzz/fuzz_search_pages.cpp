// A record of the search index's pages damaged at random, as a file on disk may hold it: every
// search, read from the pages or through FTS5's cursor, ends with hits or a clear error, and
// reads nothing outside the record (the sanitizers watch), and the record put back, the search
// answers as before.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/notes_repo.hpp"
#include "storage/store.hpp"

using namespace orvane::storage;

namespace {

constexpr const char* kWords[] = {"ко", "ки", "кот", "ко ки", "к д", "ки до"};

struct Profile {
    std::unique_ptr<Store> store;
    std::vector<int64_t> ids;  // of search_data: the structure record's and every leaf's
    std::vector<size_t> before;  // hits of each of kWords on the whole index
};

Profile& profile() {
    static Profile p = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) abort();
        auto s = open_store(std::filesystem::path(tmpl) / "profile.db");
        if (!s) abort();
        // Short notes and long ones, in several segments: doclists of one leaf and of many, and
        // rowids more segments hold.
        std::string many;
        for (int i = 0; i < 400; ++i) many += i % 3 ? "кот " : "кошка ";
        std::string sql = "PRAGMA synchronous = OFF;";
        for (int i = 1; i <= 60; ++i)
            sql += "INSERT INTO notes (id, title, body, origin, created_at, updated_at) VALUES (" + std::to_string(i) +
                   ", '', '" + (i % 4 ? std::string("кот дом кит") : many) + "', 'note', 'x', 'x');";
        sql += "UPDATE notes SET body = 'кит дом' WHERE id % 7 = 0;";
        if (!s->exec(sql)) abort();
        Profile out;
        out.store = std::make_unique<Store>(std::move(*s));
        auto ids = out.store->query_rows<int64_t>("SELECT id FROM search_data WHERE id >= 10 ORDER BY id");
        if (!ids || ids->size() < 4) abort();
        for (const auto& [id] : *ids) out.ids.push_back(id);
        for (const char* w : kWords) {
            auto hits = search_notes_and_tasks(*out.store, w, 50, std::nullopt);
            if (!hits || hits->empty()) abort();
            out.before.push_back(hits->size());
        }
        return out;
    }();
    return p;
}

}  // namespace

// The first byte picks the record (the structure record first, then the leaves in id order);
// the second, when its top bit is set, cuts that many bytes (its low bits) off the record's end;
// then each three bytes set the byte at a place (two bytes, from the first) to a value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Profile& p = profile();
    Store& store = *p.store;
    const int64_t id = p.ids[data[0] % p.ids.size()];
    auto read = store.query_rows<std::vector<uint8_t>>("SELECT block FROM search_data WHERE id = ?1", id);
    if (!read || read->size() != 1) abort();
    const std::vector<uint8_t> original = std::get<0>(read->front());
    std::vector<uint8_t> block = original;
    if (data[1] & 0x80) block.resize(block.size() - std::min<size_t>(block.size(), data[1] & 0x7f));
    for (size_t i = 2; i + 3 <= size && !block.empty(); i += 3)
        block[((size_t{data[i]} << 8) | data[i + 1]) % block.size()] = data[i + 2];
    if (!store.execute("UPDATE search_data SET block = ?2 WHERE id = ?1", id, Blob{block})) abort();
    for (const char* w : kWords) (void)search_notes_and_tasks(store, w, 50, std::nullopt);
    if (!store.execute("UPDATE search_data SET block = ?2 WHERE id = ?1", id, Blob{original})) abort();
    if (store.in_transaction()) abort();
    // One word and two, each read from the pages again.
    for (const size_t i : {size_t{0}, size_t{3}}) {
        auto hits = search_notes_and_tasks(store, kWords[i], 50, std::nullopt);
        if (!hits || hits->size() != p.before[i]) abort();
    }
    return 0;
}
