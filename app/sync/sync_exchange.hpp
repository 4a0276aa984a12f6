// One complete conversation with the service for the open profile of a signed-in user: queued
// changes pushed a batch at a time (acknowledged only when every group of the batch came back
// confirmed), other devices' changes pulled a page at a time (the cursor stored with the page),
// the derived state brought in line, the conflicts counted and this device reported as seen.
// It keeps no state between calls and holds no lock across a request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/dispatch/json.hpp"
#include "app/ground/state.hpp"
#include "app/service/api.hpp"
#include "app/sync/sync_status.hpp"

namespace orvane::app {

class App;
class Auth;
class RoundCancel;

inline constexpr uint32_t kSyncMaxSteps = 20;
inline constexpr size_t kPushRequestBudget = 1'048'576;

// What one round hands the exchange: the app (events), the state and the sign-in, the data
// folder (for the token's renewal), the API base, the generation read at the round's start and
// the round's cancel mark (none: never cancelled).
struct ExchangeInput {
    App& app;
    SharedState& state;
    Auth& auth;
    std::filesystem::path data_dir;
    std::string base;
    uint64_t generation = 0;
    const RoundCancel* cancel = nullptr;
};

ApiResult<SyncReport> sync_exchange(const ExchangeInput& in);

// The "mutation_id" texts of the values that carry one as a string.
std::set<std::string> collect_mutation_ids(const std::vector<Json>& values);

}  // namespace orvane::app
