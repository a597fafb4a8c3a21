// The two log panes on real widgets (offscreen platform): the texts and colours of traffic
// lines as the panes hold them, error lines, the cut at the size limit with and without
// saving, the log files (read back with unrtf) and the merge switch.
#include "view/log_panes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QVBoxLayout>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <sys/mount.h>
#include <vector>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// QString, which these two macros open and close if Qt was built with one. Without it a failed
// comparison would not print the string as readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace orvane {
namespace fs = std::filesystem;

namespace {

// Colours are packed as blue-green-red with red in the lowest byte: 255 is pure red and 32768
// (0x008000) a mid green. RtfFileKeepsTextsAndColours shows the same values in HTML order, as
// #ff0000 and #008000.
constexpr std::uint32_t kGreen = 32768;
constexpr std::uint32_t kBlack = 0;
constexpr std::uint32_t kGrey = 8421504;
constexpr std::uint32_t kRed = 255;

// 30 August 2022 09:05:07.045, the moment of every line here.
const LocalTime kMoment{2022, 8, 30, 9, 5, 7, 45};
// kMoment as it appears in log file names. The milliseconds are dropped, so every cut in a test
// falls into the same second and would get the same name unless the panes tell the files apart.
const char* const kStamp = "20220830_090507";

// The controls of the window's display page and log area, under their object names.
struct Form {
    // Owns every widget below through Qt's parent-child tree; the other members are plain pointers
    // into it. Once root is reset they all dangle, as in ControlsGoneBeforeThePanesAreLetGo.
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    QCheckBox* showTime = nullptr;
    QComboBox* timeStyle = nullptr;
    QCheckBox* dataLen = nullptr;
    QCheckBox* inOutAll = nullptr;
    QCheckBox* autoSave = nullptr;
    QSplitter* splitter = nullptr;
    QGroupBox* gbSendOut = nullptr;
    QGroupBox* gbRecInOut = nullptr;
    QPlainTextEdit* sendOut = nullptr;
    QPlainTextEdit* recInOut = nullptr;

    // Builds the controls in the state the tests take as default: no time, byte count on, panes
    // separate, automatic saving on. A test that needs something else changes the control itself,
    // usually before it makes the panes.
    Form() {
        auto* layout = new QVBoxLayout(root.get());
        // The object name matters more than the caption: TLogPanes is handed just the root widget,
        // so the names are what tells it which control is which.
        auto box = [&](const char* name, const char* caption, bool checked) {
            auto* b = new QCheckBox(QString::fromUtf8(caption), root.get());
            b->setObjectName(QString::fromLatin1(name));
            b->setChecked(checked);
            layout->addWidget(b);
            return b;
        };
        showTime = box("CB_ShowTime", "接收、发送数据时间", false);
        dataLen = box("CB_DataLen", "数据长度", true);
        inOutAll = box("CB_InOutAll", "合并显示收发数据", false);
        autoSave = box("CB_AutoSave", "自动保存收发日志", true);
        timeStyle = new QComboBox(root.get());
        timeStyle->setObjectName(QStringLiteral("CbB_TimeStyle"));
        // A string_view need not end in a zero byte, so the length is passed along with the
        // pointer.
        for (const std::string_view item : TimeStyleTexts) {
            timeStyle->addItem(QString::fromUtf8(item.data(), qsizetype(item.size())));
        }
        timeStyle->setCurrentIndex(kDefaultTimeStyle);
        layout->addWidget(timeStyle);

        splitter = new QSplitter(Qt::Vertical, root.get());
        splitter->setObjectName(QStringLiteral("RzSplitter1"));
        // Creates one titled pane and stores its editor through the reference, so the calls below
        // fill sendOut and recInOut directly. The box starts without a parent; addWidget hands it
        // to the splitter, which then owns it.
        auto group = [&](const char* name, const char* caption, const char* pane,
                         QPlainTextEdit*& edit) {
            auto* g = new QGroupBox(QString::fromUtf8(caption));
            g->setObjectName(QString::fromLatin1(name));
            auto* v = new QVBoxLayout(g);
            edit = new QPlainTextEdit(g);
            edit->setObjectName(QString::fromLatin1(pane));
            v->addWidget(edit);
            splitter->addWidget(g);
            return g;
        };
        // The order of these two calls fixes the splitter index: send is 0, receive is 1. The
        // merge test relies on it when it expects sizes().front() to be 0.
        gbSendOut = group("GB_SendOut", "发送日志", "RE_SendOut", sendOut);
        gbRecInOut = group("GB_RecInOut", "接收日志", "RE_RecInOut", recInOut);
        // Stretch 1 gives the splitter the height the other controls leave over, so there is
        // something to divide between the panes.
        layout->addWidget(splitter, 1);
        root->resize(600, 600);
    }
};

// A stretch of text in one colour, the unit in which pane contents are compared. Equality is
// member by member, so text and colour both have to match.
struct ColorRun {
    QString text;
    std::uint32_t color = 0;
    bool operator==(const ColorRun&) const = default;
};
// GoogleTest picks this up when a comparison of runs fails. The colour is printed in hex, so
// kGreen reads as 8000; std::dec puts the stream back, as the base would otherwise stay set for
// whatever is printed next.
std::ostream& operator<<(std::ostream& os, const ColorRun& r) {
    return os << '{' << '"' << r.text.toStdString() << "\" " << std::hex << r.color << std::dec
              << '}';
}

// The pane's text as runs of one foreground colour, read back from the widget's document;
// a line break is "\n".
std::vector<ColorRun> PaneRuns(const QPlainTextEdit* edit) {
    std::vector<ColorRun> runs;
    // Joins neighbouring pieces of equal colour. Qt may split one colour over several fragments or
    // blocks, and the tests should not depend on where. An empty piece adds no run.
    auto add = [&](const QString& text, std::uint32_t color) {
        if (text.isEmpty()) {
            return;
        }
        if (!runs.empty() && runs.back().color == color) {
            runs.back().text += text;
        } else {
            runs.push_back({text, color});
        }
    };
    const QTextDocument* doc = edit->document();
    // A block break has no fragment of its own, so it takes the colour of the last fragment before
    // it. That is why "01 03" in green followed by a break comes back as the single green run "01
    // 03\n".
    std::uint32_t last = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // A break lies between two blocks, so none is added in front of the first one. A text that
        // ends in a line break has an empty last block, which yields just the "\n"; an empty
        // document is one block without fragments and gives no runs at all.
        if (b != doc->begin()) {
            add(QStringLiteral("\n"), last);
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // Converted back to the packed form the panes are given, so that runs can be compared
            // with the constants above.
            last = BgrFromColor(f.charFormat().foreground().color());
            add(f.text(), last);
        }
    }
    return runs;
}

// toPlainText returns paragraph breaks and the line separator typed with Shift+Return alike as
// "\n", so the tests can't tell the two apart here.
QString PaneText(const QPlainTextEdit* edit) {
    return edit->toPlainText();
}

// The pane's document holds what the pane shows, line breaks as "\r\n".
void ExpectInStep(TLogPanes& panes, LogPane pane) {
    // The replace works on the temporary copy, not on the widget. It is needed because the editor
    // holds a break as one character while the document counts it as two.
    const QString shown = PaneText(panes.Pane(pane)).replace(QLatin1Char('\n'), "\r\n");
    const LogDocument& doc = panes.Document(pane);
    EXPECT_EQ(QString::fromStdString(doc.PlainText()), shown);
    // The count is in UTF-16 units, as in QString, and not in UTF-8 bytes. The Chinese error lines
    // would make the two differ.
    EXPECT_EQ(doc.CharacterCount(), static_cast<std::size_t>(shown.size()));
}

// GoogleTest builds a new fixture for each test, so folder, form and ticks start fresh. Tests that
// loop over cases reuse one form, though, and have to clear the editors themselves. The panes are
// locals of the test body and therefore go before form and dir do.
class LogPanesTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with an unusable
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Options for a run with a frozen clock and a private folder. StartTick is copied at this
    // moment, so startTick must be set beforehand; workMode and nowTick are read through the
    // callbacks each time they are asked for, so later changes count.
    LogPanesOptions Options() {
        LogPanesOptions o;
        o.DefaultDataPath = (dir.path() + QLatin1Char('/')).toStdString();
        o.StartTick = startTick;
        o.WorkMode = [this] { return workMode; };
        o.Now = [] { return kMoment; };
        o.Tick = [this] { return nowTick; };
        return o;
    }
    // Takes the options by value: a test that passes a named object keeps its own copy, and the
    // callbacks in it still refer to this fixture or to locals of the test, which have to outlive
    // the panes.
    std::unique_ptr<TLogPanes> Make(LogPanesOptions o) {
        return std::make_unique<TLogPanes>(form.root.get(), std::move(o));
    }
    std::unique_ptr<TLogPanes> Make() { return Make(Options()); }

    // Sorted by name, so the lists can be compared with literal ones.
    QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
    // A file that can't be opened gives an empty array, the same as an empty file. The comparisons
    // therefore expect some text, which neither case can match.
    QByteArray FileBytes(const QString& name) const {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    Form form;
    int workMode = 0;
    // Start and current tick are equal by default, so no time has passed unless a test says so.
    std::uint32_t startTick = 1000;
    std::uint32_t nowTick = 1000;
};

// ---- Traffic lines ---------------------------------------------------------------------------

TEST_F(LogPanesTest, TrafficLineHeadersInThePaneWithTheirColours) {
    // One row sets the controls and names the memo the line is addressed to; header is the grey
    // part expected in front of the bytes.
    struct Case {
        const char* name;
        bool showTime;
        int style;
        bool dataLen;
        bool merged;
        LogPane memo;
        std::uint32_t startTick, nowTick;
        const char* header;
    };
    // A header is direction, time, count and one closing space. Styles 1 and 4 end in a space of
    // their own, hence the two spaces in "time, no count". Style 0 shows the ticks since the
    // start: 74412 - 1000 = 73412. In the wrap row the unsigned subtraction (73412 - 256) - (2^32
    // - 256) gives 73412 again.
    const Case cases[] = {
        {"defaults", false, 2, true, false, LogPane::SendOut, 0, 0, "TX:(8Byte) "},
        {"style 1", true, 1, true, false, LogPane::SendOut, 0, 0,
         "TX:2022-08-30 09:05:07:045 (8Byte) "},
        {"style 2 receive", true, 2, true, false, LogPane::RecInOut, 0, 0, "RX:05:07:045(8Byte) "},
        {"style 0", true, 0, true, false, LogPane::SendOut, 1000, 74412,
         "TX:TickCount:73412毫秒(8Byte) "},
        {"style 0 across the tick wrap", true, 0, true, false, LogPane::RecInOut, 0xFFFFFF00u,
         73412u - 0x100u, "RX:TickCount:73412毫秒(8Byte) "},
        {"style 4", true, 4, true, false, LogPane::SendOut, 0, 0, "TX:22-8-30 9:5:7:45 (8Byte) "},
        {"no time, no count", false, 1, false, false, LogPane::SendOut, 0, 0, "TX: "},
        {"time, no count", true, 1, false, false, LogPane::SendOut, 0, 0,
         "TX:2022-08-30 09:05:07:045  "},
        {"merged send", false, 2, true, true, LogPane::SendOut, 0, 0, "TX:(8Byte) "},
        {"merged receive, style 4", true, 4, true, true, LogPane::RecInOut, 0, 0,
         "RX:22-8-30 9:5:7:45 (8Byte) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The controls are set before the panes are made, and the panes of the previous row are
        // gone by then, so every row starts from a fresh object.
        form.showTime->setChecked(c.showTime);
        form.timeStyle->setCurrentIndex(c.style);
        form.dataLen->setChecked(c.dataLen);
        form.inOutAll->setChecked(c.merged);
        form.sendOut->clear();
        form.recInOut->clear();
        // Has to come before Make(), because Options() copies startTick.
        startTick = c.startTick;
        nowTick = c.nowTick;
        auto panes = Make();
        const std::uint32_t color = c.memo == LogPane::SendOut ? kGreen : kBlack;
        // The bytes go in as one hex string without spaces or line end. The pane groups them in
        // pairs and ends the line, which the expected runs below spell out.
        panes->RichEditAddTxt(c.memo, color, "01030000000AC5CD", "(8Byte)");

        // While merged, a sent line goes into the receive pane but keeps its "TX:" and its green;
        // the send pane has to stay empty.
        const LogPane target = c.merged ? LogPane::RecInOut : c.memo;
        const LogPane other = target == LogPane::SendOut ? LogPane::RecInOut : LogPane::SendOut;
        const std::vector<ColorRun> expected = {
            {QString::fromUtf8(c.header), kGrey},
            {QStringLiteral("01 03 00 00 00 0A C5 CD\n"), color}};
        EXPECT_EQ(PaneRuns(panes->Pane(target)), expected);
        EXPECT_TRUE(panes->Pane(other)->document()->isEmpty());
        ExpectInStep(*panes, target);
    }
}

// Covers several lines in a row without clearing: each goes behind the one before, into its own
// pane, and the caret follows.
TEST_F(LogPanesTest, LinesFollowEachOtherAndTheCaretEndsBehindTheLast) {
    auto panes = Make();
    panes->RichEditAddTxt(LogPane::SendOut, kGreen, "010300000001840A", "(8Byte)");
    panes->RichEditAddTxt(LogPane::SendOut, kGreen, "0103", "(2Byte)");
    panes->RichEditAddTxt(LogPane::RecInOut, kBlack, "01030200FFF9C4", "(7Byte)");
    EXPECT_EQ(PaneText(panes->Pane(LogPane::SendOut)),
              QStringLiteral("TX:(8Byte) 01 03 00 00 00 01 84 0A\n"
                             "TX:(2Byte) 01 03\n"));
    EXPECT_EQ(PaneText(panes->Pane(LogPane::RecInOut)),
              QStringLiteral("RX:(7Byte) 01 03 02 00 FF F9 C4\n"));
    // characterCount() includes the paragraph end that every QTextDocument has, so the last caret
    // position is one less than the count.
    EXPECT_EQ(panes->Pane(LogPane::SendOut)->textCursor().position(),
              panes->Pane(LogPane::SendOut)->document()->characterCount() - 1);
    EXPECT_FALSE(panes->Pane(LogPane::SendOut)->textCursor().hasSelection());
    // Logged lines must not enter the undo history: the user could otherwise take them back, and
    // the history would grow with the traffic.
    EXPECT_FALSE(panes->Pane(LogPane::SendOut)->document()->isUndoAvailable());
    ExpectInStep(*panes, LogPane::SendOut);
    ExpectInStep(*panes, LogPane::RecInOut);
}

// The error line is addressed to the receive pane in both modes, and its colour comes from
// ErrColor(), which is checked against kRed here.
TEST_F(LogPanesTest, ErrorLinesAreRedInTheReceivePaneMergedOrNot) {
    for (const bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged" : "separate");
        form.inOutAll->setChecked(merged);
        form.sendOut->clear();
        form.recInOut->clear();
        auto panes = Make();
        panes->RichEditAddTxt(LogPane::SendOut, kGreen, "0103", "(2Byte)");
        panes->RichEditShow(LogPane::RecInOut, panes->ErrColor(), "接收-连接中断，重试中！\r\n",
                            true);
        const std::vector<ColorRun> runs = PaneRuns(panes->Pane(LogPane::RecInOut));
        // back() on an empty vector is undefined, so the test stops here if there is nothing to
        // look at.
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back(), (ColorRun{QStringLiteral("接收-连接中断，重试中！\n"), kRed}));
        // Merged, the pane also holds the sent line as a grey header and green bytes, which makes
        // three runs; separate, it holds just the red one.
        EXPECT_EQ(runs.size(), merged ? 3u : 1u);
        ExpectInStep(*panes, LogPane::RecInOut);
    }
}

// ---- The size limit --------------------------------------------------------------------------

TEST_F(LogPanesTest, CutAfterAFrameKeepsItsHeaderWithItsBytes) {
    // Work mode 2 gives the "Modbus RTU" at the front of the file name expected below.
    workMode = 2;
    auto o = Options();
    // The limit counts in units of 1024 characters, so 1 means a cut above 1024.
    o.AutoDelOut = 1;
    o.SaveType = false;
    auto panes = Make(o);
    // 1020 characters are below the limit on their own, so the next frame is the one that passes
    // it.
    const std::string filler(1020, 'A');
    panes->RichEditShow(LogPane::SendOut, kBlack, filler, false);
    EXPECT_FALSE(panes->LastCut(LogPane::SendOut).Cut);
    // 1020 + the 11 characters of "TX:(2Byte) " pass 1024 already, but the pane is cut only
    // once the frame's bytes are in: the frame goes into the file whole.
    panes->RichEditAddTxt(LogPane::SendOut, kGreen, "0103", "(2Byte)");

    const LogCut& cut = panes->LastCut(LogPane::SendOut);
    EXPECT_TRUE(cut.Cut);
    EXPECT_TRUE(cut.Save.Written);
    const QString name = QStringLiteral("Modbus RTU_Out_%1.Txt").arg(QLatin1String(kStamp));
    EXPECT_EQ(Files(), QStringList{name});
    EXPECT_EQ(QString::fromStdString(cut.Save.FileName), dir.filePath(name));
    // The whole pane goes into the file, filler and frame together: 1020 + 11 + 7 characters, the
    // 7 being "01 03" with CR and LF.
    EXPECT_EQ(FileBytes(name), QByteArray::fromStdString(filler + "TX:(2Byte) 01 03\r\n"));
    EXPECT_TRUE(PaneRuns(panes->Pane(LogPane::SendOut)).empty());
    ExpectInStep(*panes, LogPane::SendOut);
}

// The limit itself is still allowed; the first character beyond it causes the cut.
TEST_F(LogPanesTest, LimitIsPassedOnlyAboveLimitTimes1024Characters) {
    auto o = Options();
    o.AutoDelIn = 2;
    auto panes = Make(o);
    // 2047 characters and a line break (two): exactly 2048, no cut.
    panes->RichEditShow(LogPane::RecInOut, kBlack, std::string(2046, 'x') + "\r\n", true);
    EXPECT_FALSE(panes->LastCut(LogPane::RecInOut).Cut);
    // 2046 letters plus CR and LF make 2048, which is 2 * 1024 and so exactly at the limit.
    EXPECT_EQ(panes->Document(LogPane::RecInOut).CharacterCount(), 2048u);
    // One more character makes 2049, so the pane is saved and emptied.
    panes->RichEditShow(LogPane::RecInOut, kBlack, "y", true);
    EXPECT_TRUE(panes->LastCut(LogPane::RecInOut).Cut);
    EXPECT_TRUE(panes->Pane(LogPane::RecInOut)->document()->isEmpty());
    EXPECT_EQ(Files().size(), 1u);
}

// A file name is built from the work mode, the direction, the second of the cut and the ending
// that SaveType selects.
TEST_F(LogPanesTest, LogFileNamesOfTheCut) {
    struct Case {
        LogPane pane;
        bool merged;
        int mode;
        bool saveType;
        const char* name;
    };
    // The direction is "_InOut_" for the receive pane while merged, otherwise "_In_" or "_Out_".
    // SaveType true gives ".Rtf", false ".Txt".
    const Case cases[] = {
        {LogPane::RecInOut, false, 2, true, "Modbus RTU_In_20220830_090507.Rtf"},
        {LogPane::RecInOut, true, 1, true, "Modbus UDP_InOut_20220830_090507.Rtf"},
        {LogPane::SendOut, false, 0, false, "Modbus TCP_Out_20220830_090507.Txt"},
        {LogPane::SendOut, false, 6, true, "Modbus ASCII Over TCP_IP_Out_20220830_090507.Rtf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per row, so each listing holds just the file of that row.
        QTemporaryDir folder;
        form.inOutAll->setChecked(c.merged);
        workMode = c.mode;
        auto o = Options();
        // Without a trailing separator the folder is still the folder.
        o.DefaultDataPath = folder.path().toStdString();
        o.AutoDelIn = o.AutoDelOut = 1;
        o.SaveType = c.saveType;
        auto panes = Make(o);
        // 1100 characters pass the limit of 1024 in a single call, so the cut has happened when it
        // returns.
        panes->RichEditShow(c.pane, kBlack, std::string(1100, 'z'), true);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
                  QStringList{QString::fromUtf8(c.name)});
        EXPECT_TRUE(panes->Pane(c.pane)->document()->isEmpty());
    }
}

// The log folder's limit, as CbB_LogKeep offers it, is applied at each cut that saved: older
// log files go, the file just saved and every other file stay.
TEST_F(LogPanesTest, ACutKeepsTheFolderToItsLimit) {
    // Form has no such box, so the other tests run without it. It must exist before Make(),
    // because the panes fill it with their choices as they are built.
    auto* keep = new QComboBox(form.root.get());
    keep->setObjectName(QStringLiteral("CbB_LogKeep"));
    const fs::path folder = dir.path().toStdString();
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 3);
    // The first two have names like those the cuts produce; the CSV and "mine.Rtf" do not, and
    // have to survive although they are just as old and as large.
    for (const char* name :
         {"Modbus TCP_In_20220801_000000.Rtf", "Modbus TCP_Out_20220801_000000.Txt",
          "Modbus TCP_Values_20220801_000000.csv", "mine.Rtf"}) {
        // Each file is a little over 1 MB. The temporary stream is closed at the end of this
        // statement, so its writing can't disturb the time set on the next line.
        std::ofstream(folder / name) << std::string(1100 * 1024, 'o');
        fs::last_write_time(folder / name, old);
    }
    auto o = Options();
    o.AutoDelIn = 1;
    o.KeepLimit = {1, 2}; // none of the usual choices: it becomes one
    auto panes = Make(o);
    QStringList texts;
    for (int i = 0; i < keep->count(); ++i) {
        texts << keep->itemText(i);
    }
    EXPECT_EQ(texts, (QStringList{"日志全部保留", "日志保留 100 MB", "日志保留 1 GB",
                                  "日志保留 10 GB", "日志保留 1 天", "日志保留 7 天",
                                  "日志保留 30 天", "日志保留 1 MB / 2 天"}));
    // The seven usual choices take the indexes 0 to 6; the limit from the options matches none of
    // them and is appended and selected as the eighth.
    EXPECT_EQ(keep->currentIndex(), 7);
    EXPECT_EQ(panes->KeepLimit().MegaBytes, 1);
    keep->setCurrentIndex(0);
    EXPECT_FALSE(panes->KeepLimit().On()); // off: nothing goes
    panes->RichEditShow(LogPane::RecInOut, kBlack, std::string(1100, 'a'), true);
    // The four files from before and the one this cut has just written.
    EXPECT_EQ(Files().size(), 5);
    keep->setCurrentIndex(4); // one day: the files of three days ago go, the foreign ones stay
    panes->RichEditShow(LogPane::RecInOut, kBlack, std::string(1100, 'b'), true);
    // The two old logs go. The clock stands still, so the second cut would have the name of the
    // first; it gets "_002" appended instead of replacing it.
    EXPECT_EQ(panes->LastPrune().Removed.size(), 2u);
    EXPECT_EQ(Files(), (QStringList{"Modbus TCP_In_20220830_090507.Rtf",
                                    "Modbus TCP_In_20220830_090507_002.Rtf",
                                    "Modbus TCP_Values_20220801_000000.csv", "mine.Rtf"}));
}

// The pane is cut at its limit whether or not it is saved. Two ways of not saving are tried: the
// box unchecked, and the log folder reported as not available.
TEST_F(LogPanesTest, WithoutAutomaticSavingThePaneIsEmptiedAndNoFileWritten) {
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available ? "unchecked" : "log folder not available");
        form.autoSave->setEnabled(true);
        form.autoSave->setChecked(!available); // unavailable wins over a checked box
        auto o = Options();
        o.AutoDelOut = 1;
        o.AutoSaveAvailable = available;
        auto panes = Make(o);
        if (!available) {
            // With the folder not available the panes uncheck and disable the box as they are
            // built.
            EXPECT_FALSE(form.autoSave->isChecked());
            EXPECT_FALSE(form.autoSave->isEnabled());
            // A disabled box can still be checked from code. The cut must go by availability as
            // well, so still no file may appear.
            form.autoSave->setChecked(true); // set by the program after all
        }
        // A line has 11 + 23 + 2 = 36 characters. 28 lines make 1008, the 29th makes 1044 and
        // causes a cut; the 58th causes the next one, and two lines, 72 characters, are left at
        // the end.
        for (int i = 0; i < 60; ++i) {
            panes->RichEditAddTxt(LogPane::SendOut, kGreen, "010300000001840A", "(8Byte)");
        }
        // LastCut still describes the latest cut although two lines have come in since.
        EXPECT_TRUE(panes->LastCut(LogPane::SendOut).Cut);
        EXPECT_FALSE(panes->LastCut(LogPane::SendOut).Save.Tried);
        EXPECT_TRUE(Files().isEmpty());
        EXPECT_LE(panes->Document(LogPane::SendOut).CharacterCount(), 1024u);
        ExpectInStep(*panes, LogPane::SendOut);
        form.sendOut->clear();
    }
}

// A file that cannot be written is reported, leaves nothing on disk, and the pane keeps its
// text until a later attempt succeeds.
TEST_F(LogPanesTest, AFileThatCannotBeWrittenIsReportedAndThePaneKeepsItsText) {
    auto o = Options();
    // This folder does not exist, so every attempt to save fails until the test creates it.
    o.DefaultDataPath = (dir.path() + QStringLiteral("/missing/")).toStdString();
    o.AutoDelOut = 1;
    o.SaveType = false;
    QStringList reports;
    o.StatusBarAdd = [&](const QString& text) { reports << text; };
    auto panes = Make(o);
    panes->RichEditShow(LogPane::SendOut, kBlack, std::string(1500, 'q'), true);
    // Tried without Written marks a failed save. Cut stays false with it, since the text has been
    // neither saved nor removed.
    EXPECT_TRUE(panes->LastCut(LogPane::SendOut).Save.Tried);
    EXPECT_FALSE(panes->LastCut(LogPane::SendOut).Save.Written);
    EXPECT_FALSE(panes->LastCut(LogPane::SendOut).Cut);
    EXPECT_EQ(PaneText(panes->Pane(LogPane::SendOut)), QString(1500, QLatin1Char('q')));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0],
              QStringLiteral(
                  "日志未能保存到 %1/missing/Modbus TCP_Out_%2.Txt（文件夹不存在），内容仍在窗格中")
                  .arg(dir.path(), QLatin1String(kStamp)));
    // More lines below the next attempt: no new report, nothing lost.
    panes->RichEditShow(LogPane::SendOut, kBlack, std::string(500, 'r'), true);
    EXPECT_EQ(reports.size(), 1);
    // The folder is back: the next attempt saves everything.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("missing")));
    // 2600 characters are enough for the next attempt, which finds the folder and saves all three
    // parts in one file.
    panes->RichEditShow(LogPane::SendOut, kBlack, std::string(600, 's'), true);
    EXPECT_TRUE(panes->LastCut(LogPane::SendOut).Cut);
    EXPECT_TRUE(panes->Pane(LogPane::SendOut)->document()->isEmpty());
    QFile saved(
        dir.filePath(QStringLiteral("missing/Modbus TCP_Out_%1.Txt").arg(QLatin1String(kStamp))));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray(1500, 'q') + QByteArray(500, 'r') + QByteArray(600, 's'));
    EXPECT_EQ(reports.size(), 1);
}

// Many cuts within one second (the clock stands still here), on a shown window where lines
// reach the widget in frames: every line logged is in exactly one file, in order, and the save
// at close adds the rest without replacing the last cut.
TEST_F(LogPanesTest, CutsAtAHighRateKeepEveryLineInOrder) {
    for (const bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged" : "separate");
        QTemporaryDir folder;
        form.inOutAll->setChecked(merged);
        // Needed for the behaviour under test: with the window visible, lines reach the editors in
        // frames rather than one by one.
        form.root->show();
        auto o = Options();
        o.DefaultDataPath = (folder.path() + QLatin1Char('/')).toStdString();
        o.AutoDelIn = o.AutoDelOut = 1;
        o.SaveType = false;
        auto panes = Make(o);
        // Brings the layout in line with the box, which was set before the panes existed.
        panes->CB_InOutAllClick();
        std::array<QByteArray, 2> logged; // send, receive (receive holds both while merged)
        // Frames of 1 to 7 bytes, so the limit falls anywhere in a line, between a header and
        // its bytes too.
        for (int i = 0; i < 4000; ++i) {
            const bool sent = i % 2 == 0;
            // Taking i / 2 gives a sent frame and the received one after it the same length, so
            // both directions see every length: i = 0 and 1 have 1 byte, 12 and 13 have 7, and 14
            // starts again at 1.
            const int count = 1 + (i / 2) % 7;
            QByteArray hex, grouped;
            for (int b = 0; b < count; ++b) {
                // Two upper-case digits as the panes show them: 10 becomes "0A".
                const QByteArray byte =
                    QByteArray::number((i + b) & 0xFF, 16).toUpper().rightJustified(2, '0');
                hex += byte;
                grouped += (b > 0 ? " " : "") + byte;
            }
            const QByteArray countText = "(" + QByteArray::number(count) + "Byte)";
            panes->RichEditAddTxt(sent ? LogPane::SendOut : LogPane::RecInOut,
                                  sent ? kGreen : kBlack, hex.toStdString(),
                                  countText.toStdString());
            // Slot 0 is filled just by sent lines in separate mode; in every other case the line
            // belongs to the receive pane. The text is what the files must hold, with CR and LF.
            logged[merged || !sent ? 1 : 0] +=
                (sent ? "TX:" : "RX:") + countText + ' ' + grouped + "\r\n";
            // Between two calls 50 lines pile up, so cuts also fall between frames, when the
            // editor has not yet taken over all the text.
            if (i % 50 == 0) {
                QApplication::processEvents(); // frames go by now and then
            }
        }
        // Writes what the last cuts have left in the panes; without it the tail of the log would
        // be absent from the comparison below.
        const TLogPanes::CloseSave close = panes->SaveLogsOnClose();
        EXPECT_TRUE(close.RecInOut.Written);
        const QStringList names = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
        std::array<QByteArray, 2> saved;
        int files = 0;
        for (const QString& name : names) {
            QFile f(QDir(folder.path()).filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // "_InOut_" does not contain "_Out_", so merged files land in slot 1. Appending in
            // name order restores the order of the cuts: the first name has no number, and "."
            // sorts before the "_" of the numbered ones.
            saved[name.contains(QLatin1String("_Out_")) ? 0 : 1] += f.readAll();
            ++files;
        }
        // A frame has 24 characters on average, so 4000 of them make about 96000, or roughly 90
        // files. The bound makes sure the test has really gone through many cuts.
        EXPECT_GT(files, 50);
        // Frame by frame: every file starts with a header and ends with a frame's line end,
        // and every line in it is one whole frame.
        int frames = 0, torn = 0;
        for (const QString& name : names) {
            QFile f(QDir(folder.path()).filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray text = f.readAll();
            if (!text.endsWith("\r\n")) {
                ++torn;
            }
            // Splitting at LF leaves the CR on each line and an empty piece after the last one,
            // which is skipped.
            for (const QByteArray& l : text.split('\n')) {
                if (l.isEmpty()) {
                    continue;
                }
                // "TX:(NByte) " and N bytes as "HH HH ..." and CR
                const int n = l.size() > 4 ? l.at(4) - '0' : 0;
                const bool whole = (l.startsWith("TX:(") || l.startsWith("RX:(")) &&
                                   l.mid(5, 6) == "Byte) " && n >= 1 && n <= 7 &&
                                   l.size() == 11 + 3 * n - 1 + 1 && l.endsWith('\r');
                // The conditional picks the counter itself, so one increment serves both cases.
                ++(whole ? frames : torn);
            }
        }
        std::printf("%s: %d frames in %d files, %d torn\n", merged ? "merged" : "separate", frames,
                    files, torn);
        EXPECT_EQ(frames, 4000);
        EXPECT_EQ(torn, 0);
        EXPECT_EQ(saved[0], logged[0]);
        EXPECT_EQ(saved[1], logged[1]);
        // "_In" sorts before "_Out_", so the first name is that of the first receive cut, without
        // a number. The save at close must not have taken it over.
        EXPECT_EQ(names.front(),
                  QStringLiteral("Modbus TCP_In") + (merged ? "Out_" : "_") + kStamp + ".Txt");
        // The form lives on into the second round, which needs empty editors and a fresh show().
        form.root->hide();
        form.sendOut->clear();
        form.recInOut->clear();
    }
}

// The disk fills up under the cuts: the pane keeps what could not be saved, the status bar
// says so, and no empty or partial file is left (needs the right to mount a tmpfs).
TEST_F(LogPanesTest, FullDiskKeepsThePaneAndLeavesNoEmptyFile) {
    const QString data = dir.filePath(QStringLiteral("Data"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Data")));
    // mount(2) itself: no shell, no fork next to the threads Qt has started.
    const std::string at = data.toStdString();
    // A file system of 16 KB fills up after a few cuts. Mounting needs privileges, so without them
    // the test is skipped rather than failed.
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    // Unmounts on every way out, including a failed ASSERT. It is declared before the panes and so
    // destroyed after them, and before the fixture removes the folder the mount point is in.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{at};
    auto o = Options();
    o.DefaultDataPath = (data + QLatin1Char('/')).toStdString();
    o.AutoDelIn = 2;
    o.SaveType = false;
    QStringList reports;
    o.StatusBarAdd = [&](const QString& text) { reports << text; };
    auto panes = Make(o);
    QByteArray logged;
    int i = 0;
    // Runs until the first report. The upper bound ends the loop if none comes; 20000 lines of 24
    // characters are far more than the disk holds.
    while (reports.isEmpty() && i < 20000) {
        char hex[16];
        // Eight hex digits are the four bytes named in the count. The running number makes each
        // line different, so a lost, doubled or swapped line shows up in the comparison.
        std::snprintf(hex, sizeof hex, "%08X", i++);
        panes->RichEditAddTxt(LogPane::RecInOut, kBlack, hex, "(4Byte)");
        logged += "RX:(4Byte) " + QByteArray(hex).left(2) + ' ' + QByteArray(hex).mid(2, 2) + ' ' +
                  QByteArray(hex).mid(4, 2) + ' ' + QByteArray(hex).mid(6, 2) + "\r\n";
    }
    ASSERT_EQ(reports.size(), 1) << "the disk never filled";
    EXPECT_TRUE(reports[0].contains(QStringLiteral("磁盘已满"))) << reports[0].toStdString();
    EXPECT_TRUE(reports[0].endsWith(QStringLiteral("内容仍在窗格中")));
    QByteArray onDisk;
    for (const QString& name : QDir(data).entryList(QDir::Files, QDir::Name)) {
        QFile f(QDir(data).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // A file that was created but could not be filled must have been removed again.
        EXPECT_FALSE(bytes.isEmpty()) << name.toStdString();
        onDisk += bytes;
    }
    // What is on disk and what the pane kept is everything logged, in order.
    const QByteArray kept =
        QString::fromStdString(panes->Document(LogPane::RecInOut).PlainText()).toUtf8();
    // The strict check of the test: nothing lost at the failed save, and nothing both on disk and
    // still in the pane.
    EXPECT_EQ(onDisk + kept, logged);
    // The editor must show the same rest as the document, as the failed cut may not empty one
    // without the other.
    EXPECT_EQ(PaneText(panes->Pane(LogPane::RecInOut))
                  .replace(QLatin1Char('\n'), QStringLiteral("\r\n"))
                  .toUtf8(),
              kept);
}

// Text the user types or pastes counts as well: the document follows the pane and the limit
// is checked once the event loop runs.
TEST_F(LogPanesTest, TypedTextIsKeptInStepAndCountsTowardsTheLimit) {
    auto o = Options();
    o.AutoDelIn = 1;
    o.SaveType = false;
    auto panes = Make(o);
    panes->RichEditAddTxt(LogPane::RecInOut, kBlack, "0103", "(2Byte)");
    form.recInOut->setFocus();
    // sendEvent delivers the key straight to the editor and returns when it has been handled, so
    // no real keyboard or active window is needed.
    auto type = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(form.recInOut, &press);
    };
    type(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // It is another character than a paragraph break, but the pane's document has to count it as
    // CR and LF just the same.
    type(Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r")); // a line separator
    type(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QApplication::processEvents();
    EXPECT_EQ(PaneText(panes->Pane(LogPane::RecInOut)), QStringLiteral("RX:(2Byte) 01 03\na\nb"));
    ExpectInStep(*panes, LogPane::RecInOut);

    // A line after the typed text goes behind it.
    panes->RichEditShow(LogPane::RecInOut, kRed, "!\r\n", true);
    // The typed "b" has no line end, so the new text continues on its line and the break comes
    // after the "!".
    EXPECT_EQ(PaneText(panes->Pane(LogPane::RecInOut)),
              QStringLiteral("RX:(2Byte) 01 03\na\nb!\n"));
    ExpectInStep(*panes, LogPane::RecInOut);

    // A paste in the middle that passes the limit.
    QTextCursor at(form.recInOut->document());
    // Position 3 is right behind "RX:", so the paste splits the existing header. The document
    // therefore has to follow changes in the middle as well as at the end.
    at.setPosition(3);
    at.insertText(QString(1100, QLatin1Char('p')));
    // The edit itself causes no cut; the check waits for the event loop, which runs on the next
    // line.
    EXPECT_FALSE(panes->LastCut(LogPane::RecInOut).Cut);
    QApplication::processEvents();
    EXPECT_TRUE(panes->LastCut(LogPane::RecInOut).Cut);
    EXPECT_TRUE(panes->Pane(LogPane::RecInOut)->document()->isEmpty());
    const QString name = QStringLiteral("Modbus TCP_In_%1.Txt").arg(QLatin1String(kStamp));
    // The file has the paste where it was made and both kinds of typed break as CR and LF.
    EXPECT_EQ(FileBytes(name), "RX:" + QByteArray(1100, 'p') + "(2Byte) 01 03\r\na\r\nb!\r\n");
    ExpectInStep(*panes, LogPane::RecInOut);
}

// ---- Files ---------------------------------------------------------------------------------

struct HtmlRun {
    std::string color; // "#rrggbb"
    QString text;
};

// The coloured runs of unrtf's HTML output, entities decoded and <br> as "\n".
std::vector<HtmlRun> ReadWithUnrtf(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("unrtf"), {QStringLiteral("--html"), file});
    // Covers a program that doesn't finish within 20 seconds as well as one that reports an error.
    // ADD_FAILURE does not leave the function, so an empty result is returned, and the caller
    // stops at its check of the run count.
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        ADD_FAILURE() << "unrtf failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    std::vector<HtmlRun> runs;
    // The lazy match ends at the nearest closing tag, so two runs are not taken as one. The dot
    // has to match line breaks too, because a run can contain them.
    static const QRegularExpression font(
        QStringLiteral("<font color=\"(#[0-9a-f]{6})\">(.*?)</font>"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression entity(QStringLiteral("&#(\\d+);"));
    for (auto it = font.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        QString text = m.captured(2);
        // The longer form goes first. Replacing the bare "<br>" first would leave the line feed
        // behind it and double each break.
        text.replace(QStringLiteral("<br>\n"), QStringLiteral("\n"));
        text.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
        QString decoded;
        qsizetype from = 0;
        // Copies the text between the entities and puts the decoded character in place of each:
        // "&#25509;" becomes the first character of the error line. from marks how far the text
        // has been taken over.
        for (auto e = entity.globalMatch(text); e.hasNext();) {
            const auto em = e.next();
            decoded += text.mid(from, em.capturedStart() - from);
            const char32_t cp = em.captured(1).toUInt();
            decoded += QString::fromUcs4(&cp, 1);
            from = em.capturedEnd();
        }
        decoded += text.mid(from);
        decoded.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        decoded.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        // Must come last: otherwise "&amp;lt;" would first turn into "&lt;" and then wrongly into
        // "<".
        decoded.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        runs.push_back({m.captured(1).toStdString(), decoded});
    }
    return runs;
}

TEST_F(LogPanesTest, RtfFileKeepsTextsAndColours) {
    // The check depends on an outside program, so the test is skipped where it is not installed.
    if (QStandardPaths::findExecutable(QStringLiteral("unrtf")).isEmpty()) {
        GTEST_SKIP() << "unrtf is not installed";
    }
    // Merging puts sent, received and error lines into one pane, so one file shows all four
    // colours.
    form.inOutAll->setChecked(true);
    auto panes = Make();
    panes->RichEditAddTxt(LogPane::SendOut, kGreen, "010300000001840A", "(8Byte)");
    panes->RichEditAddTxt(LogPane::RecInOut, kBlack, "01030200FFF9C4", "(7Byte)");
    panes->RichEditShow(LogPane::RecInOut, kRed, "接收-连接中断，重试中！\r\n", true);
    const QString base = dir.filePath(QStringLiteral("log"));
    // The name is given without an ending; the panes add ".Rtf" or ".Txt" themselves.
    ASSERT_TRUE(panes->RichEditSaveFile(LogPane::RecInOut, base.toStdString()));

    const std::vector<HtmlRun> runs = ReadWithUnrtf(base + QStringLiteral(".Rtf"));
    // Two lines with a grey header and coloured bytes, and one error line. The loop below indexes
    // runs, so a wrong count has to stop the test here.
    ASSERT_EQ(runs.size(), 5u);
    const std::vector<std::pair<std::string, QString>> expected = {
        {"#808080", QStringLiteral("TX:(8Byte) ")},
        {"#008000", QStringLiteral("01 03 00 00 00 01 84 0A\n")},
        {"#808080", QStringLiteral("RX:(7Byte) ")},
        {"#000000", QStringLiteral("01 03 02 00 FF F9 C4\n")},
        {"#ff0000", QStringLiteral("接收-连接中断，重试中！\n")},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].color, expected[i].first);
        EXPECT_EQ(runs[i].text, expected[i].second);
    }
}

TEST_F(LogPanesTest, PlainTextFileIsUtf8WithoutColours) {
    auto o = Options();
    o.SaveType = false;
    auto panes = Make(o);
    panes->RichEditAddTxt(LogPane::RecInOut, kBlack, "0103", "(2Byte)");
    panes->RichEditShow(LogPane::RecInOut, kRed, "接收-连接中断，重试中！\r\n", true);
    ASSERT_TRUE(panes->RichEditSaveFile(LogPane::RecInOut, dir.filePath("log").toStdString()));
    EXPECT_EQ(Files(), QStringList{QStringLiteral("log.Txt")});
    // Compared byte by byte: UTF-8 without a byte order mark, CR and LF at the line ends, and no
    // trace of the colours.
    EXPECT_EQ(FileBytes(QStringLiteral("log.Txt")),
              QByteArray("RX:(2Byte) 01 03\r\n接收-连接中断，重试中！\r\n"));
}

// Closing saves a pane below its limit too, provided it holds text and automatic saving is on.
TEST_F(LogPanesTest, SaveOnCloseWritesEachPaneThatHoldsText) {
    workMode = 6;
    {
        auto panes = Make();
        const TLogPanes::CloseSave none = panes->SaveLogsOnClose();
        // An empty pane is not even tried, so closing without traffic leaves no empty files.
        EXPECT_FALSE(none.SendOut.Tried);
        EXPECT_FALSE(none.RecInOut.Tried);
        EXPECT_TRUE(Files().isEmpty());
    }
    for (const bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged" : "separate");
        QTemporaryDir folder;
        form.inOutAll->setChecked(merged);
        form.sendOut->clear();
        form.recInOut->clear();
        auto o = Options();
        o.DefaultDataPath = (folder.path() + QLatin1Char('/')).toStdString();
        auto panes = Make(o);
        // RichEditShow writes to the pane it is given, merged or not; just traffic lines are
        // redirected. The send pane therefore has text to save in both rounds.
        panes->RichEditShow(LogPane::SendOut, kGreen, "old\r\n", true);
        panes->RichEditAddTxt(LogPane::RecInOut, kBlack, "0103", "(2Byte)");
        const TLogPanes::CloseSave saved = panes->SaveLogsOnClose();
        EXPECT_TRUE(saved.SendOut.Written);
        EXPECT_TRUE(saved.RecInOut.Written);
        QStringList names = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
        const QString in = merged ? QStringLiteral("_InOut_") : QStringLiteral("_In_");
        EXPECT_EQ(names,
                  (QStringList{"Modbus ASCII Over TCP_IP" + in + kStamp + ".Rtf",
                               QStringLiteral("Modbus ASCII Over TCP_IP_Out_") + kStamp + ".Rtf"}));
        // Unlike a cut, the save at close leaves the text in the pane.
        EXPECT_FALSE(panes->Pane(LogPane::SendOut)->document()->isEmpty());
    }
    // Automatic saving off: nothing at close.
    form.autoSave->setChecked(false);
    auto panes = Make();
    panes->RichEditShow(LogPane::SendOut, kGreen, "x", true);
    EXPECT_FALSE(panes->SaveLogsOnClose().SendOut.Tried);
    EXPECT_TRUE(Files().isEmpty());
}

// ---- Merging ---------------------------------------------------------------------------------

TEST_F(LogPanesTest, MergeSwitchMovesNewTrafficAndKeepsOldContents) {
    // The splitter sizes checked below are those of a window that has been laid out, so it has to
    // be visible.
    form.root->show();
    auto panes = Make();
    panes->CB_InOutAllClick();
    panes->RichEditAddTxt(LogPane::SendOut, kGreen, "0103", "(2Byte)");
    panes->RichEditAddTxt(LogPane::RecInOut, kBlack, "0183", "(2Byte)");
    const QString sendBefore = PaneText(panes->Pane(LogPane::SendOut));

    form.inOutAll->setChecked(true); // the switch is bound to the check box
    // Lets the pending layout work run before sizes and titles are looked at.
    QApplication::processEvents();
    EXPECT_TRUE(form.gbSendOut->isHidden());
    EXPECT_EQ(form.gbRecInOut->title(), QStringLiteral("收发日志"));
    EXPECT_EQ(form.splitter->sizes().front(), 0);
    panes->RichEditAddTxt(LogPane::SendOut, kGreen, "0104", "(2Byte)");
    // The line sent while merged goes to the receive pane; what the send pane held before stays
    // there, hidden.
    EXPECT_EQ(PaneText(panes->Pane(LogPane::SendOut)), sendBefore);
    EXPECT_EQ(PaneText(panes->Pane(LogPane::RecInOut)),
              QStringLiteral("RX:(2Byte) 01 83\nTX:(2Byte) 01 04\n"));
    EXPECT_EQ(PaneRuns(panes->Pane(LogPane::RecInOut)).back(),
              (ColorRun{QStringLiteral("01 04\n"), kGreen}));

    form.inOutAll->setChecked(false);
    QApplication::processEvents();
    EXPECT_FALSE(form.gbSendOut->isHidden());
    EXPECT_EQ(form.gbRecInOut->title(), QStringLiteral("接收日志"));
    const QList<int> sizes = form.splitter->sizes();
    // Both panes get about half the height. The 12 pixels leave room for the layout not dividing
    // it exactly.
    EXPECT_NEAR(sizes[0], sizes[1], 12);
    // Switching back moves nothing: the line sent while merged stays in the receive pane.
    EXPECT_EQ(PaneText(panes->Pane(LogPane::SendOut)), sendBefore);
    EXPECT_EQ(PaneText(panes->Pane(LogPane::RecInOut)),
              QStringLiteral("RX:(2Byte) 01 83\nTX:(2Byte) 01 04\n"));

    // CB_DataLen re-applies the layout only.
    form.dataLen->setChecked(false);
    EXPECT_FALSE(form.gbSendOut->isHidden());
    EXPECT_EQ(form.gbRecInOut->title(), QStringLiteral("接收日志"));
}

// A pane that is not visible lays nothing out; it catches up when it is shown, and its
// document (what the files get) has every line all along.
TEST_F(LogPanesTest, AHiddenPaneTakesItsLinesWhenShown) {
    form.root->show();
    auto panes = Make();
    // Just the send group is hidden while the window stays visible, so the state is that of the
    // pane and not of the whole form.
    form.gbSendOut->hide();
    for (int i = 0; i < 3; ++i) {
        panes->RichEditAddTxt(LogPane::SendOut, kGreen, "0103", "(2Byte)");
    }
    // Gives any queued delivery several chances to run; an editor that is still empty afterwards
    // is so because it is hidden.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    EXPECT_TRUE(form.sendOut->document()->isEmpty());
    EXPECT_EQ(panes->Document(LogPane::SendOut).PlainText(),
              "TX:(2Byte) 01 03\r\nTX:(2Byte) 01 03\r\nTX:(2Byte) 01 03\r\n");
    form.gbSendOut->show();
    // The pane catches up at some later turn of the event loop. Each round waits at most 20 ms, so
    // the loop gives up after about a second and the comparison below then fails.
    for (int i = 0; i < 50 && form.sendOut->document()->isEmpty(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(PaneText(form.sendOut), QStringLiteral("TX:(2Byte) 01 03\nTX:(2Byte) 01 03\n"
                                                     "TX:(2Byte) 01 03\n"));
    ExpectInStep(*panes, LogPane::SendOut);
}

// With the hook set, the panes hand the division of the splitter to it: 0 percent for the send
// pane when merging, 50 when separating. The exact list also shows that it is not called while the
// panes are built.
TEST_F(LogPanesTest, SplitterHookOfTheWindowIsUsed) {
    std::vector<int> asked;
    auto o = Options();
    o.SetSplitterPercent = [&](QSplitter* s, int percent) {
        EXPECT_EQ(s, form.splitter);
        asked.push_back(percent);
    };
    auto panes = Make(o);
    form.inOutAll->setChecked(true);
    form.inOutAll->setChecked(false);
    EXPECT_EQ(asked, (std::vector<int>{0, 50}));
}

TEST_F(LogPanesTest, ControlsGoneBeforeThePanesAreLetGo) {
    auto panes = Make();
    panes->RichEditAddTxt(LogPane::SendOut, kGreen, "0103", "(2Byte)");
    // Destroys every control while the panes live on. From here on the pointers in form dangle, so
    // the test goes through panes alone.
    form.root.reset();
    // These calls have nothing left to write to and must return without touching the destroyed
    // editors; reaching the end without a crash is part of the test.
    panes->RichEditAddTxt(LogPane::SendOut, kGreen, "0103", "(2Byte)");
    panes->RichEditShow(LogPane::RecInOut, kRed, "x\r\n", true);
    panes->CB_InOutAllClick();
    panes->REScroll(LogPane::SendOut);
    EXPECT_EQ(panes->Pane(LogPane::SendOut), nullptr);
    EXPECT_FALSE(panes->SaveLogsOnClose().SendOut.Tried);
}

} // namespace
} // namespace orvane

namespace {
// An installed handler replaces Qt's own output, so whatever is worth seeing has to be printed
// here. Debug and info messages are dropped, and so is the propagateSizeHints message, which would
// clutter the test output.
void QuietOffscreen(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtDebugMsg || type == QtInfoMsg ||
        msg.contains(QLatin1String("propagateSizeHints"))) {
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(msg));
    // A fatal message ends the run at once, with the text already on stderr.
    if (type == QtFatalMsg) {
        std::abort();
    }
}
} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(QuietOffscreen);
    // The platform is chosen when QApplication is constructed, so the variable must be set before
    // that. A value set from outside is kept, which lets the tests run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Comes after InitGoogleTest, which takes its own flags out of argv, and has to live until the
    // tests are done, since no widget can exist without it.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
