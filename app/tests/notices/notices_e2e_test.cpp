// Notices through the built program's headless host on the real clock: a reminder fires within a
// pass or two and reaches the desktop notifier (the scripted fake's file), the bell lists it, the
// snooze re-arms it, and the permission commands answer in both languages.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/dispatch/json.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/line_calls.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"
#include "core/time.hpp"

namespace orvane::app {
namespace {

using testing::Child;

struct NoticesE2E : ::testing::Test, testing::LineCalls {
    std::filesystem::path home = testing::temp_dir("notices-e2e");
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()},
                                           {"ORVANE_FAKE_LOCALE", ""},
                                           {"ORVANE_FAKE_NOTIFY", (home / "notified.jsonl").string()}};
    ~NoticesE2E() override {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    std::string notified() {
        std::ifstream in(home / "notified.jsonl");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(NoticesE2E, AReminderFiresIsListedAndSnoozedAndPermitsAnswer) {
    child = Child::start({ORVANE_APP_BINARY, "--headless"}, env);
    const Json created = call("tasks_create", Json{{"title", "Позвонить"}});
    ASSERT_TRUE(created.contains("ok")) << created.dump();
    const int64_t id = created["ok"];
    const std::string now = core::format_utc(core::UtcTime::from_unix(std::time(nullptr)));
    ASSERT_TRUE(call("tasks_set_reminder", Json{{"id", id}, {"remindAt", now}}).contains("ok"));
    // The watcher takes it within a pass or two.
    Json list;
    for (int i = 0; i < 40; ++i) {
        list = call("notifications_list")["ok"];
        if (!list.empty()) break;
        ::usleep(250 * 1000);
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["kind"], "reminder_group");
    EXPECT_EQ(list[0]["title"], "Напоминания");
    EXPECT_EQ(Json::parse(list[0]["body"].get<std::string>())[0]["body"], "Позвонить");
    // The desktop notification is shown after the bell's row is stored, on the notifier's thread.
    const std::string shown = R"({"title":"Напоминания","body":"Позвонить"})";
    for (int i = 0; i < 40 && notified().find(shown) == std::string::npos; ++i) ::usleep(250 * 1000);
    EXPECT_NE(notified().find(shown), std::string::npos) << notified();
    EXPECT_EQ(call("notifications_unread")["ok"], 1);
    EXPECT_EQ(call("notifications_mark_read")["ok"], 1);
    EXPECT_EQ(call("notifications_unread")["ok"], 0);

    EXPECT_TRUE(call("reminder_snooze", Json{{"kind", "task_reminder"}, {"id", id}, {"choice", "snooze10"}})["ok"].is_null());
    EXPECT_EQ(call("reminder_snooze", Json{{"kind", "task_reminder"}, {"id", id}, {"choice", "never"}})["err"],
              "неизвестная отсрочка");
    EXPECT_EQ(call("permit_state")["ok"]["notifications"], "granted");
    EXPECT_EQ(call("permit_notifications")["ok"], "granted");
    EXPECT_EQ(call("permit_explain", Json{{"which", "usage"}})["ok"]["title"], "Экранное время");
    ASSERT_TRUE(call("settings_set", Json{{"key", "language"}, {"value", "en"}}).contains("ok"));
    EXPECT_EQ(call("permit_explain", Json{{"which", "usage"}})["ok"]["title"], "Screen time");
    EXPECT_EQ(call("reminder_snooze", Json{{"kind", "task_reminder"}, {"id", id}, {"choice", "never"}})["err"],
              "unknown snooze");
    EXPECT_EQ(call("notifications_clear_all")["ok"], 1);
    EXPECT_TRUE(call("notifications_list")["ok"].empty());
    bool changed = false;
    for (const auto& e : events) changed = changed || e["event"] == "notifications:changed";
    EXPECT_TRUE(changed);
    const auto done = child.finish();
    EXPECT_EQ(done.code, 0) << done.err;
}

}  // namespace
}  // namespace orvane::app
