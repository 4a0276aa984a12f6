#include "app/cmd/apps.hpp"

#include <set>

#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/i18n/messages.hpp"
#include "core/i18n.hpp"
#include "core/text.hpp"
#include "storage/activity_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::cmd {
namespace {

constexpr int64_t kSeenWindowSecs = 2'592'000;
constexpr size_t kMaxPackageBytes = 200;
constexpr size_t kMaxPathBytes = 4096;
constexpr std::string_view kNotAPackage = "не похоже на имя пакета: {name}";

// A package name of the phone (ASCII letters, digits, "." and "_", at most 200 bytes), or an
// absolute path as apps_seen gives them ("/" first, at most 4096 bytes, no control characters).
bool acceptable_package(std::string_view name) {
    if (name.empty()) return false;
    if (name.front() == '/') {
        if (name.size() > kMaxPathBytes) return false;
        for (unsigned char c : name)
            if (c < 0x20 || c == 0x7f) return false;
        return true;
    }
    if (name.size() > kMaxPackageBytes) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Json app_usage(const std::string& package, const std::string& label, bool distracting, int64_t today_secs) {
    Json u = Json::object();
    u["package"] = package;
    u["label"] = label;
    u["icon"] = nullptr;
    u["distracting"] = distracting;
    u["today_secs"] = static_cast<uint64_t>(today_secs < 0 ? 0 : today_secs);
    return u;
}

BodyResult apps_seen(App& app, const Args&) {
    const core::UtcTime now = app.services().clock->now_utc();
    std::vector<storage::ExeUsage> usage;
    std::map<std::string, int64_t> today;
    std::vector<std::string> distracting;
    {
        StateGuard state = lock_state(*app.state());
        if (!state->store) return std::unexpected(internal_error_text(state->english));
        storage::Store& store = *state->store;
        auto device = storage::ensure_device_id(store);
        if (!device) return std::unexpected(device.error().text());
        auto recent = storage::recent_exe_usage(store, *device, core::add_secs(now, -kSeenWindowSecs));
        if (!recent) return std::unexpected(recent.error().text());
        usage = std::move(*recent);
        const auto [from, to] = day_bounds(day_of(now));
        auto secs = storage::exe_seconds_between(store, *device, from, to);
        if (!secs) return std::unexpected(secs.error().text());
        today = std::move(*secs);
        distracting = read_distracting_apps(store);
    }
    const std::set<std::string> marked(distracting.begin(), distracting.end());
    auto today_of = [&today](const std::string& key) {
        auto it = today.find(key);
        return it == today.end() ? int64_t{0} : it->second;
    };
    Json out = Json::array();
    std::set<std::string> listed;
    for (const storage::ExeUsage& u : usage) {
        out.push_back(app_usage(u.exe_path, u.app_name.value_or(u.exe_path), marked.contains(u.exe_path),
                                today_of(u.exe_path)));
        listed.insert(u.exe_path);
    }
    for (const std::string& name : distracting)
        if (listed.insert(name).second) out.push_back(app_usage(name, name, true, today_of(name)));
    return out;
}

BodyResult apps_distracting_set(App& app, const Args& args) {
    StateGuard state = lock_state(*app.state());
    const bool english = state->english;
    std::vector<std::string> kept;
    std::set<std::string, std::less<>> seen;
    for (const std::string& raw : args.text_list("packages")) {
        const std::string_view name = core::trim_white_space(raw);
        if (!acceptable_package(name)) {
            const std::string_view tmpl = english ? lookup_english_message(kNotAPackage).value_or(kNotAPackage)
                                                  : kNotAPackage;
            return std::unexpected(core::fill_placeholders(tmpl, {{"name", name}}));
        }
        if (seen.insert(std::string(name)).second) kept.emplace_back(name);
    }
    if (!state->store) return std::unexpected(internal_error_text(english));
    const Json list = kept;
    if (auto ok = storage::set_setting(*state->store, "distracting_apps", list.dump()); !ok)
        return std::unexpected(ok.error().text());
    return Json(nullptr);
}

}  // namespace

std::vector<std::string> read_distracting_apps(storage::Store& store) {
    auto stored = storage::get_setting(store, "distracting_apps");
    if (!stored || !*stored) return {};
    const Json value = Json::parse(**stored, nullptr, false);
    if (!value.is_array()) return {};
    std::vector<std::string> out;
    for (const Json& item : value) {
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

void register_apps_commands(Dispatcher& d) {
    d.register_body("apps_seen", &apps_seen);
    d.register_body("apps_distracting_set", &apps_distracting_set);
}

}  // namespace orvane::app::cmd
