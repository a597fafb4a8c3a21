// Number texts of floating-point register values.
//
// The grids show single and double values with a user-chosen count of decimal places
// (DotLen, 0..100) and fall back to scientific notation when the fixed text grows too wide.
// All functions are pure; the decimal separator is passed in (the user's locale setting).
#pragma once

#include <string>
#include <string_view>

namespace orvane {

enum class NumberStyle {
    Fixed,     // rounded to `precision` significant digits and `digits` decimals
    Scientific // d.ddd E+x with `precision` significant digits
};

// Number text of `v`.
//  - precision is clamped to 2..17.
//  - NaN gives "NAN", infinities "INF" and "-INF".
//  - Fixed: v is rounded to at most `precision` significant digits and at most `digits`
//    decimals (digits clamped to 0..17), written with exactly that many decimals. When the
//    rounded value has more integer digits than `precision`, the compact scientific form is
//    written instead: "1.2345679E8", "1E20", "1.5E-3" (no "+" in the exponent, trailing
//    zeros of the mantissa dropped).
//  - Scientific: "1.235E+005": first digit, separator, precision-1 digits, "E", sign, exponent.
//  - In both exponent forms the exponent digits are padded with "0" to `digits` digits when
//    digits is 1..4.
//  - A value that rounds to zero is written without a minus sign.
std::string NumberText(double v, NumberStyle style, int precision, int digits,
                       std::string_view decimalSep = ".");

// Cell text of a single-precision value: fixed with precision 8; when that is longer than
// 9 characters or has an exponent, scientific with precision dotLen + 1.
std::string FloatCellText(float v, int dotLen, std::string_view decimalSep = ".");

// Cell text of a double-precision value: fixed with precision 17; when that has 20
// characters or more, fixed with precision dotLen + 1 (compact scientific for large values).
std::string DoubleCellText(double v, int dotLen, std::string_view decimalSep = ".");

} // namespace orvane
