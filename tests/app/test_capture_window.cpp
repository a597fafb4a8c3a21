// Traffic captures from the real window (offscreen) against independent pymodbus slaves, one
// table over the eight work modes: 开始抓包 writes the frames of the traffic log and the link's
// events into <mode>_Capture_<stamp>.pcapng in the recording's folder, read back by tshark;
// closing the window or the link during automatic reading leaves a valid file; a disk that
// fills up stops the capture with a notice while the reading goes on.
#include "app/capture_controller.h"
#include "app/diag_controller.h"
#include "app/main_controller.h"
#include "app/main_window.h"
#include "core/framing.h"
#include "core/hex.h"
#include "log/capture_check.h"
#include "master/master.h"
#include "master/master_fixture.h"
#include "ui_main_window.h"
#include "view/elided_label.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;
namespace fs = std::filesystem;

namespace {

#define REQUIRE_TSHARK()                                                                           \
    do {                                                                                           \
        if (!HaveTshark()) {                                                                       \
            GTEST_SKIP() << "tshark is not installed (scripts/setup.sh test installs it)";         \
        }                                                                                          \
    } while (0)

struct Peer {
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SlaveProcess> slave;
    std::string ini;
    int port = 0; // the slave's port, 0 on a serial line

    explicit Peer(const ModeCase& c) {
        const std::string t = c.transport;
        if (t == "serial") {
            pty = std::make_unique<PtyPair>();
            slave = std::make_unique<SlaveProcess>("serial", c.framer, pty->PathB());
            ini = std::string(c.mode == 3 ? "[ASCII]" : "[RTU]") + "\nComm=" + pty->PathA() +
                  "\nBandRate=17\nRI=5\n";
        } else {
            slave = std::make_unique<SlaveProcess>(t, c.framer);
            port = slave->Port();
            ini = std::string(t == "tcp" ? "[TCP]" : "[UDP]") +
                  "\nIP=127.0.0.1\nPort=" + std::to_string(port) +
                  "\nBoundIP=127.0.0.1\nBoundPort=0\n";
        }
        ini += "[System]\nMd_type=" + std::to_string(c.mode) + "\n";
    }
};

class Window {
public:
    // `folder`: the program's folder (its settings and Data folder); by default one of its own.
    explicit Window(const std::string& ini, const fs::path& folder = {}) {
        exe = (folder.empty() ? fs::path(dir.path().toStdString()) : folder) / "orvane";
        std::ofstream(exe.string() + ".ini") << ini;
        form = std::make_unique<TMainForm>();
        ctl = std::make_unique<TMainController>(*form, exe);
        ctl->ErrorBox = [](const QString&) {};
        Capture().Notice = [this](const QString& t) { notices.push_back(t.toStdString()); };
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
    TCaptureController& Capture() { return *ctl->findChild<TCaptureController*>(); }
    bool Open() {
        ui().Bt_Open->click();
        return WaitUntil([&] { return ui().Bt_Close->isEnabled() && ctl->Master().LinkOpen(); });
    }
    void CloseLink() {
        ui().Bt_Close->click();
        ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Open->isEnabled(); }));
        Pump(60); // the capture looks at the link every 20 ms
    }
    void Read(int area, int begin, int length) {
        ui().CB_Function->setCurrentIndex(area);
        ui().edtBeginAddress->setValue(begin);
        ui().edtAddressLen->setValue(length);
        ASSERT_TRUE(WaitUntil([&] { return ui().btnSendComm->isEnabled(); }));
        ui().btnSendComm->click();
        ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 4000));
    }
    void AutoRead(const char* seconds) {
        ui().CB_Function->setCurrentIndex(2);
        ui().edtBeginAddress->setValue(0);
        ui().edtAddressLen->setValue(2);
        ui().Re_AutoReadInterval->setText(seconds);
        ui().Rb_AutoRead->click();
    }
    std::uint64_t Requests() { return ctl->Diag().Stats().Requests(); }

    QTemporaryDir dir;
    fs::path exe;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainController> ctl;
    std::vector<std::string> notices;
};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::vector<std::string> EventsOf(const std::string& file, int port) {
    std::vector<std::string> out;
    for (const CapturedPacket& p : ReadCapture(file, port)) {
        if (p.Event()) {
            out.push_back(p.Comment);
        }
    }
    return out;
}

class CaptureWindow : public ::testing::TestWithParam<ModeCase> {};

} // namespace

TEST_P(CaptureWindow, EveryFrameAndLinkEventReadBackByTshark) {
    REQUIRE_TSHARK();
    const ModeCase& c = GetParam();
    const WorkMode mode = WorkModeFromInt(c.mode);
    Peer peer(c);
    Window w(peer.ini);
    TCaptureController& cap = w.Capture();
    EXPECT_EQ(cap.Button()->text(), QStringLiteral("开始抓包"));
    cap.Button()->click();
    ASSERT_TRUE(cap.Capturing()) << (w.notices.empty() ? "" : w.notices[0]);
    EXPECT_EQ(cap.Button()->text(), QStringLiteral("停止抓包"));
    // The name the recordings would have, in their folder; shown while capturing.
    const fs::path file = cap.FilePath().toStdString();
    EXPECT_EQ(file.parent_path().lexically_normal(),
              fs::path(w.ctl->Location().DefaultDataPath).parent_path().lexically_normal());
    EXPECT_TRUE(std::regex_match(
        file.filename().string(),
        std::regex(std::string(ModeName(mode)) + "_Capture_20[0-9]{6}_[0-9]{6}\\.pcapng")))
        << file;
    // The whole path where there is room, else the name; the path in the tooltip.
    EXPECT_EQ(fs::path(cap.FileLabel()->text().toStdString()), file);
    EXPECT_EQ(cap.FileLabel()->ShorterForms(), QStringList{Q(file.filename().string())});
    EXPECT_EQ(fs::path(cap.FileLabel()->toolTip().toStdString()), file);
    EXPECT_LE(cap.FileLabel()->width(), 220);

    ASSERT_TRUE(w.Open()) << w.ui().RzStatusPane1->text().toStdString();
    Pump(60);
    w.Read(2, 0, 4);
    w.Read(0, 0, 12);
    w.Read(3, 198, 4); // beyond the slave's data: exception 02H
    w.Read(2, 2, 1);
    w.CloseLink();
    cap.Button()->click();
    EXPECT_FALSE(cap.Capturing());
    EXPECT_EQ(cap.Button()->text(), QStringLiteral("开始抓包"));
    EXPECT_EQ(cap.FileLabel()->ShorterForms(),
              QStringList{Q("已抓包: " + file.filename().string())});
    EXPECT_EQ(cap.Status().Written, cap.Status().Posted);

    const std::vector<CapturedPacket> frames =
        ExpectExchanges(file.string(), peer.port, mode, {{1, 3}, {1, 1}, {1, 4, true}, {1, 3}});
    // Each request as the bytes the core frames for it (ASCII too: the text on the wire).
    const std::string bodies[] = {ReadRequestBody(1, 3, 0, 4), ReadRequestBody(1, 1, 0, 12),
                                  ReadRequestBody(1, 4, 198, 4), ReadRequestBody(1, 3, 2, 1)};
    for (std::size_t i = 0; i < 4 && 2 * i < frames.size(); ++i) {
        std::string body;
        for (char ch : bodies[i]) {
            if (ch != ' ') {
                body += ch;
            }
        }
        const CapturedPacket& sent = frames[2 * i];
        const int id = sent.TransId.empty() ? 0 : std::stoi(sent.TransId);
        std::string wire = BytesToHex(HexStrToBytes(FrameHex(mode, body, id)));
        for (char& ch : wire) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        EXPECT_EQ(sent.Payload, wire) << "request " << i;
    }
    EXPECT_EQ(EventsOf(file.string(), peer.port),
              (std::vector<std::string>{"link opened", "link closed"}));
    EXPECT_TRUE(w.notices.empty());
}

INSTANTIATE_TEST_SUITE_P(EightModes, CaptureWindow, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// During automatic reading at 10 ms: the link closed by the peer's end, by the button, or the
// window closed, each at once: nothing hangs, every packet of the file is whole and decodes.
void ExpectValidSoFar(const std::string& file, int port) {
    ExpectCleanCapture(file, port);
    const std::vector<CapturedPacket> all = ReadCapture(file, port);
    ASSERT_GE(all.size(), 5u);
    // Started on a link that stands: no event of its own, the frames from the first on.
    EXPECT_FALSE(all.front().Event());
    EXPECT_TRUE(all.front().Sent());
    for (const CapturedPacket& p : all) {
        if (!p.Event()) {
            EXPECT_EQ(p.Function, "3");
        }
    }
}

} // namespace

TEST(CaptureWindowClose, LinkOrWindowClosedDuringAutomaticReading) {
    REQUIRE_TSHARK();
    for (const char* what : {"link", "window", "slave"}) {
        SCOPED_TRACE(what);
        Peer peer(kModeCases[0]);
        QTemporaryDir folder; // outlives the window
        auto w = std::make_unique<Window>(peer.ini, folder.path().toStdString());
        ASSERT_TRUE(w->Open());
        ASSERT_TRUE(w->Capture().Start());
        const std::string file = w->Capture().FilePath().toStdString();
        w->AutoRead("0.01");
        ASSERT_TRUE(WaitUntil([&] { return w->Requests() >= 10; }, 10000));
        if (std::string(what) == "link") {
            w->ui().Bt_Close->click();
            Pump(60);
            w->Capture().Stop();
            EXPECT_EQ(EventsOf(file, peer.port).back(), "link closed");
        } else if (std::string(what) == "slave") {
            peer.slave.reset(); // the peer goes away: the master loses the link
            ASSERT_TRUE(WaitUntil([&] { return !w->ctl->Master().LinkOpen(); }, 10000));
            Pump(60);
            w->Capture().Stop();
            const std::vector<std::string> events = EventsOf(file, peer.port);
            // The loss first; automatic reading may try to reconnect after it.
            ASSERT_GE(events.size(), 1u);
            EXPECT_EQ(events[0], "link failed: the link was lost");
            for (std::size_t i = 1; i < events.size(); ++i) {
                EXPECT_EQ(events[i], "link failed: reconnect failed");
            }
        }
        w.reset(); // the window goes with the capture still running ("window")
        ExpectValidSoFar(file, peer.port);
    }
}

namespace {

// A small tmpfs that fills up (needs the right to mount; skipped otherwise).
class SmallTmpfs {
public:
    explicit SmallTmpfs(const fs::path& at) : at_(at) {
        fs::create_directories(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=16k") == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) {
            ::umount(at_.c_str());
        }
    }
    bool Mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

} // namespace

TEST(CaptureWindowDisk, FullDiskStopsTheCaptureWithANoticeAndReadingGoesOn) {
    REQUIRE_TSHARK();
    Peer peer(kModeCases[0]);
    Window w(peer.ini);
    const fs::path small = fs::path(w.dir.path().toStdString()) / "small";
    SmallTmpfs disk(small);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    // A capture of its own over the small disk, beside the window's.
    TCaptureController cap(*w.form, w.ctl->Master(), w.ctl->Diag(), small.string());
    std::vector<std::string> notices;
    cap.Notice = [&](const QString& t) { notices.push_back(t.toStdString()); };
    ASSERT_TRUE(w.Open());
    ASSERT_TRUE(cap.Start());
    const std::string file = cap.FilePath().toStdString();
    w.AutoRead("0.005");
    ASSERT_TRUE(WaitUntil([&] { return !cap.Capturing(); }, 30000));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "抓包文件写入失败，抓包已停止。\n" + std::string(std::strerror(ENOSPC)));
    EXPECT_FALSE(cap.Button()->isChecked());
    EXPECT_EQ(cap.Button()->text(), QStringLiteral("开始抓包"));
    EXPECT_EQ(cap.FileLabel()->text(), QStringLiteral("抓包已停止"));
    EXPECT_EQ(cap.Status().Stopped, CaptureStop::WriteFailed);
    // The reading goes on.
    const std::uint64_t before = w.Requests();
    ASSERT_TRUE(WaitUntil([&] { return w.Requests() >= before + 10; }, 10000));
    w.ui().Rb_ManualRead->click();
    ASSERT_TRUE(WaitUntil([&] { return !w.ctl->Master().Waiting(); }, 4000));
    // The file holds the whole packets written before the disk filled up.
    ExpectValidSoFar(file, peer.port);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A link that cannot be opened while capturing: its failure is an event of the file, with the
// system's reason, as orvane-cli writes it.
TEST(CaptureWindowLink, AFailedOpenIsAnEventWithItsReason) {
    REQUIRE_TSHARK();
    // A loopback port that nobody listens on: bound, then given up.
    int port = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t n = sizeof a;
        ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n), 0);
        port = ntohs(a.sin_port);
        ::close(fd);
    }
    Window w("[TCP]\nIP=127.0.0.1\nPort=" + std::to_string(port) +
             "\nBoundIP=127.0.0.1\nBoundPort=0\n[System]\nMd_type=0\n");
    TCaptureController& cap = w.Capture();
    cap.Button()->click();
    ASSERT_TRUE(cap.Capturing());
    w.ui().Bt_Open->click();
    ASSERT_TRUE(WaitUntil([&] {
        return w.ui().Bt_Open->isEnabled() && !w.ctl->Master().LinkOpen() &&
               w.ui().RzStatusPane1->text().contains(QStringLiteral("连接失败"));
    }));
    Pump(60);
    cap.Button()->click();
    const std::vector<std::string> events = EventsOf(cap.FilePath().toStdString(), port);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "link failed: cannot open 127.0.0.1:" + std::to_string(port) +
                             ": Connection refused");
}
