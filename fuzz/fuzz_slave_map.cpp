// orvane-slave's map file (--map) and area options over arbitrary text: parsed or refused
// with a reason, and a parsed map applied to the data and run through its changes (steps,
// the clock) at a few moments without fault.
#include "core/slave_data.h"
#include "core/slave_map.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SlaveMap map;
    std::string why;
    if (!ParseSlaveMap(text, map, why)) {
        Require(!why.empty());
    } else {
        SlaveData d;
        ApplySlaveMap(map, d);
        for (const std::int64_t seconds : {0LL, 1LL, 59LL, 86399LL, 4000000000LL}) {
            ApplyChanges(map, d, seconds, static_cast<int>(seconds / 3600 % 24),
                         static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
        }
    }
    // The same text as the value of an area option (--holding TEXT).
    SlaveMap options;
    std::string optionWhy;
    if (!ParseAreaOption(size > 0 ? data[0] % kSlaveAreaCount : 2, text, options, optionWhy)) {
        Require(!optionWhy.empty());
    }
    return 0;
}
