// Frame codec: conversions, checksums and frame checks.
//
// The CRC and LRC vectors (including the 5000-byte one) were cross-checked once against
// pymodbus 3.0 (pymodbus.utilities.computeCRC / computeLRC, Debian python3-pymodbus).
#include "core/hex.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvane {
namespace {

struct TextCase {
    std::string in;
    std::string out;
};

// Takes numbers instead of a literal because a 0x00 byte would end a C string early, while
// appending to std::string keeps it.
std::string Bytes(std::initializer_list<unsigned> values) {
    std::string s;
    for (unsigned v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

// Two adjacent digits form one byte, and a digit left without a partner forms a byte by itself.
// "ABC" gives AB and 0C, "A B" gives 0A and 0B, and "--ff,1" gives FF and 01.
TEST(HexScan, LenientScanSkipsSeparatorsAndKeepsLoneDigits) {
    const std::vector<TextCase> cases = {
        {"01 03 00 0a", Bytes({0x01, 0x03, 0x00, 0x0A})},
        {"0103000A", Bytes({0x01, 0x03, 0x00, 0x0A})},
        {"A B", Bytes({0x0A, 0x0B})},
        {"ABC", Bytes({0xAB, 0x0C})},
        {"xyz", ""},
        {"", ""},
        {"--ff,1", Bytes({0xFF, 0x01})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexStrToBytes(c.in), c.out) << c.in;
        const std::u16string wide = HexStrToWideBytes(c.in);
        ASSERT_EQ(wide.size(), c.out.size()) << c.in;
        for (std::size_t i = 0; i < wide.size(); ++i) {
            // The cast keeps 0xFF at 255. Where char is signed, the plain value would widen to -1
            // and not match the wide unit.
            EXPECT_EQ(wide[i], static_cast<unsigned char>(c.out[i])) << c.in;
        }
    }
}

TEST(HexScan, BytesToHexUpperCaseWithOptionalSeparator) {
    const std::string bytes = Bytes({0x00, 0xAB, 0xFF, 0x3A});
    EXPECT_EQ(BytesToHex(bytes), "00ABFF3A");
    EXPECT_EQ(BytesToHexSep(bytes, " "), "00 AB FF 3A");
    EXPECT_EQ(BytesToHexSep(bytes, ""), "00ABFF3A");
    EXPECT_EQ(BytesToHex(""), "");
    EXPECT_EQ(BytesToHexSep("", " "), "");
    EXPECT_EQ(BytesToHexSep(Bytes({0x7F}), ", "), "7F");
}

// Codes up to FF are padded to two digits, while larger ones print without leading zeros, so
// 0x0100 becomes 100. The units then differ in width, and the separator is what keeps them apart.
TEST(HexScan, WideToHexSepWidensCodesAboveFF) {
    EXPECT_EQ(WideToHexSep(u"\x01\xFF", ""), "01FF");
    EXPECT_EQ(WideToHexSep(u"\x01\xFF", " "), "01 FF");
    EXPECT_EQ(WideToHexSep(u"\x0100\x4E2D", " "), "100 4E2D");
    EXPECT_EQ(WideToHexSep(u"", " "), "");
}

// The CRC text has the order in which the bytes follow the data in a frame. The LRC is the two's
// complement of the byte sum: 01 + 03 + 0A = 0E gives F2. Without data the CRC stays at its start
// value FFFF and the LRC at 00.
TEST(Checksum, CrcAndLrcWorkedExamples) {
    struct Case {
        std::string hex;
        std::string crc;
        std::string lrc;
    };
    std::string long_frame; // 5000 bytes 00 01 .. FF 00 ..: past the old 4097-byte buffer
    for (int i = 0; i < 5000; ++i) {
        // The 5000 bytes are 19 full cycles of 0 to 255 plus 0 to 135. Modulo 256 these add 0x80
        // and 0xDC, together 0x5C, whose complement is the expected LRC A4.
        long_frame += BytesToHex(std::string(1, static_cast<char>(i % 256)));
    }
    const std::vector<Case> cases = {
        {"01030000000A", "C5CD", "F2"},
        {"010300000001", "840A", "FB"},
        {"313233343536373839", "374B", "23"},
        {"01030000000a", "C5CD", "F2"},  // lower-case input digits are read
        {"01030000000A7", "C5CD", "F2"}, // trailing odd digit ignored
        {"", "FFFF", "00"},
        {long_frame, "2CC4", "A4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexCRC16(c.hex), c.crc) << c.hex.substr(0, 40);
        EXPECT_EQ(HexLRC(c.hex), c.lrc) << c.hex.substr(0, 40);
    }
}

// Here the text is cut into pairs by position, so a blank or sign shifts nothing and spoils its
// own pair: "01 3" splits into "01" and " 3". Callers must handle both styles of failure, an
// exception from the CRC and an empty text from the LRC.
TEST(Checksum, BadPairRaisesForCrcAndEmptiesLrc) {
    for (const std::string bad : {"01 3", "01+3", "010G", "-1"}) {
        EXPECT_THROW(HexCRC16(bad), EConvertError) << bad;
        EXPECT_EQ(HexLRC(bad), "") << bad;
    }
    try {
        HexCRC16("0103 0");
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        const std::string msg = e.what();
        // The message carries the bad pair in quotes and the whole input, so the position can be
        // found from the text alone.
        EXPECT_NE(msg.find("' 0'"), std::string::npos) << msg;
        EXPECT_NE(msg.find("0103 0"), std::string::npos) << msg;
    }
}

// The last four characters are the received CRC and the rest is the data. "0FFFF" passes because
// its data "0" holds no whole byte, and the CRC of nothing is FFFF. A bad pair in the data raises
// instead of returning false.
TEST(FrameCheck, MdCRC) {
    struct Case {
        std::string data;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"01030000000AC5CD", true},
        {"01030000000Ac5cd", false}, // received CRC must be upper case
        {"01030000000AC5CE", false},
        {"0103000A00", false},
        {"0FFFF", true}, // 5 characters are checked: no whole byte, CRC of nothing
        {"FFFF", false}, // shorter than 5
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MdCRC(c.data), c.ok) << c.data;
    }
    EXPECT_THROW(MdCRC("01 0300C5CD"), EConvertError);
}

// The input is hex of characters, so each frame character takes two digits and the LRC is itself
// two characters. In ":0183027A" the sum 01 + 83 + 02 is 86, whose complement is 7A. Eleven
// characters is the minimum, counting the colon and CR LF.
TEST(FrameCheck, MdLRC) {
    // Hex of the characters of an ASCII frame, as the receive side sees it.
    auto chars = [](const std::string& frame) { return BytesToHex(frame); };
    EXPECT_EQ(chars(":010300000001FB\r\n"), "3A30313033303030303030303146420D0A");
    struct Case {
        std::string frame;
        bool ok;
    };
    const std::vector<Case> cases = {
        {":010300000001FB\r\n", true},
        {":010300000001fb\r\n", false}, // lower-case LRC never matches
        {":010300000001FC\r\n", false},
        {":0183027A\r\n", true},           // 11 characters: shortest exception reply
        {":0103FC\r\n", false},            // 9 characters, right LRC, still too short
        {"010300000001FB\r\n\r\n", false}, // no colon
        {":010300000001FB\r:\r", false},   // no CR LF
        {"\x7F:01030000000AF2\r\n", true}, // leading noise before the colon
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MdLRC(chars(c.frame)), c.ok) << c.frame;
    }
    // The markers are searched in the text, not per pair: "3A" inside "13A0" counts.
    EXPECT_FALSE(MdLRC("13A0" + chars("01030000000AF2\r\n")));
    EXPECT_FALSE(MdLRC(""));
    // The first CR LF stands before the colon, and no hex characters lie between the colon and the
    // next CR LF.
    EXPECT_FALSE(MdLRC("0D0A3A0D0A0D0A0D0A0D0A0D0A"));
}

// Blanks are trimmed inside a pair, not from the whole text: " 1" is a full pair with the value 1,
// while the single character "3" is no pair and is dropped. A pair that is not hex becomes one
// blank, so later characters keep their positions.
TEST(StrictPairs, HexToCharsTrimsAndMapsBadPairsToBlank) {
    const std::vector<TextCase> cases = {
        {"3031  4G", "01  "},
        {"3A30", ":0"},
        {" 1", "\x01"},
        {"1\t", "\x01"},
        {"7e", "~"},
        {"303", "0"}, // odd digit dropped
        {"3", ""},
        {"-1", " "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexToChars(c.in), c.out) << c.in;
    }
}

// The pair count is the length divided by 2 with halves going to the even number. Five characters
// give 2.5, so 2 pairs and the last digit is ignored; three give 1.5, so 2 pairs, and the half
// pair raises.
TEST(StrictPairs, WideHexToBytesRoundsPairCountHalfToEven) {
    const std::vector<TextCase> ok = {
        {"", ""},
        {"A", ""},
        {"ab", Bytes({0xAB})},
        {"ABCD", Bytes({0xAB, 0xCD})},
        {"ABCDE", Bytes({0xAB, 0xCD})}, // 2.5 pairs -> 2
        {"0102030405060708F", Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {"31FF00", Bytes({0x31, 0xFF, 0x00})},
    };
    for (const auto& c : ok) {
        EXPECT_EQ(WideHexToBytes(c.in), c.out) << c.in;
    }
    // 1.5 and 3.5 pairs round up to a half pair; bad digits or blanks in a pair.
    for (const std::string bad : {"ABC", "ABCDEFA", "zz", "AB C", "0G"}) {
        EXPECT_THROW(WideHexToBytes(bad), EConvertError) << bad;
    }
    try {
        WideHexToBytes("41zz");
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_NE(std::string(e.what()).find("zz"), std::string::npos) << e.what();
    }
}

// The same half-to-even count decides whether an odd last digit survives: "ABC" is 1.5 pairs,
// rounded to 2, and keeps its C, while "ABCDE" is 2.5, rounded to 2, and loses its E.
TEST(DisplayText, GroupHexPairs) {
    const std::vector<TextCase> cases = {
        {"", ""},
        {"A", ""},
        {"AB", "AB"},
        {"ABC", "AB C"},
        {"ABCD", "AB CD"},
        {"ABCDE", "AB CD"},
        {"ABCDEFG", "AB CD EF G"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GroupHexPairs(c.in, " "), c.out) << c.in;
    }
    EXPECT_EQ(GroupHexPairs("0103", ""), "0103");
    EXPECT_EQ(GroupHexPairs("0103", "-"), "01-03");
}

// Digits are grouped in fours from the right with a blank before each full group, so 8 digits
// begin with a blank and 6 digits begin with the partial group "00". Negative values print as
// zeros.
TEST(DisplayText, IntToBinStr) {
    struct Case {
        std::int64_t value;
        int digits;
        std::string out;
    };
    const std::vector<Case> cases = {
        {5, 8, " 0000 0101"},
        {5, 16, " 0000 0000 0000 0101"},
        {5, 6, "00 0101"},
        {-3, 8, " 0000 0000"},
        {256, 8, " 1000 0000"}, // nine digits: the first eight are kept
        {255, 8, " 1111 1111"},
        {0, 4, " 0000"},
        {65535, 16, " 1111 1111 1111 1111"},
        {1, 1, "1"},
        {5, 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntToBinStr(c.value, c.digits), c.out) << c.value << "/" << c.digits;
    }
}

// Bits beyond the 32nd fall off the top: a 1 followed by 31 zeros lands on the sign bit, and with
// 32 zeros it is gone.
TEST(DisplayText, BinStrToIntWrapsIn32Bits) {
    struct Case {
        std::string text;
        std::int32_t value;
    };
    const std::vector<Case> cases = {
        {"1010", 10},
        {"", 0},
        {"0000000011111111", 255},
        {std::string(32, '1'), -1},
        {"1" + std::string(31, '0'), INT32_MIN},
        {"1" + std::string(32, '0'), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BinStrToInt(c.text), c.value) << c.text;
    }
}

// The match is exact in case and blanks: "True" and "1" give "1", and other texts, including
// "TRUE" and " 1", give "0".
TEST(DisplayText, BoolTexts) {
    EXPECT_EQ(BoolToText(true), "True");
    EXPECT_EQ(BoolToText(false), "False");
    const std::vector<TextCase> cases = {
        {"True", "1"},  {"1", "1"}, {"true", "0"}, {"TRUE", "0"},
        {"False", "0"}, {"0", "0"}, {"", "0"},     {" 1", "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BoolTextToBit(c.in), c.out) << c.in;
    }
}

} // namespace
} // namespace orvane
