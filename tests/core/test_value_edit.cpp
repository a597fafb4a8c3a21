// Entry checks of the value edit dialog, data bytes of the writes after an edit, the coil
// row rule and the write-all packing.
#include "core/codepage.h"
#include "core/formats.h"
#include "core/hash_table.h"
#include "core/hex.h"
#include "core/value_edit.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Shows bytes as uppercase hex text, so a failed comparison prints readable digits instead of raw,
// possibly unprintable bytes.
std::string Hex(std::string_view bytes) {
    return BytesToHex(bytes);
}

// ---- Decimal, hexadecimal and binary panels -----------------------------------------------

TEST(DecEntry, RegisterRangeAndSilentFailures) {
    // Refused means the text is a whole number outside 0..65535 and carries a message; Unparsed
    // means it is no number at all. The 23-digit row must still count as out of range, so a
    // conversion that overflows may not be reported as Unparsed.
    struct Case {
        const char* text;
        EntryOutcome outcome;
        int value;
    } cases[] = {
        {"0", EntryOutcome::Accepted, 0},
        {"65535", EntryOutcome::Accepted, 65535},
        {" 1234 ", EntryOutcome::Accepted, 1234},
        {"65536", EntryOutcome::Refused, 0},
        {"99999999999999999999999", EntryOutcome::Refused, 0},
        {"-1", EntryOutcome::Refused, 0},
        {"", EntryOutcome::Unparsed, 0},
        {"12a", EntryOutcome::Unparsed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const EntryResult r = CheckDecEntry(c.text);
        EXPECT_EQ(r.outcome, c.outcome);
        // The value is compared only for accepted rows; the 0 in the other rows is filler.
        if (c.outcome == EntryOutcome::Accepted) {
            EXPECT_EQ(r.value, c.value);
        }
        if (c.outcome == EntryOutcome::Refused) {
            EXPECT_EQ(r.message,
                      "Word 16位无符号整数 数据超限！\r数据范围：0 .. 65535\r\r请重新输入数据！");
        }
    }
}

TEST(HexEntry, DigitsOfEitherCaseElseSilent) {
    EXPECT_EQ(CheckHexEntry("FF").value, 255);
    EXPECT_EQ(CheckHexEntry("00ff").value, 255);
    EXPECT_EQ(CheckHexEntry("FFFF").value, 65535);
    // Empty text is Unparsed here, while the binary entry below reads it as 0.
    EXPECT_EQ(CheckHexEntry("").outcome, EntryOutcome::Unparsed);
    EXPECT_EQ(CheckHexEntry("G1").outcome, EntryOutcome::Unparsed);
    EXPECT_EQ(CheckHexEntry("1 2").outcome, EntryOutcome::Unparsed);
}

// Outer spaces are dropped and short input is padded with zeros on the left, so 101 reads as 5.
// Bad binary text is refused with a message, unlike bad hexadecimal text, which is only Unparsed.
TEST(BinEntry, BitsLeftPaddedOrRefused) {
    EXPECT_EQ(CheckBinEntry("0000000000001010").value, 10);
    EXPECT_EQ(CheckBinEntry(" 101 ").value, 5);
    EXPECT_EQ(CheckBinEntry("1111111111111111").value, 65535);
    EXPECT_EQ(CheckBinEntry("").value, 0);
    // The second argument is the greatest number of digits. With 8, eight ones give 255 and a
    // ninth digit is refused further down; without it the limit is 16.
    EXPECT_EQ(CheckBinEntry("11111111", 8).value, 255);
    // One row for each way to fail: a digit other than 0 or 1, a space inside the number, and 17
    // digits. All three share one message.
    for (const char* bad : {"0120", "10 01", "11111111111111111"}) {
        SCOPED_TRACE(bad);
        const EntryResult r = CheckBinEntry(bad);
        EXPECT_EQ(r.outcome, EntryOutcome::Refused);
        EXPECT_EQ(r.message, "二进制数据有误！\r\r请重新输入数据！");
    }
    EXPECT_EQ(CheckBinEntry("111111111", 8).outcome, EntryOutcome::Refused);
}

// ---- Format panel -------------------------------------------------------------------------

struct FlatCase {
    int code;
    const char* text;
    EntryOutcome outcome;
    // A view, so it must point at text that outlives the table, as the message constants do. It
    // stays empty for accepted and unparsed rows.
    std::string_view message; // when refused
};

TEST(FlatIntEntry, RangesAndMessagesPerCode) {
    // The 16-bit codes 1 to 4 have separate messages for range and for syntax, but the 32-bit
    // integer codes 5 to 12 answer both with one text. The floating limits are the rounded 3.4E38
    // and 1.79E308, so 3.40282E38 is refused although a float can hold it. Overflow such as 1E400
    // is a range error, while 1E-400, too small even for a double, is accepted.
    const FlatCase cases[] = {
        {0, " 0101 ", EntryOutcome::Accepted, {}},
        {0, "012", EntryOutcome::Refused, kMsgBinWrong},
        {1, "-32768", EntryOutcome::Accepted, {}},
        {2, "32767", EntryOutcome::Accepted, {}},
        {1, "32768", EntryOutcome::Refused, kMsgSmallIntRange},
        {2, "-32769", EntryOutcome::Refused, kMsgSmallIntRange},
        {1, "-", EntryOutcome::Refused, kMsgSmallIntWrong},
        {1, "", EntryOutcome::Refused, kMsgSmallIntWrong},
        {3, "65535", EntryOutcome::Accepted, {}},
        {4, "65536", EntryOutcome::Refused, kMsgUnSignedRange},
        {3, "-1", EntryOutcome::Refused, kMsgUnSignedRange},
        {3, "x", EntryOutcome::Refused, kMsgUnSignedWrong},
        {5, "4294967295", EntryOutcome::Accepted, {}},
        {6, "4294967296", EntryOutcome::Refused, kMsgLongWordWrong},
        {7, "-1", EntryOutcome::Refused, kMsgLongWordWrong},
        {9, "-2147483648", EntryOutcome::Accepted, {}},
        {10, "2147483647", EntryOutcome::Accepted, {}},
        {11, "2147483648", EntryOutcome::Refused, kMsgLongIntWrong},
        {12, "1.5", EntryOutcome::Refused, kMsgLongIntWrong},
        {13, "1.5", EntryOutcome::Accepted, {}},
        {14, "-1.5E3", EntryOutcome::Accepted, {}},
        {15, "3.4E38", EntryOutcome::Accepted, {}},
        {13, "3.40282E38", EntryOutcome::Refused, kMsgFloatRange},
        {16, "-3.40282E38", EntryOutcome::Refused, kMsgFloatRange},
        {13, "1E39", EntryOutcome::Refused, kMsgFloatRange},
        {13, "1E400", EntryOutcome::Refused, kMsgFloatRange},
        {13, "1E-400", EntryOutcome::Accepted, {}},
        {13, "1.2.3", EntryOutcome::Refused, kMsgFloatWrong},
        {13, "E5", EntryOutcome::Refused, kMsgFloatWrong},
        {13, "inf", EntryOutcome::Refused, kMsgFloatWrong},
        {13, "", EntryOutcome::Refused, kMsgFloatWrong},
        {17, "1.79E308", EntryOutcome::Accepted, {}},
        {18, "1.795E308", EntryOutcome::Refused, kMsgDoubleRange},
        {19, "-1E309", EntryOutcome::Refused, kMsgDoubleRange},
        {20, "1..0", EntryOutcome::Refused, kMsgDoubleWrong},
        {22, "1", EntryOutcome::Unparsed, {}},
        {-1, "1", EntryOutcome::Unparsed, {}},
    };
    for (const FlatCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " '" + c.text + "'");
        const EntryResult r = CheckFlatIntEntry(c.code, c.text, {1, 10, 1});
        EXPECT_EQ(r.outcome, c.outcome);
        // Compared for every outcome, so an accepted or unparsed entry must come back with an
        // empty message.
        EXPECT_EQ(r.message, c.message);
    }
}

// The table above compares against the constants themselves and would not notice a changed
// wording; the literals here pin the texts character by character.
TEST(FlatIntEntry, MessagesAreTheSystemsOwnTexts) {
    EXPECT_EQ(kMsgFloatRange,
              "Float 单精度浮点数据超限！\r数据范围：-3.4E38 .. 3.4E38\r\r请重新输入数据！");
    EXPECT_EQ(kMsgDoubleWrong,
              "Double数据有误！数据范围：--1.79E308) .. 1.79E308\r\r请重新输入数据！");
    EXPECT_EQ(kMsgLongIntWrong, "LongInt 32位有符号整数 数据有误！\r数据范围：-2147483648 .. "
                                "2147483647\r\r请重新输入数据！");
    EXPECT_EQ(kMsgStringTooLong,
              "输入的字符串长度过长！超出设定的读写长度区域\r\r请重新输入字符串！");
}

TEST(FlatIntEntry, LocaleSeparatorAndPoint) {
    EXPECT_TRUE(CheckFlatIntEntry(13, "1,5", {}, ",").accepted());
    EXPECT_TRUE(CheckFlatIntEntry(13, "1.5", {}, ",").accepted());
    EXPECT_FALSE(CheckFlatIntEntry(13, "1,5", {}, ".").accepted());
    // The encoder needs the same separator as the check. 1.5 as a single is 3FC00000.
    EXPECT_EQ(Hex(FlatIntBytes(13, "1,5", ",")), "3FC00000");
}

TEST(FlatIntEntry, StringFillsWholeRegistersWithinTheRange) {
    // Register 3 of a read of 5 from number 1: registers 3, 4, 5 are left, 6 bytes.
    const FlatIntRange range{3, 5, 1};
    // Start 1 plus length 5 minus selected register 3 leaves 3.
    EXPECT_EQ(range.RegistersLeft(), 3);
    EntryResult r = CheckFlatIntEntry(21, "ABCDE", range);
    ASSERT_TRUE(r.accepted());
    // Five bytes would leave half a register, so the check adds a space and returns the padded
    // text. The bytes to write are made from that returned text, not from what was typed.
    EXPECT_EQ(r.text, "ABCDE ");
    EXPECT_EQ(Hex(FlatIntBytes(21, r.text)), "414243444520");
    EXPECT_TRUE(CheckFlatIntEntry(21, "ABCDEF", range).accepted());
    r = CheckFlatIntEntry(21, "ABCDEFG", range);
    EXPECT_EQ(r.outcome, EntryOutcome::Refused);
    EXPECT_EQ(r.message, kMsgStringTooLong);
    // Two-byte characters in the system code page: 中文 is 4 bytes, 中文A 5 (padded to 6).
    EXPECT_EQ(Hex(FlatIntBytes(21, "中文")), Hex(TextToAnsiBytes("中文").bytes));
    r = CheckFlatIntEntry(21, "中文A", range);
    ASSERT_TRUE(r.accepted());
    EXPECT_EQ(r.text, "中文A ");
    // Only four characters, but 8 bytes in the code page against room for 6: the limit counts
    // encoded bytes.
    EXPECT_EQ(CheckFlatIntEntry(21, "中文中文", range).outcome, EntryOutcome::Refused);
    // A selection past the read leaves no room at all.
    EXPECT_EQ(CheckFlatIntEntry(21, "A", {9, 5, 1}).outcome, EntryOutcome::Refused);
}

TEST(FlatIntBytes, EncodersOfEachCode) {
    // 65538 is 0x00010002, which makes the four orders visible: code 5 keeps it as is, 6 swaps the
    // words, 7 swaps the bytes in each word, 8 reverses all four bytes. Codes 13 to 16 follow the
    // same pattern for 1.5. Text that does not parse encodes as zeros, so the entry check has to
    // run first; an unknown code gives no bytes.
    struct Case {
        int code;
        const char* text;
        const char* hex;
    } cases[] = {
        {0, "1010", "000A"},
        {1, "-2", "FFFE"},
        {2, "1", "0100"},
        {3, "65535", "FFFF"},
        {4, "1", "0100"},
        {5, "65538", "00010002"},
        {6, "65538", "00020001"},
        {7, "65538", "01000200"},
        {8, "65538", "02000100"},
        {9, "-2", "FFFFFFFE"},
        {10, "-2", "FFFEFFFF"},
        {13, "1.5", "3FC00000"},
        {14, "1.5", "00003FC0"},
        {15, "1.5", "C03F0000"},
        {16, "1.5", "0000C03F"},
        {17, "1", "3FF0000000000000"},
        {18, "1", "0000000000003FF0"},
        {20, "1", "000000000000F03F"},
        {13, "junk", "00000000"},
        {21, "AB", "4142"},
        {22, "1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Hex(FlatIntBytes(c.code, c.text)), c.hex);
    }
    // Each encoding read back by the display decoding of the same code.
    THashTable t(16);
    // Code 14 puts the low word first, so register 1 gets 0 and register 2 gets 0x3FC0. Only a
    // decoder using the same word order reads 1.5 back.
    const std::string bytes = FlatIntBytes(14, "1.5");
    for (std::size_t i = 0; i < RegisterCountOf(bytes); ++i) {
        t.PutNum(static_cast<std::uint32_t>(1 + i), TVariant::FromInt(RegisterValueAt(bytes, i)));
    }
    EXPECT_EQ(GridCellText(t, 1, 1, 3, 14, 1), "1.5");
}

TEST(RegisterValues, PairsOfBytesHighFirst) {
    const std::string bytes = HexStrToBytes("3FC0000012");
    EXPECT_EQ(RegisterCountOf(bytes), 2U);
    EXPECT_EQ(RegisterValueAt(bytes, 0), 0x3FC0);
    // This zero is real data and looks the same as the answer for an index past the end, so loops
    // must be bounded by RegisterCountOf.
    EXPECT_EQ(RegisterValueAt(bytes, 1), 0);
    EXPECT_EQ(RegisterValueAt(bytes, 2), 0); // the odd last byte is no register
}

// ---- Coil rows ----------------------------------------------------------------------------

TEST(CoilRow, PartialLastRowKeepsOnlyCoilsOfTheRead) {
    struct Case {
        std::int64_t first, start, len;
        int value;
        int quantity;
        int bits;
    } cases[] = {
        {1, 1, 16, 0xFF, 8, 0xFF},  // a full row
        {9, 1, 16, 0xA5, 8, 0xA5},  // the last row, full
        {17, 1, 19, 0xFF, 3, 0x07}, // the last row holds coils 17..19
        {9, 1, 10, 0xFF, 2, 0x03},  // coils 9 and 10
        {1, 1, 1, 0xFE, 1, 0x00},   {5, 5, 7, 0xFF, 7, 0x7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        // A row covers 8 coils from its first one, cut at the end of the read. For first 17, start
        // 1 and length 19 the read ends at coil 19, which leaves 3 coils and the mask 0x07.
        const CoilRowWrite w = CoilRowBits(c.first, c.start, c.len, c.value);
        EXPECT_EQ(w.quantity, c.quantity);
        EXPECT_EQ(w.outside, 8 - c.quantity);
        // Bits beyond the read are cleared: 0xFE with a single coil keeps only bit 0, which is
        // off, and gives 0.
        EXPECT_EQ(w.bits, c.bits);
    }
}

// ---- Write all ----------------------------------------------------------------------------

TEST(PackCoils, EightToAByteFirstCoilInBitZero) {
    THashTable t(64);
    // Coils 1..10: on at 1, 3, 9 and 10.
    for (int n = 1; n <= 10; ++n) {
        t.PutNum(n, TVariant::FromBool(n == 1 || n == 3 || n == 9 || n == 10));
    }
    WriteAllData d = PackCoils(t, 1, 10);
    EXPECT_FALSE(d.missing);
    // Coils 1 and 3 set bits 0 and 2 of the first byte, 0x05; coils 9 and 10 set bits 0 and 1 of
    // the second, 0x03. The six unused high bits stay zero.
    EXPECT_EQ(Hex(d.bytes), "0503");
    d = PackCoils(t, 1, 8);
    EXPECT_EQ(Hex(d.bytes), "05");
    // Bit 0 belongs to the first coil asked for, not to a fixed position in the table, so coil 3
    // alone packs as 01.
    d = PackCoils(t, 3, 1);
    EXPECT_EQ(Hex(d.bytes), "01");
    EXPECT_TRUE(PackCoils(t, 1, 0).bytes.empty());
}

TEST(PackCoils, AMissingCoilSendsNothing) {
    THashTable t(64);
    for (int n = 1; n <= 10; ++n) {
        // Coil 7 is never stored, which differs from being stored as off.
        if (n != 7) {
            t.PutNum(n, TVariant::FromBool(true));
        }
    }
    const WriteAllData d = PackCoils(t, 1, 10);
    // Must stop the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(d.missing);
    EXPECT_EQ(*d.missing, 7);
    // Coils 1 to 6 were present, yet no partial data is returned.
    EXPECT_TRUE(d.bytes.empty());
    // Coils 11 to 14 are absent too; the lowest missing number is the one reported.
    EXPECT_EQ(*PackCoils(t, 5, 10).missing, 7);
    EXPECT_EQ(*PackCoils(t, 1, 11).missing, 7);
}

TEST(PackRegisters, HighByteFirstAndMissingNamed) {
    THashTable t(64);
    t.PutNum(10, TVariant::FromInt(0x1234));
    t.PutNum(11, TVariant::FromInt(65535));
    // A stored zero is a value like any other and must not count as missing.
    t.PutNum(12, TVariant::FromInt(0));
    WriteAllData d = PackRegisters(t, 10, 3);
    EXPECT_FALSE(d.missing);
    EXPECT_EQ(Hex(d.bytes), "1234FFFF0000");
    d = PackRegisters(t, 10, 4);
    ASSERT_TRUE(d.missing);
    EXPECT_EQ(*d.missing, 13);
    EXPECT_TRUE(d.bytes.empty());
}

// ---- Character filters --------------------------------------------------------------------

TEST(Filters, AcceptedCharactersPerEdit) {
    // A filter judges one character at a time, so it cannot replace the entry check: a minus
    // passes SignedDigits, yet a lone "-" is refused as a 16-bit integer. Backspace has to pass
    // for editing to work. FloatChars takes a capital E only, and neither plus nor comma.
    struct Case {
        EditFilter filter;
        const char32_t* accepted;
        const char32_t* refused;
    } cases[] = {
        {EditFilter::Digits, U"0123456789\b", U"-.Ea x"},
        {EditFilter::Bits, U"01\b", U"2-. "},
        {EditFilter::SignedDigits, U"0129-\b", U".E+ "},
        {EditFilter::FloatChars, U"09.-E\b", U"e+, x"},
        {EditFilter::Everything, U"aZ-中 ", U""},
    };
    for (const Case& c : cases) {
        for (const char32_t* p = c.accepted; *p != 0; ++p) {
            EXPECT_TRUE(FilterAccepts(c.filter, *p)) << static_cast<int>(*p);
        }
        for (const char32_t* p = c.refused; *p != 0; ++p) {
            EXPECT_FALSE(FilterAccepts(c.filter, *p)) << static_cast<int>(*p);
        }
    }
    // The codes sit at the edges of each group, where an off-by-one in the mapping would show: 8
    // and 9 part unsigned from signed, 12 and 13 integer from floating, 20 and 21 floating from
    // text.
    EXPECT_EQ(FlatIntFilter(0), EditFilter::Bits);
    EXPECT_EQ(FlatIntFilter(2), EditFilter::SignedDigits);
    EXPECT_EQ(FlatIntFilter(3), EditFilter::Digits);
    EXPECT_EQ(FlatIntFilter(8), EditFilter::Digits);
    EXPECT_EQ(FlatIntFilter(9), EditFilter::SignedDigits);
    EXPECT_EQ(FlatIntFilter(12), EditFilter::SignedDigits);
    EXPECT_EQ(FlatIntFilter(13), EditFilter::FloatChars);
    EXPECT_EQ(FlatIntFilter(20), EditFilter::FloatChars);
    EXPECT_EQ(FlatIntFilter(21), EditFilter::Everything);
}

} // namespace
} // namespace orvane
