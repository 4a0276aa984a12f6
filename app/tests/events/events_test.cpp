// The shared payload writers: keys in order, null and omitted members.
#include <gtest/gtest.h>

#include "app/events/event_payloads.hpp"
#include "app/events/events.hpp"

namespace orvane::app {
namespace {

TEST(EventPayloads, NoticeWithoutButtonsOrItems) {
    Notice n = new_notice("sync_error", "Обмен не удался", "");
    n.tone = "bad";
    EXPECT_EQ(dump_json(write_notice(n)),
              R"({"kind":"sync_error","title":"Обмен не удался","body":"","link":null,"tone":"bad","actions":[]})");
}

TEST(EventPayloads, NoticeWithActionsAndItems) {
    Notice n;
    n.kind = "reminder_group";
    n.title = "t";
    n.link = "task:5";
    n.actions.push_back({"Закрыть", std::nullopt, nullptr, std::nullopt, std::nullopt, false});
    n.actions.push_back({"Старт", "timer_start", Json{{"taskId", 5}}, "timer", NoticeHint{"task", "5"}, true});
    n.items.push_back({"task_reminder", "a", "b", std::nullopt});
    EXPECT_EQ(dump_json(write_notice(n)),
              R"({"kind":"reminder_group","title":"t","body":"","link":"task:5","tone":"info","actions":[)"
              R"({"label":"Закрыть","command":null,"args":null,"view":null,"hint":null,"primary":false},)"
              R"({"label":"Старт","command":"timer_start","args":{"taskId":5},"view":"timer",)"
              R"("hint":{"kind":"task","value":"5"},"primary":true}],)"
              R"("items":[{"kind":"task_reminder","title":"a","body":"b","link":null}]})");
}

TEST(EventPayloads, SegmentFinishedAndReminder) {
    SegmentFinished s{"focus", std::nullopt, true, {}, false};
    EXPECT_EQ(dump_json(write_segment_finished(s)),
              R"({"kind":"focus","next":null,"awaiting":true,"details":[],"audible":false})");
    EXPECT_EQ(dump_json(write_reminder_event({-3, "x"})), R"({"id":-3,"title":"x"})");
}

struct Recorder : platform::EventListener {
    std::vector<platform::Event> got;
    void deliver(const platform::Event& e) override { got.push_back(e); }
};

TEST(EventBus, DeliversToAttachedHostsAllOrOne) {
    EventBus bus;
    Recorder a, b;
    bus.attach(&a);
    bus.attach(&b);
    bus.attach(&a);  // once only
    bus.emit_all("language", Json("en"));
    bus.emit_to("mini", "mini:shown", Json(nullptr));
    bus.detach(&b);
    bus.emit_all("notice", Json::object());
    ASSERT_EQ(a.got.size(), 3u);
    EXPECT_EQ(a.got[0].payload, "\"en\"");
    EXPECT_EQ(a.got[1].window, "mini");
    EXPECT_EQ(b.got.size(), 2u);
}

}  // namespace
}  // namespace orvane::app
