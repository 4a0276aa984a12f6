// The pure rules of the update side: the endpoint from the API base, the release manifest,
// semantic-version order, the Content-Length reading and the progress throttle.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ground/state_records.hpp"

namespace orvane::app {

inline constexpr std::string_view kReleasePath = "/releases/latest.json";
inline constexpr uint64_t kManifestCap = 1u << 20;     // 1 MiB
inline constexpr uint64_t kUpdateFileCap = 256u << 20;  // 256 MiB

// The base trimmed, the default when empty, every trailing "/" removed, the path appended.
std::string update_endpoint(std::optional<std::string_view> api_url, std::string_view default_base);

// "linux-" and the processor this program was built for.
std::string update_platform_key();

struct SemVersion {
    uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;    // dot-separated identifiers
    std::vector<std::string> build;  // likewise
};
std::optional<SemVersion> parse_sem_version(std::string_view text);
// <0, 0, >0: numbers numerically, a pre-release below its release, build metadata last.
int compare_sem_versions(const SemVersion& a, const SemVersion& b);

struct Release {
    std::string version;
    std::optional<std::string> notes;     // as written (not trimmed)
    std::optional<std::string> pub_date;  // as written
    std::string url;
    std::string signature;
};

// Reads a manifest body; the error is the text that follows "сервер обновлений не ответил: ".
std::expected<Release, std::string> parse_release_manifest(std::string_view body, std::string_view platform_key);

// Whether `release` is strictly newer than `running` (both semantic versions); an unreadable
// release version is an error.
std::expected<bool, std::string> is_newer_release(const Release& release, std::string_view running);

// A Content-Length usable as a total: an optional "+" and decimal digits fitting 64 bits.
std::optional<uint64_t> parse_content_length(std::string_view text);

// Whether a progress event is due after a chunk: the first report, each whole percent and the
// end with a known total, each MiB boundary without one.
bool progress_due(uint64_t downloaded, uint64_t last, std::optional<uint64_t> total);

}  // namespace orvane::app
