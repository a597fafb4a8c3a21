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

// The significant digits of a >= 0 rounded to n digits (exactly n characters, '0'..'9') and
// the decimal exponent of the rounded value (a = d.ddd * 10^exp). Zero gives n zeros, exp 0.
void RoundedDigits(double a, int n, std::string& digits, int& exp10) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, a);
    digits.clear();
    const char* p = buf;
    for (; *p != 'e' && *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits.push_back(*p);
        }
    }
    exp10 = (*p == 'e') ? std::atoi(p + 1) : 0;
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

    std::string sig;
    int exp10 = 0;
    RoundedDigits(a, precision, sig, exp10);
    if (a != 0 && exp10 >= precision) {
        return CompactScientific(negative, sig, exp10, digits, sep);
    }

    // One rounding at the coarser of the two limits: the last significant digit allowed by
    // the precision, or the last decimal allowed by the digit count. Here exp10 < precision,
    // so the position is at or after the decimal point.
    const int lastPos = std::max(exp10 - precision + 1, -decimals);
    const int fracDigits = -lastPos;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", fracDigits, a);
    std::string_view s(buf);
    const std::size_t dot = s.find('.');
    std::string_view intPart = s.substr(0, dot);
    std::string_view fracPart =
        dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    if (static_cast<int>(intPart.size()) > precision) {
        RoundedDigits(a, precision, sig, exp10);
        return CompactScientific(negative, sig, exp10, digits, sep);
    }

    std::string out;
    const bool nonZero = s.find_first_of("123456789") != std::string_view::npos;
    if (negative && nonZero) {
        out += '-';
    }
    out += intPart;
    if (decimals > 0) {
        out += sep;
        out += fracPart;
        out.append(static_cast<std::size_t>(decimals) - fracPart.size(), '0');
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
