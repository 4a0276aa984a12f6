// The fake service as a program, for tests outside this process (the page tests): prints
// {"address": ...} on its first line, then takes one JSON command a line on stdin and answers
// each with one line. With --tls <ca-file> it speaks TLS and writes its test CA there.
//   {"cmd":"account","email":..,"password":..}        -> {"id":n}
//   {"cmd":"code","email":..}                          -> {"code":".."|null}
//   {"cmd":"expire_codes"} / {"cmd":"access_lifetime","secs":n} / {"cmd":"providers","list":[..]|null}
//   {"cmd":"fault","target":..,"status":n,"body":"..","reset":b,"delay_ms":n,"content_length":".."}
//   {"cmd":"log"}                                      -> [{"method","target","body"}, ...]
//   {"cmd":"push_fault","fault":"drop_receipt"|"repeat_receipt"|"foreign_receipt"|"protocol_3"}
//   {"cmd":"hold","prefix":".."} / {"cmd":"release"} / {"cmd":"page_size","n":n}
//   {"cmd":"sync_rows","email":..}                     -> [VersionedRecord, ...]
//   {"cmd":"account_row","email":..,"kind":"device"|"version"|"backup"|"conflict","row":{..}}
//   {"cmd":"oauth","email":..,"refuses":b,"providers":[..]}   (the provider's side of a sign-in)
//   {"cmd":"feedback"}                                 -> [{"body":"..","authorization":b}, ...]
//   {"cmd":"probe_expiry","ms":n} / {"cmd":"devices","email":..,"list":any}
//   {"cmd":"focus_state","email":..} -> the shared-focus document; {"cmd":"focus_script","doc":{..}}
//   {"cmd":"focus_refuse","device":..}                 (that device's publications answered 503)
//   {"cmd":"focus_log"}                                -> [{"method","target","body"}, ...]
//   {"cmd":"focus_ready","configured":b,"devices":n} / {"cmd":"focus_sent","sent":v|absent}
//   {"cmd":"focus_starts"}                             -> [start body, ...]
// End of input stops it.
#include <fstream>
#include <iostream>
#include <string>

#include "app/tests/support/fake_service.hpp"

int main(int argc, char** argv) {
    using orvane::app::testing::FakeResponse;
    using orvane::app::testing::FakeService;
    using Json = nlohmann::json;
    bool tls = false;
    std::string ca_file;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--tls" && i + 1 < argc) {
            tls = true;
            ca_file = argv[++i];
        }
    FakeService service(tls);
    if (tls) std::ofstream(ca_file) << service.ca_pem();
    std::cout << Json{{"address", service.base_url()}}.dump() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        const Json c = Json::parse(line, nullptr, false);
        Json out = nullptr;
        const std::string cmd = c.is_object() ? c.value("cmd", "") : "";
        if (cmd == "account") {
            out = {{"id", service.add_account(c.value("email", ""), c.value("password", ""))}};
        } else if (cmd == "code") {
            auto code = service.mailed_code(c.value("email", ""));
            out = {{"code", code ? Json(*code) : Json(nullptr)}};
        } else if (cmd == "expire_codes") {
            service.expire_codes();
        } else if (cmd == "access_lifetime") {
            service.set_access_lifetime(c.value("secs", int64_t{900}));
        } else if (cmd == "providers") {
            if (c.contains("list") && c["list"].is_array())
                service.set_providers(c["list"].get<std::vector<std::string>>());
            else
                service.set_providers(std::nullopt);
        } else if (cmd == "fault") {
            FakeResponse r;
            r.status = c.value("status", 200);
            r.reason = c.value("reason", "Status");
            r.body = c.value("body", "");
            r.reset = c.value("reset", false);
            r.delay = std::chrono::milliseconds(c.value("delay_ms", 0));
            if (c.contains("content_length")) {
                r.length = FakeResponse::Length::custom;
                r.content_length = c.value("content_length", "");
            }
            service.fault(c.value("target", ""), r);
        } else if (cmd == "log") {
            out = Json::array();
            for (const auto& r : service.requests())
                out.push_back({{"method", r.method}, {"target", r.target}, {"body", r.body}});
        } else if (cmd == "push_fault") {
            using F = orvane::app::testing::FakeSync::PushFault;
            const std::string f = c.value("fault", "");
            service.sync().push_fault(f == "drop_receipt"      ? F::drop_receipt
                                      : f == "repeat_receipt"  ? F::repeat_receipt
                                      : f == "foreign_receipt" ? F::foreign_receipt
                                      : f == "protocol_3"      ? F::protocol_3
                                                               : F::none);
        } else if (cmd == "hold") {
            service.sync().hold(c.value("prefix", ""));
        } else if (cmd == "release") {
            service.sync().release_all();
        } else if (cmd == "page_size") {
            service.sync().set_page_size(c.value("n", size_t{500}));
        } else if (cmd == "sync_rows") {
            out = Json::array();
            if (auto user = service.user_id(c.value("email", "")))
                for (const auto& [key, row] : service.sync().rows(*user)) out.push_back(row.record);
        } else if (cmd == "account_row") {
            auto user = service.user_id(c.value("email", ""));
            const std::string kind = c.value("kind", "");
            const Json row = c.value("row", Json::object());
            if (!user) out = {{"error", "no such account"}};
            else if (kind == "device") service.account().add_device(*user, row);
            else if (kind == "version") service.account().add_version(*user, row);
            else if (kind == "backup") service.account().add_backup(*user, row);
            else if (kind == "conflict") service.sync().add_conflict(*user, row);
        } else if (cmd == "oauth") {
            if (c.contains("email")) service.account().set_oauth_email(c.value("email", ""));
            service.account().set_provider_refuses(c.value("refuses", false));
            if (c.contains("providers") && c["providers"].is_array())
                service.account().set_oauth_providers(c["providers"].get<std::vector<std::string>>());
        } else if (cmd == "feedback") {
            out = Json::array();
            for (const auto& f : service.probes().feedback())
                out.push_back({{"body", f.body}, {"authorization", f.headers.count("authorization") > 0}});
        } else if (cmd == "probe_expiry") {
            service.probes().set_expiry(std::chrono::milliseconds(c.value("ms", 30000)));
        } else if (cmd == "devices") {
            if (auto user = service.user_id(c.value("email", ""))) service.probes().script_devices(*user, c.value("list", Json()));
        } else if (cmd == "focus_state") {
            if (auto user = service.user_id(c.value("email", ""))) out = service.focus().document(*user);
        } else if (cmd == "focus_script") {
            service.focus().script_state(c.value("doc", Json::object()));
        } else if (cmd == "focus_refuse") {
            service.focus().refuse_device(c.value("device", ""));
        } else if (cmd == "focus_log") {
            out = Json::array();
            for (const auto& l : service.focus().log())
                out.push_back({{"method", l.method}, {"target", l.target}, {"body", l.body}});
        } else if (cmd == "focus_ready") {
            service.remote_focus().set_ready(c.value("configured", true), c.value("devices", uint64_t{1}));
        } else if (cmd == "focus_sent") {
            service.remote_focus().set_sent(c.contains("sent") ? std::optional<Json>(c["sent"]) : std::nullopt);
        } else if (cmd == "focus_starts") {
            out = service.remote_focus().starts();
        } else {
            out = {{"error", "unknown command"}};
        }
        std::cout << out.dump() << std::endl;
    }
    return 0;
}
