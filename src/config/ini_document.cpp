/*
 * Turns the raw bytes of a settings text into UTF-8, holds that text as a list of lines, and turns
 * it back into bytes. DecodeText looks for a byte order mark first, then tests for UTF-8, then
 * tries the ANSI decoder, and clears Whole whenever something is dropped or replaced. IniDocument
 * stores line texts and line ends only and parses a line anew at each lookup, so there is no index
 * to keep in step. Set edits or inserts lines, Text joins them, and EncodeText restores the file's
 * encoding and mark.
 */
#include "config/ini_document.h"

#include "core/codepage.h"

#include <cstdint>

namespace orvane {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Expects no surrogate and nothing above U+10FFFF; DecodeUtf16 sees to both. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at the start of `s` and its code point; 0 when the first
// byte starts no valid sequence (overlong forms, surrogates and values above U+10FFFF are not).
std::size_t Utf8Sequence(std::string_view s, char32_t& cp) {
    // Plain char may be signed, so bytes are made unsigned before they are compared. `s` must not
    // be empty, as the lead byte is read without a check.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    // C0 and C1 could only start overlong forms, 80 to BF are continuation bytes, and F5 upwards
    // would exceed U+10FFFF, so none of them is a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < len) {
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
        // 0xE9.
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    // The lead byte alone does not settle validity: E0 80 80 decodes to 0, below its minimum of
    // 0x800, and F4 90 80 80 gives 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

// UTF-8 with U+FFFD for every byte that starts no valid sequence.
std::string RepairUtf8(std::string_view s, bool& whole) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        char32_t cp = 0;
        const std::size_t len = Utf8Sequence(s, cp);
        if (len == 0) {
            out += kReplacement;
            whole = false;
            // Only one byte is skipped, so a good character right behind a broken byte survives:
            // E2 41 becomes U+FFFD followed by "A".
            s.remove_prefix(1);
        } else {
            out.append(s.substr(0, len));
            s.remove_prefix(len);
        }
    }
    return out;
}

// Takes the bytes after the mark. `whole` is only ever cleared, so a caller can pass in a flag
// that already holds an earlier result.
std::string DecodeUtf16(std::string_view s, bool bigEndian, bool& whole) {
    std::string out;
    out.reserve(s.size());
    if (s.size() % 2 != 0) {
        whole = false; // a lone last byte is no character
        s.remove_suffix(1);
    }
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto lo = static_cast<unsigned char>(s[i + (bigEndian ? 1 : 0)]);
        const auto hi = static_cast<unsigned char>(s[i + (bigEndian ? 0 : 1)]);
        return static_cast<char32_t>(hi << 8 | lo);
    };
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const char32_t u = unit(i);
        // NUL units are left out, as NUL bytes are in DecodeText.
        if (u == 0) {
            whole = false;
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 2 < s.size()) {
            const char32_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
                // below skips the second half of the pair.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner. The unit after it is not consumed and is decoded in its
        // own right on the next turn.
        if (u >= 0xD800 && u <= 0xDFFF) {
            out += kReplacement;
            whole = false;
            continue;
        }
        AppendUtf8(out, u);
    }
    return out;
}

// Folds A to Z only and compares other bytes exactly, so a match does not depend on the locale.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view TrimAscii(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

} // namespace

bool IsValidUtf8(std::string_view s) {
    while (!s.empty()) {
        char32_t cp = 0;
        const std::size_t len = Utf8Sequence(s, cp);
        if (len == 0) {
            return false;
        }
        s.remove_prefix(len);
    }
    return true;
}

std::string_view TrimBlanks(std::string_view s) {
    static constexpr std::string_view kNbsp = "\xC2\xA0";
    static constexpr std::string_view kIdeographic = "\xE3\x80\x80";
    // Different blanks can be mixed, such as a space, U+00A0 and another space, so passes repeat
    // until one removes nothing. A pass takes at most one of each wide blank from each end.
    while (true) {
        const std::string_view before = s;
        s = TrimAscii(s);
        while (!s.empty() && s.front() == '\n') {
            s.remove_prefix(1);
        }
        while (!s.empty() && s.back() == '\n') {
            s.remove_suffix(1);
        }
        for (std::string_view wide : {kNbsp, kIdeographic}) {
            if (s.starts_with(wide)) {
                s.remove_prefix(wide.size());
            }
            if (s.ends_with(wide)) {
                s.remove_suffix(wide.size());
            }
        }
        if (s.size() == before.size()) {
            return s;
        }
    }
}

DecodedText DecodeText(std::string_view bytes, bool ansiFallback) {
    DecodedText d;
    // FF and FE never occur in valid UTF-8, so testing for the UTF-16 marks first cannot misread a
    // UTF-8 text.
    if (bytes.starts_with("\xFF\xFE")) {
        d.Encoding = TextEncoding::Utf16Le;
        d.Utf8 = DecodeUtf16(bytes.substr(2), false, d.Whole);
        return d;
    }
    if (bytes.starts_with("\xFE\xFF")) {
        d.Encoding = TextEncoding::Utf16Be;
        d.Utf8 = DecodeUtf16(bytes.substr(2), true, d.Whole);
        return d;
    }
    // The mark is taken off here and put back by EncodeText. The bytes behind it still go through
    // the checks below.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        d.Encoding = TextEncoding::Utf8Bom;
        bytes.remove_prefix(3);
    }
    // A NUL byte ends the text for most readers; here it is left out and the rest is read.
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        if (c == '\0') {
            d.Whole = false;
        } else {
            text += c;
        }
    }
    if (IsValidUtf8(text)) {
        d.Utf8 = std::move(text);
        return d;
    }
    const std::string ansi = AnsiBytesToText(text);
    // The ANSI reading is used only when it holds no U+FFFD; otherwise the text is repaired as
    // UTF-8 further down.
    if (ansi.find(kReplacement) == std::string::npos) {
        d.Utf8 = ansi;
        d.Encoding = TextEncoding::Gb18030Ish;
        // Without `ansiFallback` the decoded text is still returned, but marked as not whole, so
        // the caller can keep a copy of the original bytes.
        d.Whole = d.Whole && ansiFallback;
        return d;
    }
    d.Whole = false;
    d.Utf8 = RepairUtf8(text, d.Whole);
    return d;
}

std::string EncodeText(std::string_view utf8, TextEncoding encoding) {
    if (encoding != TextEncoding::Utf16Le && encoding != TextEncoding::Utf16Be) {
        return encoding == TextEncoding::Utf8Bom ? "\xEF\xBB\xBF" + std::string(utf8)
                                                 : std::string(utf8);
    }
    const bool be = encoding == TextEncoding::Utf16Be;
    std::string out = be ? "\xFE\xFF" : "\xFF\xFE";
    auto put = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        out += be ? hi : lo;
        out += be ? lo : hi;
    };
    while (!utf8.empty()) {
        char32_t cp = 0xFFFD;
        std::size_t len = Utf8Sequence(utf8, cp);
        // Utf8Sequence may have left a partial value in `cp`, so it is set again. One bad byte is
        // written as one U+FFFD.
        if (len == 0) {
            cp = 0xFFFD;
            len = 1;
        }
        utf8.remove_prefix(len);
        if (cp >= 0x10000) {
            // The reverse of DecodeUtf16: U+1F600 less 0x10000 is 0xF600, whose upper bits give
            // D83D and lower ten bits DE00.
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

// ---- IniDocument ----------------------------------------------------------------------------

IniDocument::IniDocument(std::string_view utf8) {
    // "a\r\nb" gives "a" with CR LF and "b" without an end. A text that ends in a line feed adds
    // no empty line behind it.
    while (!utf8.empty()) {
        const std::size_t nl = utf8.find('\n');
        Line line;
        std::string_view piece = utf8.substr(0, nl);
        line.end = nl != std::string_view::npos;
        // A CR counts as part of the line end only before an LF; elsewhere it stays in the line's
        // text.
        if (line.end && piece.ends_with('\r')) {
            piece.remove_suffix(1);
            line.crlf = true;
        }
        line.text = std::string(piece);
        lines_.push_back(std::move(line));
        utf8.remove_prefix(nl == std::string_view::npos ? utf8.size() : nl + 1);
    }
}

// The returned views point into `line`, so they hold only while that text is unchanged.
IniDocument::Parsed IniDocument::Parse(std::string_view line) {
    Parsed p;
    const std::string_view t = TrimAscii(line);
    // A comment mark counts only as the first character that is not blank: in "a=1 ; x" the value
    // is "1 ; x".
    if (t.empty() || t.front() == ';' || t.front() == '#') {
        return p;
    }
    if (t.front() == '[') {
        const std::size_t close = t.find(']');
        if (close != std::string_view::npos) {
            p.kind = Kind::Section;
            p.name = TrimAscii(t.substr(1, close - 1));
        }
        return p; // "[Broken" names no section: kept as it is, like a comment
    }
    // The first "=" splits the line, so a value may contain more of them.
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos || eq == 0) {
        return p;
    }
    p.kind = Kind::Key;
    p.name = TrimAscii(t.substr(0, eq));
    p.value = TrimBlanks(t.substr(eq + 1));
    if (p.name.empty()) {
        p.kind = Kind::Other;
    }
    return p;
}

std::size_t IniDocument::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Parsed p = Parse(lines_[i].text);
        if (p.kind == Kind::Section && EqualNoCase(p.name, section)) {
            return i;
        }
    }
    return std::string::npos;
}

std::size_t IniDocument::FindKeyLine(std::string_view section, std::string_view key) const {
    // A name may head several sections in a hand-edited file; their keys all count, the first
    // one of a name wins.
    bool in = false;
    // Keys above the first section line belong to no section and are never found.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Parsed p = Parse(lines_[i].text);
        if (p.kind == Kind::Section) {
            in = EqualNoCase(p.name, section);
        } else if (in && p.kind == Kind::Key && EqualNoCase(p.name, key)) {
            return i;
        }
    }
    return std::string::npos;
}

std::optional<std::string_view> IniDocument::Value(std::string_view section,
                                                   std::string_view key) const {
    const std::size_t at = FindKeyLine(section, key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // The view points into the document's own line, so a later Set may invalidate it.
    return Parse(lines_[at].text).value;
}

IniDocument::Line IniDocument::NewLine(std::string text) const {
    Line line;
    line.text = std::move(text);
    line.crlf = !lines_.empty() && lines_.front().crlf;
    return line;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string v(value);
    for (char& c : v) {
        if (c == '\r' || c == '\n' || c == '\0') {
            c = ' ';
        }
    }
    if (const std::size_t at = FindKeyLine(section, key); at != std::string::npos) {
        // Everything up to the first "=" stays, so the key keeps its indentation and spelling.
        std::string& text = lines_[at].text;
        text = text.substr(0, text.find('=') + 1) + v;
        return;
    }
    const std::size_t sec = FindSection(section);
    if (sec != std::string::npos) {
        // After the section's last key, so comments that follow it stay where they are.
        std::size_t after = sec;
        // Looks at the first section of that name only. When it has no keys, the new line goes
        // right under its heading.
        for (std::size_t i = sec + 1; i < lines_.size(); ++i) {
            const Parsed p = Parse(lines_[i].text);
            if (p.kind == Kind::Section) {
                break;
            }
            if (p.kind == Kind::Key) {
                after = i;
            }
        }
        Line line = NewLine(std::string(key) + "=" + v);
        // Inserting behind an unfinished last line moves the missing line end to the new one:
        // "[A]\nx=1" with y=2 added becomes "[A]\nx=1\ny=2".
        if (!lines_[after].end) {
            lines_[after].end = true;
            line.end = false;
        }
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after) + 1, std::move(line));
        return;
    }
    if (!lines_.empty()) {
        // The last line needs an end before a heading can follow it. A blank line is added as a
        // separator unless the text already ends with one.
        lines_.back().end = true;
        if (!TrimAscii(lines_.back().text).empty()) {
            lines_.push_back(NewLine(""));
        }
    }
    lines_.push_back(NewLine("[" + std::string(section) + "]"));
    lines_.push_back(NewLine(std::string(key) + "=" + v));
}

// Until Set is called, this returns exactly the text the constructor was given.
std::string IniDocument::Text() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.text;
        if (line.end) {
            out += line.crlf ? "\r\n" : "\n";
        }
    }
    return out;
}

} // namespace orvane
