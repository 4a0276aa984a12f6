// Async bodies that keep their call open past their task: the body answers through its
// Responder, from a waiter thread of its own when it must wait long (the browser sign-in), so
// no pool thread is held for the wait. The dispatcher runs such a body in place of a plain one
// and, when it drains, stops and joins the waiters.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "app/dispatch/dispatch.hpp"

namespace orvane::app {

using LaterBody = std::function<void(App&, const Args&, Responder)>;

// For an async command only; refused (and listed among the dispatcher's refusals) otherwise.
bool register_later_body(Dispatcher& d, std::string_view name, LaterBody body);
// The later body of a command, by its index in the table; null for a plain one.
const LaterBody* later_body(const Dispatcher& d, size_t index);

// Runs `work` on a thread of its own. When the dispatcher drains, `stop` is called (it must
// make the work end soon) and the thread joined.
void start_waiter(Dispatcher& d, std::function<void()> work, std::function<void()> stop);
void drain_waiters(Dispatcher& d);
// The dispatcher's entries dropped as it goes away (after drain_waiters).
void forget_later_bodies(const Dispatcher& d);

}  // namespace orvane::app
