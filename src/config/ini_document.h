// INI text as the user's editor left it: decoding of the file's bytes, and a document of lines
// that changes only the lines of the keys it sets.
//
// Decoding. A settings file may be UTF-8 with or without a byte order mark, or UTF-16 (little
// or big endian) with its byte order mark, as Windows editors save it. Text that is none of
// these (a NUL byte, a broken UTF-8 sequence, UTF-16 without a mark) is decoded as far as it
// goes and marked as not read whole: NUL bytes are left out, and the rest is read either as
// GB18030 (when that decodes it completely) or as UTF-8 with U+FFFD for every broken sequence.
//
// The document keeps every line: comments (";" or "#"), lines without "=", section lines
// without their closing bracket, blank lines, and each line's own end (LF or CR LF). Section
// and key names match without regard to ASCII case; a name that heads several sections names
// all of them, and the first key of a name in them counts. Setting a key replaces
// the text after "=" on its line, or adds a line after the section's last key, or adds the
// section at the end. So a rewrite with unchanged values gives the same bytes back.
//
// Plain C++; nothing here throws except std::bad_alloc.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class TextEncoding {
    Utf8,       // no byte order mark
    Utf8Bom,    // EF BB BF
    Utf16Le,    // FF FE
    Utf16Be,    // FE FF
    Gb18030Ish, // not valid UTF-8 but valid GB18030 (written back as UTF-8)
};

struct DecodedText {
    std::string Utf8;
    TextEncoding Encoding = TextEncoding::Utf8;
    bool Whole = true; // every byte was part of a valid character, no NUL
};

// `ansiFallback`: text that is not valid UTF-8 is read as GB18030 when that decodes it
// completely, and then counts as read whole (a side file written by a Chinese Windows).
DecodedText DecodeText(std::string_view bytes, bool ansiFallback = false);

// UTF-8 (as produced by DecodeText) in the encoding of a file, with its byte order mark.
// Gb18030Ish gives UTF-8 without a mark.
std::string EncodeText(std::string_view utf8, TextEncoding encoding);

// True when `bytes` is valid UTF-8 (overlong forms and surrogates are not).
bool IsValidUtf8(std::string_view bytes);

// Blanks around a text: ASCII blanks and tabs, CR, LF, U+00A0 and the ideographic U+3000.
std::string_view TrimBlanks(std::string_view text);

class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::string_view utf8);

    // The value of a key (blanks around it removed), or nothing when section or key is absent.
    std::optional<std::string_view> Value(std::string_view section, std::string_view key) const;

    // Sets the key's value; CR, LF and NUL in `value` become blanks, so it stays on its line.
    void Set(std::string_view section, std::string_view key, std::string_view value);

    // The whole text, every line with its own end. New lines end like the document's first
    // line (LF when it has none).
    std::string Text() const;

    bool Empty() const { return lines_.empty(); }

private:
    struct Line {
        std::string text; // without its line end
        bool crlf = false;
        bool end = true; // false only for a last line without a line end
    };
    enum class Kind { Other, Section, Key };
    struct Parsed {
        Kind kind = Kind::Other;
        std::string_view name;  // section or key name, blanks removed
        std::string_view value; // key lines: text after "=", blanks removed
    };
    static Parsed Parse(std::string_view line);
    // Index of the first section line of that name, or npos.
    std::size_t FindSection(std::string_view section) const;
    // The line of the key in the sections of that name, or npos.
    std::size_t FindKeyLine(std::string_view section, std::string_view key) const;
    Line NewLine(std::string text) const;

    std::vector<Line> lines_;
};

} // namespace orvane
