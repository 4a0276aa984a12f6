// Check of the full-text index `search` against tasks and notes, run at every open.
#pragma once

#include <array>

#include "storage/store.hpp"

namespace orvane::storage {

// The search table's prefix indexes, in characters, in the order its definition gives them
// (prefix = '1 2'): the search reads a one- or two-letter prefix's rows from them.
inline constexpr std::array<int, 2> kSearchPrefixSizes = {1, 2};

// Brings the search table and its six triggers to the form this version keeps (rows addressed
// by rowid, a prefix index for one- and two-letter prefixes), rewriting the index once in one
// transaction when the file holds another form, and makes the index of stray content rows that
// keeps the open's check off the text. Made at open on a current file.
Status mend_search_schema(Store& store);

// Whether the index disagrees with tasks and notes (the full-text check apart): the test
// check_search_index runs after that check.
Result<bool> index_out_of_step(Store& store);

// Whether the index was rebuilt. open_store ignores both the answer and a failure.
Result<bool> check_search_index(Store& store);

}  // namespace orvane::storage
