// The scanner dialog on its own: the probe timeout it offers for each kind of link (short on a
// network, from the line's speed and character size on a serial port, the slowest rate of a
// line-settings scan, never beyond the response timeout), a timeout the user typed kept; the
// results saved as CSV and read back with Python's csv module; the table's headings and
// result texts whole.
#include "history/python_csv.h"
#include "view/scanner_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(ScannerDialog, ProbeTimeoutFitsTheLink) {
    struct Case {
        const char* name;
        TProbeLink link;
        int expected;
    };
    const double b8n1 = TScannerDialog::BitsPerCharacter(3, 0, 0);
    const double b7e2 = TScannerDialog::BitsPerCharacter(2, 2, 2);
    const Case cases[] = {
        {"Modbus TCP", {WorkMode::ModbusTcp, 9600, b8n1, 1000}, 200},
        {"Modbus UDP", {WorkMode::ModbusUdp, 9600, b8n1, 1000}, 200},
        {"RTU over TCP", {WorkMode::RtuOverTcp, 9600, b8n1, 1000}, 200},
        {"ASCII over UDP", {WorkMode::AsciiOverUdp, 9600, b8n1, 1000}, 200},
        {"a response timeout shorter", {WorkMode::ModbusTcp, 9600, b8n1, 80}, 80},
        // 64 characters of 10 bits at 9600 baud: 66.7 ms, up to 70, and 150 for the slave
        {"RTU 9600 8N1", {WorkMode::ModbusRtu, 9600, b8n1, 1000}, 220},
        {"RTU 115200 8N1", {WorkMode::ModbusRtu, 115200, b8n1, 1000}, 160},
        {"RTU 1200 8N1", {WorkMode::ModbusRtu, 1200, b8n1, 5000}, 690},
        {"RTU 1200, response timeout 500", {WorkMode::ModbusRtu, 1200, b8n1, 500}, 500},
        // 128 characters of 11 bits (7 data, even parity, 2 stop bits) at 9600: 146.7 ms
        {"ASCII 9600 7E2", {WorkMode::ModbusAscii, 9600, b7e2, 1000}, 300},
        {"a rate of 0", {WorkMode::ModbusRtu, 0, b8n1, 1000}, 150},
        {"a response timeout below the least", {WorkMode::ModbusRtu, 9600, b8n1, 1}, 10},
    };
    EXPECT_EQ(b8n1, 10);
    EXPECT_EQ(b7e2, 11);
    EXPECT_EQ(TScannerDialog::BitsPerCharacter(0, 1, 1), 8.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TScannerDialog::FittingProbeTimeoutMs(c.link, c.link.Baud), c.expected);
        TScannerDialog dialog;
        dialog.Prepare(c.link);
        EXPECT_EQ(dialog.TimeoutBox()->value(), c.expected);
        EXPECT_EQ(dialog.Options().ProbeTimeoutMs, c.expected);
        const bool serial =
            c.link.Mode == WorkMode::ModbusRtu || c.link.Mode == WorkMode::ModbusAscii;
        EXPECT_EQ(dialog.LineBox()->isEnabled(), serial);
    }
}

TEST(ScannerDialog, LineScanOffersTheSlowestRateAndATypedTimeoutStays) {
    TScannerDialog dialog;
    const TProbeLink rtu{WorkMode::ModbusRtu, 115200, 10, 5000};
    dialog.Prepare(rtu);
    EXPECT_EQ(dialog.TimeoutBox()->value(), 160);
    dialog.LineBox()->setChecked(true); // 9600 and 19200 are checked at first
    EXPECT_EQ(dialog.TimeoutBox()->value(), 220);
    dialog.findChild<QCheckBox*>(QStringLiteral("CkbBaud1200"))->setChecked(true);
    EXPECT_EQ(dialog.TimeoutBox()->value(), 690);
    dialog.LineBox()->setChecked(false);
    EXPECT_EQ(dialog.TimeoutBox()->value(), 160);
    // The user's own timeout: kept through the line box and the next Prepare.
    dialog.TimeoutBox()->setValue(450);
    dialog.LineBox()->setChecked(true);
    dialog.Prepare(rtu);
    EXPECT_EQ(dialog.TimeoutBox()->value(), 450);
    EXPECT_EQ(dialog.Options().ProbeTimeoutMs, 450);
}

TProbeResult Result(int address, TProbeOutcome outcome, int code = -1) {
    TProbeResult r;
    r.Address = address;
    r.Outcome = outcome;
    r.ExceptionCode = code;
    r.ResponseMicros = 12345;
    r.FirstBytes = "010302000A3843";
    return r;
}

TEST(ScannerDialog, ResultsAreSavedAsCsv) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TScannerDialog dialog;
    EXPECT_FALSE(dialog.SaveButton()->isEnabled());
    dialog.ScanStarted();
    dialog.AddResult(Result(1, TProbeOutcome::Present));
    dialog.AddResult(Result(2, TProbeOutcome::Absent)); // not a row
    TProbeResult line = Result(5, TProbeOutcome::Exception, 2);
    line.Line = TLineSetting{19200, 'E', 1};
    dialog.AddResult(line);
    dialog.AddResult(Result(7, TProbeOutcome::Garbled));
    dialog.ScanEnded(TScanEnd::Completed);
    EXPECT_TRUE(dialog.SaveButton()->isEnabled());

    const QString path = dir.filePath(QStringLiteral("扫描 结果"));
    dialog.AskSaveFile = [&] { return path; };
    dialog.SaveButton()->click();
    const test::PythonCsv csv =
        test::ReadWithPythonCsv((path + QStringLiteral(".csv")).toStdString());
    ASSERT_TRUE(csv.ok);
    EXPECT_TRUE(csv.bom);
    const std::vector<std::vector<std::string>> expected = {
        {"地址", "结果", "通讯参数", "响应时间(ms)", "应答(前16字节)"},
        {"1", "在线", "", "12.345", "01 03 02 00 0A 38 43"},
        {"5", "在线(异常码02H)", "19200 8E1", "12.345", "01 03 02 00 0A 38 43"},
        {"7", "数据乱码", "", "12.345", "01 03 02 00 0A 38 43"},
    };
    EXPECT_EQ(csv.rows, expected);
    EXPECT_TRUE(dialog.StateLabel()->text().contains(path))
        << dialog.StateLabel()->text().toStdString();

    // A folder that is not there: the reason is shown and no file is made.
    const QString nowhere = dir.filePath(QStringLiteral("gone/results.csv"));
    QString why;
    EXPECT_FALSE(dialog.SaveCsv(nowhere, &why));
    EXPECT_FALSE(why.isEmpty());
    dialog.AskSaveFile = [&] { return nowhere; };
    dialog.SaveButton()->click();
    EXPECT_TRUE(dialog.StateLabel()->text().contains(why))
        << dialog.StateLabel()->text().toStdString();
    EXPECT_FALSE(QFile::exists(nowhere));
    // A new scan starts with no results to save.
    dialog.ScanStarted();
    EXPECT_FALSE(dialog.SaveButton()->isEnabled());
}

// Each heading, and the widest result text of each column, fits its column.
TEST(ScannerDialog, HeadingsAndResultsFitTheirColumns) {
    TScannerDialog dialog;
    dialog.show();
    dialog.ScanStarted();
    TProbeResult r = Result(247, TProbeOutcome::Exception, 0x0B);
    r.Line = TLineSetting{115200, 'N', 2};
    dialog.AddResult(r);
    QApplication::processEvents();
    QTableWidget* t = dialog.Table();
    const QFontMetrics m = t->fontMetrics();
    for (int c = 0; c < t->columnCount(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_GE(t->columnWidth(c), t->horizontalHeader()->sectionSizeHint(c));
        EXPECT_GE(t->columnWidth(c), m.horizontalAdvance(t->item(0, c)->text()) + 8)
            << t->item(0, c)->text().toStdString();
    }
    EXPECT_EQ(t->horizontalScrollBar()->maximum(), 0);
}

} // namespace
} // namespace orvane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
