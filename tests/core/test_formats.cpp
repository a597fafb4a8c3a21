/*
 * Checks how stored register values become grid text, and how typed values become register bytes
 * and back. Small helpers fill a THashTable with 16-bit values keyed by register number.
 * GridCellText or RegisterBytes then reads the table back under a format code, which picks the
 * register order, the byte order and the type. Tables of cases pin the texts, including rows that
 * show nothing or "无效". A second half pairs each encoder with the decoder of its code and drives
 * both through the same table. The last tests pin the header, name, default column and address
 * tables.
 */
#include "core/formats.h"
#include "core/hash_table.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace orvane {
namespace {

// A holding-register table with the given values stored from register number `first` on.
void Store(THashTable& t, std::int64_t first, const std::vector<std::uint16_t>& regs) {
    // Keys are the decimal text of the register number, so {0x0005, 0xFFFF} stored from 7 lands
    // under "7" and "8". Values arrive as unsigned 16-bit numbers and are stored as 0 to 65535,
    // not as negative integers.
    for (std::size_t i = 0; i < regs.size(); ++i) {
        t.Put(std::to_string(first + static_cast<std::int64_t>(i)), TVariant::FromInt(regs[i]));
    }
}

// Register values of a byte string in register order (high byte first).
std::vector<std::uint16_t> Registers(const std::string& bytes) {
    std::vector<std::uint16_t> regs;
    // Testing i + 1 against the size keeps the loop from running on an empty string, where size()
    // - 1 would wrap around. An odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The casts to unsigned char matter where char is signed: a low byte of 0x80 or more would
        // be sign-extended and its set bits would overwrite the high byte in the OR.
        regs.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                                  static_cast<unsigned char>(bytes[i + 1])));
    }
    return regs;
}

// The cell of row 1 of a read long enough for every format.
std::string Cell(const std::vector<std::uint16_t>& regs, int code, int dotLen = 1) {
    THashTable t(120);
    Store(t, 1, regs);
    // The row count of 10 is one more than the registers it stands for, so a four-register code at
    // row 1 still fits (1 + 4 <= 10). Registers that the caller leaves out are absent from the
    // table, so regs must hold as many values as the code needs.
    return GridCellText(t, 1, 1, 10, code, dotLen);
}

struct CellCase {
    // In ascending register number; the code under test decides in which order they are joined.
    std::vector<std::uint16_t> regs;
    int code;
    int dotLen;
    const char* text;
};

// Registers 0001 0002 show the two independent swaps. Code 6 swaps the registers (00020001H =
// 131073), code 7 swaps the bytes inside each register (01000200H = 16777728), and code 8 does
// both (02000100H = 33554688). The signed codes repeat this with -2, so a wrong order or a lost
// sign changes the text. D6 D0 is the GBK code of 中, so code 21 has to convert the character set
// too.
TEST(Formats, ByteOrdersOfEveryCode) {
    const CellCase cases[] = {
        {{0x8000}, 1, 1, "-32768"},
        {{0x8000}, 3, 1, "32768"},
        {{0x0001}, 2, 1, "256"},
        {{0x0001}, 4, 1, "256"},
        {{0x00FF}, 2, 1, "-256"},
        {{0x7FFF}, 1, 1, "32767"},
        {{0xFFFF}, 3, 1, "65535"},
        {{0x0001, 0x0002}, 5, 1, "65538"},
        {{0x0001, 0x0002}, 6, 1, "131073"},
        {{0x0001, 0x0002}, 7, 1, "16777728"},
        {{0x0001, 0x0002}, 8, 1, "33554688"},
        {{0xFFFF, 0xFFFE}, 9, 1, "-2"},
        {{0xFFFF, 0xFFFE}, 5, 1, "4294967294"},
        {{0xFFFE, 0xFFFF}, 10, 1, "-2"},
        {{0xFFFF, 0xFEFF}, 11, 1, "-2"},
        {{0xFEFF, 0xFFFF}, 12, 1, "-2"},
        {{0x8000, 0x0000}, 9, 1, "-2147483648"},
        {{0x3F80, 0x0000}, 13, 1, "1.0"},
        {{0x0000, 0x3F80}, 14, 1, "1.0"},
        {{0x803F, 0x0000}, 15, 1, "1.0"},
        {{0x0000, 0x803F}, 16, 1, "1.0"},
        {{0x0000, 0x3FC0}, 14, 1, "1.5"},
        {{0x3FF0, 0x0000, 0x0000, 0x0000}, 17, 1, "1.0"},
        {{0x0000, 0x0000, 0x0000, 0x3FF0}, 18, 1, "1.0"},
        {{0xF03F, 0x0000, 0x0000, 0x0000}, 19, 1, "1.0"},
        {{0x0000, 0x0000, 0x0000, 0xF03F}, 20, 1, "1.0"},
        {{0x4142}, 21, 1, "AB"},
        {{0xD6D0}, 21, 1, "中"},
        {{0x4142}, 0, 1, ""},
    };
    for (const CellCase& c : cases) {
        EXPECT_EQ(Cell(c.regs, c.code, c.dotLen), c.text) << "code " << c.code;
    }
}

// Pins the number of decimals and the switch to exponent form. 42F6E979H is about 123.456 and
// gives "123.5" with one decimal. The same float 4B3C614EH prints as "1.2E+7" with one decimal but
// in full with none. Float exponents carry a plus sign and double exponents do not. A decimal
// count of 100 is cut down to a limit that differs between the two types.
TEST(Formats, FloatAndDoubleCells) {
    // The double rows get their registers from the encoder, so a failure here may come from the
    // encoder as well as from the text. The hand-written 3FF0 row for code 17 in the previous test
    // checks the decoding without it.
    const auto dbl = [](double v) { return Registers(DoubleToBytesABCDEFGH(v)); };
    const CellCase cases[] = {
        {{0x42F6, 0xE979}, 13, 1, "123.5"},
        {{0x42F6, 0xE979}, 13, 3, "123.456"},
        {{0xC2F6, 0xE979}, 13, 1, "-123.5"},
        {{0x4B3C, 0x614E}, 13, 1, "1.2E+7"},
        {{0x4B3C, 0x614E}, 13, 0, "12345678"},
        {{0x47F1, 0x2040}, 13, 3, "1.235E+005"},
        {{0x3DCC, 0xCCCD}, 13, 8, "1.00000001E-1"},
        {{0x7FC0, 0x0000}, 13, 1, "NAN"},
        {{0xFF80, 0x0000}, 13, 1, "-INF"},
        {{0x3F80, 0x0000}, 13, 0, "1"},
        {{0x3F80, 0x0000}, 13, 100, "1.0000000000000000E+0"},
        {{0x4CEB, 0x79A3}, 13, 0, "1.2E+8"},
        {dbl(1.0), 17, 1, "1.0"},
        {dbl(1.0e20), 17, 1, "1E20"},
        {dbl(123456789012345678.0), 17, 1, "1.2E17"},
        {dbl(1234567890123.45), 17, 6, "1.234568E12"},
        {dbl(1.0), 17, 100, "1.00000000000000000"},
    };
    for (const CellCase& c : cases) {
        EXPECT_EQ(Cell(c.regs, c.code, c.dotLen), c.text)
            << "code " << c.code << " dot " << c.dotLen;
    }
    THashTable t(120);
    Store(t, 1, {0x42F6, 0xE979});
    // The last argument replaces the decimal point in the finished text.
    EXPECT_EQ(GridCellText(t, 1, 1, 10, 13, 3, ","), "123,456");
}

// Texts of rows 1..rows of a column for a read of `rows` registers.
std::vector<std::string> Column(int code, int rows) {
    THashTable t(120);
    // Numbers start at 100 while rows start at 1, so a group must be placed by its row and not by
    // its register number. With an odd base such as 101 the two would be harder to tell apart.
    for (int i = 1; i <= rows; ++i) {
        t.PutNum(static_cast<std::uint32_t>(100 + i - 1), TVariant::FromInt(i));
    }
    std::vector<std::string> col;
    for (int r = 1; r <= rows; ++r) {
        // The row count passed is rows + 1, the convention that RowRule expects: a group fits when
        // row + registers <= row count.
        col.push_back(GridCellText(t, 100 + r - 1, r, rows + 1, code, 1));
    }
    return col;
}

TEST(Formats, MultiRegisterValuesShowOnTheFirstRowOfTheirGroup) {
    using V = std::vector<std::string>;
    // Five registers 1..5 starting at number 100, two-register format.
    EXPECT_EQ(Column(5, 5), (V{"65538", "", "196612", "", "无效"}));
    // Six registers, four-register format: 0001 0002 0003 0004 as an unsigned... double bits.
    const V four = Column(17, 6);
    // The exact text of this tiny double is left open; the row just has to show a value. Row 5 is
    // cut off, since 5 + 4 exceeds the row count of 7, and row 6 stays empty because it is not the
    // first of its group.
    EXPECT_NE(four[0], "");
    EXPECT_NE(four[0], "无效");
    EXPECT_EQ(V(four.begin() + 1, four.end()), (V{"", "", "", "无效", ""}));
    EXPECT_EQ(Column(0, 3), (V{"", "", ""}));
    EXPECT_EQ(Column(3, 3), (V{"1", "2", "3"}));
    EXPECT_EQ(Column(5, 1), (V{"无效"}));
    // Code 18 takes the registers last to first, so 1 2 3 4 must read like 4 3 2 1 under code 17.
    EXPECT_EQ(Column(18, 4), (V{Cell({4, 3, 2, 1}, 17), "", "", ""}));
}

// A row is the first of its group when (row - 1) is a multiple of the code's register count; other
// rows are Empty. A first row is Value if row + count <= rowCount and Invalid otherwise: code 20
// at row 5 needs 5 + 4 = 9, so 9 passes and 8 does not. Code 0 and codes outside the table give
// Empty at row 1, where a real format would show something.
TEST(Formats, RowRule) {
    struct Case {
        int code, row, rowCount;
        RowShow show;
    };
    const Case cases[] = {
        {1, 1, 2, RowShow::Value},    {21, 7, 8, RowShow::Value},  {0, 1, 10, RowShow::Empty},
        {5, 1, 3, RowShow::Value},    {5, 1, 2, RowShow::Invalid}, {16, 2, 10, RowShow::Empty},
        {9, 3, 4, RowShow::Invalid},  {9, 3, 5, RowShow::Value},   {17, 1, 5, RowShow::Value},
        {17, 1, 4, RowShow::Invalid}, {20, 5, 9, RowShow::Value},  {20, 5, 8, RowShow::Invalid},
        {18, 3, 10, RowShow::Empty},  {99, 1, 10, RowShow::Empty}, {-1, 1, 10, RowShow::Empty},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RowRule(c.code, c.row, c.rowCount), c.show)
            << "code " << c.code << " row " << c.row << " of " << c.rowCount;
    }
}

TEST(Formats, MissingRegistersShowEmptyCells) {
    THashTable t(120);
    Store(t, 1, {0x3F80, 0x0000, 0x0000, 0x3FF0}); // registers 1..4; 5 and on are missing
    // A read of eight rows of which only the first four registers are in the table: every
    // group of rows 5..8 is complete in the grid but has no stored value.
    for (int code = 0; code < kFormatCodeCount; ++code) {
        // A row count of 9 lets the four-register group at row 5 just fit (5 + 4 = 9). The empty
        // text there therefore comes from the missing registers and not from the row rule.
        for (int row = 5; row <= 8; ++row) {
            EXPECT_EQ(GridCellText(t, row, row, 9, code, 1), "")
                << "code " << code << " row " << row;
        }
    }
    // A group cut off by the end of the read stays "无效" although its registers are missing.
    EXPECT_EQ(GridCellText(t, 5, 5, 8, 17, 1), "无效");
    // A missing register later in the register order empties the cell as well.
    THashTable gap(120);
    // Leaves registers 1, 2, 3 and 5 stored, so a group that touches 4 has a hole while its
    // neighbours exist.
    Store(gap, 1, {0x3F80, 0x0000, 0x1234});
    gap.Put("5", TVariant::FromInt(0));                // register 4 missing
    EXPECT_EQ(GridCellText(gap, 3, 3, 10, 13, 1), ""); // n = 3 present, n+1 missing
    EXPECT_EQ(GridCellText(gap, 3, 3, 10, 14, 1), ""); // n+1 comes first
    EXPECT_EQ(GridCellText(gap, 3, 3, 10, 6, 1), "");
    EXPECT_EQ(GridCellText(gap, 1, 1, 10, 17, 1), "");
    EXPECT_EQ(GridCellText(gap, 1, 1, 10, 18, 1), "");
    // The hole at 4 does not matter here, because code 13 reads just registers 1 and 2 from row 1.
    EXPECT_EQ(GridCellText(gap, 1, 1, 10, 13, 1), "1.0");
    // The fixed columns of a missing register are empty too.
    const RegisterRowTexts none = RegisterFixedTexts(gap, 4);
    EXPECT_EQ(none.Dec, "");
    EXPECT_EQ(none.Hex, "");
    EXPECT_EQ(none.Bin, "");
    // The table still answers -1: only the rendering knows a missing register.
    EXPECT_EQ(gap.Get("4").ToInt(), -1);
}

TEST(Formats, FixedColumnsOfARegisterRow) {
    THashTable t(120);
    Store(t, 7, {0x0005, 0xFFFF, 0x0000});
    const RegisterRowTexts a = RegisterFixedTexts(t, 7);
    EXPECT_EQ(a.Dec, "5");
    EXPECT_EQ(a.Hex, "0x0005");
    // Each group of four bits is preceded by a space, so the text starts with one.
    EXPECT_EQ(a.Bin, " 0000 0000 0000 0101");
    const RegisterRowTexts b = RegisterFixedTexts(t, 8);
    EXPECT_EQ(b.Dec, "65535");
    EXPECT_EQ(b.Hex, "0xFFFF");
    EXPECT_EQ(b.Bin, " 1111 1111 1111 1111");
    // A stored zero still shows its padded text, which sets it apart from a missing register with
    // its empty text.
    EXPECT_EQ(RegisterFixedTexts(t, 9).Hex, "0x0000");
}

// The code selects just the register order here; the bytes inside a register stay high byte first,
// and swapping them is left to the decoder. Code 18 thus gives registers 4, 3, 2, 1. Code 0 yields
// an empty string that is present, while a missing register, such as number 5 for code 5 from 4,
// yields nullopt. Callers have to tell these two apart.
TEST(Formats, RegisterBytesJoinHexTextOfEachRegister) {
    THashTable t(120);
    Store(t, 1, {0x0102, 0x0304, 0x0506, 0x0708});
    EXPECT_EQ(RegisterBytes(t, 1, 1), std::string("\x01\x02", 2));
    EXPECT_EQ(RegisterBytes(t, 1, 6), std::string("\x03\x04\x01\x02", 4));
    EXPECT_EQ(RegisterBytes(t, 1, 18), std::string("\x07\x08\x05\x06\x03\x04\x01\x02", 8));
    EXPECT_EQ(RegisterBytes(t, 1, 0), std::string());
    EXPECT_EQ(RegisterBytes(t, 4, 5), std::nullopt);
    // A stored value wider than 16 bits widens its hex text: 12345 + 0001 scans as
    // 12 34 50 00 01.
    THashTable wide(120);
    // Five hex digits plus four make nine, so the pairs no longer line up with the registers and
    // the odd last digit becomes a byte of its own.
    wide.Put("1", TVariant::FromInt(0x12345));
    wide.Put("2", TVariant::FromInt(1));
    EXPECT_EQ(RegisterBytes(wide, 1, 5), std::string("\x12\x34\x50\x00\x01", 5));
    EXPECT_EQ(GridCellText(wide, 1, 1, 5, 5, 1), "305418240"); // 12345000H
}

// Missing bytes count as zeros at the low end: 01 02 decodes as 01020000H, not as 00000102H.
// Surplus bytes at the end are ignored.
TEST(Formats, DecodersReadOnlyTheirFirstBytes) {
    EXPECT_EQ(BytesToWordAB(""), 0);
    EXPECT_EQ(BytesToLongWordABCD(""), 0u);
    EXPECT_EQ(BytesToDoubleABCDEFGH(""), 0.0);
    EXPECT_EQ(BytesToWordAB(std::string("\x12\x34\x56", 3)), 0x1234);
    EXPECT_EQ(BytesToLongWordBADC(std::string("\x01\x02\x03\x04\x05", 5)), 0x02010403u);
    EXPECT_EQ(BytesToLongWordABCD(std::string("\x01\x02", 2)), 0x01020000u);
}

// ---- Round trip of every encoder through the decoding of its code ------------------------

struct Codec {
    int code;
    int bits;                                      // width of the value
    std::function<std::string(std::uint64_t)> enc; // from the value's bit pattern
    // Takes the bytes as RegisterBytes joined them, with the register order already undone. Just
    // the byte order within a register is left to resolve.
    std::function<std::uint64_t(std::string_view)> dec;
};

// Gives the differently typed encoders and decoders one shape over 64-bit patterns, so a single
// loop can test them. Codes that differ just in register order share a decoder: 5 and 6 both use
// the ABCD one, because RegisterBytes has put the registers in order by then.
std::vector<Codec> Codecs() {
    using S = std::string_view;
    using U = std::uint64_t;
    // Goes through int16_t to extend the sign: the pattern 8000H reaches the encoder as -32768.
    const auto i16 = [](U v) { return static_cast<std::int32_t>(static_cast<std::int16_t>(v)); };
    const auto i32 = [](U v) { return static_cast<std::int32_t>(v); };
    const auto u32 = [](U v) { return static_cast<std::uint32_t>(v); };
    const auto f32 = [](U v) { return std::bit_cast<float>(static_cast<std::uint32_t>(v)); };
    const auto f64 = [](U v) { return std::bit_cast<double>(v); };
    // Narrowing to 16 bits first removes the sign extension of a decoded negative. Without it, -1
    // would become a 64-bit value of all ones and differ from the pattern FFFFH.
    const auto u16of = [](auto x) { return static_cast<U>(static_cast<std::uint16_t>(x)); };
    const auto u32of = [](auto x) { return static_cast<U>(static_cast<std::uint32_t>(x)); };
    // Floats are compared by their bits, because NaN is unequal to itself and -0.0 equals 0.0
    // under the usual comparison.
    const auto fbits = [](float x) { return static_cast<U>(std::bit_cast<std::uint32_t>(x)); };
    const auto dbits = [](double x) { return std::bit_cast<U>(x); };
    return {
        {1, 16, [=](U v) { return SmallIntToBytesAB(i16(v)); },
         [=](S b) { return u16of(BytesToSmallIntAB(b)); }},
        {2, 16, [=](U v) { return SmallIntToBytesBA(i16(v)); },
         [=](S b) { return u16of(BytesToSmallIntBA(b)); }},
        {3, 16, [=](U v) { return WordToBytesAB(i16(v)); },
         [=](S b) { return u16of(BytesToWordAB(b)); }},
        {4, 16, [=](U v) { return WordToBytesBA(i16(v)); },
         [=](S b) { return u16of(BytesToWordBA(b)); }},
        {5, 32, [=](U v) { return LongWordToBytesABCD(u32(v)); },
         [=](S b) { return u32of(BytesToLongWordABCD(b)); }},
        {6, 32, [=](U v) { return LongWordToBytesCDAB(u32(v)); },
         [=](S b) { return u32of(BytesToLongWordABCD(b)); }},
        {7, 32, [=](U v) { return LongWordToBytesBADC(u32(v)); },
         [=](S b) { return u32of(BytesToLongWordBADC(b)); }},
        {8, 32, [=](U v) { return LongWordToBytesDCBA(u32(v)); },
         [=](S b) { return u32of(BytesToLongWordBADC(b)); }},
        {9, 32, [=](U v) { return LongIntToBytesABCD(i32(v)); },
         [=](S b) { return u32of(BytesToLongIntABCD(b)); }},
        {10, 32, [=](U v) { return LongIntToBytesCDAB(i32(v)); },
         [=](S b) { return u32of(BytesToLongIntABCD(b)); }},
        {11, 32, [=](U v) { return LongIntToBytesBADC(i32(v)); },
         [=](S b) { return u32of(BytesToLongIntBADC(b)); }},
        {12, 32, [=](U v) { return LongIntToBytesDCBA(i32(v)); },
         [=](S b) { return u32of(BytesToLongIntBADC(b)); }},
        {13, 32, [=](U v) { return FloatToBytesABCD(f32(v)); },
         [=](S b) { return fbits(BytesToFloatABCD(b)); }},
        {14, 32, [=](U v) { return FloatToBytesCDAB(f32(v)); },
         [=](S b) { return fbits(BytesToFloatABCD(b)); }},
        {15, 32, [=](U v) { return FloatToBytesBADC(f32(v)); },
         [=](S b) { return fbits(BytesToFloatBADC(b)); }},
        {16, 32, [=](U v) { return FloatToBytesDCBA(f32(v)); },
         [=](S b) { return fbits(BytesToFloatBADC(b)); }},
        {17, 64, [=](U v) { return DoubleToBytesABCDEFGH(f64(v)); },
         [=](S b) { return dbits(BytesToDoubleABCDEFGH(b)); }},
        {18, 64, [=](U v) { return DoubleToBytesGHEFCDAB(f64(v)); },
         [=](S b) { return dbits(BytesToDoubleABCDEFGH(b)); }},
        {19, 64, [=](U v) { return DoubleToBytesBADCFEHG(f64(v)); },
         [=](S b) { return dbits(BytesToDoubleBADCFEHG(b)); }},
        {20, 64, [=](U v) { return DoubleToBytesHGFEDCBA(f64(v)); },
         [=](S b) { return dbits(BytesToDoubleBADCFEHG(b)); }},
    };
}

std::vector<std::uint64_t> TestPatterns() {
    // Edges of the 8, 16 and 32-bit widths, then special float and double values. The list serves
    // codes of each width, since the round trip masks a pattern down to the width it needs. Float
    // patterns sit in the low 32 bits for that reason.
    std::vector<std::uint64_t> v = {
        0,
        1,
        0x7F,
        0x80,
        0xFF,
        0x100,
        0x7FFF,
        0x8000,
        0xFFFF,
        0x10000,
        0x7FFFFFFF,
        0x80000000,
        0xFFFFFFFF,
        0x0102030405060708,
        0x8000000000000000,
        0xFFFFFFFFFFFFFFFF,
        std::bit_cast<std::uint32_t>(1.5f),
        std::bit_cast<std::uint32_t>(-0.0f),
        std::bit_cast<std::uint32_t>(std::numeric_limits<float>::denorm_min()),
        std::bit_cast<std::uint32_t>(std::numeric_limits<float>::max()),
        std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity()),
        std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()),
        std::bit_cast<std::uint64_t>(1.5),
        std::bit_cast<std::uint64_t>(-0.0),
        std::bit_cast<std::uint64_t>(std::numeric_limits<double>::denorm_min()),
        std::bit_cast<std::uint64_t>(std::numeric_limits<double>::lowest()),
        std::bit_cast<std::uint64_t>(-std::numeric_limits<double>::infinity()),
        std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN()),
    };
    std::uint64_t x = 0x9E3779B97F4A7C15; // splitmix64 over many bit patterns
    for (int i = 0; i < 2000; ++i) {
        // Relies on unsigned arithmetic wrapping around. The fixed start value makes a run
        // repeatable, so a failing pattern turns up again.
        x += 0x9E3779B97F4A7C15;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        v.push_back(z ^ (z >> 31));
    }
    return v;
}

// Value 01020304H under code 6 shows the path. The encoder gives 03 04 01 02, stored as 0304H in
// register 41 and 0102H in 42. RegisterBytes takes 42 first and returns 01 02 03 04, which the
// ABCD decoder turns back into the value.
TEST(Formats, EveryEncoderRoundTripsThroughItsCode) {
    const std::vector<std::uint64_t> patterns = TestPatterns();
    THashTable t(120);
    for (const Codec& c : Codecs()) {
        ASSERT_EQ(FormatRegisterCount(c.code) * 16, c.bits) << "code " << c.code;
        // Shifting a 64-bit one by 64 is undefined, so the full width needs its own mask.
        const std::uint64_t mask = c.bits == 64 ? ~0ull : (1ull << c.bits) - 1;
        for (std::uint64_t p : patterns) {
            const std::uint64_t value = p & mask;
            const std::string bytes = c.enc(value);
            // Checked before the bytes are stored, since Registers would silently drop an odd last
            // byte.
            ASSERT_EQ(static_cast<int>(bytes.size()), c.bits / 8);
            // Through the value store: the encoder's registers, gathered in the code's order.
            t.Clear();
            Store(t, 41, Registers(bytes));
            const std::optional<std::string> gathered = RegisterBytes(t, 41, c.code);
            // An assert rather than an expect, because the next line dereferences the optional.
            ASSERT_TRUE(gathered.has_value());
            EXPECT_EQ(c.dec(*gathered), value)
                << "code " << c.code << " value " << std::hex << value;
        }
    }
}

// A is the highest byte of the value, so 01020304H has A = 01 and D = 04, and CDAB is 03 04 01 02.
// Fixed bytes are needed beside the round trip, which cannot notice an encoder and a decoder that
// are wrong in matching ways.
TEST(Formats, EncodersPutValueBytesAtTheirLetters) {
    EXPECT_EQ(SmallIntToBytesAB(0x11234), std::string("\x12\x34", 2)); // low 16 bits
    EXPECT_EQ(SmallIntToBytesBA(0x1234), std::string("\x34\x12", 2));
    EXPECT_EQ(WordToBytesAB(-1), SmallIntToBytesAB(-1));
    EXPECT_EQ(LongWordToBytesCDAB(0x01020304), std::string("\x03\x04\x01\x02", 4));
    EXPECT_EQ(LongWordToBytesBADC(0x01020304), std::string("\x02\x01\x04\x03", 4));
    EXPECT_EQ(LongIntToBytesDCBA(0x01020304), std::string("\x04\x03\x02\x01", 4));
    // The explicit length keeps the zero bytes; built from the literal alone, the string would end
    // at the first one.
    EXPECT_EQ(FloatToBytesCDAB(1.5f), std::string("\x00\x00\x3F\xC0", 4));
    EXPECT_EQ(DoubleToBytesGHEFCDAB(1.0), std::string("\x00\x00\x00\x00\x00\x00\x3F\xF0", 8));
    EXPECT_EQ(DoubleToBytesBADCFEHG(1.0), std::string("\xF0\x3F\x00\x00\x00\x00\x00\x00", 8));
}

// ---- Tables, descriptors and address texts ------------------------------------------------

TEST(Formats, HeadersNamesAndRegisterCounts) {
    EXPECT_EQ(FormatHeaders[0], "备用\n鼠标右键选择");
    EXPECT_EQ(FormatHeaders[13], "Float\n(AB CD)");
    EXPECT_EQ(FormatHeaders[18], "Double\n(GH EF CD AB)");
    EXPECT_EQ(FormatHeaders[21], "字符\n(AB)");
    EXPECT_EQ(FormatNames[0], "");
    EXPECT_EQ(FormatNames[4], "UnSigned 无符号整数(BA)");
    EXPECT_EQ(FormatNames[12], "LongInt 有符号整数(DC BA)");
    EXPECT_EQ(FormatNames[19], "Double 双精度浮点(BA DC FE HG)");
    EXPECT_EQ(FormatNames[21], "字符(AB)");
    // A code from a hand-edited settings file behaves as the spare column.
    EXPECT_EQ(FormatHeader(22), FormatHeaders[0]);
    EXPECT_EQ(FormatHeader(-3), FormatHeaders[0]);
    EXPECT_EQ(FormatName(40), "");
    EXPECT_EQ(FormatRegisterCount(40), 0);
    EXPECT_EQ(Cell({1, 2, 3, 4}, 22), "");
    const int counts[kFormatCodeCount] = {0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                          2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 1};
    for (int code = 0; code < kFormatCodeCount; ++code) {
        // The count is held against both FormatRegisterCount and RegisterOrderOf, because the row
        // rule and the gathering of bytes must agree on the size of a group.
        EXPECT_EQ(FormatRegisterCount(code), counts[code]) << code;
        EXPECT_EQ(RegisterOrderOf(code).count, counts[code]) << code;
    }
}

TEST(Formats, DefaultColumnTypes) {
    // Holding and input registers start with the same columns. Index 0 is the spare format with
    // width 0; the others show one format each at width 90.
    for (const ColTypeArray& a : {DefaultHoldingColTypes(), DefaultInputColTypes()}) {
        const int ids[kColTypeCount] = {0, 1, 3, 5, 9, 13, 17};
        for (int k = 0; k < kColTypeCount; ++k) {
            EXPECT_EQ(a[k].id, ids[k]);
            EXPECT_EQ(a[k].ColWidths, k == 0 ? 0 : 90);
            EXPECT_EQ(a[k].Txt, "");
        }
    }
}

// The text is the area digit followed by the number padded to at least four digits. It therefore
// grows from five to six characters at 10000: 9999 in area 4 is "49999" and 10000 is "410000".
// Areas other than 0, 1, 3 and 4, tried here with 2, 5 and -1, give an empty text.
TEST(Formats, AddressTexts) {
    struct Case {
        std::int64_t start;
        int area;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, "00001"},      {9999, 0, "09999"},   {10000, 0, "010000"}, {65536, 0, "065536"},
        {1, 1, "10001"},      {9999, 1, "19999"},   {10000, 1, "110000"}, {1, 3, "30001"},
        {9999, 3, "39999"},   {10000, 3, "310000"}, {1, 4, "40001"},      {9999, 4, "49999"},
        {10000, 4, "410000"}, {65535, 4, "465535"}, {5, 2, ""},           {5, 5, ""},
        {5, -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalcShowAddrTxt(c.start, c.area), c.text) << c.start << " area " << c.area;
    }
    EXPECT_EQ(inttolenstr(7, 3), "007");
    // The length is a minimum: a longer number keeps its digits and is not cut.
    EXPECT_EQ(inttolenstr(12345, 3), "12345");
    EXPECT_EQ(inttolenstr(0, 0), "0");
}

} // namespace
} // namespace orvane
