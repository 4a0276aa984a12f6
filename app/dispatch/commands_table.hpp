// The one table of every application command: which windows may call it, how the dispatcher
// runs it, its argument keys with their type words in decode order, the injected values and
// the kind of its answer. The permission manifest, the window command table and the dispatcher
// are all derived from it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace orvane::app {

// Window bits; the grant order of a command granted to several windows is main, mini, overlay.
inline constexpr uint8_t kMain = 1;
inline constexpr uint8_t kMini = 2;
inline constexpr uint8_t kOverlay = 4;

enum class Route : uint8_t {
    sync,           // decoded and run on the event-loop thread by its wrapper
    in_dispatch,    // the same, by the dispatcher itself
    inline_answer,  // answered null at once; no argument is read, no body runs
    async,          // decoded and run as a task of the async run time
    unlisted,       // granted but never in the dispatcher's set: always "not found"
};

// Injected values, taken before any key in the order app, auth, state.
inline constexpr uint8_t kApp = 1;
inline constexpr uint8_t kAuth = 2;
inline constexpr uint8_t kState = 4;

// One argument: its camelCase key and its type word. Type words: text, bool, i64, u64, u32,
// json, an enumeration (SegmentKind, Action, SearchScope) or a record name; "[T]" is a list of T;
// a trailing "?" makes it optional (absent or null); "?=N" gives an absent u32 the value N.
struct ArgSpec {
    std::string_view key;
    std::string_view type;
};

inline constexpr size_t kMaxArgs = 7;

struct CommandSpec {
    std::string_view name;
    uint8_t windows = 0;
    Route route = Route::sync;
    uint8_t uses = 0;
    std::string_view answer;  // type word of the answer; "null", "error" (always refuses), "none"
    std::array<ArgSpec, kMaxArgs> args{};
    uint8_t arg_count = 0;
    std::string_view auth_key = "auth";  // the key an unmanaged Auth is reported under

    constexpr CommandSpec(std::string_view n, uint8_t w, Route r, uint8_t u, std::string_view a,
                          std::initializer_list<ArgSpec> list, std::string_view ak = "auth")
        : name(n), windows(w), route(r), uses(u), answer(a), auth_key(ak) {
        for (const ArgSpec& s : list) args[arg_count++] = s;
    }
    constexpr std::span<const ArgSpec> arguments() const { return {args.data(), arg_count}; }
};

// Every application command, in byte order of the names.
std::span<const CommandSpec> all_commands();

// Exact, byte-for-byte lookup; no allocation, no hashing: the names of the call's length only.
const CommandSpec* find_command(std::string_view name);

// Position of a command in all_commands().
size_t command_index(const CommandSpec& entry);

inline constexpr std::array<std::string_view, 3> kWindowNames = {"main", "mini", "overlay"};
// kMain, kMini or kOverlay for a window name compared whole; 0 for any other name.
constexpr uint8_t window_bit(std::string_view window) {
    for (size_t i = 0; i < kWindowNames.size(); ++i)
        if (kWindowNames[i] == window) return static_cast<uint8_t>(1u << i);
    return 0;
}

}  // namespace orvane::app
