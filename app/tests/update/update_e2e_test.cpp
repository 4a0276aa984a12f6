// The test build end to end, headless: it checks the loopback HTTPS fake, installs a signed
// update over its own file, and the new file starts with the same arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/fake_server.hpp"
#include "app/tests/support/test_app.hpp"
#include "app/tests/support/update_test_support.hpp"
#include "app/update/update_manifest.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

using namespace testing;

// Reads lines until one holds `needle`; empty when none came in time.
std::string read_until(Child& c, const std::string& needle) {
    for (int i = 0; i < 200; ++i) {
        std::string line = c.read_line(20000);
        if (line.empty() && c.pending.empty()) return {};
        if (line.find(needle) != std::string::npos) return line;
    }
    return {};
}

TEST(UpdateE2E, TheTestBuildReplacesItselfAndStartsAgainWithItsArguments) {
    FakeServer server;
    const auto dir = temp_dir("update-e2e");
    const auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    const auto target = bin / "orvane-app-test";
    std::filesystem::copy_file(ORVANE_TEST_APP_BINARY, target);
    write_file(dir / "ca.pem", server.ca_pem());
    {
        std::filesystem::create_directories(dir / "data" / "app.orvane");
        auto store = storage::open_store(dir / "data" / "app.orvane" / "guest.db");
        ASSERT_TRUE(store);
        ASSERT_TRUE(storage::set_setting(*store, "api_url", server.base_url() + "//"));
    }
    const std::string probe = read_file(ORVANE_UPDATE_PROBE);
    write_file(dir / "update.bin", probe);
    const std::string sig = minisign_sign(std::filesystem::path(ORVANE_TEST_KEY_DIR) / "test.key", dir / "update.bin");
    FakeResponse file;
    file.body = probe;
    server.route("/file", file);
    FakeResponse manifest;
    manifest.body = R"({"version":"0.4.0","notes":"","url":")" + server.base_url() + R"(/file","signature":")" +
                    base64(sig) + R"("})";
    server.route(std::string(kReleasePath), manifest);

    const std::vector<std::string> args{target.string(), "--headless", "--test-ca", (dir / "ca.pem").string()};
    Child c = Child::start(args, {{"XDG_DATA_HOME", (dir / "data").string()},
                                  {"ORVANE_PROBE_OUT", (dir / "probe.txt").string()},
                                  {"ORVANE_FAKE_NOW", "2026-06-01T12:00:00Z"}});
    ASSERT_GT(c.pid, 0);
    c.write(R"({"id":1,"window":"main","cmd":"update_status","args":{}})" "\n");
    std::string status = read_until(c, R"("id":1)");
    EXPECT_NE(status.find(R"("current":"0.3.43")"), std::string::npos) << status;
    EXPECT_NE(status.find(R"("busy":false,"ready":null)"), std::string::npos) << status;

    c.write(R"({"id":2,"window":"main","cmd":"update_check","args":{}})" "\n");
    std::string checked = read_until(c, R"("id":2)");
    EXPECT_NE(checked.find(R"("found":{"version":"0.4.0","notes":null,"pub_date":null})"), std::string::npos) << checked;

    c.write(R"({"id":3,"window":"main","cmd":"update_install","args":{}})" "\n");
    EXPECT_NE(read_until(c, R"("event":"update:started")"), "");
    // The program ends by itself once the new file is started; its output closes then.
    std::string rest;
    for (int i = 0; i < 500; ++i) {
        std::string line = c.read_line(20000);
        if (line.empty() && c.pending.empty()) break;
        rest += line + "\n";
    }
    Child::Done done = c.finish();
    done.out = rest + done.out;
    EXPECT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(done.out.find("update:failed"), std::string::npos) << done.out;

    EXPECT_TRUE(read_file(target) == probe) << "the target is not the update byte for byte";
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The new file writes its arguments down once it runs.
    std::string seen;
    for (int i = 0; i < 500 && seen.find("end\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = read_file(dir / "probe.txt");
    }
    EXPECT_EQ(seen, "--headless\n--test-ca\n" + (dir / "ca.pem").string() + "\nend\n");
    // Nothing of the staging folder is left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bin), {}), 1);
    std::filesystem::remove_all(dir);
}

TEST(UpdateE2E, TheShippedProgramRefusesTheTestKeyAndCA) {
    FakeServer server;
    const auto dir = temp_dir("update-e2e-shipped");
    {
        std::filesystem::create_directories(dir / "data" / "app.orvane");
        auto store = storage::open_store(dir / "data" / "app.orvane" / "guest.db");
        ASSERT_TRUE(store);
        ASSERT_TRUE(storage::set_setting(*store, "api_url", server.base_url()));
    }
    write_file(dir / "ca.pem", server.ca_pem());
    // The environment's CA settings do not make the shipped program trust the fake.
    auto done = run_program({ORVANE_APP_BINARY, "--headless"},
                            {{"XDG_DATA_HOME", (dir / "data").string()},
                             {"SSL_CERT_FILE", (dir / "ca.pem").string()},
                             {"CURL_CA_BUNDLE", (dir / "ca.pem").string()}},
                            R"({"id":1,"window":"main","cmd":"update_check","args":{}})" "\n");
    EXPECT_NE(done.out.find(R"("err":"сервер обновлений не ответил: )"), std::string::npos) << done.out;
    EXPECT_TRUE(server.requests().empty());
    auto refused = run_program({ORVANE_APP_BINARY, "--test-ca", (dir / "ca.pem").string()}, {}, "");
    EXPECT_EQ(refused.code, 2);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::app
