// The fire's and the meadow's commands through the built program's headless host, on a
// guest.db seeded with the sqlite3 tool, in both languages; the meadow picture on disk.
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "app/dispatch/json.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/line_calls.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

std::string keys_of(const Json& object) {
    std::string out;
    for (auto it = object.begin(); it != object.end(); ++it) out += (out.empty() ? "" : " ") + it.key();
    return out;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Home {
    std::filesystem::path dir = testing::temp_dir("fire-e2e");
    std::map<std::string, std::string> env(const char* locale) const {
        return {{"XDG_DATA_HOME", dir.string()},
                {"XDG_CONFIG_HOME", (dir / "config").string()},
                {"HOME", dir.string()},
                {"ORVANE_FAKE_LOCALE", locale},
                {"ORVANE_FAKE_OPENER_LOG", (dir / "opener.log").string()}};
    }
    std::filesystem::path db() const { return dir / "app.orvane" / "guest.db"; }
    std::map<Json, Json> run(const char* locale, const std::string& requests) const {
        const auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env(locale), requests);
        EXPECT_EQ(done.code, 0) << done.err;
        return testing::read_line_run(done.out).answers;
    }
    void sql(const std::string& script) const {
        const auto done = testing::run_program({"/usr/bin/sqlite3", db().string()}, {}, script);
        ASSERT_EQ(done.code, 0) << done.err;
    }
    ~Home() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

constexpr const char* kReads =
    R"({"id":"guest","cmd":"fire_guest"})"
    "\n"
    R"({"id":"diary","cmd":"fire_diary"})"
    "\n"
    R"({"id":"journal","cmd":"fire_journal"})"
    "\n"
    R"({"id":"sunset","cmd":"fire_sunset"})"
    "\n"
    R"({"id":"teaser","cmd":"fire_teaser"})"
    "\n"
    R"({"id":"seed","cmd":"meadow_seed"})"
    "\n";

TEST(FireE2E, ReadsOfAnEmptyProfileThenOfASeededOne) {
    Home h;
    auto empty = h.run("ru_RU.UTF-8", kReads);
    EXPECT_EQ(empty["guest"]["ok"], Json(nullptr));
    ASSERT_EQ(empty["diary"]["ok"].size(), 210u);
    for (const Json& e : empty["diary"]["ok"]) {
        EXPECT_EQ(e["seen"], 0);
        EXPECT_EQ(e["first_seen"], Json(nullptr));
    }
    EXPECT_EQ(keys_of(empty["diary"]["ok"][0]), "code title latin tier group when_hint seen first_seen variants");
    EXPECT_EQ(keys_of(empty["diary"]["ok"][0]["variants"][0]), "key title hint seen facts");
    EXPECT_EQ(empty["journal"]["ok"], Json::array());
    EXPECT_EQ(keys_of(empty["sunset"]["ok"]), "guests best_fire tomorrow");
    EXPECT_EQ(empty["sunset"]["ok"]["guests"], Json::array());
    EXPECT_EQ(empty["sunset"]["ok"]["best_fire"], 0);
    const std::string teaser = empty["teaser"]["ok"].get<std::string>();
    EXPECT_TRUE(teaser.starts_with("сегодня к большому костру после полудня может выйти ")) << teaser;
    const std::string seed = empty["seed"]["ok"].get<std::string>();
    EXPECT_TRUE(std::regex_match(seed, std::regex("[0-9a-f]{32}"))) << seed;

    // A completed focus and a short break today, the break's guest; an old visit; a stranger. The times
    // start four minutes ago, or at midnight in the first minutes of a day, so they stay today.
    const auto today_at = [](int secs) {
        return "strftime('%Y-%m-%dT%H:%M:%SZ', max(unixepoch('now', '-4 minutes'), unixepoch('now', 'start of day')) + " +
               std::to_string(secs) + ", 'unixepoch')";
    };
    h.sql("INSERT INTO segments (id, kind, planned_secs, started_at, ended_at, outcome) VALUES "
          "(1, 'focus', 1500, " + today_at(0) + ", " + today_at(60) + ", 'completed'),"
          "(2, 'break_short', 300, " + today_at(60) + ", " + today_at(180) + ", 'completed'),"
          "(3, 'focus', 1500, '2020-01-01T10:00:00Z', '2020-01-01T10:25:00Z', 'completed'),"
          "(4, 'focus', 1500, '2020-01-02T10:00:00Z', '2020-01-02T10:25:00Z', 'completed');"
          "INSERT INTO guests (segment_id, code, variant, seen_at) VALUES "
          "(1, 'hedgehog', 'winter', " + today_at(120) + "),"
          "(3, 'hedgehog', 'base', '2020-01-01T10:25:20Z'),"
          "(4, 'no_such_guest', 'odd', '2020-01-02T10:25:20Z');");

    for (const char* locale : {"ru_RU.UTF-8", "en_US.UTF-8"}) {
        const bool en = std::string(locale).starts_with("en");
        // The first start stored the locale's language; the profile follows it from then on.
        h.sql(std::string("UPDATE settings SET value = '") + (en ? "en" : "ru") + "' WHERE key = 'language';");
        auto got = h.run(locale, kReads);
        EXPECT_EQ(got["seed"]["ok"], seed) << "the seed is made once";
        EXPECT_EQ(got["teaser"]["ok"], Json(nullptr)) << "a completed focus today silences the teaser";

        const Json& diary = got["diary"]["ok"];
        ASSERT_EQ(diary.size(), 210u);
        int last_tier = 0;
        for (const Json& e : diary) {
            EXPECT_GE(e["tier"].get<int>(), last_tier);
            last_tier = e["tier"].get<int>();
            EXPECT_EQ(e["variants"][0]["key"], "base");
            EXPECT_EQ(e["variants"][0]["hint"], en ? "as usual" : "как обычно");
            if (e["code"] == "hedgehog") {
                EXPECT_EQ(e["seen"], 2);
                EXPECT_EQ(e["first_seen"], "2020-01-01T10:25:20Z");
                for (const Json& v : e["variants"])
                    EXPECT_EQ(v["seen"], v["key"] == "winter" || v["key"] == "base" ? 1 : 0) << v["key"];
            }
        }

        const Json& journal = got["journal"]["ok"];
        ASSERT_EQ(journal.size(), 2u) << journal.dump();
        EXPECT_EQ(keys_of(journal[0]), "code title variant variant_title at phase first");
        EXPECT_EQ(journal[0]["variant"], "winter");
        EXPECT_EQ(journal[0]["phase"], "break_short");
        EXPECT_EQ(journal[0]["first"], false);
        EXPECT_EQ(journal[1]["first"], true);
        EXPECT_EQ(journal[0]["variant_title"], en ? "winter" : "зимний");

        const Json& sunset = got["sunset"]["ok"];
        ASSERT_EQ(sunset["guests"].size(), 1u);
        EXPECT_EQ(keys_of(sunset["guests"][0]), "code title variant_title");
        EXPECT_EQ(sunset["best_fire"], 1);
        const std::string tomorrow = sunset["tomorrow"].get<std::string>();
        EXPECT_TRUE(en ? tomorrow.ends_with(" may come to the big bonfire after midday")
                       : tomorrow.starts_with("к большому костру после полудня может выйти "))
            << tomorrow;
    }
}

std::string export_request(const std::string& id, const std::string& png) {
    Json r = Json::object();
    r["id"] = id;
    r["cmd"] = "meadow_export_png";
    r["args"] = Json{{"png", png}};
    return r.dump() + "\n";
}

TEST(FireE2E, TheMeadowPictureIsCheckedInOrderAndLandsInPicturesOrTheDataFolder) {
    const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR";
    const std::string png = "data:image/png;base64,iVBORw0KGgpJSERS";
    const std::string checks = export_request("jpeg", "data:image/jpeg;base64,/9j/") +
                               export_request("broken", "data:image/png;base64,iVBORw0KGgpJSER") +
                               export_request("inside", "data:image/png;base64,") + export_request("ok", png) +
                               export_request("again", png);
    // The oversized picture is 8 MB of text through the sanitized reader: once a language is enough.
    const std::string big = export_request("big", "data:image/png;base64," + std::string(8'388'609, 'A'));
    struct Lang {
        const char* locale;
        const char* jpeg;
        const char* big;
        const char* broken;
        const char* inside;
    } langs[] = {
        {"ru_RU.UTF-8", "картинка поляны: нужен PNG", "картинка поляны: слишком большая", "картинка поляны: битые данные",
         "картинка поляны: внутри не PNG"},
        {"en_US.UTF-8", "meadow picture: PNG is required", "meadow picture: too large", "meadow picture: corrupted data",
         "meadow picture: not a PNG inside"},
    };
    for (const Lang& lang : langs) {
        for (bool with_pictures : {true, false}) {
            Home h;
            const auto pictures = h.dir / "Картинки";
            if (with_pictures) {
                std::filesystem::create_directories(h.dir / "config");
                std::ofstream(h.dir / "config" / "user-dirs.dirs")
                    << "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Картинки\"\n";
            }
            auto got = h.run(lang.locale, with_pictures ? big + checks : checks);
            EXPECT_EQ(got["jpeg"]["err"], lang.jpeg);
            if (with_pictures) {
                EXPECT_EQ(got["big"]["err"], lang.big);
            }
            EXPECT_EQ(got["broken"]["err"], lang.broken);
            EXPECT_EQ(got["inside"]["err"], lang.inside);
            ASSERT_TRUE(got["ok"]["ok"].is_string()) << got["ok"].dump();
            const std::filesystem::path saved = got["ok"]["ok"].get<std::string>();
            const std::filesystem::path folder = with_pictures ? pictures / "Лурвен" : h.dir / "app.orvane";
            EXPECT_EQ(saved.parent_path(), folder);
            EXPECT_TRUE(std::regex_match(saved.filename().string(), std::regex(R"(polyana-\d{8}-\d{6}\.png)")))
                << saved;
            EXPECT_EQ(read_file(saved), bytes);
            // Nothing is replaced: a second picture gets a name of its own.
            const std::filesystem::path second = got["again"]["ok"].get<std::string>();
            EXPECT_NE(second, saved);
            EXPECT_EQ(read_file(second), bytes);
            const std::string log = read_file(h.dir / "opener.log");
            EXPECT_NE(log.find("show " + saved.string() + "\n"), std::string::npos) << log;
        }
    }
}

}  // namespace
}  // namespace orvane::app
