// The overlay window's control: showing it over the monitor the user works on, keeping it in
// front while the enforcement state wants it, and giving the foreground back when it is
// dismissed. Any thread may call the entry points; every window operation runs on the main
// thread as a posted closure that carries the generation it was made for and does nothing once
// the overlay was hidden or shown anew. No window call is made under the state's lock.
//
// Also the two key blocks. The window-switch block is the overlay's keyboard grab (X11 has no
// hook that swallows single chords); the virtual-desktop chords belong to the window manager and
// cannot be blocked here, so that flag is only kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/ground/app.hpp"

namespace orvane::app {

// The payload of overlay:context.
struct OverlayContext {
    std::string target;
    std::optional<std::string> task;
};

// Odd while the overlay is meant to be shown; moved forward by every show and every hide.
std::atomic<uint64_t>& overlay_generation();
// The other program's window that was in front when the overlay came up; 0 for none.
std::atomic<uint64_t>& interrupted_window();
// Rounds the generation down to even and adds `step` (3 to show, 2 to hide), by compare-and-swap;
// answers the new value.
uint64_t advance_overlay_generation(uint64_t step);

void show_overlay(App& app, const OverlayContext& context);
// Builds the overlay's window, hidden, and loads its page: when a focus starts, so that its first
// show draws its card at once. Nothing when there is no such window.
void prepare_overlay(App& app);
// Hides it and leaves the foreground where it is.
void hide_overlay(App& app);
// Hides it and gives the foreground back to the interrupted window.
void close_overlay(App& app);
// Once per watcher tick: brings a shown overlay back to the front when it lost it.
void keep_overlay_on_top(App& app);
// The overlay lost the keyboard focus: back to the front at once when the interrupted program
// or the desktop shell took it.
void recheck_overlay_focus(App& app);
// `g` is the current, odd generation and the session still wants the overlay for a target.
bool overlay_still_wanted(App& app, uint64_t g);

// The closures, run on the main thread.
void grab_overlay_focus(App& app, uint64_t g, uint64_t window);
void reassert_overlay(App& app, uint64_t g);
void restore_interrupted_focus(App& app, uint64_t g, uint64_t window);

// close_overlay, then the grace period of the followed target starts again from now: the body of
// overlay_dismiss and the overlay window's close request.
void dismiss_overlay(App& app);

inline constexpr std::string_view kNoDesktopBlock = "virtual desktop keys cannot be blocked on Linux";
// There is nothing to start on Linux: answers kNoDesktopBlock, as the block cannot be had.
std::expected<void, std::string> start_desktop_shortcuts();
// Kept for what a focus asks; nothing reads it on this platform.
void set_virtual_desktop_block(bool on);
bool virtual_desktop_block();
// Exchanges the flag and posts the overlay's keyboard grab (on) or its release (off); never waits.
void set_alt_tab_block(App& app, bool on);
bool alt_tab_block();

}  // namespace orvane::app
