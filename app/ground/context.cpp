// Assembly of the application context, in a fixed order, from constants.
#include "app/ground/context.hpp"

#include <charconv>
#include <stdexcept>

namespace orvane::app {
namespace {

// The framework's own IPC origin stands here until a host completes the policy.
constexpr std::string_view kCspBefore = "default-src 'self'; connect-src 'self' ipc:";
// No page uses frames, and a frame of any origin could post as its window.
constexpr std::string_view kCspAfter =
    "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; frame-src 'none'; frame-ancestors 'none'";

std::vector<platform::WindowSettings> window_table() {
    platform::WindowSettings main;
    main.label = "main";
    main.page = "index.html";
    main.title = std::string(kProductName);
    main.size = {1100, 720};
    main.min_size = platform::LogicalSize{900, 600};

    platform::WindowSettings overlay;
    overlay.label = "overlay";
    overlay.page = "overlay.html";
    overlay.title = std::string(kProductName);
    overlay.size = {800, 600};
    overlay.resizable = false;
    overlay.visible = false;
    overlay.focus = false;
    overlay.decorations = false;
    overlay.transparent = true;
    overlay.always_on_top = true;
    overlay.skip_taskbar = true;

    platform::WindowSettings mini = overlay;
    mini.label = "mini";
    mini.page = "mini.html";
    mini.size = {266, 48};
    mini.shadow = false;
    // Many sessions never show the mini window: it is built when first shown, which keeps its
    // web view out of the start. The overlay is built when a focus starts (`prepare`).
    mini.deferred = true;
    overlay.deferred = true;
    return {main, overlay, mini};
}

uint64_t parse_component(std::string_view s) {
    uint64_t v = 0;
    if (s.empty() || (s.size() > 1 && s[0] == '0')) throw std::invalid_argument("bad version component");
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) throw std::invalid_argument("bad version component");
    return v;
}

}  // namespace

SemVer parse_semver(std::string_view text) {
    const size_t a = text.find('.');
    const size_t b = a == std::string_view::npos ? a : text.find('.', a + 1);
    if (b == std::string_view::npos) throw std::invalid_argument("version is not major.minor.patch");
    return {parse_component(text.substr(0, a)), parse_component(text.substr(a + 1, b - a - 1)),
            parse_component(text.substr(b + 1))};
}

void generated_context(AppContext& ctx, const AssetTables& assets) {
    AppConfig config;
    config.product_name = std::string(kProductName);
    config.executable_name = "orvane-app";
    config.version = std::string(kVersion);
    config.identifier = std::string(kIdentifier);
    config.windows = window_table();
    config.csp = std::string(kCspBefore) + std::string(kCspAfter);
    config.frontend_dist = "../../ui";
    config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
    Json updater = Json::object();
    updater["endpoints"] = Json::array();
    // The public half of the project's update-signing key (minisign, key id 1E35EA3500D9A5AF);
    // the secret half is kept by whoever signs releases, never in the sources.
    updater["pubkey"] = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMUUzNUVBMzUwMEQ5QTVBRgpSV1N2cGRrQU5lbzFIcWFTYUk4UVJzUmhuU1pVdzJnQkl2K2NSOHlwck5aWHhCTzMvT2NnY0NzSQo=";
    updater["windows"] = Json{{"installMode", "passive"}};
    config.plugins = Json::object();
    config.plugins["updater"] = std::move(updater);

    auto description = std::make_unique<AssetDescription>(assets);

    PackageInfo package{std::string(kProductName), parse_semver(kVersion), "", "", "orvane-app"};

    RuntimeAuthority authority{build_manifests(), build_window_command_table()};

    ctx.config = std::move(config);
    ctx.package = std::move(package);
    ctx.authority = std::move(authority);
    ctx.assets = std::move(description);
}

AppContext& make_context(AppContext& ctx, const AssetTables& assets) {
    generated_context(ctx, assets);
    return ctx;
}

std::string page_csp(const AppContext& ctx, std::string_view page_path, std::string_view channel_origin) {
    std::string csp(kCspBefore);
    if (!channel_origin.empty()) {
        csp += ' ';
        csp += channel_origin;
    }
    csp += kCspAfter;
    csp += "; script-src 'self'";
    if (ctx.assets) {
        for (std::string_view h : ctx.assets->script_hashes()) {
            csp += ' ';
            csp += h;
        }
        for (std::string_view h : ctx.assets->inline_hashes(page_path)) {
            csp += ' ';
            csp += h;
        }
    }
    return csp;
}

const platform::WindowSettings* find_window(const AppConfig& config, std::string_view label) {
    for (const auto& w : config.windows)
        if (w.label == label) return &w;
    return nullptr;
}

}  // namespace orvane::app
