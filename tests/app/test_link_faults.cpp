// The window always tells the truth about the link, against slaves that misbehave: a reset
// during a wait, a gateway that answers and closes, automatic reading over a dropped link,
// a slave that answers late once while the user reads alternating addresses, a refused
// connect. Each faulty exchange is followed by a normal read that must show its values.
#include "app/main_controller.h"
#include "app/main_window.h"
#include "master/fault_slave.h"
#include "master/master_fixture.h"
#include "transport/loopback_peer.h"
#include "ui_main_window.h"
#include "view/data_grids.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

class LinkFaults : public ::testing::Test {
protected:
    void Build(const std::string& ini) {
        ASSERT_TRUE(dir.isValid());
        exe = std::filesystem::path(dir.path().toStdString()) / "orvane";
        std::ofstream(exe.string() + ".ini") << ini;
        form = std::make_unique<TMainForm>();
        ctl = std::make_unique<TMainController>(*form, exe);
        ctl->ErrorBox = [](const QString&) {};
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
    void Open() {
        ui().Bt_Open->click();
        ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Close->isEnabled(); }))
            << Text(ui().RzStatusPane1) << " " << Text(ui().RzStatusPane2);
        ASSERT_TRUE(WaitUntil([&] { return ui().btnSendComm->isEnabled(); }));
    }
    void ReadFrom(int begin) {
        ui().edtBeginAddress->setValue(begin);
        ASSERT_TRUE(ui().btnSendComm->isEnabled());
        ui().btnSendComm->click();
        ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 8000));
    }
    std::string Cell(int area, int col, int row) {
        return ctl->Grids().CellText(area, col, row).toStdString();
    }
    // The holding-register grid shows the three registers of a read from `begin`.
    bool ShowsRead(int begin) {
        for (int row = 1; row <= 3; ++row) {
            if (Cell(2, 1, row) != std::to_string(1000 + begin + row - 1)) {
                return false;
            }
        }
        return true;
    }
    // The closed state of the link table: glyph 0, link pane, open and settings buttons on.
    void ExpectClosed(const std::string& name) {
        EXPECT_EQ(Text(ui().RzStatusPane1), name + " 断开连接!");
        EXPECT_EQ(form->LinkGlyph(), 0);
        EXPECT_TRUE(ui().Bt_Open->isEnabled());
        EXPECT_TRUE(ui().Bt_ProtocolChang->isEnabled());
        EXPECT_FALSE(ui().Bt_Close->isEnabled());
        EXPECT_FALSE(ui().btnSendComm->isEnabled());
        EXPECT_FALSE(ui().btn_Modbus_Command->isEnabled());
    }
    std::string ReceivePane() { return ui().RE_RecInOut->toPlainText().toStdString(); }

    QTemporaryDir dir;
    std::filesystem::path exe;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainController> ctl;
};

std::string NetIni(const ModeCase& c, const TLinkConfig& cfg, const std::string& extra) {
    const bool udp = std::string(c.transport) == "udp";
    const NetLinkSettings& s = udp ? cfg.UdpSettings : cfg.TcpSettings;
    return std::string(udp ? "[UDP]" : "[TCP]") + "\nIP=127.0.0.1\nPort=" + std::to_string(s.Port) +
           "\nBoundIP=127.0.0.1\n[System]\nMd_type=" + std::to_string(c.mode) +
           "\nFunction=2\nAddressLen=3\n" + extra;
}

std::string SerialIni(const ModeCase& c, const TLinkConfig& cfg, const std::string& extra) {
    const SerialLinkSettings& s = c.mode == 3 ? cfg.AsciiSettings : cfg.RtuSettings;
    return std::string(c.mode == 3 ? "[ASCII]" : "[RTU]") + "\nComm=" + s.Comm +
           "\nBandRate=17\nRI=5\n[System]\nMd_type=" + std::to_string(c.mode) +
           "\nFunction=2\nAddressLen=3\n" + extra;
}

std::string IniFor(const ModeCase& c, const ModeSlave& slave, const std::string& extra) {
    TLinkConfig cfg;
    slave.Configure(cfg);
    return std::string(c.transport) == "serial" ? SerialIni(c, cfg, extra) : NetIni(c, cfg, extra);
}

TEST_F(LinkFaults, ResetDuringAWaitShowsTheClosedStateAndCloseKeepsIt) {
    const ModeCase& c = kModeCases[0];
    ModeSlave slave(c, [](int i, const SeenRequest&) {
        SlaveAction a;
        a.kind = i == 1 ? SlaveAction::Reset : SlaveAction::Answer;
        return a;
    });
    Build(IniFor(c, slave, "Interval=500\n"));
    Open();
    ReadFrom(0);
    EXPECT_TRUE(ShowsRead(0));
    ui().btnSendComm->click(); // the slave resets instead of answering
    TLinkConfig cfg;
    slave.Configure(cfg);
    const std::string name = "127.0.0.1:" + std::to_string(cfg.TcpSettings.Port);
    ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Open->isEnabled(); }, 4000));
    ExpectClosed(name);
    Pump(700); // past the timeout: no timeout text for a closed link
    EXPECT_EQ(Text(ui().RzStatusPane2).find("无应答"), std::string::npos);
    ExpectClosed(name);
    // 建立连接 opens it again and a normal read shows its values.
    Open();
    ReadFrom(40);
    EXPECT_TRUE(ShowsRead(40)) << Text(ui().RzStatusPane2);
    ui().Bt_Close->click();
    ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Open->isEnabled(); }));
    ExpectClosed(name);
}

TEST_F(LinkFaults, AutomaticReadingOverAGatewayThatClosesAfterEachAnswer) {
    const ModeCase& c = kModeCases[0];
    ModeSlave slave(c, [](int, const SeenRequest&) {
        SlaveAction a;
        a.kind = SlaveAction::AnswerThenClose;
        return a;
    });
    Build(IniFor(c, slave, "AutoReadInterval=0.02\nBeginAddress=30\n"));
    Open();
    ui().Rb_AutoRead->click();
    // Each answer is shown, then the close; the next tick reconnects off the window's thread.
    ASSERT_TRUE(WaitUntil([&] { return slave.Seen().size() >= 4; }, 15000));
    ui().Rb_ManualRead->click();
    ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }));
    EXPECT_GE(slave.Accepted(), 4);
    EXPECT_TRUE(ShowsRead(30));
    const std::string pane = ReceivePane();
    EXPECT_EQ(pane.find("10057"), std::string::npos) << pane;
    EXPECT_EQ(pane.find("无应答"), std::string::npos);
    EXPECT_EQ(Text(ui().RzStatusPane2).find("无应答"), std::string::npos);
}

// The user reads alternating addresses from a slave that answers in 20 ms, except once after
// the timeout: every read shows its own values, in the four kinds of link.
TEST_F(LinkFaults, LateAnswerNeverShowsAsTheNextReadsValues) {
    for (const ModeCase& c : {kModeCases[0], kModeCases[2], kModeCases[5], kModeCases[7]}) {
        ModeSlave slave(c, [](int i, const SeenRequest&) {
            SlaveAction a;
            a.delayMs = i == 2 ? 360 : 20; // 20 % after the 300 ms timeout
            return a;
        });
        Build(IniFor(c, slave, "Interval=300\n"));
        Open();
        for (int i = 0; i < 8; ++i) {
            const int begin = i % 2 == 0 ? 0 : 50;
            ReadFrom(begin);
            if (i == 2) {
                EXPECT_EQ(Text(ui().RzStatusPane2), "Modbus 服务器在0秒内无应答") << c.name;
                EXPECT_EQ(Cell(2, 1, 1), "") << c.name;
            } else {
                EXPECT_TRUE(ShowsRead(begin)) << c.name << " read " << i;
            }
        }
        TearDown();
    }
}

// A slave that returns fewer registers than asked: the window shows the length text in
// red, the registers that came, and blanks the rest of the read; the next read is whole.
TEST_F(LinkFaults, ShortAnswerShowsWhatCameAndBlanksTheRest) {
    for (const ModeCase& c : {kModeCases[0], kModeCases[2], kModeCases[4]}) {
        ModeSlave slave(c, [](int i, const SeenRequest&) {
            SlaveAction a;
            a.values = i == 1 ? 4 : -1; // the second read of ten gets four
            return a;
        });
        Build(IniFor(c, slave, "Interval=1000\n"));
        Open();
        ui().edtAddressLen->setValue(10);
        ReadFrom(0);
        ASSERT_EQ(Cell(2, 1, 10), "1009") << c.name;
        ReadFrom(0);
        EXPECT_EQ(Text(ui().RzStatusPane2), "Modbus 服务器返回数据长度不规范") << c.name;
        EXPECT_EQ(ui().RzStatusPane2->palette().color(QPalette::WindowText), QColor(Qt::red));
        for (int row = 1; row <= 4; ++row) {
            EXPECT_EQ(Cell(2, 1, row), std::to_string(999 + row)) << c.name << " " << row;
        }
        for (int row = 5; row <= 10; ++row) {
            EXPECT_EQ(Cell(2, 1, row), "") << c.name << " " << row;
        }
        ReadFrom(50);
        EXPECT_EQ(Cell(2, 1, 10), "1059") << c.name;
        EXPECT_EQ(Text(ui().RzStatusPane2).find("不规范"), std::string::npos) << c.name;
        TearDown();
    }
}

// A gateway that answers every request with transaction identifier 0, the identifier of the
// first request (传输标志号 0): that request unanswered does not lose the gateway. The read
// after it may still be taken for the late answer; from the one after on, every read shows
// its values.
TEST_F(LinkFaults, FixedIdentifierSlaveKeepsShowingValuesAfterATimeout) {
    const ModeCase& c = kModeCases[0];
    ModeSlave slave(c, [](int i, const SeenRequest&) {
        SlaveAction a;
        a.transId = 0;
        a.kind = i == 0 ? SlaveAction::Silence : SlaveAction::Answer;
        return a;
    });
    Build(IniFor(c, slave, "Interval=300\n"));
    Open();
    for (int i = 0; i < 9; ++i) {
        const int begin = i % 2 == 0 ? 0 : 50;
        ReadFrom(begin);
        if (i == 0) {
            EXPECT_EQ(Text(ui().RzStatusPane2), "Modbus 服务器在0秒内无应答");
        } else if (i >= 2) {
            EXPECT_TRUE(ShowsRead(begin)) << "read " << i << " " << Text(ui().RzStatusPane2);
        }
    }
}

// A late answer and the next read's answer in one burst (RTU over TCP, and RTU on a serial
// line): the window shows the next read's own values, with both filters checked too.
TEST_F(LinkFaults, LateAnswerAndTheNextInOneBurstShowTheNextOnesValues) {
    for (const ModeCase& c : {kModeCases[4], kModeCases[2]}) {
        for (bool filters : {false, true}) {
            ModeSlave slave(c, [](int i, const SeenRequest&) {
                SlaveAction a;
                a.kind = i % 2 == 1 ? SlaveAction::Hold : SlaveAction::Answer;
                return a;
            });
            Build(IniFor(c, slave, "Interval=300\n"));
            ui().cbModbusAddress->setChecked(filters);
            Open();
            ReadFrom(0);
            EXPECT_TRUE(ShowsRead(0));
            ReadFrom(20); // held: times out
            EXPECT_EQ(Text(ui().RzStatusPane2), "Modbus 服务器在0秒内无应答");
            ReadFrom(50); // comes behind the held answer
            EXPECT_TRUE(ShowsRead(50)) << c.name << " " << filters;
            EXPECT_EQ(Text(ui().RzStatusPane2).find("无应答"), std::string::npos);
            Pump(250); // the receive pane shows new lines ten times a second
            EXPECT_NE(ReceivePane().find("迟到的应答，已丢弃"), std::string::npos) << c.name << "\n"
                                                                                   << ReceivePane();
            TearDown();
        }
    }
}

// An answer that comes in two pieces 30 ms apart on a serial line with RI 5 ms is taken.
TEST_F(LinkFaults, SerialAnswerInTwoPiecesWithAGapIsShown) {
    const ModeCase& c = kModeCases[2];
    ModeSlave slave(c, [](int, const SeenRequest&) {
        SlaveAction a;
        a.kind = SlaveAction::TwoPieces;
        a.gapMs = 30;
        return a;
    });
    Build(IniFor(c, slave, "Interval=1000\n"));
    Open();
    for (int begin : {0, 50}) {
        ReadFrom(begin);
        EXPECT_TRUE(ShowsRead(begin)) << Text(ui().RzStatusPane2);
        EXPECT_EQ(Text(ui().RzStatusPane2).find("检验错误"), std::string::npos);
    }
}

// UDP with nobody listening: the port-unreachable report re-opens the link during each wait,
// yet automatic reading never sends while a request is outstanding, and each wait ends with
// the timeout text.
TEST_F(LinkFaults, UdpWithNobodyListeningNeverSendsDuringAWait) {
    struct Counter : TMasterObserver {
        int sent = 0, ended = 0, timeouts = 0, mostOutstanding = 0;
        void RequestSent(int, int, int, Clock::time_point) override {
            ++sent;
            mostOutstanding = std::max(mostOutstanding, sent - ended);
        }
        void RequestEnded(int, TRequestOutcome o, int, std::int64_t) override {
            ++ended;
            timeouts += o == TRequestOutcome::Timeout ? 1 : 0;
        }
    } counter;
    Build("[UDP]\nIP=127.0.0.1\nPort=" + std::to_string(FreeUdpPort()) +
          "\nBoundIP=127.0.0.1\n[System]\nMd_type=1\nInterval=200\nFunction=2\n"
          "AddressLen=2\nAutoReadInterval=0.01\n");
    ctl->Master().SetObserver(&counter);
    Open();
    ui().Rb_AutoRead->click();
    ASSERT_TRUE(WaitUntil([&] { return counter.timeouts >= 3; }, 10000));
    ui().Rb_ManualRead->click();
    ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }));
    ctl->Master().SetObserver(nullptr);
    EXPECT_EQ(counter.mostOutstanding, 1);
    EXPECT_EQ(counter.sent, counter.ended);
    EXPECT_EQ(counter.timeouts, counter.ended);
    EXPECT_EQ(Text(ui().RzStatusPane2), "Modbus 服务器在0秒内无应答");
    EXPECT_NE(ReceivePane().find("接收-连接中断，重试中！"), std::string::npos);
    EXPECT_TRUE(ui().btnSendComm->isEnabled());
}

TEST_F(LinkFaults, RefusedConnectShowsTheWholeSocketErrorOnOneLine) {
    ReservedTcpPort refused;
    Build("[TCP]\nIP=127.0.0.1\nPort=" + std::to_string(refused.Port()) +
          "\nBoundIP=127.0.0.1\n[System]\nMd_type=0\n");
    ui().Bt_Open->click();
    ASSERT_TRUE(WaitUntil([&] { return !Text(ui().RzStatusPane2).empty(); }));
    const std::string text = Text(ui().RzStatusPane2);
    EXPECT_EQ(text.rfind("Socket Error # 10061 ", 0), 0U) << text;
    EXPECT_NE(text.find("Connection refused"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
