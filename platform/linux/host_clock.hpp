// A clock the desktop host draws over its page's own while that clock only ticks. A running
// segment changes one text a second, and through a web view each change wakes both of WebKit's
// processes (the delivery, the page's handler, its paint, the drawn rectangle handed back, and
// the allocator threads the traffic keeps awake): most of what a focus costs. The page hands
// the clock over with its place and look (the font file it loaded, size, weight, features,
// colour, where its text starts and its baseline) and hides its own text; the host then writes
// each tick's time from the event itself, in the same font, and wakes the page only for a tick
// whose time needs another layout (a new hour's digit) or for any other change.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/host.hpp"

namespace orvane::platform {

class PageSource;

// The time as the pages write it: "mm:ss" for what is left ("minutes" may pass 99), and the
// stopwatch's "mm:ss" or "h:mm:ss" for what has run. Negative or unreadable counts as 0.
std::string clock_text(std::string_view format, double secs);

class HostClock {
public:
    // Draws over `view`, after the view has drawn itself.
    explicit HostClock(GtkWidget* view);
    ~HostClock();
    HostClock(const HostClock&) = delete;
    HostClock& operator=(const HostClock&) = delete;

    // The page's call: a placement, or `null` when it draws its clock itself again. The answer
    // is true when the host draws it, false when it cannot (the page keeps drawing); bad
    // arguments are an error. `zoom` is the view's, from CSS pixels to the window's.
    Reply place(const nlohmann::ordered_json& clock, const PageSource* pages, double zoom);
    // The page is gone (a load, a crash): nothing is drawn until it places the clock again.
    void clear();
    // An event on its way to the page: the clock takes its time. True when the page need not
    // be woken for it (a tick whose time has the drawn one's shape).
    bool takes(const Event& event);
    // The latest tick the page was not woken for, once the page draws its clock itself again.
    std::optional<Event> take_skipped();

    bool drawing() const { return on_; }
    const std::string& text() const { return text_; }

private:
    struct Font;
    static gboolean on_draw(GtkWidget* view, cairo_t* cr, gpointer self);
    void redraw();

    GtkWidget* view_ = nullptr;
    bool on_ = false;
    std::string event_;   // "timer:snapshot"
    std::string field_;   // "remaining_secs"
    std::string format_;  // "mmss" | "stopwatch"
    std::string text_;
    double x_ = 0;
    double baseline_ = 0;
    double box_[4] = {0, 0, 0, 0};  // x, y, width, height to redraw, in the window's pixels
    double rgba_[4] = {1, 1, 1, 1};
    std::string features_;
    std::shared_ptr<Font> font_;
    std::optional<Event> skipped_;
};

}  // namespace orvane::platform
