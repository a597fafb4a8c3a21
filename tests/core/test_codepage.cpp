/*
 * Converts between GBK bytes, with the four-byte forms of GB18030, and UTF-8 text, and checks both
 * directions against each other. Fixed pairs pin the decoder first, then a sweep decodes every
 * lead and trail combination and sends the decoded characters back through the encoder. The last
 * test feeds the encoder broken UTF-8 and reads its list of failures.
 */
#include "core/codepage.h"

#include <gtest/gtest.h>
#include <string>

using orvane::AnsiBytesToText;
using orvane::TextToAnsiBytes;

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the three bytes of one
// Chinese character count as 1.
std::size_t CodePoints(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return n;
}

TEST(CodePage, DecodesAsciiDoubleByteAndReplacesWhatItCannot) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The NUL case passes its length, since a plain literal would end at the NUL. The 80H literal
    // is split because the A would otherwise be read as a further hex digit.
    const Case cases[] = {
        {"", ""},
        {"AB", "AB"},
        {std::string("\0A", 2), std::string("\0A", 2)},
        {"\xD6\xD0", "中"},
        {"\xA1\xA1", "\u3000"},
        {"\x81\x40", "丂"},
        {"A\xD6", "A" + kFFFD}, // lead byte without its trail
        {"\x80"
         "A",
         kFFFD + "A"}, // no character starts with 80H
        {"\xFF\xFF", kFFFD + kFFFD},
        {"\x81\x20", kFFFD + " "},      // invalid trail: the blank stays a blank
        {"\x81\x30", kFFFD + "0"},      // start of a four-byte form, cut off
        {"\x81\x30\x81\x30", "\u0080"}, // a whole four-byte form
        {"\xD6\xD0\xCE\xC4", "中文"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnsiBytesToText(c.bytes), c.text);
    }
}

TEST(CodePage, EveryValidDoubleByteCharacterIsOneCharacterAndEncodesBack) {
    int valid = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string text = AnsiBytesToText(bytes);
            // An unassigned pair must also give one character, a single replacement for both
            // bytes.
            ASSERT_EQ(CodePoints(text), 1u) << std::hex << lead << " " << trail;
            if (text == kFFFD) {
                continue;
            }
            ++valid;
            const orvane::AnsiEncoding back = TextToAnsiBytes(text);
            EXPECT_TRUE(back.ok());
            EXPECT_EQ(back.bytes, bytes) << std::hex << lead << " " << trail;
        }
    }
    EXPECT_GT(valid, 20000); // GBK's double-byte range is nearly all assigned
}

TEST(CodePage, EncodesTextAndReportsWhatItCannot) {
    EXPECT_EQ(TextToAnsiBytes("AB").bytes, "AB");
    EXPECT_EQ(TextToAnsiBytes("中文").bytes, "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(TextToAnsiBytes("€").bytes, "\xA2\xE3");
    EXPECT_EQ(TextToAnsiBytes("\U0001F600").bytes, "\x94\x39\xFC\x36");
    EXPECT_TRUE(TextToAnsiBytes("").ok());

    // E4 B8 lacks its third byte and becomes one question mark, not two; offsets count input
    // bytes, so C3 is at 4.
    const orvane::AnsiEncoding bad = TextToAnsiBytes("A\xE4\xB8Z\xC3");
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.bytes, "A?Z?");
    ASSERT_EQ(bad.unencodable.size(), 2u);
    EXPECT_EQ(bad.unencodable[0].offset, 1u);
    EXPECT_EQ(bad.unencodable[0].text, "\xE4\xB8");
    EXPECT_EQ(bad.unencodable[1].offset, 4u);
    EXPECT_EQ(bad.unencodable[1].text, "\xC3");
}

} // namespace
