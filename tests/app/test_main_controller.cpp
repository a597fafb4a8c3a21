// The program's window with its controller, against an independent pymodbus slave: start-up
// state, open and close, a read into the grid, the length limit's error box, the timeout,
// automatic reading with a count, the keyboard, copying from the grid, and the settings
// written at close.
#include "app/main_controller.h"
#include "app/main_window.h"
#include "master/master_fixture.h"
#include "transport/loopback_peer.h"
#include "ui_main_window.h"
#include "view/data_grids.h"
#include "view/number_edit.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace orvane;
using namespace orvane::test;

namespace {

class Window : public ::testing::Test {
protected:
    // Writes an ini beside a pretend executable in a temporary folder and builds the window.
    void Build(const std::string& ini) {
        ASSERT_TRUE(dir.isValid());
        exe = std::filesystem::path(dir.path().toStdString()) / "orvane";
        std::ofstream(exe.string() + ".ini") << ini;
        form = std::make_unique<TMainForm>();
        ctl = std::make_unique<TMainController>(*form, exe);
        ctl->ErrorBox = [this](const QString& text) { errors.push_back(text.toStdString()); };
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
    std::string Text(QLabel* l) { return l->text().toStdString(); }
    std::string IniText() {
        std::ifstream in(exe.string() + ".ini");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void Open() {
        ui().Bt_Open->click();
        // The send buttons come on when the connect attempt has ended, an event after Bt_Close.
        ASSERT_TRUE(WaitUntil([&] {
            return ui().Bt_Close->isEnabled() && ui().btnSendComm->isEnabled();
        })) << Text(ui().RzStatusPane1)
            << " " << Text(ui().RzStatusPane2);
    }
    void ReadOnce() {
        ASSERT_TRUE(ui().btnSendComm->isEnabled());
        ui().btnSendComm->click();
        ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 4000));
    }
    std::string Cell(int area, int col, int row) {
        return ctl->Grids().CellText(area, col, row).toStdString();
    }

    QTemporaryDir dir;
    std::filesystem::path exe;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainController> ctl;
    std::vector<std::string> errors;
};

std::string TcpIni(int port, const std::string& extra = "") {
    return "[TCP]\nIP=127.0.0.1\nPort=" + std::to_string(port) +
           "\nBoundIP=127.0.0.1\n[System]\nMd_type=0\n" + extra;
}

TEST_F(Window, StartsWithTheLinkClosed) {
    Build("");
    EXPECT_TRUE(ui().Bt_Open->isEnabled());
    EXPECT_FALSE(ui().Bt_Close->isEnabled());
    EXPECT_FALSE(ui().btnSendComm->isEnabled());
    EXPECT_EQ(ui().PC_Data->currentIndex(), 3);
    EXPECT_EQ(Text(ui().RzStatusPane1), "Modbus 未连接");
    EXPECT_EQ(Text(ui().Lb_Mode), "Modbus TCP");
    EXPECT_EQ(Text(ui().LbIP), "127.0.0.1");
    EXPECT_EQ(Text(ui().LbPort), "502");
    EXPECT_FALSE(ui().cbID->isHidden());
    EXPECT_FALSE(ctl->Timer2().isActive());
    EXPECT_FALSE(ctl->Timer3().isActive());
}

TEST_F(Window, RtuOverTcpShowsTheTcpPageAndTheCheckField) {
    Build("[System]\nMd_type=4\n");
    EXPECT_EQ(ui().pcMod->currentIndex(), 0);
    EXPECT_TRUE(ui().Rp_MBAP->isHidden());
    EXPECT_FALSE(ui().Rp_CommCRC->isHidden());
    EXPECT_TRUE(ui().cbID->isHidden());
    EXPECT_EQ(Text(ui().Lb_Mode1), "Modbus RTU Over TCP_IP");
}

TEST_F(Window, ReadFillsTheGridAndCloseReturnsToTheClosedState) {
    SlaveProcess slave("tcp", "socket");
    Build(TcpIni(slave.Port(), "Function=2\nBeginAddress=0\nAddressLen=10\n"));
    EXPECT_EQ(ui().PC_Data->currentIndex(), 3); // the closed link shows its parameters
    Open();
    EXPECT_EQ(ui().PC_Data->currentIndex(), 0);
    EXPECT_EQ(Text(ui().RzStatusPane1),
              "127.0.0.1:" + std::to_string(slave.Port()) + " 连接成功！");
    EXPECT_EQ(form->LinkGlyph(), 1);
    ReadOnce();
    EXPECT_EQ(Text(ui().RzStatusPane2),
              "03H功能码读取保持寄存器(Holding Register)(4xxxx)，返回40001开始连续10位数据");
    EXPECT_EQ(Cell(2, 0, 1), "40001");
    EXPECT_EQ(Cell(2, 1, 1), "1000");
    EXPECT_EQ(Cell(2, 1, 10), "1009");
    EXPECT_EQ(Text(ui().LblBeginAddress2), "1");
    EXPECT_EQ(Text(ui().LblAddressLen2), "10");
    // For the README: ORVANE_READING_PNG names a file for a picture of the window after a read.
    if (!qEnvironmentVariableIsEmpty("ORVANE_READING_PNG")) {
        Pump(200);
        form->grab().save(qEnvironmentVariable("ORVANE_READING_PNG"));
    }
    ui().Bt_Close->click();
    ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Open->isEnabled(); }));
    EXPECT_FALSE(ui().btnSendComm->isEnabled());
    EXPECT_EQ(form->LinkGlyph(), 0);
    EXPECT_EQ(ui().PC_Data->currentIndex(), 3); // back to the parameters page
}

TEST_F(Window, TooLongReadShowsTheErrorBoxAndSendsNothing) {
    SlaveProcess slave("tcp", "socket");
    Build(TcpIni(slave.Port(), "Function=2\n"));
    Open();
    ui().edtAddressLen->setMaximum(5000); // the spin limit normally keeps it at 120
    ui().edtAddressLen->setValue(121);
    ui().btnSendComm->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "数据长度超限,不能大于 120");
    EXPECT_FALSE(ctl->Master().Waiting());
}

TEST_F(Window, NoAnswerShowsTheTimeoutAndBlanksTheRead) {
    auto slave = std::make_unique<SlaveProcess>("tcp", "socket");
    Build(TcpIni(slave->Port(), "Function=2\nAddressLen=3\nInterval=500\n"));
    Open();
    ReadOnce();
    EXPECT_EQ(Cell(2, 1, 1), "1000");
    ui().edtModbusAddress->setValue(9); // nobody answers for slave 9
    ReadOnce();
    EXPECT_EQ(Text(ui().RzStatusPane2), "Modbus 服务器在0秒内无应答");
    EXPECT_EQ(Cell(2, 1, 1), "");
    EXPECT_TRUE(ui().btnSendComm->isEnabled());
}

TEST_F(Window, AutomaticReadingWithACountOfThreeSendsThreeReads) {
    SlaveProcess slave("tcp", "socket");
    Build(TcpIni(slave.Port(),
                 "Function=3\nAddressLen=2\nAutoReadInterval=0.05\nOutNum=3\nOutNumFlag=1\n"));
    Open();
    ui().Rb_AutoRead->click();
    EXPECT_TRUE(ctl->Timer2().isActive());
    EXPECT_EQ(ctl->Timer2().interval(), 50);
    EXPECT_TRUE(ui().btnSendComm->isHidden());
    EXPECT_EQ(ui().CB_OutNumFlag->text().toStdString(), "剩余");
    ASSERT_TRUE(WaitUntil([&] { return ctl->OutNumLeft() == 0; }, 5000));
    Pump(300);
    EXPECT_EQ(ctl->OutNumLeft(), 0);
    EXPECT_EQ(ui().NE_OutNum->value(),
              ui().NE_OutNum->minimum());  // shows the count, within its limits
    EXPECT_TRUE(ctl->Timer2().isActive()); // keeps running, idle
    ui().Rb_ManualRead->click();
    EXPECT_FALSE(ctl->Timer2().isActive());
    EXPECT_FALSE(ui().btnSendComm->isHidden());
}

TEST_F(Window, DroppedLinkReturnsToTheClosedState) {
    auto slave = std::make_unique<SlaveProcess>("tcp", "socket");
    const int port = slave->Port();
    Build(TcpIni(port, "Function=2\nAddressLen=2\n"));
    Open();
    ReadOnce();
    slave.reset(); // the slave goes away: its connection closes
    // The close is seen by itself, without a request. (A read sent before it was seen would
    // fail its write and try one reconnect, which ends in the connect-failure text instead.)
    ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Open->isEnabled(); }, 4000));
    EXPECT_EQ(Text(ui().RzStatusPane1), "127.0.0.1:" + std::to_string(port) + " 断开连接!");
    EXPECT_FALSE(ui().Bt_Close->isEnabled());
    EXPECT_FALSE(ui().btnSendComm->isEnabled());
    EXPECT_EQ(form->LinkGlyph(), 0);
}

TEST_F(Window, SerialModeReadsOverAPtyPair) {
    PtyPair pty;
    SlaveProcess slave("serial", "rtu", pty.PathB());
    Build("[RTU]\nComm=" + pty.PathA() +
          "\nBandRate=17\nRI=5\n[System]\nMd_type=2\nFunction=3\nAddressLen=4\n");
    EXPECT_EQ(Text(ui().Lb_Comm), pty.PathA());
    EXPECT_EQ(Text(ui().LB_BaudRate), "115200");
    EXPECT_EQ(ui().pcMod->currentIndex(), 2);
    Open();
    EXPECT_EQ(Text(ui().RzStatusPane1), pty.PathA() + " 连接成功！");
    ReadOnce();
    EXPECT_EQ(Text(ui().RzStatusPane2),
              "04H功能码读取输入寄存器(Input Register)(3xxxx)，返回30001开始连续4位数据");
    EXPECT_EQ(Cell(3, 1, 4), "2003");
    // The traffic is in the logs: the request in the send pane, the answer in the receive pane.
    EXPECT_NE(ui().RE_SendOut->toPlainText().toStdString().find("TX:"), std::string::npos);
    EXPECT_NE(ui().RE_RecInOut->toPlainText().toStdString().find("RX:"), std::string::npos);
    ui().Bt_Close->click();
    ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Open->isEnabled(); }));
    EXPECT_EQ(Text(ui().RzStatusPane1), pty.PathA() + " 断开连接!");
}

TEST_F(Window, StaysResponsiveWhileAConnectWaits) {
    FullBacklogListener silent; // a connect to it never completes
    Build(TcpIni(silent.Port(), "TCPConnectTimeout=1500\n"));
    QElapsedTimer t;
    t.start();
    ui().Bt_Open->click();
    EXPECT_LT(t.elapsed(), 500); // the click returns at once
    EXPECT_FALSE(ui().Bt_Open->isEnabled());
    EXPECT_FALSE(ui().Bt_ProtocolChang->isEnabled());
    // The event loop keeps answering: a 0-ms timer fires promptly during the attempt.
    bool fired = false;
    QElapsedTimer lag;
    lag.start();
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_TRUE(WaitUntil([&] { return fired; }, 1000));
    EXPECT_LT(lag.elapsed(), 200);
    EXPECT_FALSE(ui().Bt_Open->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Open->isEnabled(); }, 6000));
    EXPECT_EQ(Text(ui().RzStatusPane1),
              "127.0.0.1:" + std::to_string(silent.Port()) + " 连接失败！");
    EXPECT_NE(Text(ui().RzStatusPane2).find("Socket Error # 10060"), std::string::npos);
    EXPECT_FALSE(ui().Bt_Close->isEnabled());
}

TEST_F(Window, IntervalTextRules) {
    Build("");
    ui().Re_AutoReadInterval->setText("0.25");
    EXPECT_EQ(ctl->Timer2().interval(), 250);
    ui().Re_AutoReadInterval->setText("0");
    EXPECT_EQ(ctl->Timer2().interval(), 250);
    ui().Re_AutoReadInterval->setText("");
    EXPECT_EQ(ctl->Timer2().interval(), 250);
    // A bad entry's message, however long, leaves the window's width alone: the pane elides
    // it and shows it whole as its tooltip.
    const int width = form->width();
    const int minimum = form->minimumSizeHint().width();
    const std::string bad = std::string(300, '1') + "..5";
    ui().Re_AutoReadInterval->setText(QString::fromStdString(bad));
    Pump(20);
    EXPECT_EQ(ctl->Timer2().interval(), 250);
    EXPECT_NE(Text(ui().RzStatusPane2).find(bad), std::string::npos);
    EXPECT_EQ(form->width(), width);
    EXPECT_EQ(form->minimumSizeHint().width(), minimum);
    EXPECT_EQ(ui().RzStatusPane2->toolTip(), ui().RzStatusPane2->text());
    ui().Re_AutoReadInterval->setText("0.0005"); // rounds to 0 ms: never fires
    ui().Rb_AutoRead->click();
    EXPECT_FALSE(ctl->Timer2().isActive());
}

TEST_F(Window, CloseWritesTheWindowKeys) {
    Build("[System]\nID=7\n");
    EXPECT_EQ(ui().edtID->value(), 7);
    ui().edtBeginAddress->setValue(33);
    ui().CB_ShowTime->setChecked(true);
    form->close();
    Pump(20);
    std::string ini = IniText();
    EXPECT_NE(ini.find("BeginAddress=33"), std::string::npos) << ini;
    EXPECT_NE(ini.find("ShowTime=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("ID=7"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Row9=17"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Splitter1=51"), std::string::npos) << ini;
}
int SentRequests(TMainForm& form) {
    return static_cast<int>(form.ui().RE_SendOut->toPlainText().count(QStringLiteral("TX:")));
}

// The remaining count runs down to "剩余 0 次"; a click into the count edit and out again while
// it runs takes nothing, and a typed number with Enter resumes with that many.
TEST_F(Window, CountRunsDownToZeroAndAClickInAndOutSendsNothing) {
    SlaveProcess slave("tcp", "socket");
    Build(TcpIni(slave.Port(),
                 "Function=2\nAddressLen=2\nAutoReadInterval=0.05\nOutNum=3\nOutNumFlag=1\n"));
    Open();
    QSpinBox* count = ui().NE_OutNum;
    ui().Rb_AutoRead->click();
    QTest::mouseClick(count->findChild<QLineEdit*>(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return ctl->OutNumLeft() == 0 && !ctl->Master().Waiting(); }));
    ui().edtBeginAddress->setFocus(); // out of the edit, nothing typed
    Pump(300);
    EXPECT_EQ(SentRequests(*form), 3);
    EXPECT_EQ(ctl->OutNumLeft(), 0);
    EXPECT_EQ(ui().CB_OutNumFlag->text().toStdString(), "剩余");
    EXPECT_EQ(count->text().toStdString(), "0");
    EXPECT_EQ(Text(ui().LB_OutNum), "次");

    // A new number typed and taken with Enter resumes with it.
    count->setFocus();
    count->selectAll();
    QTest::keyClicks(count, "2");
    QTest::keyClick(count, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return SentRequests(*form) == 5 && ctl->OutNumLeft() == 0; }));
    Pump(300);
    EXPECT_EQ(SentRequests(*form), 5);
    EXPECT_EQ(count->value(), 0);
}

// The read mode follows the radio buttons' state, however it changes: an assistive tool's
// toggle, the keyboard, a shortcut.
TEST_F(Window, ModesFollowTheRadioButtonsState) {
    Build("[System]\nAutoReadInterval=1\n");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(ui().Rb_AutoRead);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(ctl->Timer2().isActive());
    EXPECT_TRUE(ui().btnSendComm->isHidden());
    EXPECT_TRUE(ui().Rp_Modbus_Command->isHidden());
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(ctl->Timer2().isActive());
    EXPECT_FALSE(ui().btnSendComm->isHidden());
    ui().PC_Data->setCurrentIndex(1);
    QTest::keyClick(form.get(), Qt::Key_F6);
    EXPECT_TRUE(ctl->Timer3().isActive());
    EXPECT_TRUE(ui().Rp_SendComm->isHidden());
    QTest::keyClick(form.get(), Qt::Key_F6);
    EXPECT_FALSE(ctl->Timer3().isActive());
}

// The count edit keeps the palette's text colour after typing, also on a dark palette.
TEST_F(Window, CountEditFollowsTheDarkPalette) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Text, QColor(0xE6, 0xE6, 0xE6));
    dark.setColor(QPalette::WindowText, QColor(0xE6, 0xE6, 0xE6));
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(dark);
    Build("[System]\nOutNumFlag=1\n");
    ui().Rb_AutoRead->setChecked(true);
    QSpinBox* count = ui().NE_OutNum;
    count->setFocus();
    count->selectAll();
    QTest::keyClicks(count, "7");
    EXPECT_NE(count->palette().color(QPalette::Text), dark.color(QPalette::Text)) << "typing";
    QTest::keyClick(count, Qt::Key_Return);
    EXPECT_EQ(count->palette().color(QPalette::Text), dark.color(QPalette::Text));
    ctl->StatusBarAdd(TStatusPane::Error, "x", false);
    EXPECT_EQ(ui().RzStatusPane2->palette().color(QPalette::WindowText),
              dark.color(QPalette::WindowText));
    QApplication::setPalette(saved);
}

// A number typed beyond a field's limit keeps its digits and gets the field's message: the
// read's own one for the length, caption + "超限,不能大于 " + limit for the others; the read
// refuses it and sends nothing.
TEST_F(Window, TypedNumbersBeyondTheLimitGetTheirMessage) {
    SlaveProcess slave("tcp", "socket");
    Build(TcpIni(slave.Port(), "Function=2\n"));
    Open();
    form->activateWindow();
    struct Case {
        TNumberEdit* edit;
        const char* typed;
        int area;
        const char* message;
    };
    const Case cases[] = {
        {ui().edtAddressLen, "121", 2, "数据长度超限,不能大于 120"},
        {ui().edtAddressLen, "1921", 0, "数据长度超限,不能大于 1920"},
        {ui().edtModbusAddress, "256", 3, "Modbus地址超限,不能大于 255"},
        {ui().edtBeginAddress, "65535", 2, "起始地址超限,不能大于 65534"},
        {ui().edtID, "65536", 1, "传输标志号超限,不能大于 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        errors.clear();
        ui().CB_Function->setCurrentIndex(c.area);
        const int before = c.edit->value();
        c.edit->setFocus();
        c.edit->selectAll();
        QTest::keyClicks(c.edit, c.typed);
        EXPECT_EQ(c.edit->cleanText().toStdString(), c.typed) << "no digit is cut";
        QTest::keyClick(c.edit, Qt::Key_Return);
        EXPECT_EQ(errors, std::vector<std::string>{c.message});
        EXPECT_EQ(Text(ui().RzStatusPane2), c.message);
        EXPECT_EQ(c.edit->cleanText().toStdString(), c.typed);
        EXPECT_EQ(c.edit->value(),
                  std::stoi(std::string(c.typed).substr(0, std::strlen(c.typed) - 1)))
            << "the value stays the last one within the limit";
        c.edit->setValue(before);
    }
    EXPECT_EQ(SentRequests(*form), 0);
    EXPECT_FALSE(ctl->Master().Waiting());

    // Leaving the edit keeps the digits too, with the message.
    ui().edtBeginAddress->setFocus();
    ui().edtBeginAddress->selectAll();
    QTest::keyClicks(ui().edtBeginAddress, "70000");
    ui().edtAddressLen->setFocus();
    EXPECT_EQ(ui().edtBeginAddress->cleanText().toStdString(), "70000");
    EXPECT_EQ(Text(ui().RzStatusPane2), "起始地址超限,不能大于 65534");
    ui().edtBeginAddress->setValue(0);

    // A count beyond its limit is not taken.
    ui().CB_OutNumFlag->setChecked(true);
    ui().Rb_AutoRead->setChecked(true);
    const int left = ctl->OutNumLeft();
    ui().NE_OutNum->setFocus();
    ui().NE_OutNum->selectAll();
    QTest::keyClicks(ui().NE_OutNum, "150");
    QTest::keyClick(ui().NE_OutNum, Qt::Key_Return);
    EXPECT_EQ(Text(ui().RzStatusPane2), "自动读取次数超限,不能大于 120");
    EXPECT_EQ(ctl->OutNumLeft(), left);
    ui().Rb_ManualRead->setChecked(true);
}

// Enter in a field of the data page reads; the grid takes a block selection and Ctrl+C copies
// it with its column headers.
TEST_F(Window, EnterReadsAndABlockOfCellsCopiesAsTable) {
    SlaveProcess slave("tcp", "socket");
    Build(TcpIni(slave.Port(), "Function=2\nBeginAddress=0\nAddressLen=10\n"));
    Open();
    form->activateWindow();
    ui().edtAddressLen->setFocus();
    QTest::keyClick(ui().edtAddressLen, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting() && Cell(2, 1, 10) == "1009"; }));
    EXPECT_EQ(SentRequests(*form), 1);

    QTableWidget* grid = ui().gridData2;
    auto at = [grid](int row, int col) {
        return grid->visualRect(grid->model()->index(row, col)).center();
    };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at(1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(2, 2));
    QApplication::clipboard()->clear();
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Holding Register\tWord(2) 无符号整数\tHex(2)\n"
              "40002\t1001\t0x03E9\n"
              "40003\t1002\t0x03EA\n");
    // The selection record follows the cell the block ends on.
    EXPECT_EQ(ctl->Grids().HoldingCell().Addr, 3);
}

// For the README: with ORVANE_DOCS_DIR set, pictures of the window reading a slave
// (window-reading.png), in a dark palette (window-dark.png) and at 1024x768
// (window-1024x768.png), are written there.
struct Picture {
    const char* file;
    bool dark;
    QSize size;
};

void PrintTo(const Picture& p, std::ostream* os) {
    *os << p.file;
}

class WindowPicture : public Window, public ::testing::WithParamInterface<Picture> {};

TEST_P(WindowPicture, OfTheWindowReadingASlave) {
    const QString docs = qEnvironmentVariable("ORVANE_DOCS_DIR");
    if (docs.isEmpty()) {
        GTEST_SKIP() << "ORVANE_DOCS_DIR not set";
    }
    const Picture& p = GetParam();
    const QPalette saved = QApplication::palette();
    if (p.dark) {
        QPalette d;
        const QColor text(0xE6, 0xE6, 0xE6);
        d.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
        d.setColor(QPalette::WindowText, text);
        d.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
        d.setColor(QPalette::AlternateBase, QColor(0x2B, 0x2B, 0x2B));
        d.setColor(QPalette::Text, text);
        d.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
        d.setColor(QPalette::ButtonText, text);
        d.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
        d.setColor(QPalette::HighlightedText, Qt::white);
        d.setColor(QPalette::Link, QColor(0x6A, 0xB0, 0xFF));
        d.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
        d.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
        d.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
        d.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            d.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
        }
        QApplication::setPalette(d);
    }
    SlaveProcess slave("tcp", "socket");
    Build(TcpIni(slave.Port(), "Function=2\nBeginAddress=0\nAddressLen=12\nShowTime=1\n"));
    Open();
    ReadOnce();
    form->resize(p.size);
    Pump(300);
    EXPECT_TRUE(form->grab().save(QDir(docs).filePath(QString::fromLatin1(p.file))));
    QApplication::setPalette(saved);
}

INSTANTIATE_TEST_SUITE_P(Readme, WindowPicture,
                         ::testing::Values(Picture{"window-reading.png", false, QSize(962, 650)},
                                           Picture{"window-dark.png", true, QSize(962, 650)},
                                           Picture{"window-1024x768.png", false, QSize(1024, 768)}),
                         [](const auto& info) {
                             return std::string(info.param.dark                   ? "Dark"
                                                : info.param.size.width() == 1024 ? "Small"
                                                                                  : "Reading");
                         });

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Automatic reading hides both send buttons (the read's own, the command panel); shown again
// while a read waits for its answer, they are disabled until the wait ends.
TEST_F(Window, SendButtonsShownAgainDuringAWaitStayDisabledUntilItEnds) {
    SlaveProcess slave("tcp", "socket");
    Build(TcpIni(slave.Port(), "Function=2\nAddressLen=2\nInterval=500\nAutoReadInterval=0.05\n"));
    Open();
    ui().edtModbusAddress->setValue(9); // nobody answers for slave 9
    ui().Rb_AutoRead->click();
    ASSERT_TRUE(WaitUntil([&] { return ctl->Master().Waiting(); }));
    ui().Rb_ManualRead->click();
    ASSERT_FALSE(ui().btnSendComm->isHidden());
    ASSERT_FALSE(ui().Rp_Modbus_Command->isHidden());
    EXPECT_FALSE(ui().btnSendComm->isEnabled());
    EXPECT_FALSE(ui().btn_Modbus_Command->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 4000));
    EXPECT_TRUE(ui().btnSendComm->isEnabled());
    EXPECT_TRUE(ui().btn_Modbus_Command->isEnabled());
}

// A text repeated in the status pane is shown again after another part of the window put its
// own text there, and a repeated text in the other colour takes that colour.
TEST_F(Window, StatusPaneTakesARepeatedTextAfterAnotherTextOrColour) {
    Build("");
    TElideLabel* pane = ui().RzStatusPane2;
    ctl->StatusBarAdd(TStatusPane::Error, "读取失败", true);
    pane->setText(QStringLiteral("已写入"));
    ctl->StatusBarAdd(TStatusPane::Error, "读取失败", true);
    EXPECT_EQ(Text(pane), "读取失败");
    EXPECT_EQ(pane->palette().color(QPalette::WindowText), QColor(Qt::red));
    ctl->StatusBarAdd(TStatusPane::Error, "读取失败", false);
    EXPECT_NE(pane->palette().color(QPalette::WindowText), QColor(Qt::red));
    ctl->StatusBarAdd(TStatusPane::Error, "读取失败", true);
    EXPECT_EQ(pane->palette().color(QPalette::WindowText), QColor(Qt::red));
}
