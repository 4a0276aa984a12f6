// orvane-app: picks the host and the platform services, then runs the application. The
// options are the lines of kUsage below. The test build (orvane-app-test, never installed) also
// takes --test-ca FILE, the fake service's CA, and trusts the build tree's test update key.
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "app/dispatch/json.hpp"
#include "app/dispatch/permissions.hpp"
#include "app/ground/context.hpp"
#include "app/shell/run.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_icons.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_monotonic.hpp"
#include "platform/fake/fake_notifier.hpp"
#include "platform/fake/fake_opener.hpp"
#include "platform/fake/fake_secret.hpp"
#include "platform/fake/fake_sound.hpp"
#include "platform/foreground.hpp"
#include "platform/headless/headless_host.hpp"
#include "platform/installer.hpp"
#include "platform/paths.hpp"
#include "platform/web/serve_host.hpp"
#ifdef ORVANE_HAVE_DESKTOP
#include "platform/linux/canberra_sound.hpp"
#include "platform/linux/desktop_host.hpp"
#include "platform/linux/foreground/foreground_session.hpp"
#include "platform/linux/libnotify_notifier.hpp"
#include "platform/linux/program_icons.hpp"
#include "platform/linux/secret_service.hpp"
#endif
#ifdef ORVANE_TEST_BUILD
#include "test_update_key.hpp"
#endif

namespace {

using orvane::platform::Host;

enum class HostKind { desktop, serve, headless };

struct Choice {
    HostKind host = HostKind::desktop;
    uint16_t port = 0;
    bool system_services = false;
};

// One line per option; --help prints it on stdout, a wrong argument on stderr.
constexpr std::string_view kUsage =
    "Usage: orvane-app [option...]\n"
    "  (no option)          the desktop: windows, tray, system services; without a display, --serve\n"
    "  --serve [port]       the pages on 127.0.0.1 for a browser (port 0 or none: a free one)\n"
    "  --headless           JSON lines on stdin and stdout, no windows\n"
    "  --system-services    the system's clock and locale in --serve and --headless\n"
    "  --print-permissions  print the commands each window may call, as JSON, and exit\n"
    "  --help               print this help and exit\n"
    "  --version            print the version and exit\n";

int print_permissions() {
    const orvane::app::WindowCommandTable table = orvane::app::build_window_command_table();
    std::cout << orvane::app::permissions_by_window(table).dump(2) << '\n';
    return 0;
}

std::optional<uint16_t> parse_port(std::string_view s) {
    uint16_t port = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), port);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return port;
}

std::unique_ptr<Host> open_serve(uint16_t port) {
    auto host = orvane::platform::ServeHost::open(port, std::cout);
    if (!host) {
        std::cerr << "orvane-app: cannot listen on " << host.error() << '\n';
        return nullptr;
    }
    return std::move(*host);
}

#ifdef ORVANE_HAVE_DESKTOP
std::unique_ptr<Host> open_desktop(std::string* why, orvane::platform::Foreground* foreground) {
    orvane::platform::DesktopOptions o;
    o.identifier = std::string(orvane::app::kIdentifier);
    o.foreground = foreground;
    if (auto dir = orvane::platform::app_data_dir(o.identifier)) {
        o.web_data_dir = *dir / "webview";
        o.icon_dir = *dir / "icons";
    }
    auto host = orvane::platform::DesktopHost::open(std::move(o));
    if (!host) {
        *why = host.error();
        return nullptr;
    }
    return std::move(*host);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write fails like on a full disk, which is reported, rather than
    // ending the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    Choice choice;
    std::vector<std::string> args(argv + 1, argv + argc);
    orvane::app::TestTrust test_trust;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "orvane-app " << orvane::app::kVersion << '\n';
            return 0;
        }
        if (arg == "--print-permissions") return print_permissions();
#ifdef ORVANE_TEST_BUILD
        if (arg == "--test-ca" && i + 1 < argc) {
            std::ifstream in(argv[++i], std::ios::binary);
            std::stringstream pem;
            pem << in.rdbuf();
            if (!in) {
                std::cerr << "orvane-app: cannot read " << argv[i] << '\n';
                return 2;
            }
            test_trust.ca_pem = pem.str();
            continue;
        }
#endif
        if (arg == "--system-services") {
            choice.system_services = true;
        } else if (arg == "--headless") {
            choice.host = HostKind::headless;
        } else if (arg == "--serve") {
            choice.host = HostKind::serve;
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                auto port = parse_port(argv[i + 1]);
                if (!port) {
                    std::cerr << "orvane-app: --serve takes a port from 0 to 65535, not " << argv[i + 1] << '\n';
                    return 2;
                }
                choice.port = *port;
                ++i;
            }
        } else {
            std::cerr << "orvane-app: unknown argument " << arg << '\n' << kUsage;
            return 2;
        }
    }

    std::unique_ptr<Host> host;
    // The desktop reads the real foreground unless a test scripts it; the other hosts use the fake.
    // Made before the host, whose overlay brings windows forward through the same reader.
    std::unique_ptr<orvane::platform::Foreground> foreground;
    if (choice.host == HostKind::desktop) {
        std::string why = "this build has no desktop host";
#ifdef ORVANE_HAVE_DESKTOP
        if (std::getenv("ORVANE_FAKE_FOREGROUND") == nullptr) foreground = orvane::platform::make_desktop_foreground();
        host = open_desktop(&why, foreground.get());
        if (host) choice.system_services = true;
        else foreground.reset();
#endif
        if (!host) {
            std::cerr << "orvane-app: no desktop (" << why << "); serving the pages instead, open this address:\n";
            choice.host = HostKind::serve;
        }
    }
    if (choice.host == HostKind::serve) host = open_serve(choice.port);
    if (choice.host == HostKind::headless)
        host = std::make_unique<orvane::platform::HeadlessHost>(std::cin, std::cout);
    if (!host) return 1;

    std::unique_ptr<orvane::platform::Clock> fake_clock;
    orvane::platform::FakeLocale fake_locale = orvane::platform::fake_locale_from_env();
    if (!choice.system_services) fake_clock = orvane::platform::fake_clock_from_env();
    // The guest of every completed focus, for page tests that seat a given one.
    const char* fixed_guest = choice.system_services ? nullptr : std::getenv("ORVANE_FAKE_GUEST");
    // Deadlines of long waits on a sped-up clock, for tests of the program that outlive them.
    std::unique_ptr<orvane::platform::MonotonicClock> fast_monotonic;
    if (!choice.system_services) fast_monotonic = orvane::platform::fast_monotonic_from_env();
    orvane::platform::install_monotonic_clock(fast_monotonic.get());
    auto single_instance = orvane::platform::make_linux_single_instance();

    // Secrets go through the Secret Service in every host unless a test names the fake store.
    std::unique_ptr<orvane::platform::SecretProtector> secrets = orvane::platform::fake_secrets_from_env();
    std::unique_ptr<orvane::platform::Sound> sound;
    std::unique_ptr<orvane::platform::ProgramIcons> icons;
#ifdef ORVANE_HAVE_DESKTOP
    if (!secrets) secrets = std::make_unique<orvane::platform::SecretServiceProtector>();
    if (choice.system_services) {
        sound = std::make_unique<orvane::platform::CanberraSound>();
        icons = std::make_unique<orvane::platform::DesktopEntryIcons>();
    }
#endif
    if (!sound) sound = std::make_unique<orvane::platform::FakeSound>();
    if (!icons) icons = std::make_unique<orvane::platform::FakeIcons>(orvane::platform::fake_icons_none_from_env());

    orvane::app::RunOptions options;
    options.clock = fake_clock ? fake_clock.get() : &orvane::platform::system_clock();
    options.locale = choice.system_services ? &orvane::platform::environment_locale() : &fake_locale;
    options.single_instance = single_instance.get();
    options.secrets = secrets.get();
    options.sound = sound.get();
    options.icons = icons.get();
    options.err = &std::cerr;
    options.args = std::move(args);
    options.installer = &orvane::platform::linux_installer();
#ifdef ORVANE_TEST_BUILD
    test_trust.update_key = orvane::testbuild::kTestUpdateKey;
    options.test_trust = &test_trust;
#endif
    if (!foreground) foreground = orvane::platform::fake_foreground_from_env();
    options.foreground = foreground.get();
    // Links and folders reach the desktop from the desktop host or with the system services;
    // the other hosts write them down.
    orvane::platform::FakeOpener fake_opener;
    options.opener = choice.host == HostKind::desktop || choice.system_services ? &orvane::platform::linux_opener()
                                                                                : &fake_opener;
    // Desktop notifications go to the session's server in the desktop and with the system
    // services, unless a test scripts them.
    std::unique_ptr<orvane::platform::Notifier> notifier;
#ifdef ORVANE_HAVE_DESKTOP
    if ((choice.host == HostKind::desktop || choice.system_services) && std::getenv("ORVANE_FAKE_NOTIFY") == nullptr)
        notifier = std::make_unique<orvane::platform::LibnotifyNotifier>("Лурвен", std::string(orvane::app::kIdentifier));
#endif
    if (!notifier) notifier = orvane::platform::fake_notifier_from_env();
    options.notifier = notifier.get();
    if (fixed_guest != nullptr) options.fixed_guest = fixed_guest;
    // Hosts without windows of their own keep the overlay's desktop calls as records.
    orvane::platform::FakeOverlayDesk fake_overlay;
    options.overlay = &fake_overlay;
    return orvane::app::run_app(*host, options);
}
