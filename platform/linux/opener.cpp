// Opening an address in the system browser: xdg-open with an argument vector, never a shell,
// and only for http and https.
#include <csignal>

#include "platform/linux/desktop_impl.hpp"

namespace orvane::platform {
namespace {

// The child starts with SIGPIPE and SIGXFSZ as the defaults, whatever this process chose for
// itself (an ignored signal stays ignored across exec).
void child_setup(gpointer) {
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
}

}  // namespace

bool open_in_browser(std::string_view url) {
    if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    std::string arg(url);
    char program[] = "xdg-open";
    char* argv[] = {program, arg.data(), nullptr};
    GError* error = nullptr;
    // GLib closes every descriptor but 0-2 in the child.
    const gboolean ok = g_spawn_async(nullptr, argv, nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), child_setup,
                                      nullptr, nullptr, &error);
    if (!ok) {
        g_printerr("не удалось открыть адрес в браузере: %s\n", error->message);
        g_error_free(error);
    }
    return ok;
}

}  // namespace orvane::platform
