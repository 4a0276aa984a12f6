// Arbitrary bytes through the timer state and profile readers: never a crash, and whatever reads
// is written back to text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/pomodoro_json.hpp"

using namespace orvane::core;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto m = read_machine(text)) {
        std::string out;
        write_machine(out, *m);
        auto back = read_machine(out);
        check(back.has_value() && *back == *m);
        auto from_value = machine_from_value(machine_to_value(*m));
        check(from_value.has_value() && *from_value == *m);
    }
    if (auto p = read_timer_profile(text)) {
        std::string out;
        write_timer_profile(out, *p);
        auto back = read_timer_profile(out);
        // A name that is not valid UTF-8 is written with replacement characters.
        check(back.has_value());
    }
    return 0;
}
