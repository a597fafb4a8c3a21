#include "core/number_text.h"

#include <gtest/gtest.h>
#include <limits>

using orvane::DoubleCellText;
using orvane::FloatCellText;
using orvane::NumberStyle;
using orvane::NumberText;

namespace {

constexpr NumberStyle F = NumberStyle::Fixed;
constexpr NumberStyle S = NumberStyle::Scientific;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct NumberCase {
    double v;
    NumberStyle style;
    int precision;
    int digits;
    const char* text;
};

TEST(NumberText, StylesPrecisionAndDigits) {
    const NumberCase cases[] = {
        // Fixed: rounded to the coarser of precision and decimals, decimals filled with 0.
        {1.0, F, 8, 1, "1.0"},
        {1.0, F, 8, 0, "1"},
        {12345678.0, F, 8, 1, "12345678.0"},
        {123456.5, F, 8, 3, "123456.500"},
        {0.123456789, F, 4, 8, "0.12350000"},
        {-123.456, F, 8, 1, "-123.5"},
        {0.0, F, 8, 3, "0.000"},
        {-0.0, F, 8, 1, "0.0"},
        {-0.04, F, 8, 1, "0.0"}, // rounds to zero: no minus sign
        {-0.06, F, 8, 1, "-0.1"},
        {0.96, F, 8, 1, "1.0"},
        // Exact halves round away from zero; 0.15 is stored just below the half.
        {2.5, F, 8, 0, "3"},
        {-2.5, F, 8, 0, "-3"},
        {0.125, F, 8, 2, "0.13"},
        {0.15, F, 8, 1, "0.1"},
        {0.5, F, 8, 0, "1"},
        {0.05, F, 8, 0, "0"},
        {0.0625, S, 3, 0, "6.25E-2"},
        {0.0625, S, 2, 0, "6.3E-2"},
        {1.0, F, 8, 100, "1.00000000000000000"}, // at most 17 decimals
        // Fixed with more integer digits than the precision: compact scientific.
        {123456792.0, F, 8, 0, "1.2345679E8"},
        {1e20, F, 17, 1, "1E20"},
        {1e20, F, 17, 3, "1E020"},
        {-1e20, F, 17, 0, "-1E20"},
        {123456789012345678.0, F, 17, 1, "1.2345678901234568E17"},
        {123456789012345678.0, F, 2, 1, "1.2E17"},
        {1234567890123.45, F, 17, 6, "1234567890123.450000"},
        {1234567890123.45, F, 7, 6, "1.234568E12"},
        {99999999.6, F, 8, 1, "1E8"}, // rounding adds the ninth integer digit
        // Scientific: sign of the exponent always written, padding to 1..4 digits.
        {12345678.0, S, 2, 1, "1.2E+7"},
        {123456.5, S, 4, 3, "1.235E+005"},
        {0.100000001490116119384765625, S, 9, 8, "1.00000001E-1"},
        {1.0, S, 17, 100, "1.0000000000000000E+0"},
        {0.0015, S, 3, 4, "1.50E-0003"},
        {0.0015, S, 3, 0, "1.50E-3"},
        {0.0015, S, 3, 5, "1.50E-3"},
        {-2.5e-300, S, 2, 2, "-2.5E-300"},
        {0.0, S, 3, 1, "0.00E+0"},
        // Precision is held within 2..17.
        {123456792.0, S, 1, 0, "1.2E+8"},
        {123456792.0, S, -5, 0, "1.2E+8"},
        {0.1, S, 40, 0, "1.0000000000000001E-1"},
        // Special values.
        {kNaN, F, 8, 1, "NAN"},
        {-kNaN, S, 8, 1, "NAN"},
        {kInf, F, 8, 1, "INF"},
        {-kInf, S, 8, 1, "-INF"},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(NumberText(c.v, c.style, c.precision, c.digits), c.text)
            << c.v << " style " << static_cast<int>(c.style) << " P " << c.precision << " D "
            << c.digits;
    }
}

TEST(NumberText, UsesTheGivenDecimalSeparator) {
    EXPECT_EQ(NumberText(1.5, F, 8, 2, ","), "1,50");
    EXPECT_EQ(NumberText(12345678.0, S, 2, 1, ","), "1,2E+7");
    EXPECT_EQ(NumberText(123456792.0, F, 8, 0, ","), "1,2345679E8");
    EXPECT_EQ(NumberText(1e20, F, 17, 1, ","), "1E20");
}

struct CellCase {
    double v;
    int dotLen;
    const char* text;
};

TEST(NumberText, FloatRuleSwitchesToScientificBeyondNineCharacters) {
    const CellCase cases[] = {
        {1.0, 1, "1.0"},
        {123.456f, 1, "123.5"},
        {123.456f, 3, "123.456"},
        {-123.456f, 1, "-123.5"},
        {12345678.0, 1, "1.2E+7"},   // fixed 12345678.0 has 10 characters
        {12345678.0, 0, "12345678"}, // 8 characters stay fixed
        {123456.5, 3, "1.235E+005"}, // fixed 123456.500
        {0.1f, 8, "1.00000001E-1"},  // fixed 0.10000000
        {123456792.0, 0, "1.2E+8"},  // fixed 1.2345679E8 has an exponent
        {1.0, 0, "1"},
        {1.0, 100, "1.0000000000000000E+0"}, // fixed 1.00000000000000000
        {kNaN, 1, "NAN"},
        {-kInf, 1, "-INF"},
        {kInf, 5, "INF"},
    };
    for (const CellCase& c : cases) {
        EXPECT_EQ(FloatCellText(static_cast<float>(c.v), c.dotLen), c.text)
            << c.v << " dot " << c.dotLen;
    }
}

TEST(NumberText, DoubleRuleKeepsDotLenPlusOneDigitsWhenTooWide) {
    const CellCase cases[] = {
        {1.0, 1, "1.0"},
        {1.0e20, 1, "1E20"},
        {123456789012345678.0, 1, "1.2E17"},          // fixed text has 21 characters
        {1234567890123.45, 6, "1.234568E12"},         // fixed text has exactly 20 characters
        {1234567890123.45, 5, "1234567890123.45000"}, // 19 characters stay
        {1.0, 100, "1.00000000000000000"},
        {-0.5, 0, "-1"},
        {9.95, 1, "9.9"}, // 9.949999... as stored
        {9.96, 1, "10.0"},
        {kNaN, 2, "NAN"},
        {-kInf, 2, "-INF"},
    };
    for (const CellCase& c : cases) {
        EXPECT_EQ(DoubleCellText(c.v, c.dotLen), c.text) << c.v << " dot " << c.dotLen;
    }
}

} // namespace
