/*
 * Checks the conversions between register words, raw numbers, engineering values and text for a
 * tag. Type and order decide how many registers a value takes and how their bytes are arranged,
 * while scale and offset lead from the raw number to the engineering value. The tests follow this
 * path in both directions: against words worked out by hand, against the text the grid shows for
 * the same registers, and by round trips over edge values. The rest cover rounding, refusal, typed
 * input and printed output.
 */
#include "core/formats.h"
#include "core/hash_table.h"
#include "core/tag_convert.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Words = std::vector<std::uint16_t>;

// A bool tag goes with coils and every other type with holding registers. The address keeps Tag's
// default, because the tests here pass the words or a register number themselves.
Tag MakeTag(TagType type, TagOrder order = TagOrder::ABCD, double scale = 1, double offset = 0) {
    Tag t;
    t.Area = type == TagType::Bool ? TagArea::Coils : TagArea::Holding;
    t.Type = type;
    t.Order = order;
    t.Scale = scale;
    t.Offset = offset;
    return t;
}

// raw is a double for every type. The numbers chosen are held exactly by both the double and the
// tag's own type, so rows can be compared with plain equality.
struct KnownCase {
    TagType type;
    TagOrder order;
    double raw;
    Words words; // register values worked out by hand from the value's big-endian bytes
    int code;    // the grid's format code
    const char* formatName;
};

// -2 = FFFE / FFFFFFFE, 0x12345678, -40.125f = C2208000, pi = 400921FB54442D18.
const KnownCase kKnown[] = {
    {TagType::U16, TagOrder::ABCD, 0x1234, {0x1234}, 3, "UnSigned 无符号整数(AB)"},
    {TagType::U16, TagOrder::BADC, 0x1234, {0x3412}, 4, "UnSigned 无符号整数(BA)"},
    {TagType::I16, TagOrder::ABCD, -2, {0xFFFE}, 1, "Signed 有符号整数(AB)"},
    {TagType::I16, TagOrder::BADC, -2, {0xFEFF}, 2, "Signed 有符号整数(BA)"},
    {TagType::U32, TagOrder::ABCD, 0x12345678, {0x1234, 0x5678}, 5, "LongWord 无符号整数(AB CD)"},
    {TagType::U32, TagOrder::CDAB, 0x12345678, {0x5678, 0x1234}, 6, "LongWord 无符号整数(CD AB)"},
    {TagType::U32, TagOrder::BADC, 0x12345678, {0x3412, 0x7856}, 7, "LongWord 无符号整数(BA DC)"},
    {TagType::U32, TagOrder::DCBA, 0x12345678, {0x7856, 0x3412}, 8, "LongWord 无符号整数(DC BA)"},
    {TagType::I32, TagOrder::ABCD, -2, {0xFFFF, 0xFFFE}, 9, "LongInt 有符号整数(AB CD)"},
    {TagType::I32, TagOrder::CDAB, -2, {0xFFFE, 0xFFFF}, 10, "LongInt 有符号整数(CD AB)"},
    {TagType::I32, TagOrder::BADC, -2, {0xFFFF, 0xFEFF}, 11, "LongInt 有符号整数(BA DC)"},
    {TagType::I32, TagOrder::DCBA, -2, {0xFEFF, 0xFFFF}, 12, "LongInt 有符号整数(DC BA)"},
    {TagType::F32, TagOrder::ABCD, -40.125, {0xC220, 0x8000}, 13, "Float 单精度浮点(AB CD)"},
    {TagType::F32, TagOrder::CDAB, -40.125, {0x8000, 0xC220}, 14, "Float 单精度浮点(CD AB)"},
    {TagType::F32, TagOrder::BADC, -40.125, {0x20C2, 0x0080}, 15, "Float 单精度浮点(BA DC)"},
    {TagType::F32, TagOrder::DCBA, -40.125, {0x0080, 0x20C2}, 16, "Float 单精度浮点(DC BA)"},
    {TagType::F64,
     TagOrder::ABCD,
     3.141592653589793,
     {0x4009, 0x21FB, 0x5444, 0x2D18},
     17,
     "Double 双精度浮点(AB CD EF GH)"},
    {TagType::F64,
     TagOrder::CDAB,
     3.141592653589793,
     {0x2D18, 0x5444, 0x21FB, 0x4009},
     18,
     "Double 双精度浮点(GH EF CD AB)"},
    {TagType::F64,
     TagOrder::BADC,
     3.141592653589793,
     {0x0940, 0xFB21, 0x4454, 0x182D},
     19,
     "Double 双精度浮点(BA DC FE HG)"},
    {TagType::F64,
     TagOrder::DCBA,
     3.141592653589793,
     {0x182D, 0x4454, 0xFB21, 0x0940},
     20,
     "Double 双精度浮点(HG FE DC BA)"},
};

// For 0x12345678, CDAB swaps the two words (5678 1234), BADC swaps the bytes inside each word
// (3412 7856) and DCBA does both (7856 3412). TagRegisters takes an engineering value, but MakeTag
// leaves scale 1 and offset 0 here, so the raw number can be passed as it is. An empty optional
// never equals a plain value, so a failed conversion shows up in the comparisons too.
TEST(TagConvert, EveryTypeAndOrderDecodesAndEncodesAsWorkedOut) {
    for (const KnownCase& c : kKnown) {
        const Tag t = MakeTag(c.type, c.order);
        SCOPED_TRACE(std::string(TagTypeName(c.type)) + " " + OrderName(c.type, c.order));
        EXPECT_EQ(TagFormatCode(t), c.code);
        EXPECT_EQ(FormatName(c.code), c.formatName);
        EXPECT_EQ(TagRawValue(t, c.words), c.raw);
        EXPECT_EQ(TagRegisters(t, c.raw), c.words);
        // Fewer registers than the type spans: no value.
        EXPECT_FALSE(TagRawValue(t, std::span(c.words).first(c.words.size() - 1)));
    }
}

TEST(TagConvert, MatchesTheGridsColumnOverTheSameRegisters) {
    for (const KnownCase& c : kKnown) {
        const Tag t = MakeTag(c.type, c.order);
        THashTable table(120);
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            // The table is keyed by register numbers as decimal text: a two-word value takes "41"
            // and "42", an F64 runs on to "44".
            table.Put(std::to_string(41 + i), TVariant::FromInt(c.words[i]));
        }
        const std::string cell = GridCellText(table, 41, 1, 10, c.code, 3);
        // Float types take the wanted text from ValueText over the same table, since
        // std::to_string on a double picks its own number of digits. Integer types go through long
        // long, which holds the whole U32 and I32 ranges: FFFF FFFE as I32 gives "-2".
        const std::string want =
            c.type == TagType::F32 || c.type == TagType::F64
                ? ValueText(c.code, *RegisterBytes(table, 41, c.code), 3)
                : std::to_string(static_cast<long long>(*TagRawValue(t, c.words)));
        EXPECT_EQ(cell, want) << c.formatName;
    }
}

TEST(TagConvert, WordsFromTheGridsValueTable) {
    THashTable table(120);
    table.Put("11", TVariant::FromInt(0x8000));
    table.Put("12", TVariant::FromInt(0xC220));
    table.Put("20", TVariant::FromBool(true));
    const Tag f = MakeTag(TagType::F32, TagOrder::CDAB);
    // The low word is in 11 and the high word in 12. TagWords returns them in register order, and
    // CDAB puts C220 in front only on decoding. The outer parentheses keep the comma in the braces
    // from splitting the macro's arguments.
    EXPECT_EQ(TagWords(table, f, 11), (Words{0x8000, 0xC220}));
    EXPECT_EQ(TagEngineeringValue(f, *TagWords(table, f, 11)), -40.125);
    EXPECT_FALSE(TagWords(table, f, 12)); // number 13 is missing
    EXPECT_EQ(TagWords(table, MakeTag(TagType::Bool), 20), Words{1});
}

TEST(TagConvert, BoolIsTheBit) {
    const Tag t = MakeTag(TagType::Bool);
    EXPECT_EQ(TagEngineeringValue(t, Words{1}), 1.0);
    EXPECT_EQ(TagEngineeringValue(t, Words{0}), 0.0);
    EXPECT_EQ(TagRegisters(t, 1), Words{1});
    EXPECT_EQ(TagRegisters(t, 0), Words{0});
    TagEncodeError why{};
    // A bool does not round: 0.5 is refused, where an integer type would turn it into 1.
    EXPECT_FALSE(TagRegisters(t, 0.5, &why));
    EXPECT_EQ(why, TagEncodeError::OutOfRange);
    EXPECT_EQ(TagFormatCode(t), 0);
}

// Raw values at the edges and inside each type's range, for every order, scale and offset:
// engineering value -> registers -> engineering value gives back the raw value.
TEST(TagConvert, RoundTripsEveryTypeOrderScaleAndOffset) {
    struct TypeRaws {
        TagType type;
        std::vector<double> raws;
    };
    // The integer rows hold both ends of each range, where a slip of one would no longer fit. The
    // float rows add the largest and the smallest normal float and doubles near both ends of the
    // exponent range.
    const TypeRaws types[] = {
        {TagType::U16, {0, 1, 2305, 32768, 65535}},
        {TagType::I16, {-32768, -1, 0, 1, 32767}},
        {TagType::U32, {0, 65536, 100000, 2147483648.0, 4294967295.0}},
        {TagType::I32, {-2147483648.0, -65536, -1, 0, 2147483647.0}},
        {TagType::F32, {0, -40.125, 21.5, 1e-30f, 0.1f, FLT_MAX, -FLT_MAX, FLT_MIN}},
        {TagType::F64, {0, 3.141592653589793, -1e300, DBL_MIN, 1e-300}},
    };
    // No scale is 0, because the way back to the raw value divides by it. A negative scale turns
    // the range round: with -1 the U16 raw value 65535 becomes -65535 and must still encode.
    const double scales[] = {1, 0.1, 0.01, -1, -0.5, 2.5};
    const double offsets[] = {0, -40, 273.15, 1000};
    for (const TypeRaws& tr : types) {
        for (TagOrder order : {TagOrder::ABCD, TagOrder::CDAB, TagOrder::BADC, TagOrder::DCBA}) {
            for (double scale : scales) {
                for (double offset : offsets) {
                    const Tag t = MakeTag(tr.type, order, scale, offset);
                    for (double raw : tr.raws) {
                        const double eng = RawToEngineering(t, raw);
                        const auto words = TagRegisters(t, eng);
                        // Of the values above, only raw -1e300 with scale 2.5 meets both
                        // conditions, and that pair is left out for every order and offset.
                        const bool huge = std::fabs(raw) > 1e200 && std::fabs(scale) > 1;
                        if (huge) {
                            continue;
                        }
                        // The assertion ends the test before an empty result is dereferenced
                        // below. It also requires FLT_MAX to encode after scaling and unscaling,
                        // which may leave it a rounding step off.
                        ASSERT_TRUE(words) << TagTypeName(tr.type) << " raw " << raw << " scale "
                                           << scale << " offset " << offset;
                        ASSERT_EQ(words->size(), static_cast<std::size_t>(t.Count()));
                        const double back = *TagRawValue(t, *words);
                        // The tolerance adds a part relative to the raw value, a tiny floor for
                        // raw values near 0, and a part for the offset, because adding a large
                        // offset costs a small raw value its low digits. Raw 21.5 with scale 0.1
                        // and offset 1000 gets about 2.15e-11 + 1e-8.
                        if (tr.type == TagType::F32 || tr.type == TagType::F64) {
                            // (raw × scale + offset − offset) ÷ scale may be a few units in the
                            // last place off; with scale 1 and offset 0 it is exact.
                            const double tol =
                                scale == 1 && offset == 0
                                    ? 0
                                    : std::fabs(raw) * 1e-12 +
                                          (tr.type == TagType::F32 ? 1e-30 : 1e-290) +
                                          std::fabs(offset / scale) * 1e-12;
                            EXPECT_NEAR(back, raw, tol == 0 ? 0 : std::max(tol, 1e-300))
                                << TagTypeName(tr.type) << " scale " << scale << " offset "
                                << offset;
                        } else {
                            // Rounding to a whole number removes the arithmetic error, so this can
                            // be exact: 2305 × 0.1 may come out as 230.50000000000003 and still
                            // gives back 2305.
                            EXPECT_EQ(back, raw) << TagTypeName(tr.type) << " scale " << scale
                                                 << " offset " << offset;
                        }
                    }
                }
            }
        }
    }
}

TEST(TagConvert, EngineeringIsRawTimesScalePlusOffset) {
    const Tag volts = MakeTag(TagType::U16, TagOrder::ABCD, 0.1);
    EXPECT_DOUBLE_EQ(*TagEngineeringValue(volts, Words{2305}), 230.5);
    const Tag temp = MakeTag(TagType::I16, TagOrder::ABCD, 0.5, -40);
    EXPECT_DOUBLE_EQ(*TagEngineeringValue(temp, Words{0xFFFE}), -41); // -2 × 0.5 − 40
    // CDAB has the low word first, so 0x2710, 0 reads as 0x00002710, which is 10000. Encoding
    // undoes the formula: (0 − 100) ÷ −0.01 = 10000.
    const Tag neg = MakeTag(TagType::U32, TagOrder::CDAB, -0.01, 100);
    EXPECT_DOUBLE_EQ(*TagEngineeringValue(neg, Words{0x2710, 0}), 0); // 10000 × −0.01 + 100
    EXPECT_EQ(TagRegisters(neg, 0), (Words{0x2710, 0}));
    EXPECT_EQ(TagRegisters(neg, 100), (Words{0, 0}));
    TagEncodeError why{};
    EXPECT_FALSE(TagRegisters(neg, 100.01, &why)); // raw −1
    EXPECT_EQ(why, TagEncodeError::OutOfRange);
}

// raw is the number left after undoing offset and scale and rounding to the type; for F32 that is
// the nearest float, widened to a double again.
struct RoundingCase {
    TagType type;
    double scale;
    double offset;
    double engineering;
    std::optional<double> raw; // nullopt: does not fit
};

// Offset and scale are undone first, then the result is rounded, and only then is the range
// checked. So 65535.4 becomes 65535 and fits, while 65535.5 becomes 65536 and is refused; for U16,
// −0.49 becomes 0 but −0.5 becomes −1.
TEST(TagConvert, IntegerTypesRoundToTheNearestAndRefuseWhatDoesNotFit) {
    const RoundingCase cases[] = {
        {TagType::U16, 0.1, 0, 230.54, 2305},
        {TagType::U16, 0.1, 0, 230.56, 2306},
        {TagType::U16, 0.5, 0, 1.25, 3}, // raw 2.5: halves away from zero
        {TagType::I16, 0.5, 0, -1.25, -3},
        {TagType::I16, 1, 0, -0.4, 0}, // not −0
        {TagType::U16, 1, 0, 65535.4, 65535},
        {TagType::U16, 1, 0, 65535.5, std::nullopt},
        {TagType::U16, 1, 0, -0.5, std::nullopt},
        {TagType::U16, 1, 0, -0.49, 0},
        {TagType::I16, 1, 0, 32767.5, std::nullopt},
        {TagType::I16, 1, 0, -32768.5, std::nullopt},
        {TagType::U16, -1, 0, -5, 5},
        {TagType::U16, -1, 0, 5, std::nullopt},
        {TagType::U32, 1, 0, 4294967295.0, 4294967295.0},
        {TagType::U32, 1, 0, 4294967296.0, std::nullopt},
        {TagType::I32, 1, 0, 2147483647.4, 2147483647.0},
        {TagType::I32, 1, 0, 2147483647.5, std::nullopt},
        {TagType::I32, 1, 0, -2147483648.5, std::nullopt},
        {TagType::I32, 0.001, 0, 1e300, std::nullopt},
        {TagType::F32, 1, 0, 3.4e38, static_cast<double>(3.4e38f)},
        {TagType::F32, 1, 0, 3.5e38, std::nullopt},
        {TagType::F32, 1, 0, 0.1, static_cast<double>(0.1f)},
        {TagType::F32, 1e-10, 0, 1e30, std::nullopt}, // raw 1e40
        {TagType::F64, 1e-10, 0, 1e300, std::nullopt},
        {TagType::F64, 1, 0, std::numeric_limits<double>::infinity(), std::nullopt},
        {TagType::U16, 1, 0, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const RoundingCase& c : cases) {
        const Tag t = MakeTag(c.type, TagOrder::ABCD, c.scale, c.offset);
        SCOPED_TRACE(std::string(TagTypeName(c.type)) + " " + std::to_string(c.engineering));
        // Set afresh for each row, so a reason left by an earlier row cannot satisfy the check
        // below.
        TagEncodeError why{};
        EXPECT_EQ(EngineeringToRaw(t, c.engineering, &why), c.raw);
        EXPECT_EQ(TagRegisters(t, c.engineering).has_value(), c.raw.has_value());
        if (!c.raw) {
            // The reason follows the value passed in, not the raw one: 1e300 with scale 1e-10
            // overflows a double on the way, yet it is OutOfRange because the input was finite.
            EXPECT_EQ(why, std::isfinite(c.engineering) ? TagEncodeError::OutOfRange
                                                        : TagEncodeError::NotFinite);
        } else {
            // −0.0 equals 0.0, so the comparison above cannot tell whether −0.4 was rounded to a
            // negative zero; signbit can.
            EXPECT_FALSE(std::signbit(*EngineeringToRaw(t, c.engineering)) && *c.raw == 0);
        }
    }
}

TEST(TagConvert, ParsesTypedEngineeringValues) {
    const Tag u = MakeTag(TagType::U16);
    const Tag b = MakeTag(TagType::Bool);
    EXPECT_EQ(ParseEngineeringText(u, " 12.5 "), 12.5);
    EXPECT_EQ(ParseEngineeringText(u, "+3"), 3);
    EXPECT_EQ(ParseEngineeringText(u, "-2e3"), -2000);
    EXPECT_EQ(ParseEngineeringText(u, "0x1F"), 31);
    EXPECT_EQ(ParseEngineeringText(u, "-0X10"), -16);
    EXPECT_EQ(ParseEngineeringText(b, "True"), 1);
    EXPECT_EQ(ParseEngineeringText(b, "FALSE"), 0);
    EXPECT_EQ(ParseEngineeringText(b, "1"), 1);
    // A text is refused as a whole, not read up to the first odd character: "12 V" does not give
    // 12. 1e999 is well formed but beyond a double, and "true" fails because u is not a bool tag.
    for (const char* bad : {"", " ", "abc", "1,5", "--1", "+-1", "0x", "0xG", "nan", "inf", "1e999",
                            "12 V", "true"}) {
        EXPECT_FALSE(ParseEngineeringText(u, bad)) << bad;
    }
}

// For integer types the decimals follow scale and offset: 0.01 gives two, so 2 prints as "2.00",
// and an offset of 273.15 gives two even with scale 1. This also hides noise such as
// 230.50000000000003.
TEST(TagConvert, EngineeringTexts) {
    EXPECT_EQ(EngineeringText(MakeTag(TagType::U16, TagOrder::ABCD, 0.1), 230.50000000000003),
              "230.5");
    EXPECT_EQ(EngineeringText(MakeTag(TagType::U16, TagOrder::ABCD, 0.01), 2), "2.00");
    EXPECT_EQ(EngineeringText(MakeTag(TagType::I16, TagOrder::ABCD, 0.5, -40), -38.5), "-38.5");
    // Raw 0 times a negative scale is −0.0; the text must drop the sign.
    EXPECT_EQ(EngineeringText(MakeTag(TagType::I16, TagOrder::ABCD, -0.1), -0.0), "0.0");
    EXPECT_EQ(EngineeringText(MakeTag(TagType::U32, TagOrder::CDAB), 4294967295.0), "4294967295");
    EXPECT_EQ(EngineeringText(MakeTag(TagType::I16, TagOrder::ABCD, 1, 273.15), 253.14999999999998),
              "253.15");
    EXPECT_EQ(EngineeringText(MakeTag(TagType::F32), static_cast<double>(0.1f)), "0.1");
    EXPECT_EQ(EngineeringText(MakeTag(TagType::F32, TagOrder::ABCD, 0.1), 21.5 * 0.1), "2.15");
    EXPECT_EQ(EngineeringText(MakeTag(TagType::F64), 3.141592653589793), "3.141592653589793");
    EXPECT_EQ(EngineeringText(MakeTag(TagType::F64), std::nan("")), "nan");
    EXPECT_EQ(EngineeringText(MakeTag(TagType::Bool), 1), "1");
}

} // namespace
} // namespace orvane
