// Every call from a page carries a JSON argument object that the command table decodes. Any
// bytes, decoded for every command, must not crash; a decoded call must read back with the
// accessor of each key's type word; and a refusal names types only: no text, long number or
// whole input the page sent may show up in it, since arguments carry passwords and codes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/args.hpp"
#include "app/phone/phone_away.hpp"

using namespace orvane::app;

namespace {

// Never part of a table name, type word or message, so a tainted value cannot hide in them.
constexpr char kTaint = '\x7f';

[[noreturn]] void fail(const char* what, std::string_view name, std::string_view detail) {
    std::fprintf(stderr, "command args check failed for %.*s: %s\n%.*s\n", static_cast<int>(name.size()), name.data(),
                 what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Marks every string value (not member names: those select keys) with kTaint.
void taint(Json& v) {
    if (v.is_string()) v = std::string(1, kTaint) + v.get<std::string>();
    else if (v.is_structured())
        for (Json& child : v) taint(child);
}

// Numbers whose decimal form no message could hold by chance (lengths, indexes and defaults
// stay far below).
void long_numbers(const Json& v, std::vector<std::string>& out) {
    if (v.is_number_float()) out.push_back(v.dump());
    else if (v.is_number_unsigned() ? v.get<uint64_t>() >= 100000000000ull
                                    : v.is_number_integer() && (v.get<int64_t>() >= 100000000000 || v.get<int64_t>() <= -100000000000))
        out.push_back(v.dump());
    else if (v.is_structured())
        for (const Json& child : v) long_numbers(child, out);
}

// Reads every key as its type word says; a wrong read throws std::logic_error and ends the run.
void read_back(const CommandSpec& entry, const Args& args) {
    for (const ArgSpec& a : entry.arguments()) {
        const ArgType t = *parse_type_word(a.type);
        const bool texts = t.kind == ArgKind::text || t.kind == ArgKind::enumeration;
        if (t.list) {
            if (t.optional && !args.has(a.key)) continue;
            if (texts) (void)args.text_list(a.key);
            else if (t.kind == ArgKind::i64) (void)args.i64_list(a.key);
            else if (!args.value(a.key).is_array()) fail("list not decoded as an array", entry.name, a.key);
            continue;
        }
        if (t.default_u32) {
            (void)args.u32(a.key);
            continue;
        }
        switch (t.kind) {
            case ArgKind::text:
            case ArgKind::enumeration: t.optional ? (void)args.opt_text(a.key) : (void)args.text(a.key); break;
            case ArgKind::boolean: (void)args.flag(a.key); break;
            case ArgKind::i64: t.optional ? (void)args.opt_i64(a.key) : (void)args.i64(a.key); break;
            case ArgKind::u64: t.optional ? (void)args.opt_u64(a.key) : (void)args.u64(a.key); break;
            case ArgKind::u32: t.optional ? (void)args.opt_u32(a.key) : (void)args.u32(a.key); break;
            case ArgKind::json: (void)args.value(a.key); break;
            case ArgKind::record:
                if (!(t.optional && !args.has(a.key)) && !args.value(a.key).is_object())
                    fail("record not decoded as an object", entry.name, a.key);
                break;
        }
    }
}

void check_refusal(const CommandSpec& entry, const std::string& error, std::string_view input, bool parsed,
                   const std::vector<std::string>& numbers) {
    const std::string frame = "invalid args `";
    if (!error.starts_with(frame)) fail("refusal without its frame", entry.name, error);
    if (error.find(kTaint) != std::string::npos) fail("refusal shows a sent text", entry.name, error);
    for (const std::string& n : numbers)
        if (error.find(n) != std::string::npos) fail("refusal shows a sent number", entry.name, error);
    if (parsed && input.size() >= 8 && error.find(input) != std::string::npos)
        fail("refusal shows the input", entry.name, error);
}

bool g_registered = [] {
    // Records with their own readers, as the program registers them.
    register_phone_away_records();
    // A record with every kind of field, nested and optional, for the record decoder.
    register_record("FuzzRecord", {{"id", "i64"},
                                   {"kinds", "[SegmentKind]"},
                                   {"count", "u32?=3"},
                                   {"durations", "DurationsInput?"},
                                   {"next", "FuzzRecord?"},
                                   {"tags", "[text]?"}});
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Json args = Json::parse(input, nullptr, false);
    const bool parsed = !args.is_discarded();
    if (!parsed) args = nullptr;
    Json tainted = args;
    taint(tainted);
    std::vector<std::string> numbers;
    long_numbers(args, numbers);

    for (const CommandSpec& entry : all_commands()) {
        for (const Json* sent : {&args, &tainted}) {
            auto decoded = decode_args(entry, *sent);
            if (decoded) read_back(entry, *decoded);
            else check_refusal(entry, decoded.error(), input, parsed, numbers);
        }
        if (entry.arg_count > 0) {
            auto bytes = decode_args(entry, args, true);
            if (bytes) fail("bytes payload accepted", entry.name, input);
            check_refusal(entry, bytes.error(), input, parsed, numbers);
        }
    }
    for (std::string_view word : {"FuzzRecord", "[FuzzRecord]?", "DurationsInput", "[Shot]", "Preferences"}) {
        const ArgType t = *parse_type_word(word);
        for (const Json* sent : {&args, &tainted}) {
            auto v = decode_value(t, *sent);
            if (!v && v.error().find(kTaint) != std::string::npos) fail("record refusal shows a sent text", word, v.error());
        }
    }
    return 0;
}
