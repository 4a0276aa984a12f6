// The service's sync replies (push receipts, pulled pages, the conflict list) come from the
// network. Any bytes must be read without a crash, every refusal must say why, and every record
// the readers accept must read back the same once written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/sync/sync_wire.hpp"

using namespace orvane::app;

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "sync reply check failed: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

void round_trip(const orvane::storage::VersionedRecord& r, std::string_view text) {
    auto again = read_versioned_record_text(dump_json(write_versioned_record(r)));
    if (!again) fail("a written record is refused", text);
    if (!(*again == r)) fail("a written record reads back different", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto pull = read_pull_result(text)) {
        for (const auto& r : pull->records) round_trip(r, text);
    } else if (pull.error().empty()) {
        fail("pull refusal without a text", text);
    }
    if (auto push = read_push_result(text)) {
        for (const auto& r : push->receipts) round_trip(r.canonical, text);
    } else if (push.error().empty()) {
        fail("push refusal without a text", text);
    }
    if (auto conflicts = read_conflicts(text); !conflicts && conflicts.error().empty())
        fail("conflicts refusal without a text", text);
    return 0;
}
