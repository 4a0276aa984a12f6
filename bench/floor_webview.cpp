// The memory and start floor of the desktop program: one GTK window holding one WebKitGTK view
// on a blank page, nothing else. bench/idle_desktop.sh measures it the way it measures the
// program. Prints "drawn <ms>" once the page has loaded and the window has painted a frame;
// with --exit-after-draw it then quits. With --input the page holds one text field, where the
// program's new-task dialog has its title field, for bench/input_desktop.sh's typing floor.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

const auto kStart = std::chrono::steady_clock::now();
bool exit_after_draw = false;
bool loaded = false;

void on_after_paint(GdkFrameClock* clock, gpointer window) {
    if (!loaded) return;
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart).count();
    std::printf("drawn %.1f\n", ms);
    std::fflush(stdout);
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_after_paint), window);
    if (exit_after_draw) gtk_main_quit();
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    loaded = true;
    gtk_widget_queue_draw(GTK_WIDGET(view));
    (void)window;
}

}  // namespace

int main(int argc, char** argv) {
    bool input = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--exit-after-draw") == 0) exit_after_draw = true;
        if (std::strcmp(argv[i], "--input") == 0) input = true;
    }
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), window);
    if (input)
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                                  "<!doctype html><input autofocus style=\"position:fixed;left:265px;top:212px;"
                                  "width:570px;height:80px;font-size:22px\">",
                                  nullptr);
    else
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
    gtk_widget_show_all(window);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
    if (clock != nullptr) g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), window);
    gtk_main();
    return 0;
}
