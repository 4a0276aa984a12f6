// The headless host's lines: requests, framework commands, events, bad input, end of input.
#include <algorithm>
#include <sstream>
#include <streambuf>
#include <vector>

#include <gtest/gtest.h>

#include "platform/headless/headless_host.hpp"
#include "platform/locale.hpp"
#include "platform/paths.hpp"

namespace orvane::platform {
namespace {

// A sink that grants everything but "denied" and echoes the call.
struct EchoSink : CommandSink {
    std::vector<CommandRequest> seen;
    std::optional<std::string> refusal(const Caller& c, std::string_view command) const override {
        if (command == "denied" || (command == kWindowStartDragging && c.window != "mini"))
            return "Command " + std::string(command) + " not allowed by ACL";
        return std::nullopt;
    }
    void invoke(CommandRequest r, ReplyFn reply) override {
        seen.push_back(r);
        if (auto refused = refusal(r.caller, r.command)) return reply({false, *refused});
        reply({true, "{\"window\":\"" + r.caller.window + "\",\"args\":" + (r.args_json.empty() ? "{}" : r.args_json) + "}"});
    }
};

TEST(HeadlessHost, AnswersLinesInOrderAndEndsWithTheInput) {
    std::istringstream in(
        "{\"id\":1,\"cmd\":\"x\",\"args\":{\"b\":1,\"a\":2}}\n"
        "{\"id\":2,\"window\":\"mini\",\"cmd\":\"denied\"}\n"
        "{\"id\":3,\"window\":\"main\",\"cmd\":\"plugin:window|start_dragging\"}\n"
        "{\"id\":4,\"window\":\"mini\",\"cmd\":\"plugin:window|start_dragging\"}\n"
        "{\"id\":5,\"window\":7,\"cmd\":\"x\"}\n"
        "[1]\n"
        "{\"id\":6,\"cmd\":\"plugin:event|unlisten\"}\n");
    std::ostringstream out;
    HeadlessHost host(in, out);
    EchoSink sink;
    EXPECT_EQ(host.run(sink), 0);
    EXPECT_EQ(out.str(),
              "{\"id\":1,\"ok\":{\"window\":\"main\",\"args\":{\"b\":1,\"a\":2}}}\n"
              "{\"id\":2,\"err\":\"Command denied not allowed by ACL\"}\n"
              "{\"id\":3,\"err\":\"Command plugin:window|start_dragging not allowed by ACL\"}\n"
              "{\"id\":4,\"ok\":null}\n"
              "{\"id\":5,\"err\":\"bad request: `cmd` and `window` must be texts\"}\n"
              "{\"id\":null,\"err\":\"bad request: a line must be one JSON object\"}\n"
              "{\"id\":6,\"ok\":null}\n");
    ASSERT_EQ(sink.seen.size(), 2u);  // framework commands never reach the sink's invoke
    EXPECT_EQ(sink.seen[1].caller.window, "mini");
}

// Input made as it is read, so a line of hundreds of megabytes costs the test nothing: each part
// is a text given `times` times over.
class GeneratedInput : public std::streambuf {
public:
    struct Part {
        std::string text;
        size_t times = 1;
    };
    explicit GeneratedInput(std::vector<Part> parts) : parts_(std::move(parts)) {}

private:
    int_type underflow() override {
        while (part_ < parts_.size() && done_ == parts_[part_].times) {
            ++part_;
            done_ = 0;
        }
        if (part_ == parts_.size()) return traits_type::eof();
        // Whole copies of the part's text, a buffer's worth at a time.
        const Part& p = parts_[part_];
        const size_t copies = std::min(p.times - done_, std::max<size_t>(1, (64 * 1024) / std::max<size_t>(1, p.text.size())));
        if (p.text.size() == 1) {
            buffer_.assign(copies, p.text[0]);
        } else {
            buffer_.clear();
            for (size_t i = 0; i < copies; ++i) buffer_ += p.text;
        }
        done_ += copies;
        if (buffer_.empty()) return underflow();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
        return traits_type::to_int_type(buffer_[0]);
    }
    std::vector<Part> parts_;
    size_t part_ = 0, done_ = 0;
    std::string buffer_;
};

// A line longer than the bound is refused without being kept, and the lines after it still run;
// one at the bound is read as any other.
TEST(HeadlessHost, AnOverlongLineIsRefusedAndTheNextOnesRun) {
    const std::string head = R"({"id":1,"cmd":"x"})";
    GeneratedInput input({
        {head},
        {" ", kMaxLine - head.size()},
        {"\n"},
        {R"({"id":2,"cmd":"x"})"},
        {" ", kMaxLine - head.size() + 1},
        {"\n"},
        {"[", 300u * 1024 * 1024},
        {"\n"},
        {"{\"id\":4,\"cmd\":\"x\"}\n"},
        {"{\"id\":5,\"cmd\":\"x\"}"},  // the last line, with no line feed
    });
    std::istream in(&input);
    std::ostringstream out;
    HeadlessHost host(in, out);
    EchoSink sink;
    EXPECT_EQ(host.run(sink), 0);
    const std::string refused = "{\"id\":null,\"err\":\"bad request: a line is longer than 16 MiB\"}\n";
    EXPECT_EQ(out.str(), "{\"id\":1,\"ok\":{\"window\":\"main\",\"args\":{}}}\n" + refused + refused +
                             "{\"id\":4,\"ok\":{\"window\":\"main\",\"args\":{}}}\n"
                             "{\"id\":5,\"ok\":{\"window\":\"main\",\"args\":{}}}\n");
    EXPECT_EQ(sink.seen.size(), 3u);
}

TEST(HeadlessHost, WritesEventsAndPostedTasksRunOnTheLoop) {
    std::istringstream in("");
    std::ostringstream out;
    HeadlessHost host(in, out);
    host.deliver({"timer:snapshot", "{\"a\":1}", ""});
    host.deliver({"mini:shown", "", "mini"});
    EchoSink sink;
    EXPECT_EQ(host.run(sink), 0);
    EXPECT_EQ(out.str(), "{\"event\":\"timer:snapshot\",\"payload\":{\"a\":1}}\n"
                         "{\"event\":\"mini:shown\",\"window\":\"mini\",\"payload\":null}\n");
}

TEST(Paths, DataFolderFollowsXdg) {
    EXPECT_EQ(*app_data_dir_from("app.orvane", "/x/data", "/home/u"), "/x/data/app.orvane");
    EXPECT_EQ(*app_data_dir_from("app.orvane", "relative", "/home/u"), "/home/u/.local/share/app.orvane");
    EXPECT_EQ(*app_data_dir_from("app.orvane", "", "/root"), "/root/.local/share/app.orvane");
    EXPECT_FALSE(app_data_dir_from("app.orvane", "", ""));
}

TEST(Paths, DataFoldersAreAbsoluteOnly) {
    using std::filesystem::path;
    // A relative value would name a folder under wherever the program was started.
    EXPECT_EQ(data_home_from("/x/data", "/home/u"), path("/x/data"));
    EXPECT_EQ(data_home_from("relative", "/home/u"), path("/home/u/.local/share"));
    EXPECT_EQ(data_home_from("", "relative"), std::nullopt);
    EXPECT_EQ(data_home_from("", ""), std::nullopt);
    struct Case {
        const char* dirs;
        std::vector<path> want;
    };
    const Case cases[] = {
        {"", {"/usr/local/share", "/usr/share"}},
        {"/a:/b", {"/a", "/b"}},
        {"/a::relative:/b:", {"/a", "/b"}},
        {"relative", {}},
        {":", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(data_dirs_from(c.dirs), c.want) << c.dirs;
}

TEST(Paths, PicturesFolderFromTheUserDirsFile) {
    struct Case {
        const char* text;
        const char* home;
        const char* want;  // "" for none
    } cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/u", "/home/u/Pictures"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"/data/Фото\"\n", "/home/u", "/data/Фото"},
        {"XDG_PICTURES_DIR=\"$HOME/My\\\"Pics\"\n", "/home/u", "/home/u/My\"Pics"},
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/u", ""},  // disabled: the home folder itself
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u", ""},
        {"XDG_PICTURES_DIR=\"relative/x\"\n", "/home/u", ""},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/u", ""},
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "", ""},
        {"#XDG_PICTURES_DIR=\"/x\"\n", "/home/u", ""},
    };
    for (const auto& c : cases) {
        const auto got = pictures_dir_from(c.text, c.home);
        if (*c.want == '\0') EXPECT_FALSE(got.has_value()) << c.text;
        else EXPECT_EQ(got.value_or("-"), c.want) << c.text;
    }
}

const char* fake_env(const char* name) {
    if (std::string_view(name) == "LC_ALL") return "";
    if (std::string_view(name) == "LC_MESSAGES") return "en_GB.UTF-8";
    return "ru_RU.UTF-8";
}
const char* empty_env(const char*) { return nullptr; }

TEST(Locale, FirstNonEmptyOfTheMessageVariables) {
    EXPECT_EQ(locale_from_env(&fake_env), "en_GB.UTF-8");
    EXPECT_EQ(locale_from_env(&empty_env), std::nullopt);
}

}  // namespace
}  // namespace orvane::platform
