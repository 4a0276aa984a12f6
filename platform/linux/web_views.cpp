// The web views: one shared persistent web context with the app's scheme, one content manager
// per window carrying the page interface and the message handler that knows its window, the
// navigation policy, and events handed to pages as function arguments.
#include <libsoup/soup.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/desktop_impl.hpp"
#include "platform/linux/gtk_windows.hpp"
#include "platform/opener.hpp"
#include "platform/request_reader.hpp"

namespace orvane::platform {
namespace {

using Json = nlohmann::ordered_json;

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool is_own_page(const char* uri) {
    if (uri == nullptr) return false;
    const std::string_view u(uri);
    return u.starts_with(kPageOrigin) && u.size() > kPageOrigin.size() && u[kPageOrigin.size()] == '/';
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* core = static_cast<DesktopCore*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<PageAsset> asset;
    if (is_own_page(uri) && path != nullptr && core->pages != nullptr) asset = core->pages->load(path, "");
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gsize size = asset->body.size();
    GBytes* bytes = g_bytes_new(asset->body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!asset->csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", asset->csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Type", asset->mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// One call waiting for its answer; the answer may come from a worker thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
};

void finish_reply(PendingReply* p, const Reply& r) {
    std::string envelope = r.ok ? "{\"ok\":" + (r.body.empty() ? std::string("null") : r.body) + "}"
                                : "{\"err\":" + dump(Json(r.body)) + "}";
    JSCValue* value = jsc_value_new_string(p->js, envelope.c_str());
    webkit_script_message_reply_return_value(p->reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->js);
    delete p;
}

// Called right after the listen call's answer, so the page has its listener in place when they
// arrive, and before anything else can be sent: a newer event of the name never overtakes them.
void hand_over_held(DesktopWindow& w, const std::string& name) {
    for (const Event& e : w.held.listened(name)) deliver_to_page(w, e);
}

// The framework's own commands: event subscriptions, the drag of a frameless window and the
// clock the host draws. A listen of the page in the window names its event in `listened`, for
// the hand-over after the answer; `after` is an event to send the page after the answer.
Reply framework_call(DesktopWindow& w, std::string_view command, const Json& args, std::string& listened,
                     std::optional<Event>& after) {
    if (command == kEventListen) {
        const std::string event =
            args.is_object() && args.contains("event") && args["event"].is_string() ? args["event"].get<std::string>() : "";
        if (event.empty()) return Reply{false, "invalid args `event` for command `listen`: expected a text"};
        const uint64_t handle = w.next_listener++;
        w.listeners[handle] = event;
        ++w.listened[event];
        // A new listener (a page loaded anew among them) has seen nothing yet.
        w.last_clock.erase(event);
        // While a new page loads, a listen can only be the leaving page's.
        if (!w.loading) listened = event;
        return Reply{true, std::to_string(handle)};
    }
    if (command == kEventUnlisten) {
        const uint64_t handle = args.is_object() && args.contains("eventId") && args["eventId"].is_number_unsigned()
                                    ? args["eventId"].get<uint64_t>()
                                    : 0;
        if (auto it = w.listeners.find(handle); it != w.listeners.end()) {
            if (--w.listened[it->second] == 0) w.listened.erase(it->second);
            w.listeners.erase(it);
        }
        return Reply{true, "null"};
    }
    if (command == kWindowStartDragging) {
        if (w.core->window_host) w.core->window_host->start_dragging(w.label);
        return Reply{true, "null"};
    }
    if (command == kClockPlace) {
        if (!w.clock) return Reply{true, "false"};
        const Json clock = args.is_object() && args.contains("clock") ? args["clock"] : Json();
        Reply r = w.clock->place(clock, w.core->pages, webkit_web_view_get_zoom_level(w.view));
        // Drawing its clock itself again, the page is handed the tick it was not woken for.
        if (!w.clock->drawing())
            if (std::optional<Event> skipped = w.clock->take_skipped()) after = std::move(*skipped);
        return r;
    }
    if (command == kNotificationPermissionGranted) return Reply{true, "true"};
    return Reply{true, "null"};
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    std::expected<Json, std::string> read = std::unexpected(std::string(kNotAnObject));
    if (jsc_value_is_string(value)) {
        // As bytes: a C string would end at a NUL and hide what follows it.
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        read = read_request(std::string_view(data == nullptr ? "" : data, size));
        g_bytes_unref(bytes);
    }
    if (!read) {
        finish_reply(pending, Reply{false, read.error()});
        return TRUE;
    }
    const Json& msg = *read;
    if (!msg.contains("cmd") || !msg["cmd"].is_string()) {
        finish_reply(pending, Reply{false, "bad request: `cmd` must be a text"});
        return TRUE;
    }
    CommandRequest request;
    // The window is the content manager's; the page's origin decides whether it is ours.
    request.caller = Caller{w->label, is_own_page(webkit_web_view_get_uri(w->view))};
    request.command = msg["cmd"].get<std::string>();
    const Json args = msg.contains("args") ? msg["args"] : Json::object();
    if (!args.is_null()) request.args_json = dump(args);
    CommandSink* sink = w->core->sink;
    if (sink == nullptr) {
        finish_reply(pending, Reply{false, "the application is not running"});
        return TRUE;
    }
    if (is_framework_command(request.command)) {
        if (auto refused = sink->refusal(request.caller, request.command)) {
            finish_reply(pending, Reply{false, *refused});
            return TRUE;
        }
        std::string listened;
        std::optional<Event> after;
        finish_reply(pending, framework_call(*w, request.command, args, listened, after));
        if (!listened.empty()) hand_over_held(*w, listened);
        if (after) deliver_to_page(*w, *after);
        return TRUE;
    }
    sink->invoke(std::move(request), [pending, core = w->core](Reply r) {
        // Answers reach the page on the main thread, whichever thread the body ended on.
        core->run_on_main([pending, r = std::move(r)] { finish_reply(pending, r); });
    });
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Leaving the app is never a navigation; a link the person clicked opens in the browser.
    // A script's a.click() is a link click too, but no gesture: it opens nothing.
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_is_user_gesture(action);
    if (clicked && uri != nullptr) (void)linux_opener().open_url(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The page in the window is going: what it listened to is held again for the next one, the
// latest tick it was kept from while hidden among it.
void hold_for_next_page(DesktopWindow& w) {
    w.held.page_gone();
    if (w.held_tick) {
        w.held.hold(*w.held_tick);
        w.held_tick.reset();
    }
}

// The page in the window is gone, with its listeners.
void page_leaves(DesktopWindow& w) {
    if (w.clock) w.clock->clear();
    w.listeners.clear();
    w.listened.clear();
    w.last_clock.clear();
    hold_for_next_page(w);
}

// A page whose process ended unasked leaves its window showing the last frame, with nothing
// behind it that answers: the page is loaded again, as new, its events held until it listens.
// A page that ends three times within a minute is left as it is rather than restarted in a loop.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of its memory limit" : "crashed";
    const gint64 now = g_get_monotonic_time();
    while (!w->crashes.empty() && now - w->crashes.front() > 60 * G_USEC_PER_SEC) w->crashes.pop_front();
    w->crashes.push_back(now);
    if (w->crashes.size() >= 3) {
        g_printerr("the %s window's page %s for the third time in a minute; it is not loaded again\n", w->label.c_str(), why);
        return;
    }
    g_printerr("the %s window's page %s; it is loaded again\n", w->label.c_str(), why);
    page_leaves(*w);
    webkit_web_view_reload(view);
}

// A page loaded anew (a reload of its own, a crash's reload) starts with no listeners: from the
// start of the load every event is held, and the page that commits is handed them as it
// listens. A load that ends without a commit leaves the old page, which is handed what it
// listens to.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        w->loading = true;
        if (w->clock) w->clock->clear();
        hold_for_next_page(*w);
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        w->loading = false;
        page_leaves(*w);
    } else if (event == WEBKIT_LOAD_FINISHED && w->loading) {
        w->loading = false;
        std::vector<std::string> names;
        for (const auto& [name, count] : w->listened) names.push_back(name);
        for (const std::string& name : names) hand_over_held(*w, name);
    }
}

// No page opens a window of its own.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Any mouse button held down.
constexpr auto kButtons =
    GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;

// WebKit looks for the element under the pointer, and so for the title its tooltip shows, only
// when the pointer moves. A click that changes the page under a still pointer (a habit's day
// marked, a finished task's row leaving) left the old element's tooltip up, old text and all.
// For a while after a click, each frame the page draws is followed by a motion to where the
// pointer already is: WebKit looks again, and once the pointer moves on its tooltip is that of
// what lies under it now.
constexpr gint64 kRecheckAfterClick = 2 * G_USEC_PER_SEC;  // the click's answer and the animations it starts

gboolean recheck_pointer(gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    w->pointer_recheck = 0;
    GtkWidget* view = GTK_WIDGET(w->view);
    GdkWindow* window = gtk_widget_get_window(view);
    if (window == nullptr) return G_SOURCE_REMOVE;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    // Only while the pointer is over the view itself, not over a window above it, and with no
    // button held: a drag's motions are the person's own.
    if (gdk_device_get_window_at_position(pointer, nullptr, nullptr) != window) return G_SOURCE_REMOVE;
    double x = 0;
    double y = 0;
    GdkModifierType state{};
    gdk_window_get_device_position_double(window, pointer, &x, &y, &state);
    if ((state & kButtons) != 0) return G_SOURCE_REMOVE;
    int left = 0;
    int top = 0;
    gdk_window_get_origin(window, &left, &top);
    GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
    motion->motion.window = GDK_WINDOW(g_object_ref(window));
    motion->motion.send_event = TRUE;
    motion->motion.time = GDK_CURRENT_TIME;
    motion->motion.x = x;
    motion->motion.y = y;
    motion->motion.x_root = left + x;
    motion->motion.y_root = top + y;
    motion->motion.state = state;
    gdk_event_set_device(motion, pointer);
    gdk_event_set_source_device(motion, pointer);
    gtk_widget_event(view, motion);  // to the view alone: GTK's own tooltip logic sees no motion
    gdk_event_free(motion);
    return G_SOURCE_REMOVE;
}

void recheck_soon(DesktopWindow& w) {
    if (w.pointer_recheck == 0) w.pointer_recheck = g_idle_add(recheck_pointer, &w);  // after the frame
}

// A click puts the tooltip away until the pointer moves on. Otherwise the button's tooltip, or
// that of whatever took its place under the still pointer (the next task's row, the control that
// came instead), covers what the click has just brought.
constexpr double kTooltipMoveOn = 4;  // px from where the button went up: a hand's tremor is no move

void hold_tooltip(DesktopWindow& w, const GdkEventButton& event) {
    w.tooltip_held = true;
    w.held_x = event.x_root;
    w.held_y = event.y_root;
}

gboolean on_query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer data) {
    if (!static_cast<DesktopWindow*>(data)->tooltip_held) return FALSE;
    g_signal_stop_emission_by_name(view, "query-tooltip");  // WebKit's own answer is not asked
    return FALSE;
}

gboolean on_button_press(GtkWidget* view, GdkEventButton* event, gpointer data) {
    hold_tooltip(*static_cast<DesktopWindow*>(data), *event);
    gtk_widget_trigger_tooltip_query(view);  // the one up now goes
    return FALSE;
}

gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    // Our own rechecks and a drag do not count as moving on.
    if (!w->tooltip_held || event->send_event || (event->state & kButtons) != 0) return FALSE;
    if (std::hypot(event->x_root - w->held_x, event->y_root - w->held_y) <= kTooltipMoveOn) return FALSE;
    w->tooltip_held = false;
    gtk_widget_trigger_tooltip_query(view);
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    hold_tooltip(*w, *event);
    w->recheck_until = g_get_monotonic_time() + kRecheckAfterClick;
    // What the click changed at once but does not draw (a title alone).
    recheck_soon(*w);
    return FALSE;
}

gboolean on_leave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    w->recheck_until = 0;
    w->tooltip_held = false;
    return FALSE;
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    if (w->recheck_until != 0 && g_get_monotonic_time() < w->recheck_until) recheck_soon(*w);
    return FALSE;
}

void on_view_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    if (w->pointer_recheck != 0) g_source_remove(w->pointer_recheck);
    w->pointer_recheck = 0;
    w->recheck_until = 0;
}

}  // namespace

WebKitWebContext* web_context(DesktopCore& core) {
    if (core.context != nullptr) return core.context;
    const std::string data = (core.options.web_data_dir / "data").string();
    const std::string cache = (core.options.web_data_dir / "cache").string();
    // WebKit measures each of its processes' memory (a walk of /proc/self/smaps) every 30 s by
    // default, the largest part of an idle hidden window's work. The pages' memory hardly moves
    // while they idle, so once in five minutes answers a real rise in time.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, 300);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    core.context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                   "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(manager);
    // A small memory cache keeps what the page's preload hints fetched for the imports that
    // follow: with none, every module was fetched twice and the first window came a tenth later.
    // It adds no memory that the idle measure shows.
    webkit_web_context_set_cache_model(core.context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_register_uri_scheme(core.context, std::string(kScheme).c_str(), on_scheme_request, &core, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(core.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());
    return core.context;
}

WebKitWebView* make_web_view(DesktopCore& core, DesktopWindow& w) {
    w.content = webkit_user_content_manager_new();
    const std::string allowed = std::string(kPageOrigin) + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(core.interface_js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(w.content, script);
    webkit_user_script_unref(script);
    g_signal_connect(w.content, "script-message-with-reply-received::orvane", G_CALLBACK(on_message), &w);
    webkit_user_content_manager_register_script_message_handler_with_reply(w.content, "orvane", nullptr);

    WebKitSettings* settings = webkit_settings_new();
    // The mini window's view draws without WebKit's compositing, as every view does where WebKit
    // has no DMABuf renderer: it changes one small rectangle a second, and through the
    // compositor (a thread of its own, a whole buffer handed over each frame) a focus cost about
    // twice the wakeups. Only as the view is made: set later, the view drew nothing at all.
    if (w.label == "mini")
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitWebView* view;
    if (core.first_view == nullptr) {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(core), "settings",
                                            settings, "user-content-manager", w.content, nullptr));
        core.first_view = view;
    } else {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", core.first_view, "settings",
                                            settings, "user-content-manager", w.content, nullptr));
    }
    g_object_unref(settings);  // the view's own now
    settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, g_getenv("ORVANE_DEVTOOLS") != nullptr);
    // The desktop tests keep what the pages said (on standard error): a page that stopped
    // half-way says why there.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("ORVANE_PAGE_CONSOLE") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &w);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &w);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), &w);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), &w);
    g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), &w);
    g_signal_connect(view, "leave-notify-event", G_CALLBACK(on_leave), &w);
    g_signal_connect(view, "draw", G_CALLBACK(on_draw), &w);
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), &w);
    return view;
}

namespace {

void send_to_page(DesktopWindow& w, const Event& event) {
    // A tick whose time the host draws itself wakes no page.
    if (w.clock && w.clock->takes(event)) return;
    if (event.clock_only || w.last_clock.contains(event.name)) {
        const int64_t minute = g_get_real_time() / (60 * G_USEC_PER_SEC);
        auto [it, fresh] = w.last_clock.try_emplace(event.name, DesktopWindow::LastClock{event.payload, minute});
        if (!fresh) {
            // The page shows this already: waking its process would change nothing.
            if (event.clock_only && it->second.payload == event.payload && it->second.minute == minute) return;
            it->second = DesktopWindow::LastClock{event.payload, minute};
        }
    }
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.name.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload",
                          g_variant_new_string(event.payload.empty() ? "null" : event.payload.c_str()));
    webkit_web_view_call_async_javascript_function(w.view, "__ORVANE_DELIVER__(name, payload);", -1,
                                                   g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
}

}  // namespace

bool shows_its_page(const DesktopWindow& w) {
    if (!gtk_widget_get_visible(GTK_WIDGET(w.window))) return false;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    return gdk == nullptr || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) == 0;
}

void deliver_to_page(DesktopWindow& w, const Event& event) {
    if (!event.window.empty() && event.window != w.label) return;
    if (w.loading || !w.listened.contains(event.name)) return w.held.hold(event);
    if (!is_own_page(webkit_web_view_get_uri(w.view))) return;
    // A hidden page renders no clock: it keeps the latest tick, sent before anything that comes
    // after it, so the page sees every event in order with only same-state ticks left out. A
    // minimized window counts as hidden: GTK still calls it visible, and the main window folded
    // into the mini window for a focus ran its whole screen's render every second for nobody.
    if (event.clock_only && w.window != nullptr && !shows_its_page(w)) {
        w.held_tick = event;
        return;
    }
    deliver_held_tick(w);
    send_to_page(w, event);
}

void deliver_held_tick(DesktopWindow& w) {
    if (!w.held_tick) return;
    const Event held = std::move(*w.held_tick);
    w.held_tick.reset();
    if (w.listened.contains(held.name) && is_own_page(webkit_web_view_get_uri(w.view))) send_to_page(w, held);
}

}  // namespace orvane::platform
