// The libnotify notifier against a notification server of the test's own on the session bus
// (org.freedesktop.Notifications over GDBus): what it sends, the click's action where the server
// lists "actions", bodies escaped where it lists "body-markup", and the failure when no server
// owns the name.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/libnotify_notifier.hpp"

using namespace orvane::platform;

namespace {

constexpr const char* kXml = R"(<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>)";

struct Received {
    std::string app, summary, body, desktop_entry;
    std::vector<std::string> actions;
};

// The server on a private connection and a thread of its own.
struct FakeServer {
    bool with_actions = true;
    bool with_markup = false;
    std::mutex mu;
    std::vector<Received> got;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* conn = nullptr;
    std::thread thread;
    std::promise<bool> owned;
    guint owner = 0;

    explicit FakeServer(bool actions, bool markup = false) : with_actions(actions), with_markup(markup) {
        thread = std::thread([this] {
            g_main_context_push_thread_default(context);
            gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            conn = g_dbus_connection_new_for_address_sync(
                address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            g_free(address);
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
            static const GDBusInterfaceVTable vtable = {&FakeServer::call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
            g_dbus_node_info_unref(info);
            owner = g_bus_own_name_on_connection(
                conn, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeServer*>(self)->owned.set_value(true); },
                [](GDBusConnection*, const gchar*, gpointer) {}, this, nullptr);
            g_main_loop_run(loop);
            // Gone from the bus at once, so the next server (or none) is what callers meet.
            g_bus_unown_name(owner);
            g_dbus_connection_close_sync(conn, nullptr, nullptr);
            g_object_unref(conn);
            g_main_context_pop_thread_default(context);
        });
    }
    ~FakeServer() {
        g_main_loop_quit(loop);
        thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
    static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                     GDBusMethodInvocation* inv, gpointer data) {
        auto* self = static_cast<FakeServer*>(data);
        const std::string m = method;
        if (m == "GetCapabilities") {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
            g_variant_builder_add(&b, "s", "body");
            if (self->with_actions) g_variant_builder_add(&b, "s", "actions");
            if (self->with_markup) g_variant_builder_add(&b, "s", "body-markup");
            g_dbus_method_invocation_return_value(inv, g_variant_new("(as)", &b));
        } else if (m == "GetServerInformation") {
            g_dbus_method_invocation_return_value(inv, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
        } else if (m == "Notify") {
            const gchar *app, *icon, *summary, *body;
            guint32 replaces;
            GVariantIter* actions;
            GVariant* hints;
            gint32 timeout;
            g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
            Received r{app, summary, body, {}, {}};
            const gchar* a;
            while (g_variant_iter_next(actions, "&s", &a)) r.actions.push_back(a);
            g_variant_iter_free(actions);
            const gchar* entry = nullptr;
            if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) r.desktop_entry = entry;
            g_variant_unref(hints);
            {
                std::lock_guard lock(self->mu);
                self->got.push_back(std::move(r));
            }
            g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", 7u));
        } else {
            g_dbus_method_invocation_return_value(inv, nullptr);
        }
    }
    void click() {
        g_dbus_connection_emit_signal(conn, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                      "ActionInvoked", g_variant_new("(us)", 7u, "default"), nullptr);
        g_dbus_connection_flush_sync(conn, nullptr, nullptr);
    }
    std::vector<Received> received() {
        std::lock_guard lock(mu);
        return got;
    }
};

bool with_bus() {
    const char* v = std::getenv("ORVANE_KEYRING_TEST");
    return v != nullptr && std::string_view(v) == "keyring";
}

std::optional<std::string> show_and_wait(Notifier& n, DesktopNotice notice) {
    std::promise<std::optional<std::string>> done;
    auto f = done.get_future();
    n.show(std::move(notice), [&done](std::optional<std::string> e) { done.set_value(std::move(e)); });
    EXPECT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return f.get();
}

}  // namespace

TEST(LibnotifyNotifier, SendsNameEntryAndTextsAndAClickActivates) {
    if (!with_bus()) GTEST_SKIP() << "needs the session bus run";
    FakeServer server(true);
    ASSERT_EQ(server.owned.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    LibnotifyNotifier notifier("Лурвен", "app.orvane");
    std::promise<void> clicked;
    notifier.on_activate([&clicked] { clicked.set_value(); });
    EXPECT_EQ(show_and_wait(notifier, {"Напоминания", "Отчёт"}), std::nullopt);
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].app, "Лурвен");
    EXPECT_EQ(got[0].summary, "Напоминания");
    EXPECT_EQ(got[0].body, "Отчёт");
    EXPECT_EQ(got[0].desktop_entry, "app.orvane");
    ASSERT_EQ(got[0].actions.size(), 2u);
    EXPECT_EQ(got[0].actions[0], "default");
    server.click();
    EXPECT_EQ(clicked.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    notifier.close();
}

TEST(LibnotifyNotifier, BodiesAreEscapedForMarkupServers) {
    EXPECT_EQ(notice_body_markup("<b>Q&A</b> \"x\" 'y'"), "&lt;b&gt;Q&amp;A&lt;/b&gt; &quot;x&quot; &apos;y&apos;");
    EXPECT_EQ(notice_body_markup("Отчёт к 10:00"), "Отчёт к 10:00");
    EXPECT_EQ(notice_body_markup(""), "");
}

// A body is escaped only for a server that reads markup: one that does not shows "&amp;" as it is.
TEST(LibnotifyNotifier, ABodyIsEscapedOnlyForAServerThatReadsMarkup) {
    if (!with_bus()) GTEST_SKIP() << "needs the session bus run";
    struct Case {
        bool markup;
        const char* sent;
    } cases[] = {{true, "&lt;b&gt;Q&amp;A&lt;/b&gt; &amp;amp;"}, {false, "<b>Q&A</b> &amp;"}};
    for (const Case& c : cases) {
        FakeServer server(false, c.markup);
        ASSERT_EQ(server.owned.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        LibnotifyNotifier notifier("Лурвен", "app.orvane");
        EXPECT_EQ(show_and_wait(notifier, {"Напоминание", "<b>Q&A</b> &amp;"}), std::nullopt);
        auto got = server.received();
        ASSERT_EQ(got.size(), 1u) << c.markup;
        EXPECT_EQ(got[0].body, c.sent) << c.markup;
        notifier.close();
    }
}

TEST(LibnotifyNotifier, NoActionWhenTheServerListsNone) {
    if (!with_bus()) GTEST_SKIP() << "needs the session bus run";
    FakeServer server(false);
    ASSERT_EQ(server.owned.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    LibnotifyNotifier notifier("Лурвен", "app.orvane");
    EXPECT_EQ(show_and_wait(notifier, {"Фокус закончен", "Идёт короткий перерыв"}), std::nullopt);
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].actions.empty());
}

TEST(LibnotifyNotifier, FailsWithoutAServer) {
    LibnotifyNotifier notifier("Лурвен", "app.orvane");
    auto error = show_and_wait(notifier, {"Напоминания", "Отчёт"});
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    notifier.close();
    // After close nothing more is shown and no callback runs.
    bool called = false;
    notifier.show({"x", "y"}, [&called](std::optional<std::string>) { called = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(called);
}
