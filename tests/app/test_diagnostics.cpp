// Diagnostics on the real window (offscreen) against independent pymodbus slaves, one table
// over the eight work modes: reads through the window show in the status bar's statistics pane
// and the statistics dialog; the scanner dialog finds the slave's units, its progress and
// results, one click puts an address into the slave address field, the results stay when the
// dialog closes; the probes are counted like any request; reset by the dialog's button and by
// 建立连接. Closing the window during a scan neither hangs nor crashes. With
// ORVANE_SCREENSHOT_DIR set, the dialogs are saved there as statistics.png and scanner.png.
#include "app/diag_controller.h"
#include "app/main_controller.h"
#include "app/main_window.h"
#include "master/master_fixture.h"
#include "master/slave_scanner.h"
#include "ui_main_window.h"
#include "view/scanner_dialog.h"
#include "view/statistics_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;
namespace fs = std::filesystem;

namespace {

struct Peer {
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SlaveProcess> slave;
    std::string ini;

    Peer(const ModeCase& c, const std::vector<std::string>& extra) {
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

class Window {
public:
    explicit Window(const std::string& ini) {
        exe = fs::path(dir.path().toStdString()) / "orvane";
        std::ofstream(exe.string() + ".ini") << ini;
        form = std::make_unique<TMainForm>();
        ctl = std::make_unique<TMainController>(*form, exe);
        ctl->ErrorBox = [](const QString&) {};
        form->show();
        Pump(20);
    }
    ~Window() { Close(); }
    void Close() {
        if (form) {
            form->close();
            Pump(20);
        }
        ctl.reset();
        form.reset();
    }
    Ui::TMainForm& ui() { return form->ui(); }
    TDiagController& Diag() { return ctl->Diag(); }
    bool Open() {
        ui().Bt_Open->click();
        return WaitUntil([&] { return ui().Bt_Close->isEnabled() && ctl->Master().LinkOpen(); });
    }
    void Read() {
        ASSERT_TRUE(WaitUntil([&] { return ui().btnSendComm->isEnabled(); }));
        ui().btnSendComm->click();
        ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 4000));
    }
    std::vector<int> ScanAddresses() {
        std::vector<int> out;
        QTableWidget* t = Diag().ScannerDialog()->Table();
        for (int r = 0; r < t->rowCount(); ++r) {
            out.push_back(t->item(r, 0)->text().toInt());
        }
        return out;
    }

    QTemporaryDir dir;
    fs::path exe;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainController> ctl;
};

void Save(QWidget* w, const char* name) {
    const char* dir = std::getenv("ORVANE_SCREENSHOT_DIR");
    if (dir == nullptr) {
        return;
    }
    w->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name));
}

class DiagnosticsWindow : public ::testing::TestWithParam<ModeCase> {};

} // namespace

TEST_P(DiagnosticsWindow, StatisticsAndScanThroughTheWindow) {
    const ModeCase& c = GetParam();
    Peer peer(c, {"--units", "1,5"});
    Window w(peer.ini);
    ASSERT_TRUE(w.Open()) << w.ui().RzStatusPane1->text().toStdString();
    w.ui().CB_Function->setCurrentIndex(2);
    w.ui().edtBeginAddress->setValue(0);
    w.ui().edtAddressLen->setValue(4);
    // Two answers, then a read beyond the slave's data: exception 02H.
    w.Read();
    w.Read();
    w.ui().edtBeginAddress->setValue(198);
    w.Read();

    w.Diag().StatsButton()->click();
    TStatisticsDialog* sd = w.Diag().StatisticsDialog();
    ASSERT_NE(sd, nullptr);
    ASSERT_TRUE(sd->isVisible());
    w.Diag().Refresh();
    EXPECT_EQ(sd->ValueText("Requests"), "3");
    EXPECT_EQ(sd->ValueText("Accepted"), "2");
    EXPECT_EQ(sd->ValueText("Exceptions"), "1");
    EXPECT_EQ(sd->ValueText("ExceptionCodes"), "02H×1");
    EXPECT_EQ(sd->ValueText("Timeouts"), "0");
    EXPECT_NE(sd->ValueText("MeanMs"), "-");
    const QString pane = w.Diag().StatsPane()->text();
    EXPECT_TRUE(pane.startsWith(QStringLiteral("请求 3  应答 3  异常 1  超时 0  错误 0  响应 ")))
        << pane.toStdString();
    Save(sd, "statistics.png");

    // The scanner over the same link.
    w.Diag().ScanButton()->click();
    TScannerDialog* scan = w.Diag().ScannerDialog();
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->LineBox()->isEnabled(), c.mode == 2 || c.mode == 3);
    // The probe timeout fits the link: 200 ms on a network, from 115200 baud 8N1 on a serial
    // line (64 characters, 128 in ASCII framing, and 150 ms for the slave).
    EXPECT_EQ(scan->TimeoutBox()->value(), c.mode == 2 ? 160 : c.mode == 3 ? 170 : 200);
    scan->FromBox()->setValue(1);
    scan->ToBox()->setValue(6);
    scan->TimeoutBox()->setValue(150);
    std::vector<int> probed;
    w.Diag().Scanner().OnProgress = [&,
                                     prev = w.Diag().Scanner().OnProgress](const TScanProgress& p) {
        probed.push_back(p.Address);
        prev(p);
    };
    scan->StartButton()->click();
    EXPECT_FALSE(scan->StartButton()->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return scan->StartButton()->isEnabled(); }, 20000));
    EXPECT_EQ(probed, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(w.ScanAddresses(), (std::vector<int>{1, 5}));
    EXPECT_EQ(scan->Table()->item(1, 1)->text(), QStringLiteral("在线"));
    EXPECT_EQ(scan->StateLabel()->text(), QStringLiteral("扫描完成，找到 2 个从站"));
    EXPECT_EQ(scan->Progress()->value(), scan->Progress()->maximum());
    // The probes went through the traffic log and the statistics like any request.
    w.Diag().Refresh();
    EXPECT_EQ(sd->ValueText("Requests"), "9");
    EXPECT_EQ(sd->ValueText("Timeouts"), "4");
    Save(scan, "scanner.png");

    // One click puts a found address into the slave address field.
    scan->Table()->selectRow(1);
    scan->UseButton()->click();
    EXPECT_EQ(w.ui().edtModbusAddress->value(), 5);
    // Closed and shown again, the results are still there; a read goes to the chosen slave.
    scan->close();
    w.Diag().ScanButton()->click();
    EXPECT_EQ(w.ScanAddresses(), (std::vector<int>{1, 5}));
    w.ui().edtBeginAddress->setValue(0);
    w.Read();
    EXPECT_EQ(w.ui().RzStatusPane2->text().left(3), QStringLiteral("03H"));

    // The dialog's reset, then 建立连接 again.
    sd->ResetButton()->click();
    EXPECT_EQ(sd->ValueText("Requests"), "0");
    EXPECT_EQ(sd->ValueText("MeanMs"), "-");
    w.Read();
    w.Diag().Refresh();
    EXPECT_EQ(sd->ValueText("Requests"), "1");
    w.ui().Bt_Close->click();
    ASSERT_TRUE(WaitUntil([&] { return w.ui().Bt_Open->isEnabled(); }));
    ASSERT_TRUE(w.Open());
    EXPECT_EQ(sd->ValueText("Requests"), "0");
}

INSTANTIATE_TEST_SUITE_P(EightModes, DiagnosticsWindow, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A scan with no link says so; cancel, closing the dialog and closing the window in the middle
// of a scan each end it cleanly.
TEST(DiagnosticsWindowClose, DuringAScan) {
    for (const ModeCase& c : {kModeCases[0], kModeCases[2]}) {
        SCOPED_TRACE(c.name);
        Peer peer(c, {});
        Window w(peer.ini);
        w.Diag().ScanButton()->click();
        TScannerDialog* scan = w.Diag().ScannerDialog();
        scan->StartButton()->click();
        EXPECT_EQ(scan->StateLabel()->text(), QStringLiteral("请先建立连接"));
        EXPECT_TRUE(scan->StartButton()->isEnabled());
        ASSERT_TRUE(w.Open());
        scan->TimeoutBox()->setValue(200);
        // The cancel button: the probe under way ends, the dialog says so, the link stays.
        scan->StartButton()->click();
        ASSERT_TRUE(WaitUntil([&] { return w.Diag().Scanner().ProbesDone() >= 2; }, 5000));
        scan->CancelButton()->click();
        ASSERT_TRUE(WaitUntil([&] { return scan->StartButton()->isEnabled(); }, 5000));
        EXPECT_TRUE(
            scan->StateLabel()->text().startsWith(QStringLiteral("扫描已取消，找到 1 个从站")))
            << scan->StateLabel()->text().toStdString();
        EXPECT_EQ(w.Diag().Scanner().ProbesSent(), w.Diag().Scanner().ProbesDone());
        EXPECT_TRUE(w.ctl->Master().LinkOpen());
        EXPECT_EQ(w.ctl->Master().Config.RequestTimeout, 1000);
        // Closing the dialog cancels too; the results stay.
        scan->StartButton()->click();
        ASSERT_TRUE(WaitUntil([&] { return w.Diag().Scanner().ProbesDone() >= 2; }, 5000));
        scan->close();
        ASSERT_TRUE(WaitUntil([&] { return !w.Diag().Scanner().Running(); }, 5000));
        EXPECT_EQ(scan->Table()->rowCount(), 1);
        // And the window closed in the middle of a scan.
        w.Diag().ScanButton()->click();
        scan->StartButton()->click();
        ASSERT_TRUE(WaitUntil([&] { return w.Diag().Scanner().ProbesDone() >= 2; }, 5000));
        EXPECT_TRUE(w.Diag().Scanner().Running());
        w.Close(); // during the wait for address 3
    }
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
