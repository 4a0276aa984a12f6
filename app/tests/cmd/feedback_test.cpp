// feedback_send against the fake service: the body as the service reads it, the token only with
// a sign-in (a renewal the service refuses ends the sign-in and the feedback still goes), the id
// it answers, and the refusals in both languages.
#include <gtest/gtest.h>

#include "app/account/auth.hpp"
#include "app/cmd/feedback.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/test_app.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

using testing::FakeResponse;
using testing::FakeService;

struct CmdFeedbackTest : ::testing::Test {
    FakeService service;
    testing::TestApp t{true};

    CmdFeedbackTest() {
        t.clock.set(core::UtcTime::from_unix(1767225600));
        service.add_account("a@x.example", "pw");
        // Two slashes at the end: the request still goes to one "/feedback".
        auto state = lock_state(*t.app->state());
        EXPECT_TRUE(storage::set_setting(*state->store, "api_url", service.base_url() + "//"));
    }
    platform::Reply call(const std::string& command, const Json& args) { return testing::call_command(*t.app, command, args); }
    platform::Reply send(const Json& shots = Json::array()) {
        return call("feedback_send", {{"message", "  Не работает\nкнопка  "}, {"contact", ""}, {"shots", shots}});
    }
    void sign_in() {
        auto r = call("auth_login", {{"email", "a@x.example"}, {"password", "pw"}});
        ASSERT_TRUE(r.ok) << r.body;
    }
    void english() {
        auto state = lock_state(*t.app->state());
        state->english = true;
        t.app->set_english(true);
    }
    bool signed_in() { return is_signed_in(*t.app->auth()); }
};

TEST_F(CmdFeedbackTest, SignedOutTheBodyGoesInKeyOrderWithoutATokenAndTheIdIsTheAnswer) {
    Json shots = Json::array();
    shots.push_back(Json{{"data", "data:image/png;base64,AAA"}});
    shots.push_back(Json::array({"data:image/gif;base64,BBB"}));  // the one-element array form
    auto r = send(shots);
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, "9001");
    ASSERT_EQ(service.requests_to("/feedback").size(), 1u);
    auto got = service.probes().feedback();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].headers.count("authorization"), 0u);
    EXPECT_EQ(got[0].headers["content-type"], "application/json");
    const std::string app_text = std::string(kVersion) + " · linux ";
    EXPECT_EQ(feedback_app_text().substr(0, app_text.size()), app_text);
    EXPECT_GT(feedback_app_text().size(), app_text.size());
    // The message and contact pass unchanged; the keys come in alphabetical order.
    EXPECT_EQ(got[0].body, Json({{"app", feedback_app_text()},
                                 {"contact", ""},
                                 {"files", Json::array({Json{{"data", "data:image/png;base64,AAA"}},
                                                        Json{{"data", "data:image/gif;base64,BBB"}}})},
                                 {"message", "  Не работает\nкнопка  "}})
                               .dump());

    ASSERT_TRUE(send().ok);
    EXPECT_EQ(Json::parse(service.probes().feedback()[1].body)["files"], Json::array());
}

TEST_F(CmdFeedbackTest, ASignedInSenderCarriesItsToken) {
    sign_in();
    ASSERT_TRUE(send().ok);
    auto got = service.probes().feedback();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].headers.count("authorization"), 1u);
    EXPECT_TRUE(got[0].headers["authorization"].starts_with("Bearer access-"));
}

TEST_F(CmdFeedbackTest, ARenewalThatEndsTheSignInStillSendsTheFeedbackAnonymously) {
    service.set_access_lifetime(30);  // under a minute: the next call renews
    sign_in();
    ASSERT_TRUE(signed_in());
    service.fault("/auth/refresh", FakeService::api_error(401, "session_revoked", "revoked"));
    auto r = send();
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, "9001");
    auto got = service.probes().feedback();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].headers.count("authorization"), 0u);
    EXPECT_FALSE(signed_in());
    auto state = lock_state(*t.app->state());
    ASSERT_FALSE(state->pending_notices.empty());
    EXPECT_EQ(state->pending_notices.back().kind, "auth");
}

TEST_F(CmdFeedbackTest, TheServiceRefusalsReachTheUserInBothLanguages) {
    struct Case {
        FakeResponse reply;
        const char* russian;
        const char* english;
    };
    FakeResponse no_id = FakeService::json_reply(200, {{"saved", true}});
    FakeResponse cut;
    cut.reset = true;
    const Case cases[] = {
        {FakeService::api_error(429, "too_many_feedback", "slow down"), "слишком много отзывов подряд — попробуйте позже",
         "too much feedback in a row — try again later"},
        {FakeService::api_error(413, "payload_too_large", "big"), "запрос слишком большой", "the request is too large"},
        {FakeService::api_error(400, "bad_request", "отзыв длиннее 5000 символов"), "отзыв длиннее 5000 символов",
         "the feedback is longer than 5000 characters"},
        {FakeService::api_error(400, "bad_request", "не больше 5 снимков"), "не больше 5 снимков", "at most 5 screenshots"},
        {FakeService::api_error(400, "bad_request", "снимок не разбирается"), "снимок не разбирается",
         "the screenshot cannot be read"},
        {FakeService::api_error(413, "bad_request", "снимок больше 5 МБ"), "снимок больше 5 МБ",
         "the screenshot is larger than 5 MB"},
        {no_id, "сервер ответил непонятным: missing field `id`", nullptr},
        {FakeService::json_reply(200, {{"id", "7"}}), "сервер ответил непонятным: invalid type of `id`: expected i64",
         nullptr},
        {cut, "сервер недоступен: ", nullptr},
    };
    for (bool en : {false, true}) {
        if (en) english();
        for (const Case& c : cases) {
            if (en && c.english == nullptr) continue;
            SCOPED_TRACE(c.russian);
            service.fault("/feedback", c.reply);
            auto r = send();
            ASSERT_FALSE(r.ok);
            const std::string want = en ? c.english : c.russian;
            EXPECT_EQ(r.body.substr(0, want.size()), want);
        }
    }
}

TEST_F(CmdFeedbackTest, ArgumentsAreDecodedBeforeAnythingIsSent) {
    auto r = call("feedback_send", {{"message", "m"}, {"contact", "c"}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.body.find("shots"), std::string::npos) << r.body;
    Json bad = Json::array();
    bad.push_back(Json{{"data", 5}});
    r = call("feedback_send", {{"message", "m"}, {"contact", "c"}, {"shots", bad}});
    EXPECT_FALSE(r.ok);
    bad = Json::array();
    bad.push_back(Json::object());
    r = call("feedback_send", {{"message", "m"}, {"contact", "c"}, {"shots", bad}});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(service.requests_to("/feedback").empty());
}

}  // namespace
}  // namespace orvane::app
