// An XCB connection of one's own to the default display and the reads the desktop code makes
// with it: atoms and 32-bit properties. Replies are freed by `Freed`.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvane::platform {

template <class T>
struct Freed {
    T* p = nullptr;
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The connection and the root window of its default screen; null and 0 when there is no display.
inline xcb_connection_t* connect_xcb(xcb_window_t* root) {
    int screen_no = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_no);
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
        if (c != nullptr) xcb_disconnect(c);
        *root = 0;
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_no && it.rem > 0; ++i) xcb_screen_next(&it);
    *root = it.data != nullptr ? it.data->root : 0;
    return c;
}

inline xcb_atom_t intern_atom(xcb_connection_t* c, const char* name) {
    Freed<xcb_intern_atom_reply_t> r{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr)};
    return r ? r->atom : XCB_NONE;
}

// The values of a format-32 property asked for earlier; empty when it is missing or of another
// format. Asking first and taking the replies later puts several questions in one round trip.
inline std::vector<uint32_t> property_u32_reply(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    std::vector<uint32_t> out;
    Freed<xcb_get_property_reply_t> r{xcb_get_property_reply(c, cookie, nullptr)};
    if (!r || r->format != 32) return out;
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r.p));
    out.assign(data, data + xcb_get_property_value_length(r.p) / 4);
    return out;
}

// Up to 64 values of a format-32 property; empty when it is missing or of another format.
inline std::vector<uint32_t> property_u32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    if (c == nullptr || w == 0 || prop == XCB_NONE) return {};
    return property_u32_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 64));
}

}  // namespace orvane::platform
