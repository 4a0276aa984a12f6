#include "app/update/update_manifest.hpp"

#include <algorithm>
#include <charconv>

#include "app/dispatch/json.hpp"
#include "core/json_checked.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace orvane::app {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<uint64_t> parse_u64(std::string_view s) {
    if (!all_digits(s)) return std::nullopt;
    uint64_t n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return n;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        size_t at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

bool identifier_ok(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A core number: digits without a leading zero.
std::optional<uint64_t> core_number(std::string_view s) {
    if (s.size() > 1 && s[0] == '0') return std::nullopt;
    return parse_u64(s);
}

// Numbers below words; numbers by value (then by length, for leading zeros in build metadata).
int compare_identifier(std::string_view a, std::string_view b) {
    const bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        std::string_view ta = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        std::string_view tb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (ta.size() != tb.size()) return ta.size() < tb.size() ? -1 : 1;
        if (int c = ta.compare(tb); c != 0) return c < 0 ? -1 : 1;
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    if (na != nb) return na ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (int c = compare_identifier(a[i], b[i]); c != 0) return c;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::optional<std::string> text_member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string update_endpoint(std::optional<std::string_view> api_url, std::string_view default_base) {
    std::string_view base = api_url ? core::trim_white_space(*api_url) : std::string_view{};
    if (base.empty()) base = default_base;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + std::string(kReleasePath);
}

std::string update_platform_key() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
    return "linux-unknown";
#endif
}

std::optional<SemVersion> parse_sem_version(std::string_view text) {
    SemVersion v;
    std::string_view rest = text;
    if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
        for (std::string_view id : split(rest.substr(plus + 1), '.')) {
            if (!identifier_ok(id)) return std::nullopt;
            v.build.emplace_back(id);
        }
        rest = rest.substr(0, plus);
    }
    if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
        for (std::string_view id : split(rest.substr(dash + 1), '.')) {
            if (!identifier_ok(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
            v.pre.emplace_back(id);
        }
        rest = rest.substr(0, dash);
    }
    auto parts = split(rest, '.');
    if (parts.size() != 3) return std::nullopt;
    auto a = core_number(parts[0]), b = core_number(parts[1]), c = core_number(parts[2]);
    if (!a || !b || !c) return std::nullopt;
    v.major = *a;
    v.minor = *b;
    v.patch = *c;
    return v;
}

int compare_sem_versions(const SemVersion& a, const SemVersion& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    if (int c = compare_lists(a.pre, b.pre); c != 0) return c;
    return compare_lists(a.build, b.build);
}

std::expected<Release, std::string> parse_release_manifest(std::string_view body, std::string_view platform_key) {
    if (body.size() > kManifestCap) return std::unexpected("the release JSON is larger than 1 MiB");
    // Nesting is bounded as in every reply: a deep one would overflow the stack where it is copied.
    auto read = core::read_plain_json(body, 64);
    if (!read) return std::unexpected("the release JSON could not be read");
    const Json doc = std::move(*read);
    if (!doc.is_object()) return std::unexpected("the release JSON is not an object");
    Release r;
    auto version = text_member(doc, "version");
    if (!version) version = text_member(doc, "name");
    if (!version) return std::unexpected("the `version` field was not set on the updater response");
    r.version = *version;
    r.notes = text_member(doc, "notes");
    if (auto it = doc.find("pub_date"); it != doc.end() && !it->is_null()) {
        if (!it->is_string() || !core::parse_utc(it->get<std::string>()))
            return std::unexpected("the `pub_date` field is not an RFC 3339 time");
        r.pub_date = it->get<std::string>();
    }
    auto pick = [&](const Json& entry) {
        auto url = text_member(entry, "url");
        auto signature = text_member(entry, "signature");
        if (!url || !signature) return false;
        r.url = *url;
        r.signature = *signature;
        return true;
    };
    auto platforms = doc.find("platforms");
    const bool has_platforms = platforms != doc.end() && !platforms->is_null();
    if (has_platforms) {
        if (!platforms->is_object()) return std::unexpected("the `platforms` field is not an object");
        if (auto entry = platforms->find(std::string(platform_key)); entry != platforms->end() && entry->is_object())
            if (pick(*entry)) return r;
    }
    if (pick(doc)) return r;
    if (has_platforms)
        return std::unexpected("none of the platform keys [\"" + std::string(platform_key) +
                               "\"] was found in the `platforms` object of the response");
    if (!text_member(doc, "url")) return std::unexpected("the `url` field was not set on the updater response");
    return std::unexpected("the `signature` field was not set on the updater response");
}

std::expected<bool, std::string> is_newer_release(const Release& release, std::string_view running) {
    auto theirs = parse_sem_version(release.version);
    if (!theirs) return std::unexpected("the release version \"" + release.version + "\" is not a semantic version");
    auto ours = parse_sem_version(running);
    if (!ours) return std::unexpected("the running version is not a semantic version");
    return compare_sem_versions(*theirs, *ours) > 0;
}

std::optional<uint64_t> parse_content_length(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    return parse_u64(text);
}

bool progress_due(uint64_t downloaded, uint64_t last, std::optional<uint64_t> total) {
    if (last == 0) return true;
    if (total && *total > 0)
        return downloaded >= *total || downloaded * 100 / *total != last * 100 / *total;
    return (downloaded >> 20) != (last >> 20);
}

}  // namespace orvane::app
