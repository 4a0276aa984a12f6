// Saved views and notification bundles are JSON text kept in the database, which sync and the
// pages can fill. Any bytes must be read without a crash, every refusal must be an Invalid error
// with its place, and whatever the readers accept must come back unchanged once written and read
// again, with the written form itself stable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/json_forms.hpp"

using namespace orvane::storage;

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "json forms check failed: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

void check_refusal(const StorageError& e, std::string_view text) {
    if (e.kind != StorageError::Kind::Invalid) fail("refusal is not Invalid", text);
    if (e.message.empty()) fail("refusal without a message", text);
}

void check_saved_view(std::string_view text) {
    auto view = read_saved_view(text);
    if (!view) return check_refusal(view.error(), text);
    const std::string written = write_saved_view(*view);
    auto again = read_saved_view(written);
    if (!again) fail("written view not readable", written);
    if (!(*again == *view)) fail("view changed by writing and reading", text);
    if (write_saved_view(*again) != written) fail("written view not stable", written);
}

void check_notifications(std::string_view text) {
    auto items = read_new_notifications(text);
    if (!items) return check_refusal(items.error(), text);
    const std::string written = write_new_notifications(*items);
    auto again = read_new_notifications(written);
    if (!again) fail("written notifications not readable", written);
    if (*again != *items) fail("notifications changed by writing and reading", text);
    for (const NewNotification& n : *items) {
        auto one = read_new_notifications("[" + write_new_notification(n) + "]");
        if (!one || one->size() != 1 || !(one->front() == n)) fail("single notification does not read back", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_saved_view(text);
    check_notifications(text);
    return 0;
}
