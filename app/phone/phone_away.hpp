// Phone away on the desktop: the phones' profiles (preferences and schedule) as they arrive in
// the synchronised settings, the detox journal of one phone, and the phone's live detox kept by
// this device. The phone owns all of it; this side reads, shows and refuses, and writes nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/json.hpp"
#include "app/ground/state_records.hpp"
#include "core/date.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::app {

struct AppState;
class Dispatcher;

// When the phone starts a session by itself; days run 0 (Monday) to 6 (Sunday).
struct Schedule {
    bool enabled = false;
    std::string start = "22:00";
    std::string end = "07:00";
    std::vector<uint8_t> days{0, 1, 2, 3, 4, 5, 6};
    bool operator==(const Schedule&) const = default;
};

struct Preferences {
    uint32_t default_minutes = 30;
    uint32_t goal_minutes = 90;
    bool notify = true;
    bool quiet = false;
    bool show_on_desktop = true;  // the phone shares its session statistics with this computer
    Schedule schedule;
    bool operator==(const Preferences&) const = default;
};

struct PhoneProfile {
    std::string device_id;
    std::string name;
    Preferences preferences;
    std::string updated_at;  // the phone's stamp, passed on as it came
    bool operator==(const PhoneProfile&) const = default;
};

using ReadResult = std::expected<void, std::string>;

// Written with the keys in the records' order.
Json schedule_json(const Schedule& s);
Json preferences_json(const Preferences& p);
Json phone_profile_json(const PhoneProfile& p);

// Object (missing keys take defaults; `PhoneProfile` needs all four) or array by position
// (at most 4 / 6 values, exactly 4 for a profile). Kinds only: null is never a value.
std::expected<Preferences, std::string> preferences_from_value(const Json& value);
std::expected<PhoneProfile, std::string> phone_profile_from_value(const Json& value);
// Stored text: one JSON document, no key given twice.
std::expected<PhoneProfile, std::string> read_phone_profile(std::string_view text);
std::expected<Live, std::string> read_live(std::string_view text);

// Whether the preferences make sense; the Russian refusal of the first check that fails.
std::optional<std::string_view> validate_schedule(const Preferences& p);

// A settings row that holds a phone's profile: key `phone_away:<id>`, a readable profile of that
// very id, and a schedule that passes. Anything else is no profile; nothing is repaired.
std::optional<PhoneProfile> counted_phone_profile(std::string_view key, std::string_view value);

// The stored `detox_state`, or none when absent, unreadable or not read.
std::optional<Live> load_detox_state(storage::Store& store);
// A detox holds the timer and solo practices only until its end.
bool detox_held(const AppState& state, core::UtcTime now);
// "идёт детокс — таймер после него" in the interface language while one holds.
std::optional<std::string> detox_refusal(const AppState& state, core::UtcTime now);

// The journal of one phone over [from, to) in days of the day zone.
std::expected<Json, std::string> detox_journal(AppState& state, core::UtcTime now, std::optional<std::string> device,
                                               std::optional<std::string> from, std::optional<std::string> to);

// The `Preferences` argument reader (defaults, bounds, no nulls) for the command table.
void register_phone_away_records();
void register_phone_away_commands(Dispatcher& d);

}  // namespace orvane::app
