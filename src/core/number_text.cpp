#include "core/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvane {
namespace {

constexpr int kMinPrecision = 2;
constexpr int kMaxPrecision = 17;
constexpr int kMaxDecimals = 17;

// A value rounded to a count of significant digits: a ~ d.ddd * 10^exp10.
struct Rounded {
    bool zero = true;
    std::string digits;
    int exp10 = 0;
};

// Significant digits of a, correctly rounded by the C library, and the exponent.
int PrintDigits(double a, int count, char* buf, std::size_t size, std::string& digits) {
    std::snprintf(buf, size, "%.*e", count - 1, a);
    digits.clear();
    const char* p = buf;
    for (; *p != 'e' && *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits.push_back(*p);
        }
    }
    return *p == 'e' ? std::atoi(p + 1) : 0;
}

// a >= 0 rounded to n significant digits (n <= 24), halves away from zero. With n = 0 the
// value becomes either zero or one unit of the place above its first digit.
Rounded RoundSignificant(double a, int n) {
    Rounded r;
    if (a == 0 || n < 0) {
        return r;
    }
    // 25 digits are far more than a double carries; the digits beyond n decide the rounding.
    char buf[64];
    std::string s;
    int exp10 = PrintDigits(a, 25, buf, sizeof buf, s);
    bool up = s[static_cast<std::size_t>(n)] >= '5';
    if (s[static_cast<std::size_t>(n)] == '5' &&
        s.find_first_not_of('0', static_cast<std::size_t>(n) + 1) == std::string::npos) {
        // Looks like a tie; the printed 25 digits may themselves be rounded up from 4999...
        // Every double has an exact decimal expansion of at most 767 significant digits.
        char exact[800];
        exp10 = PrintDigits(a, 770, exact, sizeof exact, s);
        up = s[static_cast<std::size_t>(n)] >= '5';
    }
    std::string d = s.substr(0, static_cast<std::size_t>(n));
    if (up) {
        std::size_t i = d.size();
        while (i > 0 && d[i - 1] == '9') {
            d[--i] = '0';
        }
        if (i == 0) {
            // 999.. became 1000..: the first digit moves one place up.
            d.assign(std::max<std::size_t>(d.size(), 1), '0');
            d[0] = '1';
            ++exp10;
        } else {
            ++d[i - 1];
        }
    } else if (n == 0) {
        return r;
    }
    r.zero = d.find_first_not_of('0') == std::string::npos;
    r.digits = std::move(d);
    r.exp10 = exp10;
    return r;
}

// Digits of a rounded to n >= 1 significant digits, exactly n characters; zero gives zeros.
void RoundedDigits(double a, int n, std::string& digits, int& exp10) {
    Rounded r = RoundSignificant(a, n);
    if (r.zero) {
        digits.assign(static_cast<std::size_t>(n), '0');
        exp10 = 0;
        return;
    }
    digits = std::move(r.digits);
    exp10 = r.exp10;
}

void AppendExponentDigits(std::string& out, int exp10, int digits) {
    std::string e = std::to_string(std::abs(exp10));
    // Exponents are padded only for 1..4 requested digits; 0 or more than 4 means "as needed".
    if (digits >= 1 && digits <= 4 && static_cast<int>(e.size()) < digits) {
        out.append(static_cast<std::size_t>(digits) - e.size(), '0');
    }
    out += e;
}

// "1.2345679E8": the mantissa without trailing zeros, no "+" before the exponent.
std::string CompactScientific(bool negative, std::string digits, int exp10, int padDigits,
                              std::string_view sep) {
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    std::string out;
    if (negative) {
        out += '-';
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += sep;
        out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    if (exp10 < 0) {
        out += '-';
    }
    AppendExponentDigits(out, exp10, padDigits);
    return out;
}

std::string FixedText(double v, int precision, int digits, std::string_view sep) {
    const int decimals = std::min(digits, kMaxDecimals);
    const double a = std::fabs(v);
    const bool negative = v < 0;

    // One rounding at the coarser of the two limits: the last significant digit the precision
    // allows, or the last decimal the digit count allows.
    int n = precision;
    if (a != 0) {
        std::string lead;
        char buf[64];
        const int exp10 = PrintDigits(a, 25, buf, sizeof buf, lead);
        n = std::min(precision, exp10 + 1 + decimals);
    }
    const Rounded r = RoundSignificant(a, n);
    if (!r.zero && r.exp10 + 1 > precision) {
        std::string sig;
        int exp10 = 0;
        RoundedDigits(a, precision, sig, exp10);
        return CompactScientific(negative, sig, exp10, digits, sep);
    }

    // Digit of the rounded value at decimal place p (0 units, -1 tenths, ...).
    auto digitAt = [&r](int p) -> char {
        if (r.zero) {
            return '0';
        }
        const int i = r.exp10 - p;
        return i >= 0 && i < static_cast<int>(r.digits.size())
                   ? r.digits[static_cast<std::size_t>(i)]
                   : '0';
    };
    std::string out;
    if (negative && !r.zero) {
        out += '-';
    }
    for (int p = std::max(r.zero ? 0 : r.exp10, 0); p >= 0; --p) {
        out += digitAt(p);
    }
    if (decimals > 0) {
        out += sep;
        for (int p = -1; p >= -decimals; --p) {
            out += digitAt(p);
        }
    }
    return out;
}

std::string ScientificText(double v, int precision, int digits, std::string_view sep) {
    std::string sig;
    int exp10 = 0;
    RoundedDigits(std::fabs(v), precision, sig, exp10);
    std::string out;
    if (v < 0) {
        out += '-';
    }
    out += sig[0];
    out += sep;
    out.append(sig, 1, std::string::npos);
    out += 'E';
    out += exp10 < 0 ? '-' : '+';
    AppendExponentDigits(out, exp10, digits);
    return out;
}

// Width in characters of UTF-8 text (a locale's separator may be more than one byte).
std::size_t CharCount(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

int ClampDotLen(int dotLen) {
    return std::clamp(dotLen, 0, 100);
}

} // namespace

std::string NumberText(double v, NumberStyle style, int precision, int digits,
                       std::string_view decimalSep) {
    precision = std::clamp(precision, kMinPrecision, kMaxPrecision);
    digits = std::max(digits, 0);
    if (std::isnan(v)) {
        return "NAN";
    }
    if (std::isinf(v)) {
        return v < 0 ? "-INF" : "INF";
    }
    return style == NumberStyle::Fixed ? FixedText(v, precision, digits, decimalSep)
                                       : ScientificText(v, precision, digits, decimalSep);
}

std::string FloatCellText(float v, int dotLen, std::string_view decimalSep) {
    dotLen = ClampDotLen(dotLen);
    const double wide = v; // exact widening
    std::string t = NumberText(wide, NumberStyle::Fixed, 8, dotLen, decimalSep);
    if (CharCount(t) > 9 || t.find('E') != std::string::npos) {
        t = NumberText(wide, NumberStyle::Scientific, dotLen + 1, dotLen, decimalSep);
    }
    return t;
}

std::string DoubleCellText(double v, int dotLen, std::string_view decimalSep) {
    dotLen = ClampDotLen(dotLen);
    std::string t = NumberText(v, NumberStyle::Fixed, 17, dotLen, decimalSep);
    if (CharCount(t) >= 20) {
        t = NumberText(v, NumberStyle::Fixed, dotLen + 1, dotLen, decimalSep);
    }
    return t;
}

} // namespace orvane
