#include "core/interval_text.h"

#include <string>

namespace orvane {
namespace {

constexpr std::int64_t kMaxMs = 2147483647;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

IntervalText ParseIntervalSeconds(std::string_view text, std::string_view decimalSep) {
    IntervalText r;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return r;
    }
    r.kind = IntervalText::Kind::Invalid;

    // Mantissa digits (without the point) and the power of ten they are scaled by.
    std::string digits;
    std::int64_t exponent = 0;
    bool point = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsDigit(c)) {
            if (digits.size() >= 40) {
                // Far beyond a millisecond's precision: only the magnitude still counts.
                exponent += point ? 0 : 1;
            } else {
                if (!(digits.empty() && c == '0')) {
                    digits += c; // leading zeros carry no value
                }
                exponent -= point ? 1 : 0;
            }
            ++i;
            continue;
        }
        const bool sep = !decimalSep.empty() && text.substr(i).starts_with(decimalSep);
        if ((c == '.' || sep) && !point) {
            point = true;
            i += sep ? decimalSep.size() : 1;
            continue;
        }
        break;
    }
    const std::string_view mantissa = text.substr(0, i);
    bool anyDigit = false;
    for (char c : mantissa) {
        anyDigit = anyDigit || IsDigit(c);
    }
    if (!anyDigit) {
        return r;
    }
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') {
            return r;
        }
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        if (i == text.size()) {
            return r;
        }
        std::int64_t e = 0;
        for (; i < text.size(); ++i) {
            if (!IsDigit(text[i])) {
                return r;
            }
            e = e * 10 + (text[i] - '0');
            if (e > 100000) {
                e = 100000; // keeps the sum in range; the result is capped or 0 anyway
            }
        }
        exponent += negative ? -e : e;
    }
    if (digits.empty()) {
        r.kind = IntervalText::Kind::Zero;
        return r;
    }
    r.kind = IntervalText::Kind::Interval;
    // milliseconds = digits x 10^(exponent + 3)
    const std::int64_t shift = exponent + 3;
    if (shift >= 0) {
        if (static_cast<std::int64_t>(digits.size()) + shift > 10) {
            r.Milliseconds = static_cast<std::int32_t>(kMaxMs);
            return r;
        }
        std::int64_t ms = 0;
        for (char c : digits) {
            ms = ms * 10 + (c - '0');
        }
        for (std::int64_t k = 0; k < shift; ++k) {
            ms *= 10;
        }
        r.Milliseconds = static_cast<std::int32_t>(ms > kMaxMs ? kMaxMs : ms);
        return r;
    }
    // Whole part: all digits but the last -shift ones; the rest decides the rounding.
    const std::int64_t drop = -shift;
    const std::int64_t keep = static_cast<std::int64_t>(digits.size()) - drop;
    if (keep > 10) {
        r.Milliseconds = static_cast<std::int32_t>(kMaxMs);
        return r;
    }
    std::int64_t ms = 0;
    for (std::int64_t k = 0; k < keep; ++k) {
        ms = ms * 10 + (digits[static_cast<std::size_t>(k)] - '0');
    }
    // The dropped part against one half: its first digit, then whether anything follows.
    int first = 0;
    bool rest = false;
    if (keep >= 0) {
        const std::size_t at = static_cast<std::size_t>(keep);
        first = at < digits.size() ? digits[at] - '0' : 0;
        for (std::size_t k = at + 1; k < digits.size(); ++k) {
            rest = rest || digits[k] != '0';
        }
    } else {
        first = 0; // the value is below a tenth of a millisecond: below one half
    }
    const bool up = first > 5 || (first == 5 && (rest || ms % 2 == 1));
    if (up) {
        ++ms;
    }
    r.Milliseconds = static_cast<std::int32_t>(ms > kMaxMs ? kMaxMs : ms);
    return r;
}

} // namespace orvane
