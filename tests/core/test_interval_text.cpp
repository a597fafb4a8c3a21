/*
 * Checks how a text of seconds becomes an interval in milliseconds. The parser sorts the text into
 * empty, zero, usable or invalid, and the milliseconds stay 0 unless it is usable. Fractions round
 * to the nearest millisecond with halves to even, and values beyond 32 bits are capped at
 * 2147483647 instead of wrapping.
 */
#include "core/interval_text.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(IntervalText, SecondsToMilliseconds) {
    using K = IntervalText::Kind;
    struct Case {
        const char* text;
        K kind;
        std::int32_t ms;
    };
    const Case cases[] = {
        {"", K::Empty, 0},
        {"   ", K::Empty, 0},
        {"0", K::Zero, 0},
        {"0.000", K::Zero, 0},
        {".0", K::Zero, 0},
        {"1", K::Interval, 1000},
        {" 0.25 ", K::Interval, 250},
        {".5", K::Interval, 500},
        {"5.", K::Interval, 5000},
        {"0.0025", K::Interval, 2}, // halves to even
        {"0.0035", K::Interval, 4},
        {"0.00251", K::Interval, 3},
        {"0.0005", K::Interval, 0}, // rounds to 0: never fires
        {"0.00005", K::Interval, 0},
        {"1.5E1", K::Interval, 15000},
        {"25e-3", K::Interval, 25},
        {"2147483.647", K::Interval, 2147483647},
        {"2147483.648", K::Interval, 2147483647}, // capped
        {"1e300", K::Interval, 2147483647},
        {"99999999999999999999999999999999999999999999999999", K::Interval, 2147483647},
        {"1e-300", K::Interval, 0},
        {"1..5", K::Invalid, 0},
        {"-1", K::Invalid, 0},
        {"+1", K::Invalid, 0},
        {"inf", K::Invalid, 0},
        {"nan", K::Invalid, 0},
        {"0x10", K::Invalid, 0},
        {"1e", K::Invalid, 0},
        {"e5", K::Invalid, 0},
        {".", K::Invalid, 0},
        {"1 5", K::Invalid, 0},
    };
    for (const Case& c : cases) {
        // Kind and value are checked together because 0 ms alone is ambiguous: "0" is Zero, while
        // "0.0005" is an Interval whose 0.5 ms rounds to 0.
        const IntervalText r = ParseIntervalSeconds(c.text);
        EXPECT_EQ(r.kind, c.kind) << c.text;
        EXPECT_EQ(r.Milliseconds, c.ms) << c.text;
    }
    // The user's decimal separator counts as the point.
    EXPECT_EQ(ParseIntervalSeconds("0,25", ",").Milliseconds, 250);
    // With a comma as separator, the point is still accepted.
    EXPECT_EQ(ParseIntervalSeconds("0.25", ",").Milliseconds, 250);
}
