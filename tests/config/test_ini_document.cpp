// The line-keeping INI document: where a set key lands, what a name matches, and that text it
// does not set comes back unchanged.
#include "config/ini_document.h"

#include <gtest/gtest.h>
#include <string>

using namespace orvane;

// Each row parses a document, sets one key and compares the whole resulting text, so a line that
// moves, vanishes or changes its line ending fails the test as surely as a wrong value does.
TEST(IniDocument, SetKeepsEveryOtherLine) {
    struct Case {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        // A std::string rather than a C string, because one row's value holds a NUL that would cut
        // it short. In that row the CR, the LF and the NUL each become one space, so "a\r\n[B]\0b"
        // is stored as "a  [B] b" and [B] cannot start a section.
        std::string value;
        const char* after;
    };
    const Case cases[] = {
        {"value replaced on its line, key spelling kept", "[System]\nInterVal = 5 ; x\n", "system",
         "interval", "1000", "[System]\nInterVal =1000\n"},
        {"new key after the section's last key, before the next section's comment",
         "[A]\nx=1\n\n; about B\n[B]\ny=2\n", "a", "z", "3",
         "[A]\nx=1\nz=3\n\n; about B\n[B]\ny=2\n"},
        {"new key right after a section without keys", "[A]\n; only a comment\n[B]\n", "A", "k",
         "v", "[A]\nk=v\n; only a comment\n[B]\n"},
        {"new section at the end after a blank line", "[A]\nx=1\n", "B", "y", "2",
         "[A]\nx=1\n\n[B]\ny=2\n"},
        {"CRLF file: new lines in CRLF", "[A]\r\nx=1\r\n", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        {"last line without its end keeps that style", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2"},
        {"unclosed section line is no section", "[A]\nx=1\n[Broken\n", "Broken", "k", "v",
         "[A]\nx=1\n[Broken\n\n[Broken]\nk=v\n"},
        {"key of a second section of the same name is set where it is", "[A]\nx=1\n[B]\n[a]\ny=2\n",
         "A", "y", "5", "[A]\nx=1\n[B]\n[a]\ny=5\n"},
        {"line breaks and NUL in a value stay on its line", "", "A", "k",
         std::string("a\r\n[B]\0b", 8), "[A]\nk=a  [B] b\n"},
    };
    for (const Case& c : cases) {
        IniDocument doc(c.before);
        // Parsing alone must lose nothing, not even a missing final line end. Checked before Set
        // so that a parsing fault is not taken for a fault of the edit.
        EXPECT_EQ(doc.Text(), c.before) << c.name;
        doc.Set(c.section, c.key, c.value);
        EXPECT_EQ(doc.Text(), c.after) << c.name;
    }
}

TEST(IniDocument, NamesMatchWithoutRegardToCase) {
    const IniDocument doc(
        "; x=9\n[sYsTeM]\n# y=8\nID=7\n  Port = 502  \nnoequals\n=3\n[Other]\nID=1\n");
    EXPECT_EQ(doc.Value("System", "id"), "7");
    // The line is "  Port = 502  ": blanks around the key and around the value do not count.
    EXPECT_EQ(doc.Value("SYSTEM", "port"), "502");
    // ID stands in both sections, so a lookup must stop at the border of the section it was asked
    // for.
    EXPECT_EQ(doc.Value("other", "ID"), "1");
    EXPECT_FALSE(doc.Value("System", "x").has_value());
    EXPECT_FALSE(doc.Value("System", "y").has_value());
    // A line without '=' gives no key at all, which differs from a key with an empty value.
    EXPECT_FALSE(doc.Value("System", "noequals").has_value());
    EXPECT_FALSE(doc.Value("Missing", "ID").has_value());
}

TEST(IniDocument, DecodingOfFileBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string utf8;
        TextEncoding encoding;
        // True where encoding the text again must give the same bytes. It is false for lost or
        // replaced characters, and also for GB18030 that was only guessed, even though its text
        // comes out right.
        bool whole;
    };
    const Case cases[] = {
        {"UTF-8", "a=\xE4\xB8\xAD", "a=\xE4\xB8\xAD", TextEncoding::Utf8, true},
        {"UTF-8 with BOM",
         "\xEF\xBB\xBF"
         "a=1",
         "a=1", TextEncoding::Utf8Bom, true},
        {"UTF-16 LE",
         std::string("\xFF\xFE"
                     "a\0=\0\x2D\x4E",
                     8),
         "a=\xE4\xB8\xAD", TextEncoding::Utf16Le, true},
        {"UTF-16 BE", std::string("\xFE\xFF\0a\0=\x4E\x2D", 8), "a=\xE4\xB8\xAD",
         TextEncoding::Utf16Be, true},
        {"UTF-16 without BOM: NULs left out",
         std::string("a\0=\0"
                     "1\0",
                     6),
         "a=1", TextEncoding::Utf8, false},
        {"UTF-16 LE with a lone surrogate",
         std::string("\xFF\xFE"
                     "a\0\x00\xD8",
                     6),
         "a\xEF\xBF\xBD", TextEncoding::Utf16Le, false},
        {"broken UTF-8 that is no GB18030 either", "a=\xFF\xFF", "a=\xEF\xBF\xBD\xEF\xBF\xBD",
         TextEncoding::Utf8, false},
        {"GBK", "a=\xD6\xD0", "a=\xE4\xB8\xAD", TextEncoding::Gb18030Ish, false},
    };
    for (const Case& c : cases) {
        const DecodedText d = DecodeText(c.bytes);
        EXPECT_EQ(d.Utf8, c.utf8) << c.name;
        EXPECT_EQ(d.Encoding, c.encoding) << c.name;
        EXPECT_EQ(d.Whole, c.whole) << c.name;
        // Text that is not whole has no guaranteed way back: a replacement character no longer
        // tells which bytes it stood for.
        if (c.whole) {
            EXPECT_EQ(EncodeText(d.Utf8, d.Encoding), c.bytes) << c.name;
        }
    }
    // A side file may be GB18030 and then counts as read whole.
    EXPECT_TRUE(DecodeText("a=\xD6\xD0", true).Whole);
}
