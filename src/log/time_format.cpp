/*
 * Reads the clocks and turns times into text. TimeStamp has two sources: style 0 prints the
 * difference of two tick values, while the other styles send a local time through FormatDateTime.
 * Ticks come from the steady clock and local time from the system clock, so setting the wall clock
 * does not disturb elapsed times.
 */
#include "log/time_format.h"

#include <chrono>
#include <ctime>

namespace orvane {
namespace {

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Pads with zeros up to `digits` but never truncates: 7 with 2 digits gives "07", 123 gives "123".
// A width of 0 means no padding, and the sign is dropped.
void AppendNumber(std::string& out, int value, int digits) {
    std::string text = std::to_string(value < 0 ? -value : value);
    if (static_cast<int>(text.size()) < digits) {
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    }
    out += text;
}

} // namespace

LocalTime LocalTimeNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // Taken from the same clock reading as `seconds`, so both parts describe one moment.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
#if defined(_WIN32)
    // The two platform functions take their arguments in opposite order.
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    LocalTime t;
    t.Year = parts.tm_year + 1900;
    t.Month = parts.tm_mon + 1;
    t.Day = parts.tm_mday;
    t.Hour = parts.tm_hour;
    t.Minute = parts.tm_min;
    t.Second = parts.tm_sec;
    // A time before the epoch leaves a negative remainder; adding 1000 brings it back into 0..999.
    t.Millisecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
    return t;
}

std::uint32_t TickCount() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

std::string FormatDateTime(std::string_view pattern, const LocalTime& time, char timeSeparator,
                           char dateSeparator) {
    std::string out;
    out.reserve(pattern.size() + 8);
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        const char letter = Upper(c);
        std::size_t run = 1;
        // Case is folded while measuring, so "Yy" is one run of two.
        while (i + run < pattern.size() && Upper(pattern[i + run]) == letter) {
            ++run;
        }
        switch (letter) {
        case 'Y':
            if (run >= 3) {
                AppendNumber(out, time.Year, 4);
            } else {
                AppendNumber(out, time.Year % 100, 2);
            }
            break;
        case 'M':
            // M is always the month and minutes use N. A run longer than two still yields a single
            // number.
            AppendNumber(out, time.Month, run >= 2 ? 2 : 0);
            break;
        case 'D':
            AppendNumber(out, time.Day, run >= 2 ? 2 : 0);
            break;
        case 'H':
            AppendNumber(out, time.Hour, run >= 2 ? 2 : 0);
            break;
        case 'N':
            AppendNumber(out, time.Minute, run >= 2 ? 2 : 0);
            break;
        case 'S':
            AppendNumber(out, time.Second, run >= 2 ? 2 : 0);
            break;
        case 'Z':
            AppendNumber(out, time.Millisecond, run >= 3 ? 3 : 0);
            break;
        case ':':
            out.append(run, timeSeparator);
            break;
        case '/':
            out.append(run, dateSeparator);
            break;
        default:
            // Copies from the pattern itself, not the folded letter, so lower-case text and UTF-8
            // bytes come through unchanged.
            out.append(pattern.substr(i, run));
            break;
        }
        i += run;
    }
    return out;
}

std::string TimeStamp(int timeStyle, std::uint32_t nowTick, std::uint32_t startTick,
                      const LocalTime& now) {
    // Must come before the table lookup below, which has no range check of its own.
    if (timeStyle < 0 || timeStyle >= kTimeStyleCount) {
        timeStyle = kDefaultTimeStyle;
    }
    if (timeStyle == 0) {
        // Example across the wrap: start 0xFFFFFFF0 and now 0x10 give 0x20, that is 32 ms.
        const std::uint32_t elapsed = nowTick - startTick;
        std::string stamp = "TickCount:";
        stamp += std::to_string(elapsed);
        stamp += "毫秒";
        return stamp;
    }
    return FormatDateTime(TimeStyleTexts[static_cast<std::size_t>(timeStyle)], now);
}

} // namespace orvane
