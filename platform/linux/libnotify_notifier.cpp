#include "platform/linux/libnotify_notifier.hpp"

#include <libnotify/notify.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace orvane::platform {

// Shared with the thread, which may outlive the notifier when a show is still on the bus at exit.
struct LibnotifyNotifier::Inner {
    std::string app_name;
    std::string desktop_entry;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    std::mutex mu;
    bool closed = false;
    std::function<void()> activate;
    // What the server lists among its capabilities, asked once it answered.
    struct Caps {
        bool actions = false;
        bool body_markup = false;
    };
    std::optional<Caps> caps;
    std::promise<void> ended;     // the thread let libnotify go

    ~Inner() {
        if (loop != nullptr) g_main_loop_unref(loop);
        if (context != nullptr) g_main_context_unref(context);
    }
};

namespace {

struct Job {
    std::shared_ptr<LibnotifyNotifier::Inner> inner;
    DesktopNotice notice;
    Notifier::Done done;
};

LibnotifyNotifier::Inner::Caps server_caps(LibnotifyNotifier::Inner& in) {
    if (in.caps) return *in.caps;
    GList* caps = notify_get_server_caps();
    if (caps == nullptr) return {};  // no server yet: ask again next time
    LibnotifyNotifier::Inner::Caps found;
    for (GList* c = caps; c != nullptr; c = c->next) {
        if (c->data == nullptr) continue;
        const std::string_view cap(static_cast<const char*>(c->data));
        if (cap == "actions") found.actions = true;
        if (cap == "body-markup") found.body_markup = true;
    }
    g_list_free_full(caps, g_free);
    in.caps = found;
    return found;
}

void on_action(NotifyNotification*, char*, gpointer data) {
    auto* inner = static_cast<std::shared_ptr<LibnotifyNotifier::Inner>*>(data);
    std::function<void()> activate;
    {
        std::lock_guard lock((*inner)->mu);
        if (!(*inner)->closed) activate = (*inner)->activate;
    }
    if (activate) activate();
}

void free_inner_ref(gpointer data) { delete static_cast<std::shared_ptr<LibnotifyNotifier::Inner>*>(data); }

void on_closed(NotifyNotification* n, gpointer) { g_object_unref(n); }

gboolean run_job(gpointer data) {
    std::unique_ptr<Job> job(static_cast<Job*>(data));
    LibnotifyNotifier::Inner& in = *job->inner;
    {
        std::lock_guard lock(in.mu);
        if (in.closed) return G_SOURCE_REMOVE;
    }
    std::optional<std::string> error;
    if (!notify_is_initted() && !notify_init(in.app_name.c_str())) {
        error = "libnotify не запустился";
    } else {
        const LibnotifyNotifier::Inner::Caps caps = server_caps(in);
        // A server that reads markup in bodies is sent the text escaped; any other shows it as sent.
        const std::string body = caps.body_markup ? notice_body_markup(job->notice.body) : job->notice.body;
        NotifyNotification* n = notify_notification_new(job->notice.title.c_str(), body.c_str(), nullptr);
        notify_notification_set_app_name(n, in.app_name.c_str());
        notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(in.desktop_entry.c_str()));
        const bool actions = caps.actions;
        if (actions)
            notify_notification_add_action(n, "default", "Открыть", on_action,
                                           new std::shared_ptr<LibnotifyNotifier::Inner>(job->inner), free_inner_ref);
        GError* err = nullptr;
        if (!notify_notification_show(n, &err)) {
            error = err != nullptr && err->message != nullptr ? err->message : "неизвестная ошибка";
            if (err != nullptr) g_error_free(err);
            g_object_unref(n);
        } else if (actions) {
            // Kept until the server closes it, so a click still finds its handler.
            g_signal_connect(n, "closed", G_CALLBACK(on_closed), nullptr);
        } else {
            g_object_unref(n);
        }
    }
    Notifier::Done done;
    {
        std::lock_guard lock(in.mu);
        if (!in.closed) done = std::move(job->done);
    }
    if (done) done(std::move(error));
    return G_SOURCE_REMOVE;
}

}  // namespace

std::string notice_body_markup(std::string_view text) {
    gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string out = escaped != nullptr ? escaped : "";
    g_free(escaped);
    return out;
}

LibnotifyNotifier::LibnotifyNotifier(std::string app_name, std::string desktop_entry) : inner_(std::make_shared<Inner>()) {
    inner_->app_name = std::move(app_name);
    inner_->desktop_entry = std::move(desktop_entry);
    inner_->context = g_main_context_new();
    inner_->loop = g_main_loop_new(inner_->context, FALSE);
    inner_->thread = std::thread([inner = inner_] {
        g_main_context_push_thread_default(inner->context);
        g_main_loop_run(inner->loop);
        if (notify_is_initted()) notify_uninit();
        g_main_context_pop_thread_default(inner->context);
        inner->ended.set_value();
    });
}

LibnotifyNotifier::~LibnotifyNotifier() { close(); }

void LibnotifyNotifier::show(DesktopNotice notice, Done done) {
    {
        std::lock_guard lock(inner_->mu);
        if (inner_->closed) return;
    }
    auto* job = new Job{inner_, std::move(notice), std::move(done)};
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, run_job, job, nullptr);
    g_source_attach(source, inner_->context);
    g_source_unref(source);
}

void LibnotifyNotifier::on_activate(std::function<void()> activate) {
    std::lock_guard lock(inner_->mu);
    inner_->activate = std::move(activate);
}

void LibnotifyNotifier::close() {
    {
        std::lock_guard lock(inner_->mu);
        if (inner_->closed) return;
        inner_->closed = true;
        inner_->activate = nullptr;
    }
    // Quit from inside the loop, so a loop that has not started yet still ends.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        inner_->loop, nullptr);
    g_source_attach(quit, inner_->context);
    g_source_unref(quit);
    // A show may wait up to the bus's 25 s: past a short wait the thread ends by itself and keeps
    // what it uses.
    if (!inner_->thread.joinable()) return;
    if (inner_->ended.get_future().wait_for(std::chrono::seconds(2)) == std::future_status::ready)
        inner_->thread.join();
    else
        inner_->thread.detach();
}

}  // namespace orvane::platform
