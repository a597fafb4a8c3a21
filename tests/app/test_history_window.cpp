// The value history on the real window against an independent pymodbus slave whose values
// move on with every read (--counter): recording every automatic read to CSV (read back with
// Python's csv module), the chart's series, gaps for reads without an answer, format columns,
// a full disk, and the export of a grid. One table over the eight work modes, each run over
// the four areas; serial modes over socat pty pairs.
#include "app/history_controller.h"
#include "app/main_controller.h"
#include "app/main_window.h"
#include "config/read_only_folder.h"
#include "history/python_csv.h"
#include "master/master_fixture.h"
#include "ui_main_window.h"
#include "view/data_grids.h"
#include "view/trend_chart.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/mount.h>

using namespace orvane;
using namespace orvane::test;
namespace fs = std::filesystem;

namespace {

// What the counter slave serves at read k of an area (address counted from 0).
int Served(int area, int address, int k) {
    switch (area) {
    case 0:
        return (address + k) % 3 == 0 ? 1 : 0;
    case 1:
        return (address + k) % 2 == 0 ? 1 : 0;
    case 2:
        return (1000 + address + 10 * k) % 65536;
    default:
        return (2000 + address + 10 * k) % 65536;
    }
}

struct Peer {
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SlaveProcess> slave;
    std::string ini;

    explicit Peer(const ModeCase& c, const std::vector<std::string>& extra = {"--counter"}) {
        const std::string t = c.transport;
        if (t == "serial") {
            pty = std::make_unique<PtyPair>();
            slave = std::make_unique<SlaveProcess>("serial", c.framer, pty->PathB(), 1, "127.0.0.1",
                                                   extra);
            ini = std::string(c.mode == 3 ? "[ASCII]" : "[RTU]") + "\nComm=" + pty->PathA() +
                  "\nBandRate=17\nRI=5\n";
        } else {
            slave = std::make_unique<SlaveProcess>(t, c.framer, "", 1, "127.0.0.1", extra);
            ini = std::string(t == "tcp" ? "[TCP]" : "[UDP]") +
                  "\nIP=127.0.0.1\nPort=" + std::to_string(slave->Port()) +
                  "\nBoundIP=127.0.0.1\nBoundPort=0\n";
        }
        ini += "[System]\nMd_type=" + std::to_string(c.mode) + "\n";
    }
};

class HistoryWindow : public ::testing::Test {
protected:
    void Build(const std::string& ini) {
        ASSERT_TRUE(dir.isValid());
        exe = fs::path(dir.path().toStdString()) / "orvane";
        std::ofstream(exe.string() + ".ini") << ini;
        form = std::make_unique<TMainForm>();
        ctl = std::make_unique<TMainController>(*form, exe);
        ctl->ErrorBox = [this](const QString& t) { notices.push_back(t.toStdString()); };
        History().Notice = [this](const QString& t) { notices.push_back(t.toStdString()); };
        History().Chart().Notice = History().Notice;
        form->show();
        Pump(20);
    }
    void TearDown() override {
        if (form) {
            form->close();
            Pump(20);
        }
        ctl.reset();
        form.reset();
    }
    Ui::TMainForm& ui() { return form->ui(); }
    THistoryController& History() { return ctl->History(); }
    void Open() {
        ui().Bt_Open->click();
        ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Close->isEnabled(); }))
            << ui().RzStatusPane1->text().toStdString();
    }
    void Choose(int area, int begin, int length) {
        ui().CB_Function->setCurrentIndex(area);
        ui().edtBeginAddress->setValue(begin);
        ui().edtAddressLen->setValue(length);
    }
    void ReadOnce() {
        ASSERT_TRUE(WaitUntil([&] { return ui().btnSendComm->isEnabled(); }));
        ui().btnSendComm->click();
        ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 4000));
    }
    // Selects grid cells (grid rows counted from 1, as the grids count them).
    void Select(int area, std::initializer_list<std::pair<int, int>> cells) {
        QTableWidget* g = ctl->Grids().Grid(area);
        g->clearSelection();
        for (auto [col, row] : cells) {
            g->selectionModel()->select(g->model()->index(row - 1, col),
                                        QItemSelectionModel::Select);
        }
    }
    // Automatic reading until the recording holds n rows, then the recording stops first and
    // the reading after it (the read under way still ends).
    void RecordAutomatically(std::uint64_t n) {
        ui().Re_AutoReadInterval->setText("0.02");
        ASSERT_TRUE(History().StartRecording());
        ui().Rb_AutoRead->click();
        ASSERT_TRUE(WaitUntil([&] { return History().Recorder().Rows() >= n; }, 20000))
            << History().Recorder().Rows() << " " << ui().RzStatusPane2->text().toStdString();
        History().StopRecording();
        ui().Rb_ManualRead->click();
        ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 4000));
    }
    std::string DataFolder() { return ctl->Location().DefaultDataPath; }
    // Adding to the chart shows its window; the long runs hide it again (a hidden chart still
    // collects its points), so the paints of a second large window do not slow the thread
    // sanitizer's runs, where Qt's raster threads are reported and suppressed on every paint.
    void HideChart() {
        ASSERT_TRUE(History().Chart().isVisible());
        History().Chart().hide();
    }

    QTemporaryDir dir;
    fs::path exe;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainController> ctl;
    std::vector<std::string> notices;
};

class EveryMode : public HistoryWindow, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EveryMode, RecordsEachAutomaticReadAndChartsItInEveryArea) {
    const ModeCase& c = GetParam();
    Peer peer(c);
    Build(peer.ini);
    Open();
    struct AreaCase {
        int area;
        int begin; // protocol address
        int length;
        // Two cells to chart (column, grid row) and the offset of their value from `begin`.
        std::pair<int, int> cellA, cellB;
        int offA, offB;
        const char* function;
    } areas[] = {
        {0, 3, 10, {8, 1}, {7, 2}, 0, 9, "01H"},
        {1, 3, 10, {8, 1}, {8, 2}, 0, 8, "02H"},
        {2, 5, 4, {1, 1}, {4, 2}, 0, 1, "03H"}, // raw, and Signed (AB) of row 2
        {3, 5, 4, {2, 3}, {5, 4}, 2, 3, "04H"}, // raw (hex column), UnSigned (AB)
    };
    const std::uint64_t n = 6;
    for (const AreaCase& a : areas) {
        SCOPED_TRACE(std::string(c.name) + " area " + std::to_string(a.area));
        History().Chart().RemoveAllSeries();
        Choose(a.area, a.begin, a.length);
        ReadOnce(); // read 0 lays out the grid
        Select(a.area, {a.cellA, a.cellB});
        ASSERT_EQ(History().AddSelectionToChart(a.area), 2);
        HideChart();
        RecordAutomatically(n);

        const auto& files = History().Recorder().Files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].parent_path().lexically_normal(),
                  fs::path(DataFolder()).parent_path().lexically_normal());
        EXPECT_EQ(files[0].filename().string().rfind(
                      std::string(ModeName(WorkModeFromInt(c.mode))) + "_Values_", 0),
                  0u);
        const auto csv = ReadWithPythonCsv(files[0]);
        ASSERT_TRUE(csv.ok);
        EXPECT_TRUE(csv.bom);
        ASSERT_EQ(csv.rows.size(), n + 1); // the header and exactly n rows
        const auto& header = csv.rows[0];
        ASSERT_EQ(header.size(), 4u + std::size_t(a.length));
        EXPECT_EQ(header[0], "时间");
        for (std::uint64_t r = 1; r <= n; ++r) {
            const auto& row = csv.rows[r];
            EXPECT_EQ(row[1], ModeName(WorkModeFromInt(c.mode)));
            EXPECT_EQ(row[2], "1");
            EXPECT_EQ(row[3], a.function);
            for (int i = 0; i < a.length; ++i) {
                // Read 0 was the manual one: row r holds read r.
                EXPECT_EQ(row[4 + std::size_t(i)],
                          std::to_string(Served(a.area, a.begin + i, int(r))))
                    << "row " << r << " address " << i;
            }
        }
        // The chart: one point per read since the series were added (the recorded ones and
        // perhaps the read that was under way at the stop), the values served, no gap.
        TTrendChart& chart = History().Chart();
        ASSERT_EQ(chart.SeriesCount(), 2);
        for (int s = 0; s < 2; ++s) {
            const auto& series = chart.Series(s);
            ASSERT_GE(series.Size(), n);
            const int off = s == 0 ? a.offA : a.offB;
            for (std::size_t k = 0; k < series.Size(); ++k) {
                int want = Served(a.area, a.begin + off, int(k) + 1);
                if (a.area == 2 && s == 1) {
                    want = std::int16_t(want); // Signed (AB)
                }
                EXPECT_EQ(series.ValueAt(k), want) << "series " << s << " point " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryMode, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

const ModeCase kTcp = kModeCases[0];

TEST_F(HistoryWindow, ReadWithoutAnswerIsAGapInTheChartAndNoRow) {
    Peer peer(kTcp);
    Build(peer.ini + "Interval=300\n");
    Open();
    Choose(2, 0, 2);
    ReadOnce();
    Select(2, {{1, 1}});
    ASSERT_EQ(History().AddSelectionToChart(2), 1);
    HideChart();
    ASSERT_TRUE(History().StartRecording());
    ReadOnce();                         // read 1
    ui().edtModbusAddress->setValue(9); // nobody answers for slave 9
    ReadOnce();                         // the timeout
    EXPECT_EQ(ui().RzStatusPane2->text().toStdString(), "Modbus 服务器在0秒内无应答");
    ui().edtModbusAddress->setValue(1);
    ReadOnce(); // read 2
    History().StopRecording();
    const auto& s = History().Chart().Series(0);
    ASSERT_EQ(s.Size(), 3u);
    EXPECT_EQ(s.ValueAt(0), 1010);
    EXPECT_TRUE(history::TrendSeries::IsGap(s.ValueAt(1)));
    EXPECT_EQ(s.ValueAt(2), 1020);
    const auto csv = ReadWithPythonCsv(History().Recorder().Files().at(0));
    ASSERT_EQ(csv.rows.size(), 3u);
    EXPECT_EQ(csv.rows[1][4], "1010");
    EXPECT_EQ(csv.rows[2][4], "1020");
}

TEST_F(HistoryWindow, FormatColumnsAreRecordedAsTheGridShowsThem) {
    Peer peer(kTcp);
    Build(peer.ini);
    Open();
    Choose(2, 5, 4);
    ui().SeDot2->setValue(3);
    History().FormatColumnsBox()->setChecked(true);
    ASSERT_TRUE(History().StartRecording());
    ReadOnce();
    ReadOnce();
    History().StopRecording();
    const auto csv = ReadWithPythonCsv(History().Recorder().Files().at(0));
    ASSERT_EQ(csv.rows.size(), 3u);
    const auto& header = csv.rows[0];
    const auto& last = csv.rows[2];
    // The default format columns 4 to 9 and the rows where each shows a value.
    struct Col {
        const char* name;
        int col, row;
    } cols[] = {
        {"40006 Signed 有符号整数(AB)", 4, 1},      {"40009 Signed 有符号整数(AB)", 4, 4},
        {"40007 UnSigned 无符号整数(AB)", 5, 2},    {"40006 LongWord 无符号整数(AB CD)", 6, 1},
        {"40008 LongWord 无符号整数(AB CD)", 6, 3}, {"40008 LongInt 有符号整数(AB CD)", 7, 3},
        {"40006 Float 单精度浮点(AB CD)", 8, 1},    {"40006 Double 双精度浮点(AB CD EF GH)", 9, 1},
    };
    for (const Col& col : cols) {
        auto it = std::find(header.begin(), header.end(), col.name);
        ASSERT_NE(it, header.end()) << col.name;
        const std::size_t i = std::size_t(it - header.begin());
        EXPECT_EQ(last.at(i), ctl->Grids().CellText(2, col.col, col.row).toStdString()) << col.name;
    }
    EXPECT_EQ(std::count(header.begin(), header.end(), "40007 Float 单精度浮点(AB CD)"), 0);
    EXPECT_EQ(header.size(), 4u + 4 + 4 + 4 + 2 + 2 + 2 + 1);
}

TEST_F(HistoryWindow, FullDiskStopsTheRecordingWithAMessageAndReadingGoesOn) {
    // The log folder of a portable program is Data beside it: a small tmpfs there.
    ASSERT_TRUE(dir.isValid());
    const fs::path data = fs::path(dir.path().toStdString()) / "Data";
    fs::create_directories(data);
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    }
    struct Unmount {
        fs::path p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{data};
    Peer peer(kTcp);
    Build(peer.ini);
    ASSERT_EQ(fs::path(DataFolder()).lexically_normal(), (data / "").lexically_normal());
    Open();
    Choose(2, 0, 100); // long rows fill 16 KiB soon
    ReadOnce();
    Select(2, {{1, 1}});
    ASSERT_EQ(History().AddSelectionToChart(2), 1);
    HideChart();
    ui().Re_AutoReadInterval->setText("0.01");
    ASSERT_TRUE(History().StartRecording());
    ui().Rb_AutoRead->click();
    ASSERT_TRUE(WaitUntil([&] { return !History().Recording(); }, 20000));
    const std::size_t pointsAtStop = History().Chart().Series(0).Size();
    ASSERT_TRUE(WaitUntil([&] { return History().Chart().Series(0).Size() > pointsAtStop + 3; }));
    ui().Rb_ManualRead->click();
    ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }));
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.back().find("记录已停止"), std::string::npos);
    EXPECT_NE(notices.back().find("No space left on device"), std::string::npos);
    EXPECT_FALSE(History().RecordButton()->isChecked());
    EXPECT_EQ(History().RecordButton()->text().toStdString(), "开始记录");
    EXPECT_EQ(History().RecordFileLabel()->text().toStdString(), "记录已停止");
    EXPECT_EQ(History().RecordFileLabel()->toolTip().toStdString(),
              History().Recorder().CurrentFile().string());
    // The rows written before the failure read back, every one whole, and the file ends at
    // the end of the last of them.
    const fs::path file = History().Recorder().Files().at(0);
    const auto csv = ReadWithPythonCsv(file);
    ASSERT_TRUE(csv.ok);
    ASSERT_GT(csv.rows.size(), 2u);
    EXPECT_EQ(csv.rows[1][4], "1010");
    for (const auto& row : csv.rows) {
        EXPECT_EQ(row.size(), csv.rows[0].size());
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    std::printf("full disk: %zu whole rows in %zu bytes\n", csv.rows.size() - 1, text.size());
}

// A read-only log folder: the window says so at start, naming the folder and the reason, in
// RzStatusPane2 and the receive pane; a recording goes to that folder and fails there with
// its path, never into another folder.
TEST_F(HistoryWindow, ReadOnlyLogFolderIsNamedAndRecordingsStayThere) {
    ASSERT_TRUE(dir.isValid());
    const fs::path data = fs::path(dir.path().toStdString()) / "Data";
    fs::create_directories(data);
    orvane::test::ReadOnlyFolder readOnly(data);
    if (!readOnly.Ready()) {
        GTEST_SKIP() << "cannot make a read-only folder here";
    }
    Peer peer(kTcp);
    Build(peer.ini);
    const std::string why = ::geteuid() == 0 ? "Read-only file system" : "Permission denied";
    const std::string notice =
        "日志文件夹 " + data.string() + " 无法写入（" + why + "），收发日志不会自动保存。";
    EXPECT_EQ(ui().RzStatusPane2->text().toStdString(), notice);
    EXPECT_TRUE(ui().RE_RecInOut->toPlainText().contains(QString::fromStdString(notice)))
        << ui().RE_RecInOut->toPlainText().toStdString();
    EXPECT_FALSE(ui().CB_AutoSave->isEnabled());

    Open();
    Choose(2, 0, 10);
    ASSERT_TRUE(History().StartRecording());
    EXPECT_EQ(History().RecordFileLabel()->toolTip().toStdString(), data.string());
    ReadOnce();
    EXPECT_FALSE(History().Recording());
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.back().find(data.string() + "/Modbus TCP_Values_"), std::string::npos)
        << notices.back();
    EXPECT_NE(notices.back().find(why), std::string::npos) << notices.back();
    EXPECT_EQ(History().RecordFileLabel()->text().toStdString(), "记录已停止");
    EXPECT_NE(History().RecordFileLabel()->toolTip().toStdString().find(data.string() + "/"),
              std::string::npos);
    // Nothing went beside the program instead.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path().toStdString())) {
        EXPECT_NE(entry.path().extension(), ".csv") << entry.path();
    }
}

TEST_F(HistoryWindow, GridExportHoldsEveryColumnAsShown) {
    struct Case {
        int area, begin, length;
    } cases[] = {{0, 0, 12}, {1, 0, 9}, {2, 0, 6}, {3, 10, 3}};
    Peer peer(kTcp, {});
    Build(peer.ini);
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        Choose(c.area, c.begin, c.length);
        ReadOnce();
        const fs::path out =
            fs::path(dir.path().toStdString()) / ("grid" + std::to_string(c.area) + ".csv");
        History().AskSaveFile = [&](const QString&, const QString&) {
            return QString::fromStdString(out.string());
        };
        History().ExportButton()->click();
        const auto csv = ReadWithPythonCsv(out);
        ASSERT_TRUE(csv.ok);
        EXPECT_TRUE(csv.bom);
        const int rows = ctl->Grids().RowCount(c.area);
        const int cols = ctl->Grids().Grid(c.area)->columnCount();
        ASSERT_EQ(int(csv.rows.size()), rows);
        for (int r = 0; r < rows; ++r) {
            ASSERT_EQ(int(csv.rows[std::size_t(r)].size()), cols);
            for (int col = 0; col < cols; ++col) {
                QString shown = ctl->Grids().CellText(c.area, col, r);
                if (r == 0) {
                    shown.replace('\n', ' ');
                }
                EXPECT_EQ(csv.rows[std::size_t(r)][std::size_t(col)], shown.toStdString())
                    << "row " << r << " col " << col;
            }
        }
    }
}

TEST_F(HistoryWindow, FormatMenuCarriesTheChartEntryForTheClickedCell) {
    Peer peer(kTcp, {});
    Build(peer.ini);
    Open();
    Choose(3, 0, 4);
    ReadOnce();
    Select(3, {{8, 1}}); // Float (AB CD) of 30001
    QMenu* menu = ctl->Grids().PopupMenu1();
    QAction* add = menu->findChild<QAction*>("ActAddToTrend", Qt::FindChildrenRecursively);
    if (add == nullptr) {
        for (QAction* a : menu->actions()) {
            if (a->text() == "加入趋势图") {
                add = a;
            }
        }
    }
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(ctl->Grids().gridDataMouseDown(3, 8, QPoint(10, 10)));
    add->trigger();
    menu->hide();
    ASSERT_EQ(History().Chart().SeriesCount(), 1);
    EXPECT_EQ(History().Chart().Title(0).toStdString(), "30001 Float (AB CD)");
    EXPECT_TRUE(History().Chart().isVisible());
    // A text column cannot be charted; the user is told.
    notices.clear();
    EXPECT_EQ(History().Chart().AddSeries({3, 1, 21}), TTrendChart::AddResult::NotChartable);
}

TEST_F(HistoryWindow, ContextMenuOfACoilGridAddsTheCellUnderThePointer) {
    Peer peer(kTcp, {});
    Build(peer.ini);
    Open();
    Choose(0, 0, 16);
    ReadOnce();
    QTableWidget* g = ctl->Grids().Grid(0);
    // Column 6 of grid row 2 shows coil 1 + 8 + 2 = 11 (00011).
    const QRect cell = g->visualRect(g->model()->index(1, 6));
    QContextMenuEvent ev(QContextMenuEvent::Mouse, cell.center(),
                         g->viewport()->mapToGlobal(cell.center()));
    g->clearSelection();
    g->setCurrentIndex(g->model()->index(1, 6));
    QCoreApplication::sendEvent(g->viewport(), &ev);
    QMenu* menu = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "HistoryGridMenu" && w->isVisible()) {
                menu = qobject_cast<QMenu*>(w);
            }
        }
        return menu != nullptr;
    }));
    ASSERT_GE(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), "加入趋势图");
    EXPECT_EQ(menu->actions()[1]->text().toStdString(), "导出表格...");
    menu->actions()[0]->trigger();
    menu->close();
    HideChart();
    ASSERT_EQ(History().Chart().SeriesCount(), 1);
    EXPECT_EQ(History().Chart().Title(0).toStdString(), "00011 (0/1)");
    ReadOnce();
    ASSERT_EQ(History().Chart().Series(0).Size(), 1u);
    EXPECT_EQ(History().Chart().Series(0).ValueAt(0), (10 % 3 == 0) ? 1 : 0); // address 10
}

// The recording's options are the user's: the format columns and the split size survive a
// close and the next start; a file with none starts with the defaults.
TEST_F(HistoryWindow, RecordingOptionsSurviveARestart) {
    Build("[System]\nMd_type=0\n");
    EXPECT_FALSE(History().FormatColumnsBox()->isChecked());
    EXPECT_EQ(History().RotateBox()->value(), 10 * 1024);
    History().FormatColumnsBox()->setChecked(true);
    History().RotateBox()->setValue(0);
    form->close();
    ctl.reset();
    form.reset();
    std::ifstream in(exe.string() + ".ini");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Record]"), std::string::npos) << text;

    form = std::make_unique<TMainForm>();
    ctl = std::make_unique<TMainController>(*form, exe);
    EXPECT_TRUE(History().FormatColumnsBox()->isChecked());
    EXPECT_EQ(History().RotateBox()->value(), 0);
    EXPECT_EQ(History().RotateBox()->text(), "不分段");
}

TEST_F(HistoryWindow, ClosingTheWindowWhileRecordingLeavesWholeRows) {
    Peer peer(kTcp);
    Build(peer.ini);
    Open();
    Choose(3, 0, 20);
    ReadOnce();
    Select(3, {{1, 1}});
    ASSERT_EQ(History().AddSelectionToChart(3), 1);
    HideChart();
    ui().Re_AutoReadInterval->setText("0.01");
    ASSERT_TRUE(History().StartRecording());
    ui().Rb_AutoRead->click();
    ASSERT_TRUE(WaitUntil([&] { return History().Recorder().Rows() >= 3; }));
    const fs::path file = History().Recorder().CurrentFile();
    // The window closes in the middle of the reading, recording on.
    form->close();
    ctl.reset();
    form.reset();
    const auto csv = ReadWithPythonCsv(file);
    ASSERT_TRUE(csv.ok);
    ASSERT_GE(csv.rows.size(), 4u);
    for (std::size_t r = 1; r < csv.rows.size(); ++r) {
        ASSERT_EQ(csv.rows[r].size(), csv.rows[0].size()) << r;
        EXPECT_EQ(csv.rows[r][4], std::to_string(Served(3, 0, int(r)))) << r;
    }
}

// For the README: ORVANE_TREND_PNG names a file for a picture of the chart after a minute of
// readings, a register, a float and a coil.
TEST_F(HistoryWindow, PictureOfTheChartWhenAsked) {
    if (qEnvironmentVariableIsEmpty("ORVANE_TREND_PNG")) {
        GTEST_SKIP() << "ORVANE_TREND_PNG not set";
    }
    Peer peer(kTcp);
    Build(peer.ini + "Interval=300\n");
    Open();
    Choose(2, 0, 4);
    ReadOnce();
    Select(2, {{1, 1}, {5, 4}});
    History().AddSelectionToChart(2);
    for (int i = 0; i < 40; ++i) {
        ui().edtModbusAddress->setValue(i >= 20 && i < 23 ? 9 : 1); // three reads unanswered
        ReadOnce();
        Pump(30);
    }
    History().Chart().resize(900, 480);
    Pump(100);
    History().Chart().Refresh();
    Pump(100);
    // The whole chart window, its buttons included.
    EXPECT_TRUE(History().Chart().grab().save(qEnvironmentVariable("ORVANE_TREND_PNG")));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
