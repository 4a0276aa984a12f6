/* A bare XCB window for the foreground tests: its class, window type and full-screen state as
 * asked, and no _NET_WM_PID, so its process can only be told by the server (X-Resource).
 *   test_window [--class NAME] [--type dock|normal] [--fullscreen] [--set-active]
 * Prints the window id in decimal, then waits until it is killed. --set-active names it in the
 * root's _NET_ACTIVE_WINDOW itself (a window manager does not activate docks). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    free(r);
    return a;
}

int main(int argc, char **argv) {
    const char *cls = "TestWindow";
    const char *type = "normal";
    int fullscreen = 0, set_active = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--class") == 0 && i + 1 < argc) cls = argv[++i];
        else if (strcmp(argv[i], "--type") == 0 && i + 1 < argc) type = argv[++i];
        else if (strcmp(argv[i], "--fullscreen") == 0) fullscreen = 1;
        else if (strcmp(argv[i], "--set-active") == 0) set_active = 1;
        else {
            fprintf(stderr, "test_window: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    int screen_no = 0;
    xcb_connection_t *c = xcb_connect(NULL, &screen_no);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "test_window: no display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_no; ++i) xcb_screen_next(&it);
    xcb_screen_t *screen = it.data;
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, NULL);

    /* WM_CLASS is "instance\0class\0". */
    char wm_class[256];
    const int n = snprintf(wm_class, sizeof wm_class, "%s%c%s", "test_window", '\0', cls);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, (uint32_t)n + 1, wm_class);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, (uint32_t)strlen(cls), cls);
    if (strcmp(type, "dock") == 0) {
        xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    }
    if (fullscreen) {
        xcb_atom_t fs = atom(c, "_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &fs);
    }
    xcb_map_window(c, w);
    xcb_flush(c);
    if (set_active) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                            &w);
        xcb_flush(c);
    }
    printf("%u\n", (unsigned)w);
    fflush(stdout);
    /* Keep the connection (and so the window) until killed; answer the server's events. */
    xcb_generic_event_t *e;
    while ((e = xcb_wait_for_event(c)) != NULL) free(e);
    return 0;
}
