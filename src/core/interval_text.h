// The interval edits of automatic reading and commanding: seconds as typed, to milliseconds.
//
// A text is a decimal number: digits with at most one decimal point (at least one digit), an
// optional exponent ("1.5E1"), blanks around it ignored; the user's decimal separator counts
// as the point too. The milliseconds are computed from the digits exactly, rounded to the
// nearest whole number with halves to even (0.0025 s is 2 ms, 0.0035 s is 4 ms), and capped
// at 2147483647 ms (the largest interval a timer takes). Signs, "inf", "nan", hexadecimal and
// anything else are not numbers.
//
// Plain C++, no exceptions.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

struct IntervalText {
    enum class Kind {
        Empty,    // nothing typed: the interval stays as it is
        Zero,     // the number 0: the interval stays as it is
        Invalid,  // not a number: reported, the interval stays
        Interval, // Milliseconds holds the interval; 0 when it rounds to 0 (never fires)
    };
    Kind kind = Kind::Empty;
    std::int32_t Milliseconds = 0;
};

IntervalText ParseIntervalSeconds(std::string_view text, std::string_view decimalSep = ".");

} // namespace orvane
