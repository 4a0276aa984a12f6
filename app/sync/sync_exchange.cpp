#include "app/sync/sync_exchange.hpp"

#include <cstdio>
#include <optional>

#include "app/account/auth.hpp"
#include "app/days/counting.hpp"
#include "app/game/bet_refund.hpp"
#include "app/game/debt.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/ground/profiles.hpp"
#include "app/service/sync_signal.hpp"
#include "app/sync/sync_switch.hpp"
#include "app/sync/sync_wire.hpp"
#include "app/timer/machine_profile.hpp"
#include "storage/settings_repo.hpp"
#include "storage/sync_pull.hpp"

namespace orvane::app {
namespace {

constexpr std::string_view kUnconfirmed = "сервер не подтвердил все отправленные правки";
constexpr std::string_view kUnsupported = "неподдерживаемая версия обмена";

ApiError local(std::string_view text) { return local_error(std::string(text)); }

// The exchange's working state: the token it took once, and its way to the state and the wire.
class Exchange {
public:
    explicit Exchange(const ExchangeInput& in) : in_(in) {}

    ApiResult<SyncReport> run();

private:
    bool cancelled() const { return in_.cancel != nullptr && in_.cancel->cancelled(); }

    // One local step under the state lock, for the round's sign-in only. The step answers its
    // own failure as an ApiError, or nothing.
    template <class F>
    std::optional<ApiError> locked(F&& step) {
        if (cancelled()) return local("обмен прерван");
        std::optional<ApiError> failed;
        auto ok = lock_state_for_generation(in_.state, in_.auth, in_.generation, [&](AppState& state) {
            if (!state.store) {
                failed = local("база не открыта");
                return;
            }
            failed = step(state);
        });
        if (!ok) return ok.error();
        return failed;
    }

    ApiResult<std::string> request(std::string method, std::string path, const Json* body) {
        if (cancelled()) return std::unexpected(local("обмен прерван"));
        ApiCall call;
        call.method = std::move(method);
        call.path = std::move(path);
        call.token = &token_;
        call.body = body;
        call.cancel = in_.cancel != nullptr ? in_.cancel->flag() : nullptr;
        return send_api_text(in_.auth.client(), in_.base, call);
    }

    bool same_sign_in() { return session_generation(in_.auth) == in_.generation; }
    core::UtcTime now() const { return in_.app.services().clock->now_utc(); }

    std::optional<ApiError> push_loop();
    std::optional<ApiError> pull_loop();
    std::optional<ApiError> push_group(std::vector<Json> group, std::vector<storage::VersionedRecord>& canonical);

    const ExchangeInput& in_;
    std::string token_;
    SyncReport report_;
};

std::optional<ApiError> Exchange::push_group(std::vector<Json> group,
                                             std::vector<storage::VersionedRecord>& canonical) {
    const std::set<std::string> sent = collect_mutation_ids(group);
    const size_t sent_count = group.size();
    const Json envelope = push_envelope(std::move(group));
    auto text = request("POST", "/sync/v2/push", &envelope);
    if (!text) return text.error();
    auto result = read_push_result(*text);
    if (!result) return bad_response_error(result.error());
    std::set<std::string> confirmed;
    for (const Receipt& r : result->receipts) confirmed.insert(r.mutation_id);
    // Every sent change confirmed exactly once, and nothing else.
    if (result->protocol != kSyncProtocol || confirmed != sent || result->receipts.size() != sent_count)
        return local(kUnconfirmed);
    for (Receipt& r : result->receipts) canonical.push_back(std::move(r.canonical));
    return std::nullopt;
}

std::optional<ApiError> Exchange::push_loop() {
    for (uint32_t step = 1; step <= kSyncMaxSteps; ++step) {
        storage::PushBatch batch;
        if (auto e = locked([&](AppState& s) -> std::optional<ApiError> {
                auto read = read_push_batch(*s.store);
                if (!read) return local(read.error());
                batch = std::move(*read);
                return std::nullopt;
            }))
            return e;
        if (batch.rows_read == 0) return std::nullopt;
        std::vector<storage::PushRecord> records;
        if (auto e = locked([&](AppState& s) -> std::optional<ApiError> {
                auto built = storage::build_push_records(*s.store, batch.records, batch.last_seq);
                if (!built) return local(built.error().text());
                records = std::move(*built);
                return std::nullopt;
            }))
            return e;
        std::vector<storage::VersionedRecord> canonical;
        if (!records.empty()) {
            std::vector<Json> values;
            values.reserve(records.size());
            for (const storage::PushRecord& r : records) values.push_back(write_push_record(r));
            for (std::vector<Json>& group : split_by_json_size(std::move(values), kPushRequestBudget))
                if (auto e = push_group(std::move(group), canonical)) return e;
        }
        if (auto e = locked([&](AppState& s) -> std::optional<ApiError> {
                auto applied = storage::apply_versioned_records(*s.store, canonical, batch.last_seq, std::nullopt);
                if (!applied) return local(applied.error().text());
                report_.received += applied->received;
                emit_sync_rejected(in_.app, applied->rejected);
                return std::nullopt;
            }))
            return e;
        report_.sent += batch.records.size();
        if (batch.rows_read < kSyncBatchLimit) return std::nullopt;
        if (step == kSyncMaxSteps) report_.more = true;
    }
    return std::nullopt;
}

std::optional<ApiError> Exchange::pull_loop() {
    for (uint32_t step = 1; step <= kSyncMaxSteps; ++step) {
        std::string cursor;
        if (auto e = locked([&](AppState& s) -> std::optional<ApiError> {
                auto read = read_pull_cursor(*s.store);
                if (!read) return local(read.error());
                cursor = std::move(*read);
                // One stored before cursors were checked would break every pull: pulling from the
                // start again is safe, as the versions already held are skipped.
                if (!is_query_safe_cursor(cursor)) cursor.clear();
                return std::nullopt;
            }))
            return e;
        // The cursor is the service's own opaque text and goes into the query as stored.
        auto text = request("GET", "/sync/v2/pull?since=" + cursor + "&limit=" + std::to_string(kSyncBatchLimit),
                            nullptr);
        if (!text) return text.error();
        auto page = read_pull_result(*text);
        if (!page) return bad_response_error(page.error());
        if (page->protocol != kSyncProtocol) return local(kUnsupported);
        uint32_t applied = 0;
        if (auto e = locked([&](AppState& s) -> std::optional<ApiError> {
                auto done = storage::apply_versioned_records(*s.store, page->records, std::nullopt, page->cursor);
                if (!done) return local(done.error().text());
                applied = done->received;
                emit_sync_rejected(in_.app, done->rejected);
                return std::nullopt;
            }))
            return e;
        report_.received += applied;
        if (same_sign_in()) emit_sync_received(in_.app, applied);
        if (page->records.size() < kSyncBatchLimit) return std::nullopt;
        if (step == kSyncMaxSteps) report_.more = true;
    }
    return std::nullopt;
}

ApiResult<SyncReport> Exchange::run() {
    auto token = access_token(in_.auth, in_.data_dir, in_.base, *in_.app.services().clock, in_.cancel);
    if (!token) return std::unexpected(token.error());
    token_ = std::move(*token);
    if (auto e = locked([&](AppState& s) -> std::optional<ApiError> {
            if (auto ok = sync_on_if_api_changed(*s.store, in_.base); !ok) return local(ok.error());
            return std::nullopt;
        }))
        return std::unexpected(*e);
    if (auto e = push_loop()) return std::unexpected(*e);
    if (auto e = pull_loop()) return std::unexpected(*e);

    const platform::Clock& clock = *in_.app.services().clock;
    if (auto e = locked([&](AppState& s) -> std::optional<ApiError> {
            load_day_zone(*s.store, clock);
            if (auto ok = stats::replay_pending_stats(*s.store, now()); !ok) return local(ok.error());
            return std::nullopt;
        }))
        return std::unexpected(*e);
    if (report_.received > 0)
        if (auto e = locked([&](AppState& s) -> std::optional<ApiError> {
                load_day_zone(*s.store, clock);
                if (auto ok = bet::refund_orphaned_bets(*s.store, now()); !ok)
                    std::fprintf(stderr, "не удалось вернуть проигравшую обмен ставку: %s\n", ok.error().c_str());
                game::wallet_debt_notice(s);
                refresh_machine_settings(s, now());
                return std::nullopt;
            }))
            return std::unexpected(*e);
    if (report_.more) return report_;

    auto text = request("GET", "/sync/conflicts", nullptr);
    if (!text) return std::unexpected(text.error());
    auto conflicts = read_conflicts(*text);
    if (!conflicts) return std::unexpected(bad_response_error(conflicts.error()));
    if (same_sign_in()) emit_sync_conflicts(in_.app, conflicts->size());

    std::string device_id;
    if (auto e = locked([&](AppState& s) -> std::optional<ApiError> {
            auto id = storage::ensure_device_id(*s.store);
            if (!id) return local(id.error().text());
            device_id = std::move(*id);
            return std::nullopt;
        }))
        return std::unexpected(*e);
    const Json touch = device_touch_body(device_id);
    if (auto seen = request("POST", "/account/devices/touch", &touch); !seen && is_session_ending_code(seen.error().code))
        return std::unexpected(seen.error());
    return report_;
}

}  // namespace

std::set<std::string> collect_mutation_ids(const std::vector<Json>& values) {
    std::set<std::string> ids;
    for (const Json& v : values)
        if (v.is_object())
            if (auto it = v.find("mutation_id"); it != v.end() && it->is_string()) ids.insert(it->get<std::string>());
    return ids;
}

ApiResult<SyncReport> sync_exchange(const ExchangeInput& in) { return Exchange(in).run(); }

}  // namespace orvane::app
