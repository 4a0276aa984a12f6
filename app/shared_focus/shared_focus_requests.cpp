#include "app/shared_focus/shared_focus_requests.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "app/ground/app.hpp"
#include "app/ground/state.hpp"

namespace orvane::app {
namespace {

std::string sqlite_text(const storage::StorageError& e) { return e.message; }

}  // namespace

std::expected<std::string, std::string> new_request_id() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        got += static_cast<size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0f]);
    }
    return out;
}

std::expected<int64_t, std::string> insert_focus_request(storage::Store& store, std::string_view request_id,
                                                         std::string_view action, std::string_view focus_id,
                                                         std::string_view submitted_at) {
    auto n = store.execute(
        "INSERT INTO local_focus_requests(request_id,action,status,focus_id,submitted_at) "
        "VALUES(?1,?2,'sending',?3,?4)",
        request_id, action, focus_id, submitted_at);
    if (!n) return std::unexpected(sqlite_text(n.error()));
    return *n;
}

RequestResult set_focus_request_status(storage::Store& store, std::string_view request_id, std::string_view status) {
    auto n = store.execute(
        "UPDATE local_focus_requests SET status=?2 WHERE request_id=?1 AND status IN ('sending','uncertain','pending')",
        request_id, status);
    if (!n) return std::unexpected(sqlite_text(n.error()));
    return {};
}

std::expected<std::vector<FocusRequest>, std::string> read_pending_focus_requests(storage::Store& store) {
    std::vector<FocusRequest> out;
    auto ok = store.for_each(
        "SELECT request_id,focus_id,action,status FROM local_focus_requests WHERE status IN "
        "('sending','uncertain','pending') ORDER BY submitted_at LIMIT 20",
        [&](const storage::Statement& row) {
            out.push_back(FocusRequest{row.text(0), row.text(1), row.text(2), row.text(3)});
        });
    if (!ok) return std::unexpected(sqlite_text(ok.error()));
    return out;
}

std::expected<Json, std::string> latest_focus_request(storage::Store& store) {
    auto stmt = store.prepare(
        "SELECT request_id,action,status,submitted_at FROM local_focus_requests ORDER BY submitted_at DESC LIMIT 1");
    if (!stmt) return std::unexpected(sqlite_text(stmt.error()));
    auto has = stmt->step();
    if (!has) return std::unexpected(sqlite_text(has.error()));
    if (!*has) return Json(nullptr);
    std::string action = stmt->text(1);
    if (action.size() > 7 && action.starts_with("profile:")) action = "profile";
    Json out = Json::object();
    out["request_id"] = stmt->text(0);
    out["action"] = std::move(action);
    out["status"] = stmt->text(2);
    out["submitted_at"] = stmt->text(3);
    return out;
}

std::expected<Json, std::string> shared_action_status_locked(App& app, AppState& state) {
    if (!state.store) return std::unexpected(std::string("база не открыта"));
    auto value = latest_focus_request(*state.store);
    if (!value) return value;
    try {
        app.events().emit_all("shared:action", *value);
    } catch (const std::exception&) {
        // The page misses one update; the answer still carries it.
    }
    return value;
}

std::expected<Json, std::string> shared_action_status(App& app) {
    auto state = lock_state(*app.state());
    return shared_action_status_locked(app, *state);
}

}  // namespace orvane::app
