// Check of the full-text index `search` against tasks and notes, run at every open.
#pragma once

#include "storage/store.hpp"

namespace orvane::storage {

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
