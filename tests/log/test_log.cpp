/*
 * Exercises the traffic log from end to end with GoogleTest: time stamps, the header and byte text
 * of a line, the coloured document, the cut at a size limit, and the files written from it. Lines
 * built by MakeTrafficLine go into a LogDocument; CutAtLimit and SavePaneLog turn that document
 * into files, which the tests read back from a temporary folder. The time is passed in as the
 * fixed kExample, so file names and stamps can be compared literally, and repeated saves compete
 * for the same name. Helpers at the top decode UTF-8, HTML references and command output, so that
 * results can be judged without the code under test. Tests that need unrtf or the right to mount
 * skip themselves where that is not available.
 */
#include "log/log_document.h"
#include "log/log_file.h"
#include "log/time_format.h"
#include "log/traffic_line.h"
#include "temp_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

using orvane::test::ReadFile;
using orvane::test::TempDir;

// Colours hold red in the lowest byte, then green, then blue: 32768 is 0x008000, green 128, and
// 255 is pure red. The colour table expected in RtfForm relies on this order.
constexpr std::uint32_t kGreen = 32768;
constexpr std::uint32_t kBlack = 0;
constexpr std::uint32_t kGrey = 8421504;
constexpr std::uint32_t kRed = 255;

// 30 August 2022, 09:05:07.045
const LocalTime kExample{2022, 8, 30, 9, 5, 7, 45};

// Steps from lead byte to lead byte: the high bits of the lead give the sequence length, and each
// byte after it must have the form 10xxxxxx. For E6 97 B6, 0xE6 >> 4 is 14, so n is 3 and two
// followers are checked.
bool IsValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        // n is 0 for a byte that cannot start a sequence, such as a stray follower 0x80 to 0xBF.
        // The length test catches a sequence cut off at the end and keeps s[i + k] below inside
        // the string.
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

// Splits the code point into groups of six bits from the right, with the remaining bits going into
// the lead byte. For 25509 (0x63A5) the groups are 6, 0x0E and 0x25, which gives E6 8E A5.
void AppendUtf8(std::string& out, unsigned long cp) {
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

// unrtf's HTML with its numeric character references turned back into UTF-8.
std::string DecodeEntities(const std::string& html) {
    std::string out;
    for (std::size_t i = 0; i < html.size();) {
        // Only decimal references are turned back. Named ones such as &lt; and an "&#" with no
        // semicolon after it are copied through unchanged, one character at a time.
        if (html.compare(i, 2, "&#") == 0) {
            const std::size_t end = html.find(';', i);
            if (end != std::string::npos) {
                // stoul throws when no digit follows "&#", so a hexadecimal reference would end
                // the test with an exception instead of a wrong character.
                AppendUtf8(out, std::stoul(html.substr(i + 2, end - i - 2)));
                i = end + 1;
                continue;
            }
        }
        out += html[i++];
    }
    return out;
}

// Returns what the command wrote to standard output. A pipe that cannot be opened gives an empty
// string, and the exit status is not passed on, so callers have to judge by the text.
std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        // The count is given explicitly because fread does not terminate the buffer, and a zero
        // byte in the output must not end the text.
        output.append(buffer, n);
    }
    ::pclose(pipe);
    return output;
}

TrafficLine Line(const TrafficLineOptions& o, LogPane memo, std::uint32_t nowTick = 0,
                 std::uint32_t startTick = 0) {
    // The colour follows the direction, not the pane that finally shows the line, so a sent line
    // stays green when both directions are merged into the receive pane.
    const std::uint32_t colour = memo == LogPane::SendOut ? kGreen : kBlack;
    return MakeTrafficLine(o, memo, colour, kGrey, "010300000000AC5CD", "(8Byte)", nowTick,
                           startTick, kExample);
}

} // namespace

// ---- Time stamps -----------------------------------------------------------------------------

TEST(TimeStamp, EveryStyleOfTheList) {
    // Indexed by style number. Entry 0 is a placeholder, since style 0 prints a tick count and is
    // checked on its own below. The loop runs up to kTimeStyleCount, so a new style needs a row
    // here or the loop reads past the array.
    const char* expected[] = {
        nullptr,
        "2022-08-30 09:05:07:045 ",
        "05:07:045",
        "09:05:07:045 ",
        "22-8-30 9:5:7:45 ",
        "9:5:7:45 ",
        "08-30 09:05:07:045 ",
        "2022/08/30 09:05:07:045 ",
        "08/30/2022 9:5:7:45 ",
    };
    for (int style = 1; style < kTimeStyleCount; ++style) {
        EXPECT_EQ(TimeStamp(style, 0, 0, kExample), expected[style]) << "style " << style;
    }
    EXPECT_EQ(TimeStamp(0, 73412, 0, kExample), "TickCount:73412毫秒");
    EXPECT_EQ(TimeStamp(42, 0, 0, kExample), "05:07:045"); // unknown style: the default
}

TEST(TimeStamp, PatternLetters) {
    const LocalTime late{1999, 12, 31, 23, 59, 58, 7};
    struct Case {
        const char* pattern;
        const char* text;
    };
    // Letters count in either case. A single letter prints the number without padding and a
    // repeated one pads it, so Z gives 7 and ZZZ gives 007; YY keeps the last two digits of the
    // year. Other characters, including multi-byte ones, pass through.
    const Case cases[] = {
        {"yyyy-mm-dd hh:nn:ss:zzz", "1999-12-31 23:59:58:007"},
        {"YY/M/D", "99/12/31"},
        {"Z|ZZZ", "7|007"},
        {"YYYYMMDD_HHNNSS", "19991231_235958"},
        {"[H]-x", "[23]-x"},
        {"时间 H", "时间 23"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDateTime(c.pattern, late), c.text) << c.pattern;
    }
    // The last two arguments replace ':' and '/' in the pattern, in that order, which turns 9:5/8
    // into 9.5-8.
    EXPECT_EQ(FormatDateTime("H:N/M", kExample, '.', '-'), "9.5-8");
}

TEST(TimeStamp, TickDifferenceWrapsAround) {
    // The difference is taken in unsigned 32-bit arithmetic, so a counter that has wrapped since
    // the start still gives the elapsed time: 0x100 - 0xFFFFFF00 is 0x200, which is 512.
    EXPECT_EQ(TimeStamp(0, 0x00000100u, 0xFFFFFF00u, kExample), "TickCount:512毫秒");
    EXPECT_EQ(TimeStamp(0, 5, 5, kExample), "TickCount:0毫秒");
    EXPECT_EQ(TimeStamp(0, 0xFFFFFFFFu, 0, kExample), "TickCount:4294967295毫秒");
}

// ---- Traffic lines ---------------------------------------------------------------------------

TEST(TrafficLine, HeaderVariants) {
    // memo is the direction of the line, target the pane it must end up in. The two differ only in
    // the rows where a sent line is merged into the receive pane.
    struct Case {
        bool showTime;
        int style;
        bool showLen;
        bool merged;
        LogPane memo;
        LogPane target;
        const char* header;
    };
    const Case cases[] = {
        // The defaults: no time, counts on, separate panes.
        {false, 2, true, false, LogPane::SendOut, LogPane::SendOut, "TX:(8Byte) "},
        {false, 2, true, false, LogPane::RecInOut, LogPane::RecInOut, "RX:(8Byte) "},
        {true, 1, true, false, LogPane::SendOut, LogPane::SendOut,
         "TX:2022-08-30 09:05:07:045 (8Byte) "},
        {true, 2, true, false, LogPane::RecInOut, LogPane::RecInOut, "RX:05:07:045(8Byte) "},
        {true, 0, true, false, LogPane::SendOut, LogPane::SendOut,
         "TX:TickCount:73412毫秒(8Byte) "},
        {true, 4, true, false, LogPane::SendOut, LogPane::SendOut, "TX:22-8-30 9:5:7:45 (8Byte) "},
        // A time stamp without count: the pattern's blank and the separating blank.
        {true, 4, false, false, LogPane::SendOut, LogPane::SendOut, "TX:22-8-30 9:5:7:45  "},
        {true, 2, false, false, LogPane::RecInOut, LogPane::RecInOut, "RX:05:07:045 "},
        {false, 2, false, false, LogPane::SendOut, LogPane::SendOut, "TX: "},
        // Merged: everything goes to the receive pane, still headed by its direction.
        {false, 2, true, true, LogPane::SendOut, LogPane::RecInOut, "TX:(8Byte) "},
        {false, 2, true, true, LogPane::RecInOut, LogPane::RecInOut, "RX:(8Byte) "},
        {true, 0, false, true, LogPane::SendOut, LogPane::RecInOut, "TX:TickCount:73412毫秒 "},
    };
    for (const Case& c : cases) {
        // Now 73512 and start 100 give the 73412 milliseconds expected in the rows with style 0.
        const TrafficLine line =
            Line({c.showTime, c.style, c.showLen, c.merged}, c.memo, 73512, 100);
        EXPECT_EQ(line.Header.Text, c.header);
        EXPECT_EQ(line.Target, c.target) << c.header;
        EXPECT_EQ(line.Header.Color, kGrey);
        EXPECT_EQ(line.Data.Color, c.memo == LogPane::SendOut ? kGreen : kBlack);
    }
}

TEST(TrafficLine, BytesAreGroupedPairs) {
    const TrafficLine line = MakeTrafficLine({}, LogPane::SendOut, kGreen, kGrey,
                                             "01030000000AC5CD", ByteCountText(8), 0, 0, kExample);
    EXPECT_EQ(line.Header.Text + line.Data.Text, "TX:(8Byte) 01 03 00 00 00 0A C5 CD\r\n");
    EXPECT_EQ(ByteCountText(25), "(25Byte)");
    // With no bytes the data part is still the line end, so the header does not run into the next
    // line.
    const TrafficLine empty =
        MakeTrafficLine({}, LogPane::RecInOut, kBlack, kGrey, "", ByteCountText(0), 0, 0, kExample);
    EXPECT_EQ(empty.Header.Text + empty.Data.Text, "RX:(0Byte) \r\n");
}

// ---- Documents and the cut -------------------------------------------------------------------

TEST(LogDocument, RunsAndCharacterCount) {
    LogDocument doc;
    EXPECT_TRUE(doc.Empty());
    doc.Append("TX:(8Byte) ", kGrey);
    doc.Append("01 03\r\n", kGreen);
    doc.Append("", kRed); // nothing to add: no run
    doc.Append("接收-连接中断，重试中！\r\n", kRed);
    // Same colour as the run before it, so the text joins that run; this is why three runs are
    // expected after five calls.
    doc.Append("!", kRed);
    ASSERT_EQ(doc.Runs().size(), 3u);
    EXPECT_EQ(doc.Runs()[2].Text, "接收-连接中断，重试中！\r\n!");
    // Counts characters, not bytes: the Chinese line is 12 characters plus CR and LF, so 14,
    // although its UTF-8 form is longer.
    EXPECT_EQ(doc.CharacterCount(), 11u + 7u + 14u + 1u);
    EXPECT_EQ(doc.CharacterCount(), CountCharacters(doc.PlainText()));
    doc.Clear();
    EXPECT_TRUE(doc.Empty());
    EXPECT_EQ(doc.CharacterCount(), 0u);
}

// One unit of the limit is 1024 characters, and the limit is passed only by going beyond it: 1024
// characters fit into limit 1, 1025 do not.
TEST(LogDocument, LimitBoundary) {
    LogDocument doc;
    EXPECT_FALSE(ExceedsLimit(doc, 0)); // empty never exceeds
    doc.Append(std::string(1024, 'A'), kBlack);
    EXPECT_FALSE(ExceedsLimit(doc, 1));
    doc.Append("B", kBlack);
    EXPECT_TRUE(ExceedsLimit(doc, 1));
    EXPECT_FALSE(ExceedsLimit(doc, 2));
    EXPECT_TRUE(ExceedsLimit(doc, 0)); // below one unit counts as one
    EXPECT_TRUE(ExceedsLimit(doc, -5));
    // Multiplying this limit by 1024 would overflow 64 bits, and the result must still be "not
    // exceeded".
    EXPECT_FALSE(ExceedsLimit(doc, std::numeric_limits<std::int64_t>::max()));
}

namespace {

// Appends the two pieces of a line as the pane does, checking the limit after each.
int AppendChecked(LogDocument& doc, const TrafficLine& line, std::int64_t limit,
                  const LogSaveOptions& save, std::vector<LogCut>& cuts) {
    int n = 0;
    // Checking after each piece, not after the whole line, is what allows a cut to fall between a
    // header and its bytes.
    for (const ColouredText* piece : {&line.Header, &line.Data}) {
        doc.Append(*piece);
        LogCut cut = CutAtLimit(doc, limit, LogPane::SendOut, false, save, kExample);
        if (cut.Cut) {
            cuts.push_back(cut);
            ++n;
        }
    }
    return n;
}

} // namespace

TEST(LogCut, CutBetweenHeaderAndBytes) {
    TempDir dir;
    // In order: save automatically on a cut, write RTF instead of plain text, the folder with its
    // trailing slash, and the work mode that names the file (0 gives "Modbus TCP").
    LogSaveOptions save{true, true, dir.prefix(), 0};
    LogDocument doc;
    std::vector<LogCut> cuts;
    // 1020 characters, then a line whose 11-character header passes 1024.
    doc.Append(std::string(1018, 'x') + "\r\n", kBlack);
    const TrafficLine line = MakeTrafficLine({}, LogPane::SendOut, kGreen, kGrey,
                                             "01030000000AC5CD", "(8Byte)", 0, 0, kExample);
    // The header brings the text to 1031 characters, over 1024, and the document is saved and
    // emptied. The 25 characters of the bytes then start from zero, so there is just one cut.
    EXPECT_EQ(AppendChecked(doc, line, 1, save, cuts), 1);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_TRUE(cuts[0].Save.Tried);
    EXPECT_TRUE(cuts[0].Save.Written);
    EXPECT_EQ(cuts[0].Save.FileName, dir.prefix() + "Modbus TCP_Out_20220830_090507.Rtf");
    // The emptied pane starts with the bytes of the line whose header was saved.
    ASSERT_EQ(doc.Runs().size(), 1u);
    EXPECT_EQ(doc.Runs()[0].Text, "01 03 00 00 00 0A C5 CD\r\n");
    EXPECT_EQ(doc.Runs()[0].Color, kGreen);
    const std::string rtf = ReadFile(cuts[0].Save.FileName);
    // The saved file ends with the header followed by the closing brace of the RTF group, which
    // shows that the header was the last text to get into it.
    const std::string tail = "TX:(8Byte) }\r\n";
    ASSERT_GE(rtf.size(), tail.size());
    EXPECT_EQ(rtf.substr(rtf.size() - tail.size()), tail);
}

TEST(LogCut, WithoutAutomaticSavingNoFileIsWritten) {
    TempDir dir;
    LogDocument doc;
    doc.Append(std::string(2000, 'x'), kBlack);
    // 2000 characters are over the limit, but with automatic saving off the text is discarded
    // without any attempt at a file.
    const LogCut cut =
        CutAtLimit(doc, 1, LogPane::RecInOut, false, {false, true, dir.prefix(), 2}, kExample);
    EXPECT_TRUE(cut.Cut);
    EXPECT_FALSE(cut.Save.Tried);
    EXPECT_TRUE(doc.Empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Below the limit nothing happens.
    doc.Append("short", kBlack);
    EXPECT_FALSE(CutAtLimit(doc, 1, LogPane::RecInOut, false, {}, kExample).Cut);
    EXPECT_EQ(doc.CharacterCount(), 5u);
}

// A save that fails keeps the text; the next attempt waits for another limit's worth, and a
// text that has grown past the keep limit is given up.
TEST(LogCut, AFailedSaveKeepsTheTextAndTriesAgainALimitLater) {
    TempDir dir;
    // The folder Data does not exist yet, and saving does not create it, so the first attempt
    // fails with ENOENT.
    const LogSaveOptions save{true, false, dir.prefix() + "Data/", 2};
    LogDocument doc;
    LogCutRetry retry;
    doc.Append(std::string(1500, 'x'), kBlack);
    LogCut cut = CutAtLimit(doc, 1, LogPane::RecInOut, false, save, kExample, &retry);
    EXPECT_FALSE(cut.Cut);
    EXPECT_TRUE(cut.Kept);
    EXPECT_TRUE(cut.Save.Tried);
    EXPECT_FALSE(cut.Save.Written);
    EXPECT_EQ(cut.Save.Error, ENOENT);
    EXPECT_EQ(doc.CharacterCount(), 1500u);
    // The next attempt waits until the text reaches 2524 characters. Without this a missing folder
    // would be tried again on every appended piece.
    EXPECT_EQ(retry.NextAttempt, 1500u + 1024u);

    // The folder appears; below the next attempt nothing is tried yet.
    fs::create_directories(dir.path() / "Data");
    doc.Append(std::string(1000, 'y'), kBlack);
    cut = CutAtLimit(doc, 1, LogPane::RecInOut, false, save, kExample, &retry);
    EXPECT_TRUE(cut.Kept);
    EXPECT_FALSE(cut.Save.Tried);
    EXPECT_TRUE(fs::is_empty(dir.path() / "Data"));
    doc.Append(std::string(24, 'z'), kBlack); // 2524 characters: the next attempt
    cut = CutAtLimit(doc, 1, LogPane::RecInOut, false, save, kExample, &retry);
    EXPECT_TRUE(cut.Cut);
    EXPECT_TRUE(cut.Save.Written);
    EXPECT_TRUE(doc.Empty());
    // A successful save resets the wait, so the next overflow is tried at once.
    EXPECT_EQ(retry.NextAttempt, 0u);
    EXPECT_EQ(ReadFile(cut.Save.FileName),
              std::string(1500, 'x') + std::string(1000, 'y') + std::string(24, 'z'));

    // Past the keep limit a text that cannot be saved is emptied after all.
    const LogSaveOptions gone{true, false, dir.prefix() + "gone/", 2};
    // Exactly kKeepMinimumCharacters are still kept. The one character added below tips the text
    // over, and that attempt is made although the wait set by this failure has not run out.
    doc.Append(std::string(kKeepMinimumCharacters, 'w'), kBlack);
    cut = CutAtLimit(doc, 1, LogPane::RecInOut, false, gone, kExample, &retry);
    EXPECT_TRUE(cut.Kept);
    doc.Append("w", kBlack); // past the keep limit: tried at once, then given up
    cut = CutAtLimit(doc, 1, LogPane::RecInOut, false, gone, kExample, &retry);
    EXPECT_TRUE(cut.Cut);
    EXPECT_TRUE(cut.Dropped);
    EXPECT_TRUE(doc.Empty());
}

// Cuts of one second get counters in the order they happen; no file replaces another.
TEST(LogCut, CutsInOneSecondNeverOverwriteEachOther) {
    TempDir dir;
    const LogSaveOptions save{true, false, dir.prefix(), 0};
    LogDocument doc;
    std::string logged;
    int cuts = 0;
    // Each line has 13 characters plus its digits, 49890 in total. At a little over 1024
    // characters per file this makes 48 cuts, and the last 6 lines remain for the save after the
    // loop.
    for (int i = 0; i < 3000; ++i) {
        const std::string line = "RX:(4Byte) " + std::to_string(i) + "\r\n";
        logged += line;
        doc.Append(line, kBlack);
        const LogCut cut = CutAtLimit(doc, 1, LogPane::RecInOut, false, save, kExample);
        if (cut.Cut) {
            ASSERT_TRUE(cut.Save.Written);
            ++cuts;
        }
    }
    ASSERT_GT(cuts, 20);
    // The save at close of the same second takes the next counter.
    ASSERT_TRUE(SavePaneLog(doc, LogPane::RecInOut, false, save, kExample).Written);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // Sorting by name gives the order of writing: '.' comes before '_', so the file without a
    // counter is first, and the zero-padded counters sort as numbers up to 999.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), static_cast<std::size_t>(cuts + 1));
    EXPECT_EQ(names[0], "Modbus TCP_In_20220830_090507.Txt");
    EXPECT_EQ(names[1], "Modbus TCP_In_20220830_090507_002.Txt");
    std::string saved;
    for (const std::string& name : names) {
        saved += ReadFile(dir.path() / name);
    }
    // Joined in order, the files must give back every line exactly once, so a lost, doubled or
    // overwritten piece shows up here.
    EXPECT_EQ(saved, logged);
}

TEST(LogFile, Names) {
    struct Case {
        int mode;
        LogPane pane;
        bool merged;
        bool rtf;
        const char* name;
    };
    // Merging changes the tag only for the receive pane, from In to InOut; the send pane keeps
    // Out.
    const Case cases[] = {
        {2, LogPane::RecInOut, false, true, "Modbus RTU_In_20220830_090507.Rtf"},
        {0, LogPane::SendOut, false, false, "Modbus TCP_Out_20220830_090507.Txt"},
        {6, LogPane::SendOut, true, true, "Modbus ASCII Over TCP_IP_Out_20220830_090507.Rtf"},
        {5, LogPane::RecInOut, true, false, "Modbus RTU Over UDP_IP_InOut_20220830_090507.Txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            LogFileBaseName("/opt/orvane/Data/", c.mode, LogFileTag(c.pane, c.merged), kExample) +
                std::string(LogFileExtension(c.rtf)),
            std::string("/opt/orvane/Data/") + c.name);
    }
    // A folder given without its trailing slash gets one, so both spellings lead to the same
    // place.
    EXPECT_EQ(LogFileBaseName("/opt/orvane/Data", 1, "_In_", kExample),
              "/opt/orvane/Data/Modbus UDP_In_20220830_090507");
}

TEST(LogFile, SaveAtCloseOnlyWithText) {
    TempDir dir;
    LogDocument doc;
    const LogSaveOptions save{true, false, dir.prefix(), 3};
    // An empty document is not an error: no file is attempted, and Tried stays false.
    EXPECT_FALSE(SavePaneLog(doc, LogPane::SendOut, false, save, kExample).Tried);
    doc.Append("TX:(1Byte) ", kGrey);
    const LogSaveResult r = SavePaneLog(doc, LogPane::RecInOut, true, save, kExample);
    EXPECT_TRUE(r.Written);
    EXPECT_EQ(r.FileName, dir.prefix() + "Modbus ASCII_InOut_20220830_090507.Txt");
    // The same second again: a new file beside the first, which stays as it was.
    doc.Append("01\r\n", kGreen);
    // Saving leaves the document as it is, unlike a cut, so the second file holds the header again
    // together with the new bytes.
    const LogSaveResult again = SavePaneLog(doc, LogPane::RecInOut, true, save, kExample);
    EXPECT_TRUE(again.Written);
    EXPECT_EQ(again.FileName, dir.prefix() + "Modbus ASCII_InOut_20220830_090507_002.Txt");
    EXPECT_EQ(ReadFile(r.FileName), "TX:(1Byte) ");
    EXPECT_EQ(ReadFile(again.FileName), "TX:(1Byte) 01\r\n");
}

namespace {

// Covers what the file formats have to cope with: a colour used twice, the RTF special characters,
// a tab, Chinese text, and a character beyond U+FFFF that needs two UTF-16 units.
LogDocument SampleDocument() {
    LogDocument doc;
    doc.Append("TX:(8Byte) ", kGrey);
    doc.Append("01 03 00 00 00 0A C5 CD\r\n", kGreen);
    doc.Append("RX:(25Byte) ", kGrey);
    doc.Append("01 03 14 00 01\r\n", kBlack);
    doc.Append("接收-连接中断，重试中！\r\n", kRed);
    doc.Append("{brace} back\\slash\ttab 𝄞\r\n", kBlack);
    return doc;
}

} // namespace

TEST(LogFile, RtfForm) {
    const std::string rtf = ToRtf(SampleDocument());
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    // Colours are listed in order of first use, each once, so grey is \cf1 and green \cf2. The
    // empty entry before the first semicolon is RTF's default colour, number 0.
    EXPECT_NE(rtf.find("{\\colortbl ;\\red128\\green128\\blue128;\\red0\\green128\\blue0;"
                       "\\red0\\green0\\blue0;\\red255\\green0\\blue0;}"),
              std::string::npos);
    EXPECT_NE(rtf.find("\\cf1 TX:(8Byte) \\cf2 01 03"), std::string::npos);
    EXPECT_NE(rtf.find("\\u25509\\'3f\\u25910\\'3f-"), std::string::npos); // 接收-
    // RTF writes UTF-16 units as signed 16-bit numbers. U+1D11E splits into D834 and DD1E, that is
    // 55348 and 56606, and subtracting 65536 gives -10188 and -8930. The \'3f after each is a
    // question mark for readers without Unicode.
    EXPECT_NE(rtf.find("\\{brace\\} back\\\\slash\\tab tab \\u-10188\\'3f\\u-8930\\'3f"),
              std::string::npos);
    EXPECT_NE(rtf.find("C5 CD\\par\r\n"), std::string::npos);
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        // Skips the character after a backslash, so an escaped brace from the text does not count
        // as a group.
        if (rtf[i] == '\\') {
            ++i;
        } else if (rtf[i] == '{') {
            ++depth;
        } else if (rtf[i] == '}') {
            --depth;
            EXPECT_GE(depth, 0);
        }
        EXPECT_LT(static_cast<unsigned char>(rtf[i]), 0x80u); // pure 7-bit
    }
    EXPECT_EQ(depth, 0);
}

TEST(LogFile, RtfReadBackKeepsTextsAndColours) {
    // Reads the file with an independent RTF reader, so a mistake shared by ToRtf and the literals
    // above would still be noticed.
    if (std::system("command -v unrtf >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "unrtf is not installed";
    }
    TempDir dir;
    const std::string base = dir.prefix() + "Modbus RTU_In_20220830_090507";
    ASSERT_TRUE(RichEditSaveFile(SampleDocument(), base, true));
    // The path is quoted because the file names contain blanks. The Chinese text can only be found
    // after decoding, as unrtf writes it as numeric references.
    const std::string html =
        DecodeEntities(RunCommand("unrtf --html '" + base + ".Rtf' 2>/dev/null"));
    EXPECT_NE(html.find("<font color=\"#808080\">TX:(8Byte) </font>"), std::string::npos) << html;
    EXPECT_NE(html.find("<font color=\"#008000\">01 03 00 00 00 0A C5 CD"), std::string::npos);
    EXPECT_NE(html.find("<font color=\"#000000\">01 03 14 00 01"), std::string::npos);
    EXPECT_NE(html.find("<font color=\"#ff0000\">接收-连接中断，重试中！"), std::string::npos);
    EXPECT_NE(html.find("back\\slash"), std::string::npos);
    // Text mode: all the hex lines, one per paragraph.
    const std::string text = RunCommand("unrtf --text '" + base + ".Rtf' 2>/dev/null");
    EXPECT_NE(text.find("TX:(8Byte) 01 03 00 00 00 0A C5 CD\n"), std::string::npos) << text;
    EXPECT_NE(text.find("RX:(25Byte) 01 03 14 00 01\n"), std::string::npos);
}

TEST(LogFile, TextFileIsUtf8WithoutColours) {
    TempDir dir;
    const std::string base = dir.prefix() + "Modbus TCP_Out_20220830_090507";
    const LogDocument doc = SampleDocument();
    ASSERT_TRUE(RichEditSaveFile(doc, base, false));
    EXPECT_FALSE(fs::exists(base + ".Rtf"));
    const std::string text = ReadFile(base + ".Txt");
    // The line ends stay CR LF and nothing is converted on the way, so the file equals the plain
    // text byte for byte.
    EXPECT_EQ(text, doc.PlainText());
    EXPECT_TRUE(IsValidUtf8(text));
    EXPECT_NE(text.find("接收-连接中断，重试中！\r\n"), std::string::npos);
    EXPECT_EQ(text.rfind("TX:(8Byte) 01 03", 0), 0u);
}

TEST(LogFile, WriteFailuresAreReported) {
    TempDir dir;
    // The parent folder is missing and is not created, so both formats report failure.
    EXPECT_FALSE(RichEditSaveFile(SampleDocument(), dir.prefix() + "none/x", true));
    EXPECT_FALSE(RichEditSaveFile(SampleDocument(), dir.prefix() + "none/x", false));
    // A file named Data where a folder should be.
    std::ofstream(dir.path() / "Data") << "x";
    EXPECT_FALSE(RichEditSaveFile(SampleDocument(), dir.prefix() + "Data/Modbus TCP_Out_1", true));
    // Replacing a file: the old one stays until the new one is complete.
    const std::string base = dir.prefix() + "same";
    ASSERT_TRUE(RichEditSaveFile(SampleDocument(), base, false));
    LogDocument other;
    other.Append("other\r\n", kBlack);
    // RichEditSaveFile replaces a file of the same name; choosing a free name with a counter is
    // left to SavePaneLog and CutAtLimit.
    ASSERT_TRUE(RichEditSaveFile(other, base, false));
    EXPECT_EQ(ReadFile(base + ".Txt"), "other\r\n");
    // The new text is written under the .part name first, and none of that may remain after
    // success.
    EXPECT_FALSE(fs::exists(base + ".Txt.part"));
}

// A small tmpfs that fills up (needs the right to mount; skipped otherwise).
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& at) : at_(at) {
        // The mount point has to exist before mount is called. A refused mount leaves mounted_
        // false, and the test then skips.
        fs::create_directories(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=16k") == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount(at_.c_str());
        }
    }
    bool Mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// A disk that fills up: every file written is complete, the one that does not fit leaves
// nothing behind, and the cut keeps the text that could not be saved.
TEST(LogFile, FullDiskLeavesNoPartialFile) {
    TempDir dir;
    // Declared after dir, so it is destroyed first and the tmpfs is unmounted before dir goes.
    SmallDisk disk(dir.path() / "Data");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    const LogSaveOptions save{true, false, dir.prefix() + "Data/", 0};
    LogDocument doc;
    doc.Append(std::string(3000, 'a') + "\r\n", kBlack);
    std::vector<std::string> written;
    LogSaveResult failed;
    // Fifty copies of 3002 bytes are far more than the 16 KiB of the disk, so a save has to fail
    // before the loop ends.
    for (int i = 0; i < 50; ++i) {
        const LogSaveResult r = SavePaneLog(doc, LogPane::SendOut, false, save, kExample);
        if (!r.Written) {
            failed = r;
            break;
        }
        written.push_back(r.FileName);
    }
    // Tried is true only if the loop met a failed save; otherwise failed still has its initial
    // values.
    ASSERT_TRUE(failed.Tried) << "the disk never filled";
    EXPECT_EQ(failed.Error, ENOSPC);
    EXPECT_FALSE(fs::exists(failed.FileName));
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path() / "Data")) {
        ++files;
        EXPECT_EQ(ReadFile(entry.path()), doc.PlainText()) << entry.path();
    }
    // Also counts files under other names, so a leftover .part of the failed save would make the
    // numbers differ.
    EXPECT_EQ(files, written.size());

    LogDocument big;
    big.Append(std::string(5000, 'b'), kBlack);
    // The earlier files still fill the disk, so this save fails as well. 5000 characters are over
    // the limit but not enough to be given up, and the text is kept.
    const LogCut cut = CutAtLimit(big, 1, LogPane::SendOut, false, save, kExample);
    EXPECT_TRUE(cut.Kept);
    EXPECT_EQ(big.CharacterCount(), 5000u);
    EXPECT_FALSE(fs::exists(cut.Save.FileName));
}

TEST(LogFile, MalformedUtf8IsWrittenAsReplacement) {
    LogDocument doc;
    // The literal is split before "B" because the compiler would otherwise read \xC3B as one
    // escape. 0xC3 expects a follower and B is not one, so only the bad byte is replaced and B
    // survives.
    doc.Append(std::string("A\xFF\xC3") + "B", kBlack);
    const std::string rtf = ToRtf(doc);
    // Each bad byte becomes U+FFFD, which is 65533 and, as a signed 16-bit number, -3.
    EXPECT_NE(rtf.find("A\\u-3\\'3f\\u-3\\'3fB"), std::string::npos) << rtf;
}
