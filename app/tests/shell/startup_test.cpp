// The start-up failure report: stderr line, log line with its time form, language and texts.
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/shell/startup.hpp"
#include "app/tests/support/test_app.hpp"
#include "platform/fake/fake_message_box.hpp"

namespace orvane::app {
namespace {

TEST(ShellStartupLogTime, OffsetFormAndFewestFractionDigits) {
    const struct {
        uint32_t nanos;
        const char* text;
    } cases[] = {
        {0, "2025-01-02T03:04:05+00:00"},
        {123'000'000, "2025-01-02T03:04:05.123+00:00"},
        {100'000'000, "2025-01-02T03:04:05.100+00:00"},
        {123'456'000, "2025-01-02T03:04:05.123456+00:00"},
        {1'000, "2025-01-02T03:04:05.000001+00:00"},
        {123'456'789, "2025-01-02T03:04:05.123456789+00:00"},
        {1, "2025-01-02T03:04:05.000000001+00:00"},
    };
    const auto base = core::parse_utc("2025-01-02T03:04:05Z");
    for (const auto& c : cases) EXPECT_EQ(format_log_time({base->secs, c.nanos}), c.text);
}

TEST(ShellStartupReportLanguage, LocaleDecides) {
    EXPECT_FALSE(report_in_english(std::nullopt));
    EXPECT_FALSE(report_in_english("ru_RU.UTF-8"));
    EXPECT_FALSE(report_in_english("RU"));
    EXPECT_FALSE(report_in_english("rU-ru"));
    EXPECT_TRUE(report_in_english("en_US.UTF-8"));
    EXPECT_TRUE(report_in_english("C"));
    EXPECT_TRUE(report_in_english("r"));
}

struct Report {
    std::string err;
    std::vector<platform::FakeMessageBox::Shown> boxes;
    int code;
};

Report report(const std::optional<std::filesystem::path>& dir, std::optional<std::string> locale,
              std::string_view error, bool with_box = true) {
    std::ostringstream err;
    platform::FakeClock clock(core::UtcTime{1735787045, 500'000'000});
    platform::FakeLocale loc(std::move(locale));
    platform::FakeMessageBox box;
    const int code = report_startup_failure({err, clock, loc, with_box ? &box : nullptr}, dir, error);
    return {err.str(), box.shown, code};
}

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ShellStartupFailureReport, WritesStderrLogAndBox) {
    const auto dir = testing::temp_dir("report") / "data";  // created by the report
    auto r = report(dir, "ru_RU.UTF-8", "ошибка базы данных: file is not a database\nвторая строка");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "«Лурвен» не запустился: ошибка базы данных: file is not a database\nвторая строка\n");
    const auto log = dir / "startup-error.log";
    EXPECT_EQ(read(log), "2025-01-02T03:04:05.500+00:00 ошибка базы данных: file is not a database\nвторая строка\n");
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].title, "«Лурвен» не запустился");
    EXPECT_EQ(r.boxes[0].text, "Не удалось открыть базу или подготовить приложение: ошибка базы данных: file is not a "
                               "database\nвторая строка\n\nПодробности — в файле " + log.string());
    // A second failed start appends a second line.
    report(dir, std::nullopt, "снова");
    const std::string both = read(log);
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 3);
    EXPECT_TRUE(both.ends_with("+00:00 снова\n")) << both;
    std::filesystem::remove_all(dir.parent_path());
}

TEST(ShellStartupFailureReport, EnglishAndTheShortTextWithoutALog) {
    auto r = report(std::nullopt, "en_GB", "Command {error} failed");
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].title, "Lurven failed to start");
    // Placeholders are filled after translation, and an inserted value is never rescanned.
    EXPECT_EQ(r.boxes[0].text, "Could not open the database or prepare the app: Command {error} failed");
    // A folder that cannot be written leaves the log out and the short text in.
    const auto file = testing::temp_dir("report-file") / "plain";
    std::ofstream(file) << "x";
    r = report(file, "en", "x");
    EXPECT_EQ(r.boxes[0].text, "Could not open the database or prepare the app: x");
    std::filesystem::remove_all(file.parent_path());
}

TEST(ShellStartupFailureReport, ADiskTooFullForTheLogLeavesTheLogAsItWas) {
    // A file-size limit stands in for the full disk: past it a write fails as there.
    const auto dir = testing::temp_dir("report-full");
    std::filesystem::create_directories(dir);
    const auto log = dir / "startup-error.log";
    const std::string earlier = "2025-01-01T00:00:00+00:00 earlier\n";
    struct Case {
        bool had_log;
        rlim_t limit;
    };
    for (const Case c : {Case{false, 0}, Case{false, 10}, Case{true, earlier.size()}, Case{true, earlier.size() + 10}}) {
        std::filesystem::remove(log);
        if (c.had_log) std::ofstream(log) << earlier;
        auto old_xfsz = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = c.limit;
        setrlimit(RLIMIT_FSIZE, &small);
        auto r = report(dir, "en", "database or disk is full");
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_xfsz);
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0].text, "Could not open the database or prepare the app: database or disk is full") << c.limit;
        if (c.had_log) EXPECT_EQ(read(log), earlier) << c.limit;
        else EXPECT_FALSE(std::filesystem::exists(log)) << c.limit;
    }
    std::filesystem::remove_all(dir);
}

TEST(ShellStartupFailureReport, NoBoxMeansNobodyWaits) {
    auto r = report(std::nullopt, "en", "x", /*with_box=*/false);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(r.err, "«Лурвен» не запустился: x\n");
}

TEST(ShellStartupContextThread, BuildsTheContextOnABigStackAndReportsFaults) {
    AppContext ctx;
    size_t stack = 0;
    auto ok = run_on_context_thread([&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        make_context(ctx, AssetTables{});
    });
    EXPECT_TRUE(ok.started && !ok.faulted);
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_EQ(ctx.package.version, (SemVer{0, 3, 43}));
    EXPECT_EQ(ctx.config.version, "0.3.43");
    auto bad = run_on_context_thread([] { parse_semver("0.3"); });
    EXPECT_TRUE(bad.started && bad.faulted);
}

}  // namespace
}  // namespace orvane::app
