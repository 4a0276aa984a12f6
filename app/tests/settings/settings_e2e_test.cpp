// Every settable key through the built program's headless host: a value with white space around
// it stored in its normal form, a bad one refused with the key's label in Russian, then the
// same refusals in English after the language switch; the language and durations events.
#include <sstream>

#include <gtest/gtest.h>

#include "app/dispatch/json.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/line_calls.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"
#include "core/pomodoro_json.hpp"

namespace orvane::app {
namespace {

struct KeyCase {
    const char* key;
    const char* given;
    const char* stored;
    const char* bad;  // null: never refused
    const char* ru;
    const char* en;
};

constexpr const char* kColours = "#b8552e, #b8862e, #7f8f3a, #5f8f6a, #3f8a8c, #4a6fa5, #8a5a9a, #6e6a66";

std::string on_off_ru(const char* key) { return std::string(key) + ": допустимо on, off"; }
std::string on_off_en(const char* key) { return std::string(key) + ": allowed values: on, off"; }

std::string request(int id, const char* cmd, const Json& args) {
    return Json{{"id", id}, {"window", "main"}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
}

TEST(SettingsE2E, EveryKeyIsNormalisedOrRefusedWithItsLabelInBothLanguages) {
    const std::string colours_ru = std::string("list_color_day: допустимо ") + kColours;
    const std::string colours_en = std::string("list_color_day: allowed values: ") + kColours;
    const std::string default_ru = std::string("list_color_default: допустимо ") + kColours;
    const std::string default_en = std::string("list_color_default: allowed values: ") + kColours;
    std::vector<std::string> texts;  // keeps the built refusals alive
    auto keep = [&](std::string s) { return texts.emplace_back(std::move(s)).c_str(); };
    texts.reserve(64);
    std::vector<KeyCase> cases = {
        {"daily_goal", " 7 ", "7", "25", "дневная цель: допустимо от 1 до 24", "daily goal: allowed from 1 to 24"},
        {"list_color_day", " #4a6fa5 ", "#4a6fa5", "#000000", keep(colours_ru), keep(colours_en)},
        {"list_color_default", "#6e6a66", "#6e6a66", "red", keep(default_ru), keep(default_en)},
        {"overlay_dim", " 40 ", "40", "39", "затемнение экрана: допустимо от 40 до 100",
         "screen dimming: allowed from 40 to 100"},
        {"overlay_strictness", " hard ", "hard", "x", "строгость оверлея: допустимо soft, normal, hard",
         "overlay strictness: allowed values: soft, normal, hard"},
        {"overlay_text", "  Вернись  ", "Вернись", nullptr, nullptr, nullptr},
        {"api_url", " https://a.example/ ", "https://a.example", "http://a.example",
         "адрес сервера: адрес должен начинаться с https://", "server address: the address must start with https://"},
        {"level_seen", " +999 ", "999", "1000", "level_seen: допустимо от 0 до 999", "level_seen: allowed from 0 to 999"},
        {"work_from_min", " 60 ", "60", "x", "начало рабочего дня: нужно целое число",
         "start of the working day: an integer is required"},
        {"work_to_min", "1000", "1000", "-5", "конец рабочего дня: нужно целое число",
         "end of the working day: an integer is required"},
        {"meditation_favorite", " box ", "box", "zen",
         "практика по умолчанию: допустимо auto, box, coherent, sigh, 478, body_scan",
         "default practice: allowed values: auto, box, coherent, sigh, 478, body_scan"},
    };
    for (const char* key : {"autostart_break", "end_sound", "live_reminder", "detox_quiet", "mini_on_close",
                            "mini_on_leave", "start_mobile_focus", "overlay_show_timer", "meditation_offer",
                            "meditation_sound", "meditation_voice"})
        cases.push_back({key, " off ", "off", "On", keep(on_off_ru(key)), keep(on_off_en(key))});

    std::string input;
    int id = 0;
    for (const auto& c : cases) {
        input += request(++id, "settings_set", {{"key", c.key}, {"value", c.given}});
        if (c.bad) input += request(++id, "settings_set", {{"key", c.key}, {"value", c.bad}});
    }
    input += request(++id, "settings_set", {{"key", "language"}, {"value", " en "}});
    for (const auto& c : cases)
        if (c.bad) input += request(++id, "settings_set", {{"key", c.key}, {"value", c.bad}});
    input += request(++id, "settings_set", {{"key", "language"}, {"value", "de"}});
    input += request(++id, "settings_durations_set",
                     {{"durations", {{"focus_secs", 1200}, {"break_short_secs", 300}, {"break_long_secs", 900},
                                     {"long_break_every", 4}}}});
    core::CustomSegment segment;
    segment.enabled = true;
    std::string segment_text;
    core::write_custom_segment(segment_text, segment);
    input += request(++id, "settings_set", {{"key", "custom_segment"}, {"value", segment_text}});
    input += request(++id, "settings_get_all", Json::object());

    const auto home = testing::temp_dir("settings-e2e");
    const std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()},
                                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                                 {"ORVANE_FAKE_LOCALE", ""}};
    // Snapshot lines kept: the custom segment's own one is looked for below.
    testing::Child child = testing::Child::start({ORVANE_APP_BINARY, "--headless"}, env);
    child.keep_ticks = true;
    child.write(input);
    const auto done = child.finish();
    std::filesystem::remove_all(home);
    ASSERT_EQ(done.code, 0) << done.err;

    auto lines = testing::read_line_run(done.out);
    auto& answers = lines.answers;
    const auto& events = lines.events;
    id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(answers[++id].contains("ok")) << answers[id].dump();
        if (c.bad) {
            EXPECT_EQ(answers[++id].value("err", ""), c.ru);
        }
    }
    EXPECT_TRUE(answers[++id].contains("ok"));
    for (const auto& c : cases)
        if (c.bad) {
            EXPECT_EQ(answers[++id].value("err", ""), c.en) << c.key;
        }
    EXPECT_EQ(answers[++id].value("err", ""), "language: allowed values: ru, en");
    EXPECT_TRUE(answers[++id].contains("ok")) << answers[id].dump();
    EXPECT_TRUE(answers[++id].contains("ok")) << answers[id].dump();
    const Json all = answers[++id]["ok"];
    for (const auto& c : cases) EXPECT_EQ(all.value(c.key, ""), c.stored) << c.key;
    EXPECT_EQ(all.value("language", ""), "en");
    EXPECT_EQ(all.value("focus_secs", ""), "1200");

    auto has = [&](const std::string& name, const Json& payload) {
        for (const Json& e : events)
            if (e["event"] == name && (payload.is_null() || e["payload"] == payload)) return true;
        return false;
    };
    EXPECT_TRUE(has("language", "en"));
    EXPECT_TRUE(has("timer:durations", Json()));
    // The custom segment's write sends the snapshot carrying it.
    bool custom_snapshot = false;
    for (const Json& e : events)
        custom_snapshot = custom_snapshot ||
                          (e["event"] == "timer:snapshot" && e["payload"]["custom_segment"]["enabled"] == true);
    EXPECT_TRUE(custom_snapshot);
}

}  // namespace
}  // namespace orvane::app
