// Headless input lines and page socket messages come from outside the program and share one
// reader. Any bytes must leave the host answering with one JSON line, a refusal must be a
// "bad request: ..." text, and what the reader accepts must be an object that prints and reads
// back unchanged (copying and printing recurse, so the depth bound is what keeps them safe).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/headless/headless_host.hpp"
#include "platform/request_reader.hpp"

using namespace orvane::platform;
using Json = nlohmann::ordered_json;

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "request reader check failed: %s\n%.*s\n", what, static_cast<int>(std::min<size_t>(text.size(), 400)),
                 text.data());
    std::abort();
}

// Answers every command with its arguments, as a command would that prints what it was given.
struct ArgsSink : CommandSink {
    std::optional<std::string> refusal(const Caller&, std::string_view) const override { return std::nullopt; }
    void invoke(CommandRequest r, ReplyFn reply) override { reply({true, r.args_json.empty() ? "null" : r.args_json}); }
};

void check_reader(std::string_view text) {
    auto read = read_request(text);
    if (!read) {
        if (!read.error().starts_with("bad request: ")) fail("refusal is not a bad request", text);
        return;
    }
    if (!read->is_object()) fail("accepted a value that is no object", text);
    if (text.find('\0') != std::string_view::npos) fail("accepted a NUL byte", text);
    const std::string printed = read->dump(-1, ' ', false, Json::error_handler_t::replace);
    if (json_nests_deeper_than(printed, kMaxRequestDepth)) fail("accepted nesting past the bound", text);
    if (printed.find("\xEF\xBF\xBD") == std::string::npos) {
        auto again = read_request(printed);
        if (!again || again->dump(-1, ' ', false, Json::error_handler_t::replace) != printed)
            fail("printed request does not read back the same", text);
    }
}

void check_headless(std::string_view text) {
    std::istringstream in;
    std::ostringstream out;
    HeadlessHost host(in, out);
    ArgsSink sink;
    const std::string line(text);
    host.handle_line(sink, line);
    const std::string answer = out.str();
    if (answer.empty()) {
        if (line.find_first_not_of(" \t\r") != std::string::npos) fail("a line went unanswered", text);
        return;
    }
    if (answer.back() != '\n' || answer.find('\n') != answer.size() - 1) fail("not one answer line", text);
    const Json parsed = Json::parse(answer, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("id")) fail("answer is no JSON object", answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_reader(text);
    // A line never holds its own end.
    if (text.find('\n') == std::string_view::npos) check_headless(text);
    return 0;
}
