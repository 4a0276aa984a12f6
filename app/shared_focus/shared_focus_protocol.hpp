// The protocol 4 exchange on `/focus/state`: reading the state document, the payload the owner
// builds, the publication and the release it sends, focus ids, and the action texts the owner
// carries out. Missing or mistyped keys never fail: the defaults apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/json.hpp"
#include "core/pomodoro.hpp"

namespace orvane::app {

struct AppState;

inline constexpr int64_t kFocusProtocol = 4;

// The integer reading of replies: a JSON integer within the signed 64-bit range, with its sign;
// none for a larger one, a fraction, another type or a missing value.
std::optional<int64_t> read_focus_integer(const Json* value);
// A member of an object, or null when `object` is not one.
const Json* focus_member(const Json& object, std::string_view key);

// Epoch milliseconds of an instant, the sub-millisecond part dropped.
int64_t epoch_millis(core::UtcTime t);
// The device id, ":" and the start of the open segment in epoch milliseconds (0 without one).
std::string focus_id_of(std::string_view device_id, const core::Machine& machine);

// What a state document holds, by the defaults of the protocol.
struct FocusStateView {
    int64_t revision = 0;                    // 0 when absent or unreadable
    std::optional<std::string> owner_device;  // when text
    const Json* payload = nullptr;           // an object, else none (null)
    std::string payload_id;                  // the payload's `id` when text, else empty
    std::vector<const Json*> actions;        // objects of `actions`
    struct Receipt {
        std::string request_id, status;
    };
    std::vector<Receipt> receipts;           // entries whose both members are text
};
FocusStateView read_focus_state(const Json& document);

// The lowest protocol level a reader needs to follow the shared copy.
int64_t payload_protocol_level(const core::Machine& copy);

// The payload of the owner's timer (none without a shared copy): protocol, capabilities, id,
// machine, owner_machine, started_at, ends_at, script. Reads the owner's own Machine and the
// language from the state, whose lock the caller holds.
std::optional<Json> build_focus_payload(const std::optional<core::Machine>& copy, std::string_view device_id,
                                        const AppState& state);

struct FocusResult {
    int64_t id = 0;
    std::string status;  // "applied" or "superseded"
};
// The body of POST /focus/state: protocol 4, device_id, revision, payload, take_over, ack, results.
Json build_focus_publication(std::string_view device_id, int64_t revision, const std::optional<Json>& payload,
                             bool take_over, const std::vector<int64_t>& ack, const std::vector<FocusResult>& results);
// The owner's release at exit: the revision copied from the answer as it came (null when absent).
Json build_focus_release(std::string_view device_id, const Json& state_answer);

enum class FocusActionKind { stop, skip, pause, resume, finish, task, profile, ignored };
// Whole-text matches first; then "task:" (at least five bytes) and "profile:" (at least eight).
FocusActionKind recognise_focus_action(std::string_view text);
// The task id of "task:<n>": an optional sign and decimal digits within the signed 64-bit
// range; anything else binds no task.
std::optional<int64_t> task_action_id(std::string_view text);

}  // namespace orvane::app
