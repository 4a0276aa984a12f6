/* Types keys into KWin as a user would, and moves the pointer, through its fake-input protocol
 * (KWin offers no virtual keyboard protocol, so wtype cannot); the keys go to whichever window
 * has the keyboard:
 *   kwin_input [-s MS] (TEXT | -k NAME | -p X Y)...
 * TEXT is lower-case letters, digits, '-' and spaces; NAME one of Tab, Return, Escape,
 * BackSpace; -p puts the pointer at X, Y of the desktop's layout. -s waits that long before each
 * key. KWin hands the protocol only to a program a desktop entry names with
 * `X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input`. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
    }
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static int key_of_char(char c) {
    static const char* const rows = "qwertyuiopasdfghjklzxcvbnm";
    static const int codes[] = {KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O, KEY_P, KEY_A, KEY_S, KEY_D,
                                KEY_F, KEY_G, KEY_H, KEY_J, KEY_K, KEY_L, KEY_Z, KEY_X, KEY_C, KEY_V, KEY_B, KEY_N, KEY_M};
    const char* at = c != '\0' ? strchr(rows, c) : NULL;
    if (at != NULL) return codes[at - rows];
    if (c >= '1' && c <= '9') return KEY_1 + (c - '1');
    if (c == '0') return KEY_0;
    if (c == '-') return KEY_MINUS;
    if (c == ' ') return KEY_SPACE;
    return -1;
}

static int key_of_name(const char* name) {
    if (strcmp(name, "Tab") == 0) return KEY_TAB;
    if (strcmp(name, "Return") == 0) return KEY_ENTER;
    if (strcmp(name, "Escape") == 0) return KEY_ESC;
    if (strcmp(name, "BackSpace") == 0) return KEY_BACKSPACE;
    return -1;
}

static void wait_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static int press(struct wl_display* display, int code, long delay_ms) {
    wait_ms(delay_ms);
    org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)code, WL_KEYBOARD_KEY_STATE_PRESSED);
    if (wl_display_roundtrip(display) < 0) return -1;
    wait_ms(20);
    org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)code, WL_KEYBOARD_KEY_STATE_RELEASED);
    return wl_display_roundtrip(display) < 0 ? -1 : 0;
}

static int coordinate(const char* text, long* out) {
    char* end = NULL;
    *out = strtol(text, &end, 10);
    return end != text && *end == '\0' && *out >= 0 && *out <= 100000;
}

int main(int argc, char** argv) {
    long delay_ms = 60;
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "-s") == 0) {
        delay_ms = strtol(argv[2], NULL, 10);
        first = 3;
    }
    /* Every key is known before any is typed: a half-typed line would mislead the test. */
    for (int i = first; i < argc; ++i) {
        if (strcmp(argv[i], "-p") == 0) {
            long x = 0, y = 0;
            if (i + 2 >= argc || !coordinate(argv[i + 1], &x) || !coordinate(argv[i + 2], &y)) {
                fprintf(stderr, "kwin_input: -p takes two coordinates\n");
                return 2;
            }
            i += 2;
            continue;
        }
        if (strcmp(argv[i], "-k") == 0) {
            if (i + 1 >= argc || key_of_name(argv[i + 1]) < 0) {
                fprintf(stderr, "kwin_input: unknown key name %s\n", i + 1 < argc ? argv[i + 1] : "(none)");
                return 2;
            }
            ++i;
            continue;
        }
        for (const char* c = argv[i]; *c != '\0'; ++c)
            if (key_of_char(*c) < 0) {
                fprintf(stderr, "kwin_input: cannot type '%c'\n", *c);
                return 2;
            }
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "kwin_input: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (fake == NULL) {
        fprintf(stderr, "kwin_input: the compositor offers no org_kde_kwin_fake_input of version 4 to this program\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "kwin_input", "the desktop tests type keys and move the pointer");
    wl_display_roundtrip(display);
    for (int i = first; i < argc; ++i) {
        if (strcmp(argv[i], "-p") == 0) {
            long x = 0, y = 0;
            coordinate(argv[i + 1], &x);
            coordinate(argv[i + 2], &y);
            i += 2;
            org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int((int)x), wl_fixed_from_int((int)y));
            if (wl_display_roundtrip(display) < 0) return 1;
            continue;
        }
        if (strcmp(argv[i], "-k") == 0) {
            if (press(display, key_of_name(argv[++i]), delay_ms) < 0) return 1;
            continue;
        }
        for (const char* c = argv[i]; *c != '\0'; ++c)
            if (press(display, key_of_char(*c), delay_ms) < 0) return 1;
    }
    org_kde_kwin_fake_input_destroy(fake);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
