// The serve host's page interface in a real browser: Debian's Chromium loads a page, whose
// script makes a command round trip over the socket and listens to an event; the page writes
// what it got into its own document, which the browser prints.
#include <cstdio>
#include <filesystem>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/tests/host_doubles.hpp"
#include "platform/web/serve_host.hpp"

namespace orvane::platform {
namespace {

constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module" src="/probe.js"></script></head><body>waiting</body></html>)";

// Headless Chromium's virtual time runs out while a page only waits on its socket, and the
// document is printed then; a fetch in flight holds that time, so the probe keeps one going until
// its answers are in, however slow the host.
constexpr const char* kProbe = R"(const o = globalThis.__ORVANE__;
const out = [];
let done = false;
(async () => {
  for (let i = 0; !done && i < 20000; ++i) await fetch("/probe.js", { cache: "no-store" }).catch(() => {});
})();
const show = () => { document.body.textContent = JSON.stringify(out); done = true; };
const answer = await o.core.invoke("echo", { n: 1 });
out.push(answer);
out.push(await o.core.invoke("fails").catch((e) => ({ rejected: e })));
await new Promise((resolve) => {
  o.event.listen("ping", (e) => { out.push(e); resolve(); }).then(() => o.core.invoke("ping_me"));
});
show();
)";

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Answers "ping_me" by emitting "ping" to the caller's window.
struct PingSink : testing::EchoSink {
    ServeHost* host = nullptr;
    void invoke(CommandRequest r, ReplyFn reply) override {
        if (r.command == "ping_me") {
            host->deliver({"ping", R"({"from":"core","quote":"\"</script>"})", r.caller.window});
            return reply({true, "null"});
        }
        testing::EchoSink::invoke(std::move(r), std::move(reply));
    }
};

TEST(ServeBrowser, APageMakesARoundTripAndHearsAnEvent) {
    if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "no /usr/bin/chromium";
    std::ostringstream printed;
    auto opened = ServeHost::open(0, printed);
    ASSERT_TRUE(opened.has_value());
    ServeHost& host = **opened;
    testing::MapPages pages;
    pages.page("/index.html", kPage, "default-src 'self'; connect-src 'self' ipc:; script-src 'self'");
    pages.script("/probe.js", kProbe);
    host.bind(&pages, nullptr);
    WindowSettings main;
    main.label = "main";
    main.page = "index.html";
    ASSERT_TRUE(host.windows().create(main).has_value());
    PingSink sink;
    sink.host = &host;
    auto done = std::async(std::launch::async, [&] { return host.run(sink); });

    const std::string secret = host.serve_windows().entries().at(0).secret;
    const std::string url = "http://127.0.0.1:" + std::to_string(host.port()) + "/index.html?k=" + secret;
    const auto profile = std::filesystem::temp_directory_path() / ("orvane-chromium-" + secret.substr(0, 8));
    std::string dom;  // loaded once more should Chromium itself fail
    for (int attempt = 0; attempt < 2 && dom.find(R"("event":"ping")") == std::string::npos; ++attempt) {
        dom = run("timeout 60 /usr/bin/chromium --headless --no-sandbox --disable-gpu "
                  "--disable-background-networking --no-first-run --user-data-dir=" +
                  profile.string() + " --virtual-time-budget=10000 --dump-dom '" + url + "' 2>/dev/null");
        std::filesystem::remove_all(profile);
    }
    host.quit(0);
    done.wait();
    EXPECT_NE(dom.find(R"({"window":"main","cmd":"echo","args":{"n":1}})"), std::string::npos) << dom;
    EXPECT_NE(dom.find(R"({"rejected":"не вышло: \"кавычки\" и &lt;/script&gt;"})"), std::string::npos) << dom;
    EXPECT_NE(dom.find(R"("event":"ping","id":1,"payload":{"from":"core","quote":"\"&lt;/script&gt;"})"),
              std::string::npos)
        << dom;
}

}  // namespace
}  // namespace orvane::platform
