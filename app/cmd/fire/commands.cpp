#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>

#include "app/cmd/fire/fire.hpp"
#include "app/days/counting.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/ground/profiles.hpp"
#include "app/guests/guests.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "core/i18n.hpp"
#include "platform/file_write.hpp"
#include "platform/paths.hpp"
#include "storage/guests_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::fire {
namespace {

using core::Language;

constexpr std::string_view kPngPrefix = "data:image/png;base64,";
constexpr size_t kMaxBase64 = 8'388'608;
constexpr std::string_view kMeadowSeedKey = "meadow_seed";
constexpr std::string_view kPictureFolder = "Лурвен";
constexpr size_t kJournalLength = 40;

Language lang_of(bool english) { return english ? Language::English : Language::Russian; }

std::string storage_text(bool english, const storage::StorageError& e) { return translate_message(english, e.text()); }

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64 with its padding exactly where it belongs.
std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return std::nullopt;  // a character after padding
            v[k] = base64_value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        // The bits the padding leaves over must be zero.
        if ((pad == 1 && (n & 0xff) != 0) || (pad == 2 && (n & 0xffff) != 0)) return std::nullopt;
        out.push_back(static_cast<char>((n >> 16) & 0xff));
        if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
        if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
    }
    return out;
}

std::string_view message(bool english, std::string_view russian) {
    return english ? lookup_english_message(russian).value_or(russian) : russian;
}

// Today's completed focus segments, by their start.
storage::Result<int64_t> completed_focus_today(storage::Store& store, core::UtcTime now) {
    const auto [from, to] = day_bounds(day_of(now));
    auto n = store.query_value<int64_t>(
        "SELECT count(*) FROM segments WHERE kind = 'focus' AND outcome = 'completed' "
        "AND started_at >= ?1 AND started_at < ?2",
        core::format_utc(from), core::format_utc(to));
    if (!n) return std::unexpected(std::move(n.error()));
    return n->value_or(0);
}

core::UtcTime now_of(App& app) { return app.services().clock->now_utc(); }

// "polyana-YYYYmmdd-HHMMSS.png", or " (2)", " (3)" … when that name is taken: nothing is replaced.
// The picture is whole and on the disk when its path is answered; a failed write leaves no file.
std::expected<std::filesystem::path, std::string> write_new_file(const std::filesystem::path& dir,
                                                                const std::string& stem, const std::string& bytes) {
    const platform::FileWrite how{.existing = platform::OnExisting::keep, .mode = 0644};
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? stem + ".png" : stem + " (" + std::to_string(n) + ").png";
        const std::filesystem::path path = dir / name;
        auto written = platform::write_file_atomically(path, bytes, how);
        if (written) {
            // A folder made for this picture reaches the disk with its parent.
            if (dir.has_parent_path()) (void)platform::sync_path(dir.parent_path());
            return path;
        }
        if (written.error() == std::errc::file_exists && n < 10000) continue;
        return std::unexpected(written.error().message());
    }
}

// The Pictures folder's «Лурвен», else the data folder.
std::expected<std::filesystem::path, std::string> picture_folder(App& app) {
    if (auto pictures = platform::pictures_dir()) {
        std::error_code ec;
        const auto dir = *pictures / kPictureFolder;
        std::filesystem::create_directories(dir, ec);
        if (!ec && std::filesystem::is_directory(dir, ec)) return dir;
    }
    if (app.data_dir().empty()) return std::unexpected(std::string("не задан"));
    if (auto ok = platform::create_data_dir(app.data_dir()); !ok) return std::unexpected(ok.error());
    return app.data_dir();
}

Json diary_json(const std::vector<storage::GuestTally>& tallies, Language lang) {
    // Per code: the total, the earliest visit and the counts by variant.
    struct Seen {
        uint32_t total = 0;
        std::string first;
        std::map<std::string, uint32_t> by_variant;
    };
    std::map<std::string, Seen, std::less<>> seen;
    for (const auto& t : tallies) {
        Seen& s = seen[t.code];
        s.total += t.count;
        if (!t.first_seen.empty() && (s.first.empty() || t.first_seen < s.first)) s.first = t.first_seen;
        s.by_variant[t.variant] += t.count;
    }
    std::vector<const core::GuestSpecies*> order;
    for (const auto& sp : core::guest_catalogue()) order.push_back(&sp);
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->tier < b->tier; });
    Json out = Json::array();
    for (const core::GuestSpecies* sp : order) {
        const auto it = seen.find(sp->code);
        Json e = Json::object();
        e["code"] = std::string(sp->code);
        e["title"] = std::string(species_title(*sp, lang));
        e["latin"] = std::string(sp->latin);
        e["tier"] = sp->tier;
        static constexpr std::array<std::string_view, 8> kGroups = {"bird",    "mammal", "insect", "amphibian",
                                                                    "reptile", "fish",   "other",  "folk"};
        e["group"] = std::string(kGroups[static_cast<size_t>(sp->group) % kGroups.size()]);
        e["when_hint"] = std::string(species_when_hint(sp->when, lang));
        e["seen"] = it == seen.end() ? 0u : it->second.total;
        e["first_seen"] = it == seen.end() || it->second.first.empty() ? Json(nullptr) : Json(it->second.first);
        Json variants = Json::array();
        std::vector<core::GuestVariant> list{core::GuestVariant::base};
        list.insert(list.end(), sp->variants.begin(), sp->variants.end());
        for (core::GuestVariant v : list) {
            const std::string key(core::guest_variant_name(v));
            uint32_t count = 0;
            if (it != seen.end())
                if (auto c = it->second.by_variant.find(key); c != it->second.by_variant.end()) count = c->second;
            Json facts = Json::array();
            for (std::string_view f : guest_facts(*sp, lang, v)) facts.push_back(std::string(f));
            Json dv = Json::object();
            dv["key"] = key;
            dv["title"] = std::string(variant_title(v, lang));
            dv["hint"] = std::string(variant_hint(v, lang));
            dv["seen"] = count;
            dv["facts"] = std::move(facts);
            variants.push_back(std::move(dv));
        }
        e["variants"] = std::move(variants);
        out.push_back(std::move(e));
    }
    return out;
}

BodyResult fire_guest(App& app, const Args&) {
    auto state = lock_state(*app.state());
    const auto guest = fire_guest_answer(*state);
    return guest ? fire_guest_json(*guest) : Json(nullptr);
}

BodyResult fire_diary(App& app, const Args&) {
    auto state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    auto tallies = storage::guest_tallies(*state->store);
    if (!tallies) return std::unexpected(storage_text(en, tallies.error()));
    return diary_json(*tallies, lang_of(en));
}

BodyResult fire_journal(App& app, const Args&) {
    auto state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    auto visits = storage::recent_guest_visits(*state->store, kJournalLength);
    if (!visits) return std::unexpected(storage_text(en, visits.error()));
    Json out = Json::array();
    for (const auto& v : *visits) {
        const core::GuestSpecies* sp = core::find_guest_species(v.code);
        if (sp == nullptr) continue;
        const core::GuestVariant variant = variant_or_base(v.variant);
        Json e = Json::object();
        e["code"] = v.code;
        e["title"] = std::string(species_title(*sp, lang_of(en)));
        e["variant"] = std::string(core::guest_variant_name(variant));
        e["variant_title"] = std::string(variant_title(variant, lang_of(en)));
        e["at"] = v.seen_at;
        e["phase"] = v.phase;
        e["first"] = v.first;
        out.push_back(std::move(e));
    }
    return out;
}

BodyResult fire_sunset(App& app, const Args&) {
    auto state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    storage::Store& store = *state->store;
    const core::Date today = day_of(now_of(app));
    const auto window = day_bounds(today);
    auto sightings = storage::guests_between(store, window.first, window.second);
    if (!sightings) return std::unexpected(storage_text(en, sightings.error()));
    Json guests = Json::array();
    for (const auto& g : *sightings) {
        const core::GuestSpecies* sp = core::find_guest_species(g.code);
        if (sp == nullptr) continue;
        Json e = Json::object();
        e["code"] = g.code;
        e["title"] = std::string(species_title(*sp, lang_of(en)));
        e["variant_title"] = std::string(variant_title(variant_or_base(g.variant), lang_of(en)));
        guests.push_back(std::move(e));
    }
    auto best = stats::longest_focus_run(store, window);
    if (!best) return std::unexpected(translate_message(en, best.error()));
    Json out = Json::object();
    out["guests"] = std::move(guests);
    out["best_fire"] = *best;
    out["tomorrow"] = core::fire_teaser_text(lang_of(en), core::add_days(today, 1));
    return out;
}

BodyResult fire_teaser(App& app, const Args&) {
    auto state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    const core::UtcTime now = now_of(app);
    auto done = completed_focus_today(*state->store, now);
    if (!done) return std::unexpected(storage_text(en, done.error()));
    if (*done != 0) return Json(nullptr);
    const std::string teaser = core::fire_teaser_text(lang_of(en), day_of(now));
    return core::fill_placeholders(message(en, "сегодня {teaser}"), {{"teaser", teaser}});
}

BodyResult meadow_seed(App& app, const Args&) {
    auto state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    auto stored = storage::get_setting(*state->store, kMeadowSeedKey);
    if (!stored) return std::unexpected(storage_text(en, stored.error()));
    if (*stored && !(*stored)->empty()) return **stored;
    std::random_device rd;
    std::string seed;
    for (int part = 0; part < 2; ++part) {
        const uint64_t v = (uint64_t{rd()} << 32) ^ uint64_t{rd()};
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(v));
        seed += hex;
    }
    if (auto ok = storage::set_setting(*state->store, kMeadowSeedKey, seed); !ok)
        return std::unexpected(storage_text(en, ok.error()));
    return seed;
}

BodyResult meadow_export_png(App& app, const Args& args) {
    bool en = false;
    {
        // Only the language under the lock: a large picture must not stall the watcher.
        auto state = lock_state(*app.state());
        en = state->english;
    }
    auto bytes = decode_png_data_url(args.text("png"));
    if (!bytes) return std::unexpected(std::string(message(en, bytes.error())));
    auto dir = picture_folder(app);
    if (!dir) return std::unexpected(std::string(message(en, "не удалось найти каталог данных")) + ": " + dir.error());
    const std::time_t t = static_cast<std::time_t>(now_of(app).secs);
    std::tm local{};
    ::localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    auto path = write_new_file(*dir, std::string("polyana-") + stamp, *bytes);
    if (!path) return std::unexpected(std::string(message(en, "не удалось записать картинку")) + ": " + path.error());
    if (platform::Opener* opener = app.services().opener) (void)opener->show_file(*path);
    return path->string();
}

}  // namespace

std::expected<std::string, std::string_view> decode_png_data_url(std::string_view url) {
    if (url.size() < kPngPrefix.size() || !url.starts_with(kPngPrefix)) return std::unexpected("картинка поляны: нужен PNG");
    const std::string_view body = url.substr(kPngPrefix.size());
    if (body.size() > kMaxBase64) return std::unexpected("картинка поляны: слишком большая");
    auto bytes = decode_base64(body);
    if (!bytes) return std::unexpected("картинка поляны: битые данные");
    static constexpr unsigned char kSignature[] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (bytes->size() < 8 || std::memcmp(bytes->data(), kSignature, 8) != 0)
        return std::unexpected("картинка поляны: внутри не PNG");
    return std::move(*bytes);
}

}  // namespace orvane::app::fire

namespace orvane::app::cmd {

void register_fire_commands(Dispatcher& d) {
    d.register_body("fire_guest", fire::fire_guest);
    d.register_body("fire_diary", fire::fire_diary);
    d.register_body("fire_journal", fire::fire_journal);
    d.register_body("fire_sunset", fire::fire_sunset);
    d.register_body("fire_teaser", fire::fire_teaser);
    d.register_body("meadow_seed", fire::meadow_seed);
    d.register_body("meadow_export_png", fire::meadow_export_png);
}

}  // namespace orvane::app::cmd
