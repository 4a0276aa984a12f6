#include "storage/notifications_repo.hpp"

#include <gtest/gtest.h>

#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct NotificationsTest : RepoTest {
    const orvane::core::UtcTime t0 = at("2024-03-10T10:00:00Z");
    const orvane::core::UtcTime t1 = at("2024-03-10T11:00:00Z");

    BundleResult bundle(std::vector<BundleItem> items, orvane::core::UtcTime now) {
        return ok(push_notification_bundle(store, "focus_summary", "day", "Итоги", items, now));
    }
    using Row = std::tuple<int64_t, std::string, std::string, std::optional<std::string>, std::optional<std::string>>;
    // id, ts, body, read_at, cleared_at of the bundle row.
    std::optional<Row> bundle_row() {
        return ok(store.query_row<int64_t, std::string, std::string, std::optional<std::string>, std::optional<std::string>>(
            "SELECT id, ts, body, read_at, cleared_at FROM notifications WHERE kind = 'focus_summary'"));
    }
};

NewNotification item(const char* kind, const char* title, std::optional<std::string> link = std::nullopt) {
    return NewNotification{kind, title, "b", std::move(link)};
}

}  // namespace

TEST_F(NotificationsTest, TheTableKeepsTheNewestHundredRows) {
    for (int i = 0; i < 101; ++i) {
        const int64_t id = ok(insert_notification(store, item("k", "t"), t0));
        EXPECT_EQ(id, i + 1);
        if (i == 0) ok(clear_notification(store, id, t0));  // cleared rows are pruned alike
    }
    EXPECT_EQ(count_rows("SELECT count(*) FROM notifications"), 100);
    EXPECT_EQ(count_rows("SELECT min(id) FROM notifications"), 2);
    EXPECT_EQ(count_rows("SELECT max(id) FROM notifications"), 101);
}

TEST_F(NotificationsTest, OnceOnlyPerKindAndLink) {
    EXPECT_TRUE(ok(notify_once(store, item("welcome", "t"), t0)));
    EXPECT_FALSE(ok(notify_once(store, item("welcome", "t"), t0)));
    // An absent and an empty link are the same pair.
    EXPECT_FALSE(ok(notify_once(store, item("welcome", "t", ""), t0)));
    EXPECT_TRUE(ok(notify_once(store, item("welcome", "t", "x"), t0)));
    EXPECT_EQ(count_rows("SELECT count(*) FROM notifications"), 2);
    EXPECT_EQ(count_rows("SELECT count(*) FROM notification_seen"), 2);
    // A failing insert leaves no memory behind.
    ok(store.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON notifications BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(notify_once(store, item("other", "t"), t0));
    EXPECT_EQ(count_rows("SELECT count(*) FROM notification_seen"), 2);
    EXPECT_FALSE(store.in_transaction());
}

TEST_F(NotificationsTest, UpsertRewritesTheOpenRowOnly) {
    EXPECT_TRUE(ok(upsert_open_notification(store, item("sync_error", "first"), t0)));
    ok(mark_notifications_read(store, t0));
    NewNotification changed{"sync_error", "second", "body2", ""};
    EXPECT_FALSE(ok(upsert_open_notification(store, changed, t1)));
    auto rows = ok(list_notifications(store));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (StoredNotification{1, "2024-03-10T10:00:00Z", "sync_error", "second", "body2", std::nullopt,
                                           "2024-03-10T10:00:00Z"}));
    // With the only row cleared, a new one is made.
    ok(clear_notifications_of_kind(store, "sync_error", t1));
    EXPECT_TRUE(ok(upsert_open_notification(store, changed, t1)));
    EXPECT_EQ(count_rows("SELECT count(*) FROM notifications"), 2);
}

TEST_F(NotificationsTest, BundlesMergeReplaceAndDropDuplicates) {
    auto first = bundle({{item("a", "A", "L")}, {item("a", "A", "L")}, {item("b", "B")}}, t0);
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(first.items, (std::vector<NewNotification>{item("a", "A", "L"), item("b", "B")}));
    const Row created = *bundle_row();
    EXPECT_EQ(std::get<2>(created), write_new_notifications(first.items));

    // All duplicates: nothing is written.
    ok(mark_notifications_read(store, t0));
    auto same = bundle({{item("b", "B")}}, t1);
    EXPECT_FALSE(same.changed);
    EXPECT_EQ(std::get<1>(*bundle_row()), "2024-03-10T10:00:00Z");
    EXPECT_TRUE(std::get<3>(*bundle_row()));

    // The same kind and link with a new title replaces the entry in place.
    auto replaced = bundle({{item("a", "A2", "L")}}, t1);
    EXPECT_TRUE(replaced.changed);
    EXPECT_EQ(replaced.items, (std::vector<NewNotification>{item("a", "A2", "L"), item("b", "B")}));

    // A cleared bundle comes back unread and uncleared under its id, old entries kept.
    ok(clear_all_notifications(store, t1));
    EXPECT_TRUE(ok(list_notifications(store)).empty());
    auto back = bundle({{item("c", "C")}}, at("2024-03-10T12:00:00Z"));
    EXPECT_EQ(back.items.size(), 3u);
    const Row row = *bundle_row();
    EXPECT_EQ(std::get<0>(row), std::get<0>(created));
    EXPECT_EQ(std::get<1>(row), "2024-03-10T12:00:00Z");
    EXPECT_FALSE(std::get<3>(row));
    EXPECT_FALSE(std::get<4>(row));
    EXPECT_EQ(ok(count_unread_notifications(store)), 1u);
    EXPECT_EQ(count_rows("SELECT count(*) FROM notifications"), 1);
}

TEST_F(NotificationsTest, OnceOnlyItemsAreRecordedBeforeTheDuplicateTest) {
    bundle({{item("r", "R", "task:1")}}, t0);
    // New to the once-only memory but a duplicate in the list: recorded, not added.
    auto r = bundle({{item("r", "R", "task:1"), true}}, t1);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(count_rows("SELECT count(*) FROM notification_seen WHERE kind = 'r' AND link = 'task:1'"), 1);
    // Seen already: dropped even though it would replace an entry.
    EXPECT_FALSE(bundle({{item("r", "R2", "task:1"), true}}, t1).changed);
    EXPECT_TRUE(bundle({{item("r", "R2", "task:1"), false}}, t1).changed);
}

// A bundle's words are in the language of its title: entries that come after a change of language
// make a row of their own, and the earlier row keeps its own words.
TEST_F(NotificationsTest, ABundleDoesNotMixLanguages) {
    bundle({{item("guest", "У костра гость")}}, t0);
    auto english = ok(push_notification_bundle(store, "focus_summary", "day", "Focus summary",
                                               std::vector<BundleItem>{{item("guest", "A guest at the bonfire")}}, t1));
    EXPECT_EQ(english.items, (std::vector<NewNotification>{item("guest", "A guest at the bonfire")}));
    auto rows = ok(list_notifications(store));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "Focus summary");
    EXPECT_EQ(rows[1].title, "Итоги");
    EXPECT_EQ(rows[1].body, write_new_notifications(std::vector<NewNotification>{item("guest", "У костра гость")}));
    // Russian again joins the Russian row: nothing new, no third row.
    bundle({{item("guest", "У костра гость")}}, t1);
    EXPECT_EQ(count_rows("SELECT count(*) FROM notifications"), 2);
}

TEST_F(NotificationsTest, AnUnreadableBundleBodyStartsAfresh) {
    bundle({{item("a", "A")}}, t0);
    ok(store.execute("UPDATE notifications SET body = 'not json' WHERE kind = 'focus_summary'"));
    auto r = bundle({{item("b", "B")}}, t1);
    EXPECT_EQ(r.items, (std::vector<NewNotification>{item("b", "B")}));
    EXPECT_EQ(std::get<2>(*bundle_row()), write_new_notifications(r.items));
    // A failed write rolls back the once-only record made in the same call.
    ok(store.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON notifications BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(push_notification_bundle(store, "focus_summary", "day", "Итоги", std::vector<BundleItem>{{item("z", "Z", "q"), true}}, t1));
    EXPECT_EQ(count_rows("SELECT count(*) FROM notification_seen"), 0);
    EXPECT_FALSE(store.in_transaction());
}

TEST_F(NotificationsTest, ReadingAndClearing) {
    for (const char* kind : {"a", "b", "b"}) ok(insert_notification(store, item(kind, "t"), t0));
    EXPECT_EQ(ok(count_unread_notifications(store)), 3u);
    EXPECT_EQ(ok(clear_notification(store, 1, t0)), true);
    EXPECT_EQ(ok(clear_notification(store, 1, t1)), false);
    EXPECT_EQ(*ok(store.query_value<std::string>("SELECT cleared_at FROM notifications WHERE id = 1")),
              "2024-03-10T10:00:00Z");
    EXPECT_EQ(ok(mark_notifications_read(store, t1)), 2);
    EXPECT_EQ(ok(mark_notifications_read(store, t1)), 0);
    EXPECT_EQ(ok(count_unread_notifications(store)), 0u);
    ok(insert_notification(store, item("c", "t"), t1));
    auto list = ok(list_notifications(store));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, 4);
    EXPECT_FALSE(list[0].read_at);
    ok(clear_notifications_of_kind(store, "b", t1));
    EXPECT_EQ(ok(list_notifications(store)).size(), 1u);
    EXPECT_EQ(ok(clear_all_notifications(store, t1)), 1);
    EXPECT_EQ(ok(clear_all_notifications(store, t1)), 0);
}

// A bundle that grows later moves up to its new time; rows of one second keep their insertion order,
// the later first.
TEST_F(NotificationsTest, TheListIsNewestFirstByTime) {
    ok(insert_notification(store, item("a", "first"), t0));
    bundle({{item("x", "X")}}, t0);
    ok(insert_notification(store, item("b", "second"), t0));
    ok(insert_notification(store, item("c", "third"), t1));
    auto ids = [&] {
        std::vector<int64_t> out;
        for (const auto& r : ok(list_notifications(store))) out.push_back(r.id);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<int64_t>{4, 3, 2, 1}));
    bundle({{item("y", "Y")}}, at("2024-03-10T11:30:00Z"));
    EXPECT_EQ(ids(), (std::vector<int64_t>{2, 4, 3, 1}));
}
