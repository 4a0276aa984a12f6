// Dispatch of one call by its route, and the containment of bodies that throw.
#include "app/dispatch/dispatch.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <span>

#include <fmt/format.h>

#include "app/dispatch/commands_table.hpp"
#include "app/dispatch/dispatch_later.hpp"
#include "app/ground/app.hpp"
#include "app/i18n/translate.hpp"

namespace orvane::app {
namespace {

// The session's actions answer from a lane of their own, one at a time in the order sent.
constexpr std::string_view kTimerActions[] = {"timer_set_task", "timer_next",  "timer_skip",  "timer_pause",
                                              "timer_resume",   "timer_stop",  "timer_finish"};
// The async commands that never leave the process: quick, so two threads serve them.
constexpr std::string_view kLocalCommands[] = {"apps_seen", "usage_ingest", "detox_preferences_set",
                                               "permit_notifications"};
constexpr size_t kLocalThreads = 2;
// Every other async command may wait on the service (a sign-in, a spend's exchange first, a
// check for updates): each gets a thread of its own while it waits. The bound only keeps a
// runaway page from making threads without end; calls past it wait their turn.
constexpr size_t kNetworkThreads = 64;
// A thread left idle this long goes; the next call makes a new one.
constexpr std::chrono::seconds kIdleThread{30};

bool listed(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string unmanaged(std::string_view key, std::string_view command) {
    return fmt::format("invalid args `{}` for command `{}`: state not managed for field `{}` on command `{}`", key,
                       command, key, command);
}

}  // namespace

std::string internal_error_text(bool english) { return translate_message(english, "внутренняя ошибка"); }

Responder::Responder(platform::ReplyFn reply, const std::atomic<bool>* english)
    : reply_(std::move(reply)), english_(english) {}

Responder::Responder(Responder&& other) noexcept : reply_(std::move(other.reply_)), english_(other.english_) {
    other.reply_ = nullptr;
}

Responder::~Responder() {
    if (reply_) reject_internal();
}

void Responder::resolve(const Json& answer) {
    if (!reply_) return;
    auto reply = std::move(reply_);
    reply_ = nullptr;
    reply(platform::Reply{true, dump_json(answer)});
}

void Responder::resolve(Json&& answer) {
    if (!reply_) return;
    auto reply = std::move(reply_);
    reply_ = nullptr;
    reply(platform::Reply{true, dump_json(std::move(answer))});
}

void Responder::reject(std::string text) {
    if (!reply_) return;
    auto reply = std::move(reply_);
    reply_ = nullptr;
    reply(platform::Reply{false, std::move(text)});
}

void Responder::reject_internal() { reject(internal_error_text(english_ != nullptr && english_->load())); }

Dispatcher::Dispatcher() : bodies_(all_commands().size()), lanes_(all_commands().size(), Lane::network) {
    for (const CommandSpec& c : all_commands()) {
        if (listed(kTimerActions, c.name)) lanes_[command_index(c)] = Lane::timer;
        else if (listed(kLocalCommands, c.name)) lanes_[command_index(c)] = Lane::local;
    }
}

Dispatcher::~Dispatcher() {
    drain();
    forget_later_bodies(*this);
}

bool Dispatcher::register_body(std::string_view name, Body body) {
    const CommandSpec* entry = find_command(name);
    if (entry == nullptr || entry->route == Route::unlisted || entry->route == Route::inline_answer || !body) {
        refused_.emplace_back(name);
        return false;
    }
    Body& slot = bodies_[command_index(*entry)];
    if (slot) {
        refused_.emplace_back(name);
        return false;
    }
    slot = std::move(body);
    return true;
}

bool Dispatcher::has_body(std::string_view name) const {
    const CommandSpec* entry = find_command(name);
    if (entry == nullptr) return false;
    if (entry->route == Route::inline_answer) return true;
    return static_cast<bool>(bodies_[command_index(*entry)]);
}

void Dispatcher::run_call(App& app, size_t index, const Json& args, bool raw_bytes, Responder& responder) {
    const CommandSpec& entry = all_commands()[index];
    try {
        if ((entry.uses & kAuth) && !app.auth_managed()) return responder.reject(unmanaged(entry.auth_key, entry.name));
        if ((entry.uses & kState) && app.state() == nullptr) return responder.reject(unmanaged("state", entry.name));
        auto decoded = decode_args(entry, args, raw_bytes);
        if (!decoded) return responder.reject(std::move(decoded.error()));
        // A body that answers later owns the call from here; a throw before it answers drops
        // the Responder, which answers the internal error.
        if (const LaterBody* later = later_body(*this, index)) return (*later)(app, *decoded, std::move(responder));
        BodyResult result = bodies_[index](app, *decoded);
        if (result) responder.resolve(std::move(*result));
        else responder.reject(std::move(result.error()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "команда %.*s прервана исключением: %s\n", static_cast<int>(entry.name.size()),
                     entry.name.data(), e.what());
        responder.reject_internal();
    } catch (...) {
        std::fprintf(stderr, "команда %.*s прервана исключением\n", static_cast<int>(entry.name.size()),
                     entry.name.data());
        responder.reject_internal();
    }
}

bool Dispatcher::dispatch_command(App& app, std::string_view name, const Json& args, bool raw_bytes,
                                  Responder responder) {
    const CommandSpec* entry = find_command(name);
    const size_t index = entry == nullptr ? 0 : command_index(*entry);
    if (entry == nullptr || entry->route == Route::unlisted ||
        (entry->route != Route::inline_answer && !bodies_[index])) {
        responder.release();
        return false;
    }
    switch (entry->route) {
        case Route::unlisted: return false;
        case Route::inline_answer: responder.resolve(nullptr); return true;
        case Route::sync:
        case Route::in_dispatch:
            run_call(app, index, args, raw_bytes, responder);
            return true;
        case Route::async:
            pool(lanes_[index]).post([this, &app, index, args, raw_bytes, r = std::move(responder)]() mutable {
                run_call(app, index, args, raw_bytes, r);
            });
            return true;
    }
    return false;
}

GrowingPool& Dispatcher::pool(Lane lane) {
    std::lock_guard lock(pool_mu_);
    std::unique_ptr<GrowingPool>& p = pools_[static_cast<size_t>(lane)];
    if (!p) {
        const size_t threads = lane == Lane::timer ? 1 : lane == Lane::local ? kLocalThreads : kNetworkThreads;
        p = std::make_unique<GrowingPool>(threads, kIdleThread);
    }
    return *p;
}

void Dispatcher::drain() {
    std::unique_ptr<GrowingPool> pools[3];
    {
        std::lock_guard lock(pool_mu_);
        for (size_t i = 0; i < 3; ++i) pools[i] = std::move(pools_[i]);
    }
    for (auto& p : pools)
        if (p) p->join();
    // Tasks that ended may have left waiters behind: each is told to stop, then joined.
    drain_waiters(*this);
}

}  // namespace orvane::app
