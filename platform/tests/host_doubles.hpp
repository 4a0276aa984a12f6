// Doubles the host tests share: a sink that grants everything but a few refusals and echoes
// each call (optionally answering on another thread, as async commands do), and pages kept in
// a map with a fixed policy.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.hpp"

namespace orvane::platform::testing {

struct EchoSink : CommandSink {
    mutable std::mutex mu;
    std::vector<CommandRequest> seen;
    // Called with each call as it arrives, on the host's thread, before it is answered.
    std::function<void(const CommandRequest&)> on_call;
    std::optional<std::string> refusal(const Caller& c, std::string_view command) const override {
        if (!c.local || command == "denied" || (command == kWindowStartDragging && c.window != "mini"))
            return "Command " + std::string(command) + " not allowed by ACL";
        return std::nullopt;
    }
    void invoke(CommandRequest r, ReplyFn reply) override {
        {
            std::lock_guard lock(mu);
            seen.push_back(r);
        }
        if (on_call) on_call(r);
        if (auto refused = refusal(r.caller, r.command)) return reply({false, *refused});
        std::string body = "{\"window\":\"" + r.caller.window + "\",\"cmd\":\"" + r.command +
                           "\",\"args\":" + (r.args_json.empty() ? "{}" : r.args_json) + "}";
        if (r.command == "slow") {
            std::thread([reply, body] { reply({true, body}); }).detach();
            return;
        }
        if (r.command == "fails") return reply({false, "не вышло: \"кавычки\" и </script>"});
        reply({true, body});
    }
    size_t count() const {
        std::lock_guard lock(mu);
        return seen.size();
    }
};

struct MapPages : PageSource {
    std::map<std::string, PageAsset, std::less<>> files;
    std::optional<PageAsset> load(std::string_view path, std::string_view channel_origin) const override {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        PageAsset a = it->second;
        if (!a.csp.empty() && !channel_origin.empty()) {
            const size_t at = a.csp.find("connect-src 'self'");
            if (at != std::string::npos) {
                // Built in place: GCC 12 at -O3 misreads `" " + std::string(...)` as an overlapping copy.
                std::string origin(" ");
                origin += channel_origin;
                a.csp.insert(at + 18, origin);
            }
        }
        return a;
    }
    void page(std::string path, std::string html, std::string csp) {
        files[std::move(path)] = PageAsset{std::move(html), "text/html; charset=utf-8", std::move(csp)};
    }
    void script(std::string path, std::string js) {
        files[std::move(path)] = PageAsset{std::move(js), "text/javascript; charset=utf-8", ""};
    }
};

}  // namespace orvane::platform::testing
