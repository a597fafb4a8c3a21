// The short number texts typed or stored by the user: the interval edits (seconds), the custom
// baud rate and the settings file's integers. An interval is a whole number of milliseconds
// from 0 to 2147483647 and is exact for a plain decimal; a baud rate is 1 to 2147483647 and
// reads back from its own decimal; an integer reads back from its own decimal.
#include "config/settings.h"
#include "core/interval_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace orvane;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    for (std::string_view sep : {".", ","}) {
        const IntervalText t = ParseIntervalSeconds(text, sep);
        Require(t.Milliseconds >= 0);
        if (t.kind != IntervalText::Kind::Interval) {
            Require(t.Milliseconds == 0);
        }
        if (t.kind == IntervalText::Kind::Interval && t.Milliseconds < 2147483647) {
            // Whole milliseconds read back as themselves.
            const std::string again =
                std::to_string(t.Milliseconds / 1000) + "." +
                std::string(3 - std::to_string(t.Milliseconds % 1000).size(), '0') +
                std::to_string(t.Milliseconds % 1000);
            const IntervalText back = ParseIntervalSeconds(again);
            Require(t.Milliseconds == 0 ? back.kind == IntervalText::Kind::Zero
                                        : back.Milliseconds == t.Milliseconds);
        }
    }

    if (const auto rate = ParseCustomBaudRate(text)) {
        Require(*rate >= 1);
        Require(ParseCustomBaudRate(std::to_string(*rate)) == rate);
    }
    if (const auto v = ParseIniInteger(text)) {
        Require(ParseIniInteger(std::to_string(*v)) == v);
    }
    return 0;
}
