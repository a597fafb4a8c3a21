// The window in the serial work modes when the port misbehaves: the device vanishes (socat, the
// other end of the pty, dies) and comes back under its name, the device goes just after its
// answer, another program holds the port's lock file, and the stored baud rate is not a rate.
// Slaves are pymodbus on the far end of a socat pty pair, or the test itself as the peer.
#include "app/main_controller.h"
#include "app/main_window.h"
#include "master/master_fixture.h"
#include "transport/serial_posix.h"
#include "ui_main_window.h"
#include "view/data_grids.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <thread>

using namespace orvane;
using namespace orvane::test;

namespace {

const std::string kCR = "\r";

struct SerialMode {
    int mode;
    const char* section;
    const char* framer;
};
const SerialMode kSerialModes[] = {{2, "RTU", "rtu"}, {3, "ASCII", "ascii"}};

// A settings file for a serial mode: port, rate keys, read interval, and System keys.
std::string SerialIni(const SerialMode& m, const std::string& comm,
                      const std::string& rate = "BandRate=17\n", int ri = 5,
                      const std::string& system = "") {
    return "[" + std::string(m.section) + "]\nComm=" + comm + "\n" + rate +
           "RI=" + std::to_string(ri) + "\n[System]\nMd_type=" + std::to_string(m.mode) +
           "\nFunction=3\nAddressLen=4\n" + system;
}

class SerialWindow : public ::testing::Test {
protected:
    void Build(const std::string& ini) {
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        exe = std::filesystem::path(dir->path().toStdString()) / "orvane";
        std::ofstream(exe.string() + ".ini") << ini;
        form = std::make_unique<TMainForm>();
        ctl = std::make_unique<TMainController>(*form, exe);
        ctl->ErrorBox = [](const QString&) {};
        form->show();
        Pump(20);
    }
    void Shut() {
        if (form) {
            form->close();
            Pump(20);
        }
        ctl.reset();
        form.reset();
        dir.reset();
    }
    void TearDown() override { Shut(); }

    Ui::TMainForm& ui() { return form->ui(); }
    std::string Text(QLabel* l) { return l->text().toStdString(); }
    std::string Cell(int area, int col, int row) {
        return ctl->Grids().CellText(area, col, row).toStdString();
    }
    void Open() {
        ui().Bt_Open->click();
        ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Close->isEnabled(); }))
            << Text(ui().RzStatusPane1) << " " << Text(ui().RzStatusPane2);
    }
    void ReadOnce() {
        ASSERT_TRUE(ui().btnSendComm->isEnabled());
        ui().btnSendComm->click();
        ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 4000));
    }
    int SentCount() { return ui().RE_SendOut->toPlainText().count(QStringLiteral("TX:")); }
    // The closed state: link pane, glyph, and which buttons can be pressed.
    void ExpectClosed(const std::string& comm) {
        EXPECT_EQ(Text(ui().RzStatusPane1), comm + " 断开连接!");
        EXPECT_EQ(form->LinkGlyph(), 0);
        EXPECT_TRUE(ui().Bt_Open->isEnabled());
        EXPECT_TRUE(ui().Bt_ProtocolChang->isEnabled());
        EXPECT_FALSE(ui().Bt_Close->isEnabled());
        EXPECT_FALSE(ui().btnSendComm->isEnabled());
        EXPECT_FALSE(ctl->Master().LinkOpen());
        EXPECT_FALSE(ctl->Master().Waiting());
    }
    std::string LossText(const std::string& comm) {
        const TVekComm& c = ctl->Master().Serial();
        return comm + " 连接中断：" +
               HangupReasonText(HangupCause::Vanished, c.HangupError()).toStdString() +
               "。设备恢复后点击“建立连接”可重新打开。";
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::filesystem::path exe;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainController> ctl;
};

TEST_F(SerialWindow, VanishedDeviceShowsTheClosedStateAndOpensAgainWhenBack) {
    for (const SerialMode& m : kSerialModes) {
        SCOPED_TRACE(m.section);
        PtyPair pty;
        auto slave = std::make_unique<SlaveProcess>("serial", m.framer, pty.PathB());
        Build(SerialIni(m, pty.PathA()));
        Open();
        ReadOnce();
        EXPECT_EQ(Cell(3, 1, 4), "2003");

        slave.reset();
        pty.Kill(); // the adapter is pulled out
        ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Open->isEnabled(); }));
        ExpectClosed(pty.PathA());
        EXPECT_EQ(Text(ui().RzStatusPane2), LossText(pty.PathA()));
        // The receive pane shows its lines within a frame.
        EXPECT_TRUE(WaitUntil([&] {
            return ui().RE_RecInOut->toPlainText().contains(
                QString::fromStdString(LossText(pty.PathA())));
        }));

        // Still away: 建立连接 says so and leaves the link closed.
        ui().Bt_Open->click();
        Pump(20);
        EXPECT_EQ(Text(ui().RzStatusPane1), pty.PathA() + " 打开失败！");
        EXPECT_EQ(Text(ui().RzStatusPane2),
                  "打开 " + pty.PathA() + " 端口错误" + kCR +
                      "Error opening serial port: " + "设备不存在（No such file or directory）。");
        EXPECT_TRUE(ui().Bt_Open->isEnabled());

        // Plugged in again under the same name: 建立连接 opens it, reading goes on.
        pty.Restart();
        slave = std::make_unique<SlaveProcess>("serial", m.framer, pty.PathB());
        Open();
        EXPECT_EQ(Text(ui().RzStatusPane1), pty.PathA() + " 连接成功！");
        EXPECT_EQ(form->LinkGlyph(), 1);
        ReadOnce();
        EXPECT_EQ(Text(ui().RzStatusPane2),
                  "04H功能码读取输入寄存器(Input Register)(3xxxx)，返回30001开始连续4位数据");
        EXPECT_EQ(Cell(3, 1, 1), "2000");
        Shut();
    }
}

// Automatic reading over a port whose device has gone sends nothing and shows no timeouts;
// it goes on by itself once the port is open again.
TEST_F(SerialWindow, AutomaticReadingStopsWithTheDeviceAndResumesAfterTheReopen) {
    const SerialMode& m = kSerialModes[0];
    PtyPair pty;
    auto slave = std::make_unique<SlaveProcess>("serial", m.framer, pty.PathB());
    Build(SerialIni(m, pty.PathA(), "BandRate=17\n", 5, "AutoReadInterval=0.05\n"));
    Open();
    ui().Rb_AutoRead->click();
    ASSERT_TRUE(WaitUntil([&] { return SentCount() >= 3; }));

    slave.reset();
    pty.Kill();
    ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Open->isEnabled(); }));
    ExpectClosed(pty.PathA());
    Pump(100); // the send pane shows the last request's line within a frame
    const int sent = SentCount();
    Pump(500); // ten ticks of the automatic reading
    EXPECT_EQ(SentCount(), sent);
    EXPECT_EQ(Text(ui().RzStatusPane2), LossText(pty.PathA()));

    pty.Restart();
    slave = std::make_unique<SlaveProcess>("serial", m.framer, pty.PathB());
    Open();
    ASSERT_TRUE(WaitUntil([&] { return SentCount() >= sent + 3 && Cell(3, 1, 4) == "2003"; }));
    EXPECT_TRUE(ui().Rb_AutoRead->isChecked());
}

// The device answers and is gone right after: the answer is shown before the close.
TEST_F(SerialWindow, AnswerJustBeforeTheLossIsStillShown) {
    const SerialMode& m = kSerialModes[0];
    PtyPair pty;
    // A long read interval holds the answer in the reader until the hang-up ends it, so the
    // data and the loss reach the window back to back.
    Build(SerialIni(m, pty.PathA(), "BandRate=17\n", 2000, "Interval=5000\n"));
    Open();
    PtyPeer peer(pty.PathB());
    ui().btnSendComm->click();
    const std::string request("\x01\x04\x00\x00\x00\x04\xF1\xC9", 8);
    ASSERT_EQ(peer.Read(request.size()), request);
    const std::string answer("\x01\x04\x08\x12\x34\x12\x35\x12\x36\x12\x37\xF6\x6D", 13);
    ASSERT_TRUE(peer.WriteAll(answer));
    // socat passes the answer on within moments; the reader then holds it (read interval
    // 2000 ms) until the hang-up, well inside the 5 s response timeout.
    Pump(200);
    pty.Kill();
    ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Open->isEnabled(); }));
    ExpectClosed(pty.PathA());
    EXPECT_EQ(Cell(3, 1, 1), "4660");
    EXPECT_EQ(Cell(3, 1, 4), "4663");
    EXPECT_TRUE(ui().RE_RecInOut->toPlainText().contains(
        QStringLiteral("01 04 08 12 34 12 35 12 36 12 37 F6 6D")))
        << ui().RE_RecInOut->toPlainText().toStdString();
    EXPECT_EQ(Text(ui().RzStatusPane2), LossText(pty.PathA()));
}

// The device goes while a read waits for its answer: the wait ends with the loss, and no
// timeout text follows it when the response time has passed.
TEST_F(SerialWindow, LossDuringAWaitEndsItWithoutTheTimeoutText) {
    const SerialMode& m = kSerialModes[1];
    PtyPair pty;
    Build(SerialIni(m, pty.PathA(), "BandRate=17\n", 5, "Interval=600\n"));
    Open();
    PtyPeer peer(pty.PathB()); // a slave that reads the request and never answers
    ui().btnSendComm->click();
    EXPECT_FALSE(peer.Read(17).empty());
    ASSERT_TRUE(ctl->Master().Waiting());
    pty.Kill();
    ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Open->isEnabled(); }));
    ExpectClosed(pty.PathA());
    Pump(900); // past the response time of the read that was waiting
    EXPECT_EQ(Text(ui().RzStatusPane2), LossText(pty.PathA()));
    EXPECT_FALSE(ui().btnSendComm->isEnabled());
}

// Bytes read just before 断开连接 and handed over just after it leave the link closed.
TEST_F(SerialWindow, BytesDeliveredAfterTheCloseLeaveTheLinkClosed) {
    const SerialMode& m = kSerialModes[0];
    PtyPair pty;
    Build(SerialIni(m, pty.PathA()));
    Open();
    PtyPeer peer(pty.PathB());
    ASSERT_TRUE(peer.WriteAll("unasked"));
    // The event loop does not run meanwhile: the reader's chunk waits in the notice queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ui().Bt_Close->click();
    Pump(100);
    ExpectClosed(pty.PathA());
}

// Another program: `sleep` in a child process, ended and reaped by its pid.
class OtherProcess {
public:
    OtherProcess() {
        const char* argv[] = {"sleep", "60", nullptr};
        if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = -1;
            return;
        }
        for (int i = 0; i < 2000 && serial::ProcessName(pid_) != "sleep"; ++i) {
            ::usleep(1000);
        }
    }
    ~OtherProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;
    int Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

TEST_F(SerialWindow, PortLockedByAnotherProgramNamesTheHolder) {
    const SerialMode& m = kSerialModes[1];
    PtyPair pty;
    OtherProcess other;
    ASSERT_GT(other.Pid(), 0);
    const std::string lock =
        serial::LockDirectory() + "/" + serial::LockFileName(serial::RealDevicePath(pty.PathA()));
    std::ofstream(lock) << serial::LockFileText(other.Pid());
    Build(SerialIni(m, pty.PathA()));
    ui().Bt_Open->click();
    Pump(20);
    EXPECT_EQ(Text(ui().RzStatusPane1), pty.PathA() + " 打开失败！");
    EXPECT_EQ(Text(ui().RzStatusPane2), "打开 " + pty.PathA() + " 端口错误" + kCR +
                                            "Error opening serial port: 端口正被进程 " +
                                            std::to_string(other.Pid()) + "（sleep）使用（锁文件 " +
                                            lock + "）。");
    EXPECT_EQ(form->LinkGlyph(), 0);
    EXPECT_TRUE(ui().Bt_Open->isEnabled());
    EXPECT_FALSE(ui().Bt_Close->isEnabled());
    ::unlink(lock.c_str());
}

// A lock file holding garbage names no holder: the port opens, and the receive pane names
// the lock file that was removed.
TEST_F(SerialWindow, GarbageLockFileIsTakenOverAndNamedInTheReceivePane) {
    const SerialMode& m = kSerialModes[0];
    PtyPair pty;
    PtyPeer peer(pty.PathB());
    const std::string lock =
        serial::LockDirectory() + "/" + serial::LockFileName(serial::RealDevicePath(pty.PathA()));
    std::ofstream(lock) << "not a pid at all\n";
    Build(SerialIni(m, pty.PathA()));
    ui().Bt_Open->click();
    Pump(20);
    EXPECT_EQ(Text(ui().RzStatusPane1), pty.PathA() + " 连接成功！");
    EXPECT_TRUE(ui().RE_RecInOut->toPlainText().contains(
        QString::fromStdString("已删除失效的锁文件 " + lock + "（其中没有有效的进程号）。")))
        << ui().RE_RecInOut->toPlainText().toStdString();
    ui().Bt_Close->click();
    Pump(20);
    ::unlink(lock.c_str());
}

TEST_F(SerialWindow, StoredBaudRateThatIsNoRateOpensNothingAndSaysWhy) {
    const char* rates[] = {"0", "-5"};
    for (const char* rate : rates) {
        SCOPED_TRACE(rate);
        PtyPair pty;
        PtyPeer peer(pty.PathB());
        Build(SerialIni(kSerialModes[0], pty.PathA(),
                        std::string("BandRate=-1\nCustomBaudRate=") + rate + "\n"));
        EXPECT_EQ(Text(ui().LB_BaudRate), rate);
        ui().Bt_Open->click();
        Pump(20);
        const std::string why =
            pty.PathA() + " 的波特率“" + rate +
            "”无效：波特率须为正整数（例如 9600）。请在“通讯参数变更”中重新设置。";
        EXPECT_EQ(Text(ui().RzStatusPane1), pty.PathA() + " 打开失败！");
        EXPECT_EQ(Text(ui().RzStatusPane2), why);
        EXPECT_TRUE(ui().RE_RecInOut->toPlainText().contains(
            QString::fromStdString(pty.PathA() + "打开失败！" + why)));
        EXPECT_FALSE(ctl->Master().Serial().Connected());
        EXPECT_TRUE(ui().Bt_Open->isEnabled());
        EXPECT_EQ(peer.ReadQuiet(20), ""); // the port was never opened
        Shut();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The port locks of this run go into a folder of its own, not the system's.
    char tmpl[] = "/tmp/orvane-locks-XXXXXX";
    const char* locks = ::mkdtemp(tmpl);
    if (locks != nullptr) {
        ::setenv("ORVANE_LOCK_DIR", locks, 1);
    }
    int rc = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    if (locks != nullptr) {
        std::string cmd = std::string("rm -rf '") + locks + "'";
        [[maybe_unused]] int ignored = std::system(cmd.c_str());
    }
    return rc;
}
