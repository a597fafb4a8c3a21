// Time stamps of the traffic log: the local time of a line, the date-time patterns of the nine
// time-stamp styles and the millisecond tick count.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

struct LocalTime {
    int Year = 2000;
    int Month = 1; // 1..12
    int Day = 1;   // 1..31
    int Hour = 0;  // 0..23
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0; // 0..999
};

// The current local time, to the millisecond.
LocalTime LocalTimeNow();

// A monotonic millisecond count as unsigned 32 bits; it wraps after about 49.7 days, so only
// differences computed in unsigned 32-bit arithmetic are meaningful.
std::uint32_t TickCount();

// Pattern letters, case-insensitive: YYYY (three or more Y) the four-digit year, Y or YY its last
// two digits; MM, DD two-digit month and day, M, D without leading zero; HH, NN, SS two-digit
// hour (0..23), minute and second, H, N, S without leading zero; ZZZ (three or more Z) the
// milliseconds with three digits, Z or ZZ without leading zeros. ":" becomes timeSeparator, "/"
// dateSeparator; every other character is copied.
std::string FormatDateTime(std::string_view pattern, const LocalTime& time,
                           char timeSeparator = ':', char dateSeparator = '/');

// Items of the time-stamp style list; an item other than 0 is itself the pattern (trailing
// blank included, none for style 2).
inline constexpr int kTimeStyleCount = 9;
inline constexpr int kDefaultTimeStyle = 2;
inline constexpr std::array<std::string_view, kTimeStyleCount> TimeStyleTexts = {
    "毫秒数",
    "YYYY-MM-DD HH:NN:SS:ZZZ ",
    "NN:SS:ZZZ",
    "HH:NN:SS:ZZZ ",
    "Y-M-D H:N:S:Z ",
    "H:N:S:Z ",
    "MM-DD HH:NN:SS:ZZZ ",
    "YYYY/MM/DD HH:NN:SS:ZZZ ",
    "MM/DD/YYYY H:N:S:Z ",
};

// The stamp of one traffic line. Style 0: "TickCount:", the milliseconds from startTick to
// nowTick in unsigned 32-bit arithmetic (correct across the wrap of the counter), "毫秒". Any
// other style: `now` formatted with the style's pattern. A style outside 0..8 is style 2.
std::string TimeStamp(int timeStyle, std::uint32_t nowTick, std::uint32_t startTick,
                      const LocalTime& now);

} // namespace orvane
