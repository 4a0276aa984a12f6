// A fresh profile behind the whole command road, with the clock set, the events of the bodies
// recorded, and direct reads of the database for what a refusal must leave untouched.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ground/day.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/recorded_events.hpp"
#include "app/tests/support/test_app.hpp"
#include "core/time.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::testing {

struct CommandsTest : ::testing::Test {
    TestApp t{true};
    RecordedEvents events;

    CommandsTest() {
        t.clock.set(*core::parse_utc("2026-03-03T09:00:00Z"));
        t.app->events().attach(&events);
        // Days cut at UTC midnight, whatever this computer's zone.
        StateGuard state = lock_state(*t.app->state());
        EXPECT_TRUE(storage::set_setting(*state->store, kDayZoneKey, "0").has_value());
        load_day_zone(*state->store);
    }
    ~CommandsTest() override { t.app->events().detach(&events); }

    Json ok(const std::string& command, const Json& args = Json::object()) {
        return answer_json(*t.app, command, args);
    }
    std::string err(const std::string& command, const Json& args = Json::object()) {
        return refusal_text(*t.app, command, args);
    }
    void english() {
        StateGuard state = lock_state(*t.app->state());
        state->english = true;
        t.app->set_english(true);
    }
    template <class F>
    auto with_state(F f) {
        StateGuard state = lock_state(*t.app->state());
        return f(*state);
    }
    int64_t count(const std::string& sql) {
        return with_state([&](AppState& s) { return s.store->query_value<int64_t>(sql).value().value_or(-1); });
    }
    std::string text(const std::string& sql) {
        return with_state([&](AppState& s) {
            auto v = s.store->query_value<std::optional<std::string>>(sql).value();
            return v && *v ? **v : std::string("<null>");
        });
    }
    void exec(const std::string& sql) {
        with_state([&](AppState& s) { ASSERT_TRUE(s.store->exec(sql).has_value()) << sql; });
    }
    // Every row of the user's tables as one text, to show a refusal changed nothing.
    std::string snapshot() {
        return with_state([&](AppState& s) {
            std::string out;
            for (const char* table : {"tasks", "task_steps", "task_lists", "notes", "xp_events"}) {
                auto st = s.store->prepare(std::string("SELECT * FROM ") + table + " ORDER BY rowid").value();
                while (st.step().value()) {
                    for (int c = 0; c < st.column_count(); ++c) out += (st.is_null(c) ? "<null>" : st.text(c)) + "|";
                    out += "\n";
                }
            }
            return out;
        });
    }
};

}  // namespace orvane::app::testing
