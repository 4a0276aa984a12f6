// orvane-app: picks the host and the platform services, then runs the application.
//   --headless              JSON lines on stdin/stdout (platform/headless)
//   --system-services       the system's clock and locale instead of the scriptable fakes
//   --print-permissions     writes {window: [commands]} and exits
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>

#include "app/context.hpp"
#include "app/json.hpp"
#include "app/permissions.hpp"
#include "app/run.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/headless/headless_host.hpp"

namespace {

using orvane::platform::Host;

std::unique_ptr<Host> make_headless() {
    return std::make_unique<orvane::platform::HeadlessHost>(std::cin, std::cout);
}

// The hosts this build has, by flag. The desktop and serve hosts add their rows here.
struct HostChoice {
    std::string_view flag;
    std::unique_ptr<Host> (*make)();
};
constexpr HostChoice kHosts[] = {
    {"--headless", &make_headless},
};

int print_permissions() {
    const orvane::app::WindowCommandTable table = orvane::app::build_window_command_table();
    std::cout << orvane::app::permissions_by_window(table).dump(2) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const HostChoice* chosen = nullptr;
    bool system_services = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--print-permissions") return print_permissions();
        if (arg == "--system-services") {
            system_services = true;
            continue;
        }
        bool known = false;
        for (const HostChoice& h : kHosts)
            if (h.flag == arg) {
                chosen = &h;
                known = true;
            }
        if (!known) {
            std::cerr << "orvane-app: unknown argument " << arg << '\n';
            return 2;
        }
    }
    if (chosen == nullptr) {
        std::cerr << "orvane-app: this build has no desktop host; run it with --headless\n";
        return 2;
    }

    std::unique_ptr<orvane::platform::FakeClock> fake_clock;
    orvane::platform::FakeLocale fake_locale = orvane::platform::fake_locale_from_env();
    if (!system_services) fake_clock = orvane::platform::fake_clock_from_env();
    auto single_instance = orvane::platform::make_linux_single_instance();

    orvane::app::RunOptions options;
    options.clock = fake_clock ? fake_clock.get() : &orvane::platform::system_clock();
    options.locale = system_services ? &orvane::platform::environment_locale() : &fake_locale;
    options.single_instance = single_instance.get();
    options.err = &std::cerr;

    std::unique_ptr<Host> host = chosen->make();
    return orvane::app::run_app(*host, options);
}
