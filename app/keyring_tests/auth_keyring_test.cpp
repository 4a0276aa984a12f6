// The stored sign-in through the session's real Secret Service (gnome-keyring under its own bus,
// run by under_keyring.sh), the shipped program against the fake service; secret-tool is the
// oracle for the key it keeps. Without a Secret Service a sign-in fails with the protection error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/dispatch/json.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/process.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;

std::string mode() {
    const char* m = std::getenv("ORVANE_KEYRING_TEST");
    return m ? m : "";
}

struct Program {
    fs::path home;
    fs::path data;
    std::map<std::string, std::string> env;
    explicit Program(const std::string& tag) {
        home = fs::path(std::getenv("HOME")) / tag;
        data = home / "app.orvane";
        fs::create_directories(home);
        env = {{"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""}, {"no_proxy", "*"}};
    }
    // Answers by id of the lines, each sent after the last one's answer came.
    std::vector<Json> run(const std::vector<std::string>& lines, std::map<std::string, std::string> more = {}) {
        auto e = env;
        for (auto& [k, v] : more) e[k] = v;
        testing::Child c = testing::Child::start({ORVANE_APP_BINARY, "--headless"}, e);
        std::vector<Json> answers;
        int id = 0;
        for (const std::string& line : lines) {
            ++id;
            c.write(R"({"id":)" + std::to_string(id) + "," + line.substr(1) + "\n");
            for (std::string got; !(got = c.read_line(40000)).empty();) {
                Json j = Json::parse(got, nullptr, false);
                if (j.is_object() && j.value("id", 0) == id) {
                    answers.push_back(j);
                    break;
                }
            }
        }
        auto done = c.finish();
        EXPECT_EQ(done.code, 0) << done.err;
        return answers;
    }
    void seed_api(const std::string& url) {
        run({R"({"cmd":"settings_get_all","args":{}})"});
        testing::run_program({"/usr/bin/sqlite3", (data / "guest.db").string(),
                              "UPDATE settings SET value='" + url + "' WHERE key='api_url'"},
                             {}, "");
    }
};

const std::string kLogin = R"({"cmd":"auth_login","args":{"email":"k@x","password":"pw"}})";
const std::string kStatus = R"({"cmd":"auth_status","args":{}})";

bool signed_in(const std::vector<Json>& answers) {
    return !answers.empty() && answers.back().contains("ok") && answers.back()["ok"]["signed_in"] == true;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AuthKeyring, ASignInSurvivesARestartAndDamageReadsAsSignedOut) {
    if (mode() != "keyring") GTEST_SKIP() << "runs under its own keyring";
    FakeService service;
    service.add_account("k@x", "pw");
    Program p("restart");
    p.seed_api(service.base_url());
    auto first = p.run({kLogin});
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].contains("ok")) << first[0].dump();
    // The keyring holds the seal's key, and the file is no plain text.
    auto key = testing::run_program({"/usr/bin/secret-tool", "lookup", "purpose", "sign-in-key"}, {}, "");
    EXPECT_EQ(key.code, 0);
    EXPECT_GE(key.out.size(), 64u);  // the key's hex, with or without a line end
    EXPECT_LE(key.out.size(), 65u);
    const std::string sealed = read_file(p.data / "auth.bin");
    EXPECT_EQ(sealed.find("refresh-"), std::string::npos);
    EXPECT_EQ(sealed.find("k@x"), std::string::npos);

    EXPECT_TRUE(signed_in(p.run({kStatus})));
    // An unreachable bus: signed out, the file left.
    EXPECT_FALSE(signed_in(p.run({kStatus}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (p.home / "no-bus").string()}})));
    EXPECT_TRUE(fs::exists(p.data / "auth.bin"));
    // One flipped byte. Read anew: a signed-in start's sync renews the sign-in, and the service
    // refuses a renewal token used before, so putting back the first file would end the session.
    const std::string current = read_file(p.data / "auth.bin");
    std::string flipped = current;
    flipped[flipped.size() - 3] ^= 0x20;
    std::ofstream(p.data / "auth.bin", std::ios::binary | std::ios::trunc) << flipped;
    EXPECT_FALSE(signed_in(p.run({kStatus})));
    std::ofstream(p.data / "auth.bin", std::ios::binary | std::ios::trunc) << current;
    EXPECT_TRUE(signed_in(p.run({kStatus})));
    // The key deleted from the keyring.
    EXPECT_EQ(testing::run_program({"/usr/bin/secret-tool", "clear", "purpose", "sign-in-key"}, {}, "").code, 0);
    EXPECT_FALSE(signed_in(p.run({kStatus})));
}

std::string cmd(const std::string& name, const Json& args = Json::object()) {
    return dump_json(Json{{"cmd", name}, {"args", args}});
}

// The account's profile database of a data folder (the one file under profiles/).
fs::path account_db(const fs::path& data) {
    for (const auto& e : fs::directory_iterator(data / "profiles"))
        if (e.path().extension() == ".db") return e.path();
    return {};
}

std::string sqlite(const fs::path& db, const std::string& sql) {
    return testing::run_program({"/usr/bin/sqlite3", db.string(), sql}, {}, "").out;
}

// What must be equal on every copy: the synchronised rows, settings without the device's own.
std::string synced_rows(const fs::path& db) {
    std::string out;
    for (const char* table : {"task_lists", "tasks", "notes", "task_steps", "habits", "habit_marks"})
        out += sqlite(db, std::string("SELECT * FROM ") + table + " ORDER BY 1");
    out += sqlite(db, "SELECT key, value FROM settings WHERE key IN ('daily_goal', 'long_break_every') ORDER BY 1");
    return out;
}

TEST(AuthKeyring, TwoCopiesOnOneAccountConverge) {
    if (mode() != "keyring") GTEST_SKIP() << "runs under its own keyring";
    FakeService service;
    service.add_account("k@x", "pw");
    Program a("sync-a"), b("sync-b");
    a.seed_api(service.base_url());
    b.seed_api(service.base_url());
    auto made_a = a.run({kLogin, cmd("tasks_create", {{"title", "купить хлеб"}}),
                         cmd("notes_create", {{"title", "мысль"}, {"body", "текст"}}),
                         cmd("settings_set", {{"key", "daily_goal"}, {"value", "6"}}), cmd("sync_now")});
    ASSERT_EQ(made_a.size(), 5u);
    for (const Json& r : made_a) ASSERT_TRUE(r.contains("ok")) << r.dump();
    const int64_t task_a = made_a[1]["ok"].get<int64_t>();
    const int64_t note_a = made_a[2]["ok"].get<int64_t>();
    // A habit marked on A; B marks another day of it while offline.
    auto habit = a.run({cmd("habits_create", {{"name", "зарядка"}, {"color", 2}})});
    ASSERT_EQ(habit.size(), 1u);
    ASSERT_EQ(habit[0]["ok"].size(), 1u) << habit[0].dump();
    const int64_t habit_id = habit[0]["ok"][0]["id"].get<int64_t>();
    auto marked = a.run({cmd("habits_mark", {{"id", habit_id}, {"date", "2025-06-01"}, {"stateValue", "done"}}),
                         cmd("sync_now")});
    ASSERT_EQ(marked.size(), 2u);
    for (const Json& r : marked) ASSERT_TRUE(r.contains("ok")) << r.dump();
    auto made_b = b.run({kLogin, cmd("tasks_create", {{"title", "позвонить"}}), cmd("sync_now")});
    ASSERT_EQ(made_b.size(), 3u);
    for (const Json& r : made_b) ASSERT_TRUE(r.contains("ok")) << r.dump();
    const int64_t task_b = made_b[1]["ok"].get<int64_t>();

    // B edits while the service cannot be reached, then comes back; A edits B's task.
    // Its worker's first round and the sync_now each pull once.
    for (int i = 0; i < 2; ++i) {
        testing::FakeResponse reset;
        reset.reset = true;
        service.sync().fault_prefix("/sync/v2/", reset);
    }
    auto offline = b.run({cmd("sync_now"), cmd("notes_delete", {{"id", note_a}}),
                          cmd("tasks_rename", {{"id", task_a}, {"title", "купить хлеб и молоко"}}),
                          cmd("habits_mark", {{"id", habit_id}, {"date", "2025-06-02"}, {"stateValue", "fail"}})});
    ASSERT_EQ(offline.size(), 4u);
    EXPECT_TRUE(offline[0].contains("err"));
    EXPECT_TRUE(offline[3].contains("ok")) << offline[3].dump();
    // A pulls B's task before renaming it: a rename of a row not yet here changes nothing.
    a.run({cmd("sync_now"), cmd("tasks_rename", {{"id", task_b}, {"title", "позвонить маме"}}), cmd("sync_now")});
    // A edits the task B renamed offline and sends it first: B's edit is then stale, one conflict
    // on the service, which keeps A's version. Both edits are sent by sync_now, never left to the
    // worker, whose rounds fall differently on a busy machine.
    a.run({cmd("sync_now"), cmd("tasks_rename", {{"id", task_a}, {"title", "версия A"}}), cmd("sync_now")});
    b.run({cmd("sync_now"), cmd("sync_now")});
    auto last = a.run({cmd("sync_now"), cmd("sync_status")});
    ASSERT_EQ(last.size(), 2u);
    // The worker's round queued behind sync_now may already be running when the status is read.
    const Json& status = last[1]["ok"];
    EXPECT_TRUE(status["stage"] == "ready" || status["stage"] == "syncing") << last[1].dump();
    EXPECT_TRUE(status["error"].is_null()) << last[1].dump();
    EXPECT_EQ(status["pending"], 0) << last[1].dump();
    auto last_b = b.run({cmd("sync_now"), cmd("sync_status")});
    EXPECT_GE(last_b[1]["ok"]["conflicts"].get<int64_t>(), 1) << last_b[1].dump();

    const fs::path db_a = account_db(a.data), db_b = account_db(b.data);
    ASSERT_FALSE(db_a.empty());
    ASSERT_FALSE(db_b.empty());
    EXPECT_EQ(sqlite(db_a, "SELECT count(*) FROM sync_outbox"), "0\n");
    EXPECT_EQ(sqlite(db_b, "SELECT count(*) FROM sync_outbox"), "0\n");
    const std::string rows = synced_rows(db_a);
    EXPECT_EQ(rows, synced_rows(db_b));
    EXPECT_NE(rows.find("версия A"), std::string::npos);
    EXPECT_NE(rows.find("позвонить маме"), std::string::npos);
    EXPECT_EQ(rows.find("мысль"), std::string::npos);
    EXPECT_NE(rows.find("daily_goal|6"), std::string::npos);
    EXPECT_NE(rows.find("|2025-06-01|done|"), std::string::npos) << rows;
    EXPECT_NE(rows.find("|2025-06-02|fail|"), std::string::npos) << rows;
    EXPECT_NE(sqlite(db_a, "SELECT value FROM settings WHERE key='device_id'"),
              sqlite(db_b, "SELECT value FROM settings WHERE key='device_id'"));
}

std::string gdbus(const std::string& path, const std::string& method, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                                  "--object-path", path, "--method", method};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testing::run_program(argv, {}, "");
    EXPECT_EQ(r.code, 0) << method << ": " << r.err;
    return r.out;
}

// The collection the default alias names, as gdbus prints it: "(objectpath '/…',)".
std::string default_collection() {
    const std::string out = gdbus("/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias", {"default"});
    const size_t open = out.find('\''), close = out.rfind('\'');
    return open == std::string::npos || close <= open ? std::string() : out.substr(open + 1, close - open - 1);
}

// A locked default collection, then none at all: no stored sign-in, a sign-in fails with the
// protection error and the guest stays open, and the keyring never asks the user anything.
TEST(AuthKeyring, ALockedOrMissingCollectionMeansNoStoredSignInAndNoPrompt) {
    if (mode() != "keyring") GTEST_SKIP() << "runs under its own keyring";
    const fs::path prompted = fs::path(std::getenv("HOME")) / "prompted";
    FakeService service;
    service.add_account("k@x", "pw");
    Program p("locked");
    p.seed_api(service.base_url());
    ASSERT_TRUE(signed_in(p.run({kLogin})));
    const std::string collection = default_collection();
    ASSERT_EQ(collection.rfind("/org/freedesktop/secrets/collection/", 0), 0u) << collection;

    gdbus("/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock", {"['" + collection + "']"});
    const std::string sealed = read_file(p.data / "auth.bin");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "locked" : "missing");
        auto answers = p.run({kStatus, kLogin, kStatus});
        ASSERT_EQ(answers.size(), 3u);
        EXPECT_EQ(answers[0]["ok"]["signed_in"], false) << answers[0].dump();
        EXPECT_EQ(answers[1]["err"], "не удалось зашифровать секрет средствами системы") << answers[1].dump();
        EXPECT_EQ(answers[2]["ok"]["signed_in"], false);
        // The sign-in stored before is left as it was, for when the keyring opens again.
        EXPECT_EQ(read_file(p.data / "auth.bin"), sealed);
        EXPECT_EQ(sqlite(p.data / "guest.db", "SELECT count(*) FROM settings WHERE key = 'sync_on' AND value = '1'"),
                  "0\n");
        EXPECT_FALSE(fs::exists(prompted));
        if (round == 0) {
            gdbus(collection, "org.freedesktop.Secret.Collection.Delete");
            ASSERT_EQ(default_collection(), "/");
        }
    }
}

TEST(AuthKeyring, WithoutASecretServiceASignInFailsAndTheGuestStays) {
    if (mode() != "none") GTEST_SKIP() << "runs without a session bus";
    FakeService service;
    service.add_account("k@x", "pw");
    Program p("none");
    p.seed_api(service.base_url());
    auto answers = p.run({kLogin, kStatus});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]["err"], "не удалось зашифровать секрет средствами системы");
    EXPECT_FALSE(signed_in(answers));
    EXPECT_FALSE(fs::exists(p.data / "auth.bin"));
}

}  // namespace
}  // namespace orvane::app
