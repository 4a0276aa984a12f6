// The update's pure rules: endpoint, versions, manifest, Content-Length, progress, schedule.
#include <gtest/gtest.h>

#include "app/update/update.hpp"
#include "app/update/update_manifest.hpp"

namespace orvane::app {
namespace {

TEST(UpdateEndpoint, TrimsDefaultsAndDropsEveryTrailingSlash) {
    const std::string_view def = "https://api.example.test";
    EXPECT_EQ(update_endpoint(std::nullopt, def), "https://api.example.test/releases/latest.json");
    EXPECT_EQ(update_endpoint("  \t", def), "https://api.example.test/releases/latest.json");
    EXPECT_EQ(update_endpoint(" https://h.test/api// ", def), "https://h.test/api/releases/latest.json");
    EXPECT_EQ(update_endpoint("https://h.test///", def), "https://h.test/releases/latest.json");
}

TEST(UpdateSemVersions, OrderNumbersPreReleasesAndBuildMetadata) {
    // Each row: a < b.
    const std::pair<const char*, const char*> less[] = {
        {"0.3.43", "0.3.44"}, {"0.3.43", "0.4.0"},        {"0.9.9", "1.0.0"},           {"0.3.9", "0.3.10"},
        {"1.0.0-alpha", "1.0.0"}, {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-2", "1.0.0-10"}, {"1.0.0-rc.1", "1.0.0"}, {"1.0.0", "1.0.0+build"}, {"1.0.0+a", "1.0.0+b"},
        {"1.0.0+2", "1.0.0+10"},
    };
    for (auto [a, b] : less) {
        auto va = parse_sem_version(a), vb = parse_sem_version(b);
        ASSERT_TRUE(va && vb) << a << " " << b;
        EXPECT_LT(compare_sem_versions(*va, *vb), 0) << a << " < " << b;
        EXPECT_GT(compare_sem_versions(*vb, *va), 0) << b << " > " << a;
    }
    EXPECT_EQ(compare_sem_versions(*parse_sem_version("1.2.3-x"), *parse_sem_version("1.2.3-x")), 0);
    for (const char* bad : {"1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b", "", "a.b.c"})
        EXPECT_FALSE(parse_sem_version(bad)) << bad;
}

TEST(UpdateSemVersions, OnlyAStrictlyGreaterReleaseIsNewer) {
    auto newer = [](const char* v) { return is_newer_release(Release{v, {}, {}, {}, {}}, "0.3.43"); };
    EXPECT_TRUE(*newer("0.3.44"));
    EXPECT_FALSE(*newer("0.3.43"));
    EXPECT_FALSE(*newer("0.3.42"));
    EXPECT_TRUE(*newer("0.3.44-rc.1"));
    EXPECT_FALSE(*newer("0.3.43-rc.1"));
    EXPECT_FALSE(newer("latest").has_value());
}

TEST(UpdateReleaseManifest, ReadsFlatAndPlatformFormsAndRefusesBadOnes) {
    const std::string key = "linux-x86_64";
    auto flat = parse_release_manifest(
        R"({"version":"1.0.0","notes":" n ","pub_date":"2026-01-02T03:04:05Z","url":"https://u","signature":"s"})", key);
    ASSERT_TRUE(flat) << flat.error();
    EXPECT_EQ(flat->url, "https://u");
    EXPECT_EQ(flat->notes.value_or(""), " n ");
    EXPECT_EQ(flat->pub_date.value_or(""), "2026-01-02T03:04:05Z");

    auto platforms = parse_release_manifest(
        R"({"name":"1.0.0","platforms":{"windows-x86_64":{"url":"https://w","signature":"w"},
            "linux-x86_64":{"url":"https://l","signature":"l"}}})", key);
    ASSERT_TRUE(platforms) << platforms.error();
    EXPECT_EQ(platforms->version, "1.0.0");
    EXPECT_EQ(platforms->url, "https://l");
    EXPECT_FALSE(platforms->pub_date);

    // No entry for this platform, but a flat form: the flat one.
    auto fallback = parse_release_manifest(
        R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://w","signature":"w"}},"url":"https://f","signature":"f"})",
        key);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->url, "https://f");

    const std::pair<const char*, const char*> bad[] = {
        {R"({"version":"1.0.0","pub_date":"yesterday","url":"u","signature":"s"})", "pub_date"},
        {R"({"version":"1.0.0","signature":"s"})", "the `url` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"u"})", "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})", "linux-x86_64"},
        {R"({"url":"u","signature":"s"})", "version"},
        {R"([1])", "not an object"},
        {R"({"version":"1.0.0")", "could not be read"},
    };
    for (auto [body, text] : bad) {
        auto r = parse_release_manifest(body, key);
        ASSERT_FALSE(r) << body;
        EXPECT_NE(r.error().find(text), std::string::npos) << r.error();
    }
    EXPECT_FALSE(parse_release_manifest(std::string(kManifestCap + 1, ' '), key));
    const std::string deep = R"({"version":"1.0.0","url":"u","signature":"s","x":)" + std::string(400000, '[') +
                             std::string(400000, ']') + "}";
    auto refused = parse_release_manifest(deep, key);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the release JSON could not be read");
    EXPECT_FALSE(parse_release_manifest(R"({"version":"1.0.0","version":"2.0.0","url":"u","signature":"s"})", key));
}

TEST(UpdateContentLength, OnlyAPlainUnsignedNumberIsATotal) {
    const std::pair<const char*, std::optional<uint64_t>> cases[] = {
        {"123", 123}, {"+45", 45}, {"0", 0}, {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt},
        {"12a", std::nullopt}, {"1 2", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (auto [text, want] : cases) EXPECT_EQ(parse_content_length(text), want) << text;
}

TEST(UpdateProgress, ReportsFirstChunkWholePercentsEndAndMiBBoundaries) {
    struct Case {
        uint64_t downloaded, last;
        std::optional<uint64_t> total;
        bool due;
    } cases[] = {
        {0, 0, 1000, true},                // an empty first chunk
        {5, 0, 1000, true},                // last still 0
        {9, 5, 1000, false},               // 0% -> 0%
        {10, 5, 1000, true},               // 0% -> 1%
        {1000, 999, 1000, true},           // the end
        {1200, 1100, 1000, true},          // past the stated end
        {100, 50, 0, false},               // total 0: MiB rule
        {(1 << 20), 100, 0, true},         // crossed 1 MiB
        {(1 << 20) + 5, (1 << 20), std::nullopt, false},
        {(2 << 20) + 1, (1 << 20) + 5, std::nullopt, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progress_due(c.downloaded, c.last, c.total), c.due) << c.downloaded << " after " << c.last;

    // A 250-byte download in 1-byte chunks with a known length: one event per percent.
    int events = 0;
    uint64_t last = 0;
    for (uint64_t d = 1; d <= 250; ++d)
        if (progress_due(d, last, 250)) ++events, last = d;
    EXPECT_EQ(events, 101);
}

TEST(UpdateSchedule, TheSmallerWaitWinsSoASleptMachineChecksAtOnce) {
    const MonoTime t0{};
    const core::UtcTime w0 = core::UtcTime::from_unix(1'000'000);
    UpdateSchedule s;
    schedule_due_in(s, t0, w0, 3600);
    EXPECT_EQ(schedule_wait(s, t0, w0), std::chrono::seconds(3600));
    EXPECT_EQ(schedule_wait(s, t0 + std::chrono::seconds(600), core::add_secs(w0, 600)), std::chrono::seconds(3000));
    // Slept for two hours: the monotonic clock stood still, the wall clock moved past the due time.
    EXPECT_EQ(schedule_wait(s, t0 + std::chrono::seconds(10), core::add_secs(w0, 7200)), std::chrono::seconds(0));
    // The wall clock set back: the monotonic wait still ends it.
    EXPECT_EQ(schedule_wait(s, t0 + std::chrono::seconds(3601), core::add_secs(w0, -86400)), std::chrono::seconds(0));
}

TEST(UpdateFailureText, SignatureFailuresDropThePrefix) {
    EXPECT_EQ(update_error_text("обновление не установилось", UpdateFailure{"bad", true}),
              "подпись обновления не сошлась — установка отменена");
    EXPECT_EQ(update_error_text("обновление не установилось", UpdateFailure{"invalid base64 text", false}),
              "обновление не установилось: invalid base64 text");
}

}  // namespace
}  // namespace orvane::app
