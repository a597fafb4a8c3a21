#include "log/log_file.h"

#include "core/work_mode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace orvane {
namespace {

// Decodes one code point of UTF-8 at text[i], advancing i; a malformed sequence gives U+FFFD
// and consumes one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return U'\uFFFD';
    }
    if (i + length > text.size()) {
        ++i;
        return U'\uFFFD';
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return U'\uFFFD';
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return U'\uFFFD';
    }
    i += length;
    return cp;
}

// \uN takes a signed 16-bit N; the fallback "?" is written as \'3f, which every reader skips
// as the one fallback character (a literal "?" directly before other text is mis-read by some).
void AppendUnicodeUnit(std::string& out, char16_t unit) {
    out += "\\u";
    out += std::to_string(static_cast<std::int16_t>(unit));
    out += "\\'3f";
}

void AppendRtfText(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // "\r\n", a lone "\r" and a lone "\n" each end one paragraph.
            ++i;
            if (c == '\r' && i < text.size() && text[i] == '\n') {
                ++i;
            }
            out += "\\par\r\n";
            continue;
        }
        const char32_t cp = NextCodePoint(text, i);
        if (cp == U'\\' || cp == U'{' || cp == U'}') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == U'\t') {
            out += "\\tab ";
        } else if (cp < 0x20 || cp == 0x7F) {
            // Control characters have no printable form; they are left out.
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp <= 0xFFFF) {
            AppendUnicodeUnit(out, static_cast<char16_t>(cp));
        } else {
            const char32_t v = cp - 0x10000;
            AppendUnicodeUnit(out, static_cast<char16_t>(0xD800 + (v >> 10)));
            AppendUnicodeUnit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
}

// Creates `name` exclusively ("x": fails when it exists) and writes all of `data`. On a failed
// write the file is removed again. Returns 0 or the errno of the failure.
int WriteExclusive(const std::string& name, const std::string& data) {
    errno = 0;
    std::FILE* f = std::fopen(name.c_str(), "wbx");
    if (f == nullptr) {
        return errno != 0 ? errno : EIO;
    }
    int error = 0;
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
        error = errno != 0 ? errno : EIO;
    }
    // A full disk often shows only when the buffer is flushed at close.
    if (std::fflush(f) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (std::fclose(f) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (error != 0) {
        std::remove(name.c_str());
    }
    return error;
}

std::string CounterSuffix(int n) {
    std::string digits = std::to_string(n);
    if (digits.size() < 3) {
        digits.insert(0, 3 - digits.size(), '0');
    }
    return "_" + digits;
}

std::string LogData(const LogDocument& document, bool saveType) {
    return saveType ? ToRtf(document) : ToPlainText(document);
}

} // namespace

std::string_view LogFileTag(LogPane pane, bool inOutAll) {
    if (pane == LogPane::SendOut) {
        return "_Out_";
    }
    return inOutAll ? "_InOut_" : "_In_";
}

std::string_view LogFileExtension(bool saveType) {
    return saveType ? ".Rtf" : ".Txt";
}

std::string LogFileBaseName(std::string_view defaultDataPath, int workMode, std::string_view tag,
                            const LocalTime& now) {
    std::string name(defaultDataPath);
    if (!name.empty() && name.back() != '/' && name.back() != '\\') {
        name += '/';
    }
    if (IsValidWorkMode(workMode)) {
        name += ModeNames[static_cast<std::size_t>(workMode)];
    }
    name += tag;
    name += FormatDateTime("YYYYMMDD_HHNNSS", now);
    return name;
}

std::string ToRtf(const LogDocument& document) {
    // Colour table in order of first use; entry 0 stays the reader's automatic colour.
    std::vector<std::uint32_t> colours;
    std::vector<std::size_t> runColour;
    runColour.reserve(document.Runs().size());
    std::size_t textBytes = 0;
    for (const auto& run : document.Runs()) {
        std::size_t index = 0;
        while (index < colours.size() && colours[index] != run.Color) {
            ++index;
        }
        if (index == colours.size()) {
            colours.push_back(run.Color);
        }
        runColour.push_back(index + 1);
        textBytes += run.Text.size();
    }

    std::string out;
    out.reserve(textBytes + textBytes / 4 + 64 * document.Runs().size() / 8 + 256);
    // Tahoma 9 pt (the panes' 12 pixels) with the GB2312 character set of the panes.
    out += "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1"
           "{\\fonttbl{\\f0\\fswiss\\fcharset134 Tahoma;}}\r\n";
    out += "{\\colortbl ;";
    for (const std::uint32_t c : colours) {
        out += "\\red" + std::to_string(c & 0xFF);
        out += "\\green" + std::to_string((c >> 8) & 0xFF);
        out += "\\blue" + std::to_string((c >> 16) & 0xFF);
        out += ';';
    }
    out += "}\r\n\\viewkind4\\pard\\f0\\fs18 ";
    for (std::size_t r = 0; r < document.Runs().size(); ++r) {
        out += "\\cf";
        out += std::to_string(runColour[r]);
        out += ' ';
        AppendRtfText(out, document.Runs()[r].Text);
    }
    out += "}\r\n";
    return out;
}

std::string ToPlainText(const LogDocument& document) {
    return document.PlainText();
}

bool RichEditSaveFile(const LogDocument& document, std::string_view fileName, bool saveType) {
    try {
        std::string name(fileName);
        name += LogFileExtension(saveType);
        const std::string data = LogData(document, saveType);
        // The new text goes to a file of its own first, so a failed write leaves the old file
        // (and no partial one) in place.
        for (int n = 1; n < 1000; ++n) {
            const std::string part = name + ".part" + (n > 1 ? std::to_string(n) : std::string());
            const int error = WriteExclusive(part, data);
            if (error == EEXIST) {
                continue;
            }
            if (error != 0) {
                return false;
            }
            if (std::rename(part.c_str(), name.c_str()) != 0) {
                std::remove(part.c_str());
                return false;
            }
            return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

LogWriteResult WriteNewLogFile(const std::string& base, std::string_view extension,
                               const std::string& data) {
    LogWriteResult result;
    result.FileName = base + std::string(extension);
    // Counters far beyond what one second can produce; past them the save fails as "exists".
    constexpr int kMaxCounter = 100000;
    for (int n = 1; n <= kMaxCounter; ++n) {
        const std::string name =
            n == 1 ? result.FileName : base + CounterSuffix(n) + std::string(extension);
        const int error = WriteExclusive(name, data);
        if (error == EEXIST) {
            continue;
        }
        result.FileName = name;
        result.Written = error == 0;
        result.Error = error;
        return result;
    }
    result.Error = EEXIST;
    return result;
}

LogSaveResult SavePaneLog(const LogDocument& document, LogPane pane, bool inOutAll,
                          const LogSaveOptions& options, const LocalTime& now) {
    LogSaveResult result;
    if (!options.AutoSave || document.Empty()) {
        return result;
    }
    result.Tried = true;
    try {
        const std::string base = LogFileBaseName(options.DefaultDataPath, options.WorkMode,
                                                 LogFileTag(pane, inOutAll), now);
        result.FileName = base + std::string(LogFileExtension(options.SaveType));
        const LogWriteResult w = WriteNewLogFile(base, LogFileExtension(options.SaveType),
                                                 LogData(document, options.SaveType));
        result.FileName = w.FileName;
        result.Written = w.Written;
        result.Error = w.Error;
    } catch (...) {
        result.Written = false;
        result.Error = ENOMEM;
    }
    return result;
}

LogCut CutAtLimit(LogDocument& document, std::int64_t limitUnits, LogPane pane, bool inOutAll,
                  const LogSaveOptions& options, const LocalTime& now, LogCutRetry* retry) {
    LogCut cut;
    if (!ExceedsLimit(document, limitUnits)) {
        return cut;
    }
    const std::size_t count = document.CharacterCount();
    // ExceedsLimit has ruled out limits beyond 2^53 units.
    const std::size_t limitChars =
        static_cast<std::size_t>(std::max<std::int64_t>(limitUnits, 1)) * 1024;
    const std::size_t keepChars = std::max(limitChars * kKeepLimitFactor, kKeepMinimumCharacters);
    if (retry != nullptr && retry->NextAttempt != 0 && count < retry->NextAttempt &&
        count <= keepChars) {
        cut.Kept = true; // still failing: wait for another limit's worth before trying again
        return cut;
    }
    cut.Save = SavePaneLog(document, pane, inOutAll, options, now);
    if (cut.Save.Tried && !cut.Save.Written && count <= keepChars) {
        cut.Kept = true;
        if (retry != nullptr) {
            retry->NextAttempt = count + limitChars;
        }
        return cut;
    }
    cut.Dropped = cut.Save.Tried && !cut.Save.Written;
    if (retry != nullptr) {
        retry->NextAttempt = 0;
    }
    document.Clear();
    cut.Cut = true;
    return cut;
}

} // namespace orvane
