// The context's fixed data, the per-page policy, and the asset packer checked against outside
// oracles: the brotli command unpacks what it packed, Python's hashlib agrees on the hashes.
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "app/ground/context.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(GroundAppContext, WindowTableAndConfiguration) {
    const AppContext& ctx = testing::test_context();
    const auto& w = ctx.config.windows;
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].label, "main");
    EXPECT_EQ(w[1].label, "overlay");
    EXPECT_EQ(w[2].label, "mini");
    EXPECT_EQ(w[0].size, (platform::LogicalSize{1100, 720}));
    EXPECT_EQ(w[0].min_size, (platform::LogicalSize{900, 600}));
    EXPECT_TRUE(w[0].visible && w[0].focus && w[0].decorations && w[0].resizable && !w[0].always_on_top);
    for (int i : {1, 2}) {
        EXPECT_FALSE(w[i].visible || w[i].focus || w[i].decorations || w[i].resizable) << w[i].label;
        EXPECT_TRUE(w[i].transparent && w[i].always_on_top && w[i].skip_taskbar) << w[i].label;
        EXPECT_FALSE(w[i].min_size);
        EXPECT_EQ(w[i].title, "Лурвен");
    }
    EXPECT_EQ(w[1].size, (platform::LogicalSize{800, 600}));
    EXPECT_TRUE(w[1].shadow);
    EXPECT_EQ(w[2].size, (platform::LogicalSize{266, 48}));
    EXPECT_FALSE(w[2].shadow);
    EXPECT_EQ(ctx.config.plugins.dump(), R"({"updater":{"endpoints":[],"pubkey":"dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMUUzNUVBMzUwMEQ5QTVBRgpSV1N2cGRrQU5lbzFIcWFTYUk4UVJzUmhuU1pVdzJnQkl2K2NSOHlwck5aWHhCTzMvT2NnY0NzSQo=","windows":{"installMode":"passive"}}})");
    EXPECT_EQ(ctx.config.identifier, "app.orvane");
    EXPECT_THROW(parse_semver("0.3.x"), std::invalid_argument);
    EXPECT_THROW(parse_semver("00.3.4"), std::invalid_argument);
}

TEST(GroundAppContext, PagePolicyCarriesTheHashesAndTheChannel) {
    static const std::string_view scripts[] = {"'sha256-A'", "'sha256-B'"};
    static const std::string_view overlay_inline[] = {"'sha256-O'"};
    static const PageScripts pages[] = {{"/overlay.html", overlay_inline}, {"/index.html", {}}};
    AppContext ctx;
    make_context(ctx, AssetTables{{}, {}, scripts, pages});
    EXPECT_EQ(ctx.config.csp, "default-src 'self'; connect-src 'self' ipc:; style-src 'self' 'unsafe-inline'; "
                              "img-src 'self' data:; frame-src 'none'; frame-ancestors 'none'");
    EXPECT_EQ(page_csp(ctx, "/overlay.html", "ws://127.0.0.1:4000"),
              "default-src 'self'; connect-src 'self' ipc: ws://127.0.0.1:4000; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data:; frame-src 'none'; frame-ancestors 'none'; "
              "script-src 'self' 'sha256-A' 'sha256-B' 'sha256-O'");
    EXPECT_EQ(page_csp(ctx, "/index.html", ""),
              "default-src 'self'; connect-src 'self' ipc:; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "frame-src 'none'; frame-ancestors 'none'; script-src 'self' 'sha256-A' 'sha256-B'");
}

struct Packed {
    std::string path;
    size_t offset, packed, size;
};

TEST(GroundAssetPacker, PacksATreeTheOraclesAgreeWith) {
    const auto dir = testing::temp_dir("pack");
    const auto ui = dir / "ui";
    std::filesystem::create_directories(ui / "js");
    const std::string inline_a = "window.x = 1;";
    const std::string inline_b = "\n  console.log('два');\n";
    std::ofstream(ui / "overlay.html") << "<html><SCRIPT>" << inline_a << "</script><script src=\"js/a.js\"></script>"
                                       << "<script type=\"module\">" << inline_b << "</script></html>";
    std::ofstream(ui / "js" / "a.js") << "export const a = 'ä';\n";
    std::ofstream(ui / "empty.txt");
    const auto cpp = dir / "out.cpp", bin = dir / "out.bin";
    const auto run = testing::run_program({ORVANE_PACK_BINARY, ui.string(), cpp.string(), bin.string()}, {}, "");
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string src = slurp(cpp);
    const std::string blob = slurp(bin);

    std::vector<Packed> assets;
    const std::regex row(R"re(\{"(/[^"]+)", "[^"]+", (\d+)u, (\d+)u, (\d+)u, "[0-9a-f]{64}"\})re");
    for (std::sregex_iterator it(src.begin(), src.end(), row), end; it != end; ++it)
        assets.push_back({(*it)[1], std::stoul((*it)[2]), std::stoul((*it)[3]), std::stoul((*it)[4])});
    ASSERT_EQ(assets.size(), 3u) << src;  // counted from the tree
    EXPECT_EQ(assets[0].path, "/empty.txt");
    EXPECT_EQ(assets[1].path, "/js/a.js");
    EXPECT_EQ(assets[2].path, "/overlay.html");
    for (const Packed& a : assets) {
        const auto part = dir / "part.br";
        std::ofstream(part, std::ios::binary) << blob.substr(a.offset, a.packed);
        const auto unpacked = testing::run_program({"/usr/bin/brotli", "-d", "-c", part.string()}, {}, "");
        ASSERT_EQ(unpacked.code, 0) << a.path << unpacked.err;
        EXPECT_EQ(unpacked.out, slurp(ui.string() + a.path)) << a.path;
        EXPECT_EQ(unpacked.out.size(), a.size);
    }
    // Hashes in the policy's quoted form, as Python computes them.
    auto python_hash = [&](const std::string& text) {
        const auto f = dir / "h.txt";
        std::ofstream(f, std::ios::binary) << text;
        const auto r = testing::run_program(
            {"/usr/bin/python3", "-c",
             "import sys,hashlib,base64;print(base64.b64encode(hashlib.sha256(open(sys.argv[1],'rb').read())"
             ".digest()).decode(),end='')",
             f.string()},
            {}, "");
        return "'sha256-" + r.out + "'";
    };
    EXPECT_NE(src.find("kScriptHashes = {{\n    \"" + python_hash(slurp(ui / "js" / "a.js")) + "\""), std::string::npos)
        << src;
    EXPECT_NE(src.find("{\"" + python_hash(inline_a) + "\", \"" + python_hash(inline_b) + "\", }"), std::string::npos)
        << src;
    std::filesystem::remove_all(dir);
}

TEST(GroundAssetDescription, LooksUpAndUnpacks) {
    // The build's own tables: whatever ui/ holds, each entry unpacks to its recorded size.
    AssetDescription d(embedded_asset_tables());
    for (const EmbeddedAsset& a : d.all()) {
        EXPECT_EQ(d.find(a.path), &a);
        auto bytes = d.unpack(a);
        ASSERT_TRUE(bytes) << a.path;
        EXPECT_EQ(bytes->size(), a.size);
    }
    EXPECT_EQ(d.find("/no-such-file"), nullptr);
    EXPECT_EQ(d.find("index.html"), nullptr);  // paths carry their leading "/"
}

}  // namespace
}  // namespace orvane::app
