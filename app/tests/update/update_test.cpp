// The update side in the process: checks, commands and installs against the loopback HTTPS
// fake, with the test key, the fake's CA and an installer that only records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <vector>

#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/fake_server.hpp"
#include "app/tests/support/test_app.hpp"
#include "app/tests/support/update_test_support.hpp"
#include "app/update/update.hpp"
#include "platform/fake/fake_installer.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/installer.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

using namespace testing;
using Length = FakeResponse::Length;

struct Recorder final : platform::EventListener {
    void deliver(const platform::Event& e) override {
        std::lock_guard lock(mu);
        events.push_back({e.name, Json::parse(e.payload)});
        cv.notify_all();
    }
    // Waits until an event of that name has come `count` times.
    bool wait_for(const std::string& name, size_t count = 1, int ms = 15000) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return count_locked(name) >= count; });
    }
    size_t count(const std::string& name) {
        std::lock_guard lock(mu);
        return count_locked(name);
    }
    std::vector<std::pair<std::string, Json>> named(const std::string& name) {
        std::lock_guard lock(mu);
        std::vector<std::pair<std::string, Json>> out;
        for (auto& e : events)
            if (e.first == name) out.push_back(e);
        return out;
    }
    void clear() {
        std::lock_guard lock(mu);
        events.clear();
    }
    size_t count_locked(const std::string& name) {
        return std::count_if(events.begin(), events.end(), [&](auto& e) { return e.first == name; });
    }
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<std::string, Json>> events;
};

std::string test_key_b64() { return base64(read_file(std::filesystem::path(ORVANE_TEST_KEY_DIR) / "test.pub")); }

FakeResponse json_response(const std::string& body) {
    FakeResponse r;
    r.body = body;
    r.headers = {{"Content-Type", "application/json"}};
    return r;
}

class Update : public ::testing::Test {
protected:
    void SetUp() override {
        dir = temp_dir("update");
        config_home.emplace(dir / "config");
        trust = TestTrust{server.ca_pem(), test_key_b64()};
        // Nothing offered until a test says so: the first background check finds 204.
        FakeResponse none;
        none.status = 204;
        none.reason = "No Content";
        none.length = Length::absent;
        server.route(std::string(kReleasePath), none);
    }
    void TearDown() override {
        if (app) app->events().detach(&recorder);
        app.reset();
        std::filesystem::remove_all(dir);
        config_home.reset();
    }

    // The application with `api_url` stored before set-up, so the worker's first check goes there.
    void start(const std::string& api_url) {
        const auto data = dir / "app.orvane";
        std::filesystem::create_directories(data);
        {
            auto store = storage::open_store(data / "guest.db");
            ASSERT_TRUE(store);
            ASSERT_TRUE(storage::set_setting(*store, "api_url", api_url));
        }
        clock.set(core::UtcTime::from_unix(1'800'000'000));
        app = std::make_unique<App>(test_context(),
                                    Services{&clock, &locale, &windows, with_loop ? &loop : nullptr, nullptr, &installer, &trust},
                                    data);
        app->events().attach(&recorder);
        ASSERT_TRUE(run_setup(*app));
        hand_over_restart(*app, RestartHandover{nullptr, {"--headless", "a b"}, [this] { exit_steps_ran = true; }});
    }
    void start() { start(server.base_url()); }

    platform::Reply call(const std::string& command, const std::string& args = "{}") {
        return testing::call_command(*app, testing::command_request(command, args));
    }
    Json call_ok(const std::string& command, const std::string& args = "{}") {
        return testing::answer_json(call(command, args), command);
    }
    std::optional<std::string> setting(const std::string& key) {
        StateGuard state = lock_state(*app->state());
        auto v = storage::get_setting(*state->store, key);
        return v ? *v : std::nullopt;
    }

    void offer(const std::string& version, const std::string& signature, const std::string& extra = "") {
        server.route(std::string(kReleasePath),
                     json_response(R"({"version":")" + version + R"(","notes":"  what is new \n","pub_date":"2026-05-01T10:00:00Z",)" +
                                   extra + R"("platforms":{"linux-x86_64":{"url":")" + server.base_url() +
                                   R"(/file","signature":")" + signature + R"("}}})"));
    }
    // Serves the update probe program signed with `key` and offers it as 9.0.0.
    std::string offer_signed_file(const std::filesystem::path& key, FakeResponse file = {}) {
        const std::string bytes = read_file(ORVANE_UPDATE_PROBE);
        write_file(dir / "file", bytes);
        const std::string sig = minisign_sign(key, dir / "file");
        file.body = bytes;
        server.route("/file", file);
        offer("9.0.0", base64(sig));
        return bytes;
    }
    Json wait_failed() {
        EXPECT_TRUE(recorder.wait_for("update:finished"));
        auto failed = recorder.named("update:failed");
        return failed.empty() ? Json() : failed.back().second;
    }

    FakeServer server;
    TestTrust trust;
    platform::FakeClock clock;
    platform::FakeLocale locale;
    platform::FakeWindows windows;
    platform::FakeInstaller installer;
    platform::FakeLoop loop;
    bool with_loop = false;  // set before start()
    Recorder recorder;
    std::filesystem::path dir;
    std::optional<ConfigHomeInside> config_home;  // the autostart entry inside `dir`
    std::unique_ptr<App> app;
    bool exit_steps_ran = false;
};

TEST_F(Update, StatusCheckAndTheSchedule) {
    start();
    ASSERT_TRUE(recorder.wait_for("update:checked"));  // the worker's first check: 204
    Json status = call_ok("update_status");
    EXPECT_EQ(status.dump(), R"({"current":"0.3.43","found":null,"busy":false,"ready":null,"reached":true})");
    EXPECT_FALSE(app->update_worker()->schedule().failed);

    offer("9.0.0", "c2ln");
    recorder.clear();
    Json checked = call_ok("update_check");
    EXPECT_EQ(checked["found"].dump(), R"({"version":"9.0.0","notes":"what is new","pub_date":"2026-05-01T10:00:00Z"})");
    EXPECT_EQ(recorder.named("update:found").size(), 1u);
    EXPECT_EQ(recorder.named("update:checked").back().second, checked["found"]);
    EXPECT_EQ(setting("update_checked_at"), "2027-01-15T08:00:00Z");
    auto seen = server.requests().back();
    EXPECT_EQ(seen.headers["accept"], "application/json");
    EXPECT_EQ(seen.headers["user-agent"], "orvane/0.3.43");
    const auto s = app->update_worker()->schedule();
    EXPECT_FALSE(s.failed);
    EXPECT_GT(s.due_at - std::chrono::steady_clock::now(), std::chrono::seconds(3500));

    // The same version: nothing newer, and `found` goes.
    offer("0.3.43", "c2ln", R"("name":"x",)");
    recorder.clear();
    EXPECT_TRUE(call_ok("update_check")["found"].is_null());
    EXPECT_TRUE(recorder.named("update:checked").back().second.is_null());
    EXPECT_EQ(recorder.count("update:found"), 0u);

    // A bad publication date voids the manifest; a failed check is due again in five minutes.
    server.route(std::string(kReleasePath), json_response(R"({"version":"9.0.0","pub_date":"soon","url":"https://x","signature":"s"})"));
    auto r = call("update_check");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body.rfind("сервер обновлений не ответил: ", 0), 0u) << r.body;
    EXPECT_TRUE(app->update_worker()->schedule().failed);
    EXPECT_LT(app->update_worker()->schedule().due_at - std::chrono::steady_clock::now(), std::chrono::seconds(301));
    // A failed check is not "no update": the status says the server was not reached.
    EXPECT_EQ(call_ok("update_status")["reached"], Json(false));
}

TEST_F(Update, ServerFaultsFailTheCheck) {
    start();
    ASSERT_TRUE(recorder.wait_for("update:checked"));
    FakeResponse missing;
    missing.status = 404;
    missing.reason = "Not Found";
    server.route(std::string(kReleasePath), missing);
    auto r = call("update_check");
    EXPECT_EQ(r.body, "сервер обновлений не ответил: Could not fetch a valid release JSON from the remote");

    FakeResponse huge = json_response(std::string(kManifestCap + 10, ' '));
    server.route(std::string(kReleasePath), huge);
    r = call("update_check");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.body.find("ответ больше"), std::string::npos) << r.body;
    huge.length = Length::absent;  // no stated length: the cap stops the reading
    server.route(std::string(kReleasePath), huge);
    r = call("update_check");
    EXPECT_NE(r.body.find("ответ больше"), std::string::npos) << r.body;
}

TEST_F(Update, AnUnreachableServerIsToldInTheInterfacesLanguage) {
    uint16_t port;
    {
        FakeServer gone(true);
        port = gone.port();
    }
    start("https://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(call("update_check").body, "сервер обновлений не ответил: соединение отклонено");
    {
        StateGuard state = lock_state(*app->state());
        state->english = true;
    }
    EXPECT_EQ(call("update_check").body, "the update server did not respond: the connection was refused");
}

TEST_F(Update, AnHttpAddressIsRefusedInBothLanguages) {
    start("http://127.0.0.1:" + std::to_string(server.port()) + "/");
    auto r = call("update_check");
    EXPECT_EQ(r.body,
              "адрес обновлений отвергнут: The configured updater endpoint must use a secure protocol like `https`.");
    {
        StateGuard state = lock_state(*app->state());
        state->english = true;
    }
    r = call("update_check");
    EXPECT_EQ(r.body,
              "the update address was rejected: The configured updater endpoint must use a secure protocol like `https`.");
    // Not one request reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Update, WakeWhenOnlineChecksAtOnceAfterAFailure) {
    FakeResponse down;
    down.status = 503;
    down.reason = "Service Unavailable";
    server.route(std::string(kReleasePath), down);
    start();
    while (!app->update_worker()->schedule().failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t before = server.requests().size();
    EXPECT_TRUE(call("update_wake", "{}").ok);  // absent `online` is false: the failed check stays due later
    EXPECT_TRUE(call("update_wake", R"({"online":null})").ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.requests().size(), before);
    offer("9.0.0", "c2ln");
    EXPECT_TRUE(call("update_wake", R"({"online":true})").ok);
    ASSERT_TRUE(recorder.wait_for("update:found"));
    EXPECT_EQ(server.requests().size(), before + 1);
    EXPECT_FALSE(app->update_worker()->schedule().failed);
}

TEST_F(Update, InstallReplacesTheFileWithTheVerifiedBytesAndRestarts) {
    start();
    FakeResponse file;
    file.piece = 64 * 1024;
    const std::string bytes = offer_signed_file(std::filesystem::path(ORVANE_TEST_KEY_DIR) / "test.key", file);
    call_ok("update_check");
    EXPECT_TRUE(call_ok("update_install").is_null());
    for (int i = 0; i < 1500 && installer.exit_code < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(installer.exit_code, 0);
    EXPECT_EQ(installer.replaced_with, bytes);
    EXPECT_EQ(installer.replaced_file, installer.target);
    EXPECT_EQ(installer.launched_file, installer.target);
    EXPECT_EQ(installer.launched_args, (std::vector<std::string>{"--headless", "a b"}));
    EXPECT_TRUE(exit_steps_ran);
    EXPECT_EQ(recorder.count("update:started"), 1u);
    EXPECT_EQ(recorder.count("update:failed"), 0u);
    auto progress = recorder.named("update:progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().second["downloaded"], bytes.size());
    EXPECT_EQ(progress.back().second["total"], bytes.size());
    EXPECT_LE(progress.size(), 102u);
    EXPECT_EQ(setting("update_target"), "9.0.0");
    EXPECT_EQ(setting("update_notes"), "what is new");
    EXPECT_EQ(server.requests().back().headers["accept"], "application/octet-stream");
}

TEST_F(Update, ProgressWithoutALengthOrWithASignedOne) {
    start();
    const size_t size = read_file(ORVANE_UPDATE_PROBE).size();
    struct Case {
        Length length;
        std::string value;
        Json total;
    } cases[] = {{Length::absent, "", nullptr}, {Length::custom, "+" + std::to_string(size), size}};
    for (const Case& c : cases) {
        FakeResponse file;
        file.length = c.length;
        file.content_length = c.value;
        file.piece = 4096;
        offer_signed_file(std::filesystem::path(ORVANE_TEST_KEY_DIR) / "test.key", file);
        recorder.clear();
        installer.exit_code = -1;
        {
            StateGuard state = lock_state(*app->state());
            state->update_busy = false;
        }
        call_ok("update_install");
        for (int i = 0; i < 1500 && installer.exit_code < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(installer.exit_code, 0) << c.value;
        auto progress = recorder.named("update:progress");
        ASSERT_FALSE(progress.empty());
        for (auto& [name, p] : progress) EXPECT_EQ(p["total"], c.total) << c.value;
        // Without a length: the first chunk, then one per MiB (the probe is smaller than one).
        if (c.total.is_null()) {
            EXPECT_EQ(progress.size(), 1u + size / (1 << 20));
        }
    }
}

TEST_F(Update, FailuresReportTheirTextsAndKeepOrClearTheFoundVersion) {
    const auto keys = temp_dir("update-keys");
    const auto other = minisign_keygen(keys, "other");
    start();
    ASSERT_TRUE(recorder.wait_for("update:checked"));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string reason;  // a prefix of it
        bool found_after;
    } cases[] = {
        {"another key", [&] { offer_signed_file(other.key); }, "подпись обновления не сошлась — установка отменена", false},
        {"signature not base64",
         [&] {
             offer_signed_file(std::filesystem::path(ORVANE_TEST_KEY_DIR) / "test.key");
             offer("9.0.0", "@@@");
         },
         "обновление не установилось: the signature: invalid base64 text", true},
        {"gone from the server", [&] { offer("0.3.43", "c2ln"); }, "новой версии на сервере больше нет", false},
        {"download status",
         [&] {
             FakeResponse bad;
             bad.status = 403;
             bad.reason = "Forbidden";
             offer("9.0.0", "c2ln");
             server.route("/file", bad);
         },
         "обновление не установилось: Download request failed with status: 403 Forbidden", true},
        {"not ours to replace",
         [&] {
             offer_signed_file(std::filesystem::path(ORVANE_TEST_KEY_DIR) / "test.key");
             installer.refuse_replace = "this copy is not yours to replace; the package manager updates it";
         },
         "обновление не установилось: this copy is not yours", true},
        {"letters in Content-Length",
         [&] {
             installer.refuse_replace.clear();
             FakeResponse f;
             f.length = Length::custom;
             f.content_length = "abc";
             offer_signed_file(std::filesystem::path(ORVANE_TEST_KEY_DIR) / "test.key", f);
         },
         "обновление не установилось: ", true},
        // The client believes a stated 0 and reads no body: the empty file's check fails.
        {"Content-Length 0 with a body",
         [&] {
             FakeResponse f;
             f.length = Length::custom;
             f.content_length = "0";
             offer_signed_file(std::filesystem::path(ORVANE_TEST_KEY_DIR) / "test.key", f);
         },
         "подпись обновления не сошлась — установка отменена", false},
    };
    for (const Case& c : cases) {
        c.arrange();
        // The page showed 9.0.0 before the user pressed the button.
        set_found_update(*app, FoundUpdate{"9.0.0", std::nullopt, std::nullopt});
        recorder.clear();
        call_ok("update_install");
        Json failed = wait_failed();
        EXPECT_EQ(failed["reason"].get<std::string>().rfind(c.reason, 0), 0u) << c.name << ": " << failed.dump();
        Json status = call_ok("update_status");
        EXPECT_FALSE(status["busy"].get<bool>()) << c.name;
        EXPECT_EQ(!status["found"].is_null(), c.found_after) << c.name;
        EXPECT_TRUE(installer.replaced_with.empty()) << c.name;
        EXPECT_EQ(installer.exit_code, -1) << c.name;
    }
    EXPECT_FALSE(exit_steps_ran);
    std::filesystem::remove_all(keys);
}

// A new file that does not start is refused before anything of the running program is touched;
// a failure after the exit steps have run ends the program as a quit would, never leaves it
// running without them.
TEST_F(Update, AFailedInstallLeavesAWorkingProgram) {
    with_loop = true;
    start();
    offer_signed_file(std::filesystem::path(ORVANE_TEST_KEY_DIR) / "test.key");
    call_ok("update_check");
    installer.refuse_start = "the new version does not start: it ended with an error";
    recorder.clear();
    call_ok("update_install");
    Json failed = wait_failed();
    EXPECT_EQ(failed["reason"], "обновление не установилось: the new version does not start: it ended with an error");
    EXPECT_EQ(installer.discarded, std::vector<std::filesystem::path>{installer.target.parent_path() / ".staged" /
                                                                      installer.target.filename()});
    EXPECT_EQ(installer.cleared_beside, std::vector<std::filesystem::path>{installer.target});
    EXPECT_FALSE(exit_steps_ran);
    EXPECT_TRUE(installer.replaced_with.empty());
    EXPECT_EQ(installer.exit_code, -1);
    EXPECT_EQ(loop.quits(), 0);
    EXPECT_FALSE(call_ok("update_status")["busy"].get<bool>());

    // The file starts, but the restart fails after the exit steps: the program still ends.
    installer.refuse_start.clear();
    installer.refuse_launch = "no such file";
    set_found_update(*app, FoundUpdate{"9.0.0", std::nullopt, std::nullopt});
    recorder.clear();
    call_ok("update_install");
    failed = wait_failed();
    EXPECT_EQ(failed["reason"], "обновление не установилось: no such file");
    EXPECT_TRUE(exit_steps_ran);
    loop.run_posted();
    EXPECT_EQ(loop.quit_code(), 0);
}

// The check that a staged file starts: it must run "--version" and end with status 0.
TEST(UpdateInstaller, OnlyAFileThatRunsAndEndsWellStarts) {
    const auto dir = std::filesystem::temp_directory_path() / ("orvane-starts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto staged = [&](const std::string& name, const std::string& text) {
        write_file(dir / name, text);
        return dir / name;
    };
    platform::Installer& installer = platform::linux_installer();
    EXPECT_TRUE(installer.check_starts(staged("good", "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\nexit 9\n")));
    auto failing = installer.check_starts(staged("fails", "#!/bin/sh\nexit 3\n"));
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error(), "the new version does not start: it ended with an error");
    auto garbage = installer.check_starts(staged("garbage", std::string(64, '\x7f')));
    ASSERT_FALSE(garbage);
    EXPECT_TRUE(garbage.error().starts_with("the new version does not start: ")) << garbage.error();
    std::filesystem::remove_all(dir);
}

// Staging folders go, the one given and those an earlier run left; nothing else of the folder.
TEST(UpdateInstaller, StagingFoldersAreRemovedAndLeftOnesClearedAtStart) {
    const auto dir = std::filesystem::temp_directory_path() / ("orvane-stages-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "kept");
    const auto target = dir / "orvane-app";
    write_file(target, "old");
    platform::Installer& installer = platform::linux_installer();
    auto staged = installer.stage_file(target, "new");
    ASSERT_TRUE(staged) << staged.error();
    installer.discard_stage(*staged);
    EXPECT_FALSE(std::filesystem::exists(staged->parent_path()));

    for (const char* left : {".orvane-update-a1B2c3", ".orvane-update-zzzzzz"}) {
        std::filesystem::create_directories(dir / left / "deeper");
        write_file(dir / left / "orvane-app", "half");
    }
    write_file(dir / ".orvane-update-file00", "a file of that name");
    std::filesystem::create_directories(dir / ".orvane-update-toolong");
    std::filesystem::create_directory_symlink(dir / "kept", dir / ".orvane-update-link00");
    installer.clear_stale_stages(target);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".orvane-update-file00", ".orvane-update-link00", ".orvane-update-toolong",
                                               "kept", "orvane-app"}));
    std::filesystem::remove_all(dir);
}

TEST_F(Update, ASecondInstallWhileTheFirstDownloadsOnlyLogs) {
    start();
    FakeResponse slow;
    slow.piece = 100 * 1024;
    slow.pause = std::chrono::milliseconds(100);
    offer_signed_file(std::filesystem::path(ORVANE_TEST_KEY_DIR) / "test.key", slow);
    call_ok("update_install");
    ASSERT_TRUE(recorder.wait_for("update:progress"));
    EXPECT_TRUE(call_ok("update_install").is_null());
    // A check meanwhile refuses without moving the schedule.
    const auto before = app->update_worker()->schedule().due_at;
    auto r = call("update_check");
    EXPECT_EQ(r.body, "обновление уже идёт");
    EXPECT_EQ(app->update_worker()->schedule().due_at, before);
    for (int i = 0; i < 3000 && installer.exit_code < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(installer.exit_code, 0);
    EXPECT_EQ(recorder.count("update:started"), 1u);
    EXPECT_EQ(recorder.count("update:failed"), 0u);
}

TEST(UpdateExecutable, TakesAnElfOrTheOneInAZipAndRefusesTheRest) {
    const std::string elf = read_file(ORVANE_UPDATE_PROBE);
    EXPECT_EQ(update_executable(elf).value_or(""), elf);
    EXPECT_EQ(update_executable("MZ\x90\x00").error(), "invalid updater binary format");
    std::string other_machine = elf;
    other_machine[18] = 0x28;  // EM_ARM
    other_machine[19] = 0;
    EXPECT_FALSE(update_executable(other_machine));

    const auto dir = temp_dir("update-zip");
    write_file(dir / "probe", elf);
    auto zip = [&](const std::string& script) {
        run_program({"/usr/bin/python3", "-c",
                     "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n" + script + "\nz.close()",
                     (dir / "u.zip").string(), (dir / "probe").string()},
                    {}, "");
        return read_file(dir / "u.zip");
    };
    EXPECT_EQ(update_executable(zip("z.writestr('README','x')\nz.write(sys.argv[2],'bin/orvane-app')")).value_or(""), elf);
    EXPECT_EQ(update_executable(zip("z.writestr('README','x')")).error(),
              "binary for the current target not found in the archive");
    EXPECT_NE(update_executable(zip("z.write(sys.argv[2],'../orvane-app')")).error().find("leaves its folder"),
              std::string::npos);
    EXPECT_NE(update_executable(zip("z.writestr(zipfile.ZipInfo('/tmp/orvane-app'),open(sys.argv[2],'rb').read())")).error().find("leaves its folder"),
              std::string::npos);
    const std::string link =
        "i=zipfile.ZipInfo('orvane-app')\ni.create_system=3\ni.external_attr=(0o120777)<<16\nz.writestr(i,'/bin/sh')";
    EXPECT_NE(update_executable(zip(link)).error().find("link"), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::app
