// TVekComm against real pseudo terminals (socat pairs): open rules and their reasons, transfers
// both ways, chunking by silence, reconfiguration while open, closing under load, notice
// delivery, a device that vanishes and comes back.
#include "transport/pty_pair.h"
#include "transport/serial_posix.h"
#include "transport/vek_comm.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Readable failure output for QString comparisons.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace orvane;
using orvane::test::PtyPair;
using orvane::test::PtyPeer;
using namespace std::chrono_literals;

namespace {

// Separates the Chinese heading from the detail in the component's error messages. It stands
// before kOpenError because that constant is built from it, and constants in one source file are
// initialized in order.
const QString CR(QChar(0x0D));

// Runs the owner's event loop until pred() holds or timeout_ms pass; returns pred().
template <typename Pred> bool SpinUntil(Pred pred, int timeout_ms = 5000) {
    // A condition that already holds returns at once, without handling any events.
    if (pred()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    // The predicate is polled from a timer on the owner's thread, so it runs between notices and
    // never in the middle of one. With loop as the context object the connection ends together
    // with the loop.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred()) {
            loop.quit();
        }
    });
    check.start(1);
    // The deadline is tied to loop too: if the predicate wins, the pending shot dies with the loop
    // and cannot quit a later one.
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked again because the loop ends in the same way on success and on timeout. A predicate
    // with side effects therefore runs once more after it has succeeded.
    return pred();
}

// The predicate never holds, so the full time passes while events are still handled. Tests use it
// to show that nothing more arrives.
void SpinFor(int ms) {
    SpinUntil([] { return false; }, ms);
}

// Everything the component tells its owner, with the thread each notice ran on.
struct Recorder {
    enum Kind { Data, Error, Modem, Hangup, SendEmpty };
    // data is filled for Data entries and bits for Error and Modem entries; for the other kinds
    // they stay empty and 0.
    struct Entry {
        Kind kind;
        QByteArray data;
        quint32 bits;
        QThread* thread;
    };
    std::vector<Entry> entries;

    // The lambdas are connected without a context object, so each runs directly on the thread that
    // emits the signal; that is what makes the recorded thread meaningful. They hold a pointer to
    // this Recorder, and nothing disconnects them when it is destroyed.
    explicit Recorder(TVekComm& c) {
        QObject::connect(&c, &TVekComm::OnReceiveData, [this](const QByteArray& d) {
            entries.push_back({Data, d, 0, QThread::currentThread()});
        });
        QObject::connect(&c, &TVekComm::OnReceiveError, [this](quint32 b) {
            entries.push_back({Error, {}, b, QThread::currentThread()});
        });
        QObject::connect(&c, &TVekComm::OnModemStateChange, [this](quint32 b) {
            entries.push_back({Modem, {}, b, QThread::currentThread()});
        });
        QObject::connect(&c, &TVekComm::OnRequestHangup, [this] {
            entries.push_back({Hangup, {}, 0, QThread::currentThread()});
        });
        QObject::connect(&c, &TVekComm::OnSendDataEmpty, [this] {
            entries.push_back({SendEmpty, {}, 0, QThread::currentThread()});
        });
    }
    // Joins the chunks in order of arrival, for tests that care about the bytes and not about
    // where the chunks were cut.
    QByteArray Received() const {
        QByteArray all;
        for (const auto& e : entries) {
            if (e.kind == Data) {
                all += e.data;
            }
        }
        return all;
    }
    // Keeps the chunk borders, for tests of how silence divides the stream.
    std::vector<QByteArray> Chunks() const {
        std::vector<QByteArray> out;
        for (const auto& e : entries) {
            if (e.kind == Data) {
                out.push_back(e.data);
            }
        }
        return out;
    }
    int Count(Kind k) const {
        int n = 0;
        for (const auto& e : entries) {
            n += e.kind == k;
        }
        return n;
    }
};

// Within a block of 256 bytes each value occurs once, because 131 is odd; i >> 8 shifts every
// following block by one, so a lost or swapped block shows up. With seed 1, bytes 0, 1 and 2 are
// 1, 132 and 7 (263 & 0xFF), and byte 256 is 2.
std::string Pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = char((i * 131 + (i >> 8) + seed) & 0xFF);
    }
    return s;
}

// The count is 16 bits wide, so s may hold at most 65535 bytes; 65536 would wrap to 0, which
// WriteCommData refuses.
bool Write(TVekComm& c, std::string_view s) {
    return c.WriteCommData(s.data(), quint16(s.size()));
}

// A private folder for the UUCP lock files of one test.
struct LockDir {
    // Stays empty if the folder could not be made; the destructor then removes nothing.
    std::string path;
    LockDir() {
        // A writable array, since mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/orvane-lock-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) {
            path = tmpl;
        }
    }
    ~LockDir() {
        if (!path.empty()) {
            std::string cmd = "rm -rf '" + path + "'";
            [[maybe_unused]] int rc = std::system(cmd.c_str());
        }
    }
    QString Q() const { return QString::fromStdString(path); }
};

const QString kOpenError = QStringLiteral(" 端口错误") + CR + "Error opening serial port: ";

// Rebuilds the full message of a failed open, so that the tests compare whole texts: heading with
// the port name, carriage return, English line, then the reason.
QString OpenText(const QString& name, const QString& reason) {
    return "打开 " + name + kOpenError + reason;
}

// Gives each test a fresh terminal pair, with the component on side A and the scripted peer on
// side B, and a lock folder of its own so that locks of other programs or tests do not interfere.
// Tests open the port themselves, after setting what they need.
class VekCommTest : public ::testing::Test {
protected:
    void SetUp() override {
        pair = std::make_unique<PtyPair>();
        peer = std::make_unique<PtyPeer>(pair->PathB());
        comm.SetLockDirectory(locks.Q());
        comm.SetCommName(QString::fromStdString(pair->PathA()));
        comm.SetOutx_XonXoffFlow(false); // as the main window's instance: binary data both ways
        comm.SetInx_XonXoffFlow(false);
    }
    // Closes the port while pair and peer still exist. For a test that has already closed it,
    // StopComm does nothing.
    void TearDown() override { comm.StopComm(); }

    // Members are destroyed in reverse order: the component first, then the peer, the pair and
    // last the lock folder, so the port is gone before the things it uses.
    LockDir locks;
    std::unique_ptr<PtyPair> pair;
    std::unique_ptr<PtyPeer> peer;
    TVekComm comm;
};

TEST(VekCommDefaults, PropertiesStartAsDocumented) {
    TVekComm c;
    EXPECT_EQ(c.CommName(), "COM2");
    EXPECT_EQ(c.BaudRate(), 9600u);
    EXPECT_EQ(c.BuffInSize(), 4096u);
    EXPECT_EQ(c.BuffOutSize(), 4096u);
    EXPECT_TRUE(c.PurgeTxAbort() && c.PurgeRxAbort() && c.PurgeTxClear() && c.PurgeRxClear());
    EXPECT_EQ(c.Wait_Mask(), 0x01A0u);
    EXPECT_FALSE(c.ParityCheck() || c.Outx_CtsFlow() || c.Outx_DsrFlow() || c.DsrSensitivity());
    EXPECT_EQ(c.DtrControl(), TDtrControl::DtrEnable);
    EXPECT_EQ(c.RtsControl(), TRtsControl::RtsEnable);
    EXPECT_TRUE(c.TxContinueOnXoff() && c.Outx_XonXoffFlow() && c.Inx_XonXoffFlow());
    EXPECT_FALSE(c.ReplaceWhenParityError() || c.IgnoreNullChar());
    EXPECT_EQ(c.XonLimit(), 500);
    EXPECT_EQ(c.XoffLimit(), 500);
    EXPECT_EQ(c.ByteSize(), TByteSize::_8);
    EXPECT_EQ(c.Parity(), TParity::None);
    EXPECT_EQ(c.StopBits(), TStopBits::_1);
    EXPECT_EQ(c.XonChar(), 17);
    EXPECT_EQ(c.XoffChar(), 19);
    EXPECT_EQ(c.ReadIntervalTimeout(), 100u);
    // The values are unsigned, so a sum of 0 stands for four zeros in a single check.
    EXPECT_EQ(c.ReadTotalTimeoutConstant() + c.ReadTotalTimeoutMultiplier() +
                  c.WriteTotalTimeoutConstant() + c.WriteTotalTimeoutMultiplier(),
              0u);
    EXPECT_TRUE(c.DtrEnabled() && c.RtsEnabled());
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.Handle(), -1);
    EXPECT_TRUE(c.SendDataEmpty());
    // The setter is accepted but changes nothing: the version read back is still the built-in
    // text.
    c.SetVersion("other");
    EXPECT_EQ(c.Version(), "v3.30 2022.11.17");
    c.StopComm(); // closed: nothing happens
    EXPECT_FALSE(c.Connected());
}

TEST(VekCommNames, BareNameMeansDevDirectory) {
    EXPECT_EQ(serial::DevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(serial::DevicePath("ttyS0"), "/dev/ttyS0");
    EXPECT_EQ(serial::DevicePath("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(serial::DevicePath("./link"), "./link");
}

TEST(VekCommLineMapping, SettingsBecomeTermiosFlags) {
    // want_set lists the flags that must be on, including the size bits; want_clear lists those
    // that must be off even though the old flags had them on.
    struct Row {
        serial::Parity parity;
        int bits;
        serial::StopBits stop;
        tcflag_t want_set;
        tcflag_t want_clear;
    };
    const Row rows[] = {
        {serial::Parity::None, 8, serial::StopBits::One, CS8, PARENB | CSTOPB | CMSPAR},
        {serial::Parity::Odd, 7, serial::StopBits::Two, CS7 | PARENB | PARODD | CSTOPB, CMSPAR},
        {serial::Parity::Even, 8, serial::StopBits::One, CS8 | PARENB, PARODD | CMSPAR | CSTOPB},
        {serial::Parity::Mark, 8, serial::StopBits::One, CS8 | PARENB | CMSPAR | PARODD, CSTOPB},
        {serial::Parity::Space, 5, serial::StopBits::OneAndHalf, CS5 | PARENB | CMSPAR | CSTOPB,
         PARODD},
    };
    for (const Row& r : rows) {
        serial::LineSettings s;
        s.parity = r.parity;
        s.data_bits = r.bits;
        s.stop_bits = r.stop;
        serial::TermiosFlags old;
        old.cflag = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS; // all stale bits set
        // The old state is that of an interactive terminal, with line editing, echo and
        // translation. All of it must go, or binary data would be altered on its way.
        old.iflag = ICRNL | IXON;
        old.lflag = ICANON | ECHO;
        old.oflag = OPOST;
        serial::TermiosFlags f = serial::MapSettings(s, old);
        SCOPED_TRACE(int(r.parity));
        // The character size is a field of several bits and is compared as a whole. On Linux CS8
        // contains the bit of CS7, so a test for set bits alone would take 8 data bits for 7.
        EXPECT_EQ(f.cflag & CSIZE, r.want_set & CSIZE);
        EXPECT_EQ(f.cflag & (r.want_set & ~CSIZE), r.want_set & ~CSIZE);
        EXPECT_EQ(f.cflag & r.want_clear, 0u);
        // These two were not in the old flags, so the mapping itself must add them: the receiver
        // is on and modem control lines are ignored.
        EXPECT_EQ(f.cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        EXPECT_EQ(f.cflag & CRTSCTS, 0u);
        EXPECT_EQ(f.iflag & (ICRNL | IXON | INPCK), 0u);
        EXPECT_EQ(f.lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(f.oflag & OPOST, 0u);
        // One byte is enough to complete a read, and no timer runs in the terminal driver.
        EXPECT_EQ(f.vmin, 1);
        EXPECT_EQ(f.vtime, 0);
    }
    serial::LineSettings flow;
    flow.cts_flow = true;
    flow.xon_in = true;
    flow.xon_out = true;
    flow.parity_check = true;
    flow.xon_char = 0x11;
    flow.xoff_char = 0x13;
    // Starting from empty flags, whatever is set in the result comes from the settings and not
    // from an earlier state.
    serial::TermiosFlags f = serial::MapSettings(flow, {});
    EXPECT_NE(f.cflag & CRTSCTS, 0u);
    EXPECT_EQ(f.iflag & (IXON | IXOFF | INPCK), tcflag_t(IXON | IXOFF | INPCK));
    EXPECT_EQ(f.vstart, 0x11);
    EXPECT_EQ(f.vstop, 0x13);
}

TEST_F(VekCommTest, StartCommTwiceKeepsThePort) {
    ASSERT_TRUE(comm.StartComm());
    int fd = comm.Handle();
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(comm.Connected());
    // A second start reports success but keeps the descriptor, so a caller may start without
    // asking first whether the port is open.
    EXPECT_TRUE(comm.StartComm());
    EXPECT_EQ(comm.Handle(), fd);
    ASSERT_TRUE(Write(comm, "x"));
    EXPECT_EQ(peer->Read(1), "x");
    comm.StopComm();
    EXPECT_FALSE(comm.Connected());
    EXPECT_EQ(comm.Handle(), -1);
    comm.StopComm();
    ASSERT_TRUE(comm.StartComm()); // the claim was released
    ASSERT_TRUE(Write(comm, "y"));
    EXPECT_EQ(peer->Read(1), "y");
}

// Turns the exception into its text so that it can be compared. If the open succeeds, the marker
// text is returned, which matches no expected message and makes the failure readable.
QString StartError(TVekComm& c) {
    try {
        c.StartComm();
    } catch (const ECommsError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

TEST_F(VekCommTest, OpenErrorsCarryTheirTexts) {
    // An ordinary file exists and can be opened, but it is no terminal; it reaches a later check
    // than the missing names and gets a different message.
    char file_tmpl[] = "/tmp/orvane-plain-XXXXXX";
    int ffd = ::mkstemp(file_tmpl);
    ASSERT_GE(ffd, 0);
    ::close(ffd);
    const QString plain = QString::fromLatin1(file_tmpl);
    const QString dir = QString::fromStdString(pair->Dir());

    struct Row {
        QString name;
        QString message;
    };
    const Row rows[] = {
        {"/nonexistent/ttyQ9",
         OpenText("/nonexistent/ttyQ9", "设备不存在（No such file or directory）。")},
        {"ttyOrvaneMissing",
         OpenText("ttyOrvaneMissing", "设备不存在（No such file or directory）。")},
        {"COM1", OpenText("COM1", "设备不存在（No such file or directory）。"
                                  "这里的串口名形如 ttyUSB0、ttyACM0 或 ttyS0。")},
        {dir, OpenText(dir, "系统错误（Is a directory）。")},
        {plain, "定义端口名 " + plain + " 错误" + CR + "File handle is not a comm handle "},
    };
    for (const Row& r : rows) {
        // A new component for each row, so no state of a failed open carries over. After the
        // failure it must look as if it had never been started: no handle, and writes refused.
        TVekComm c;
        c.SetLockDirectory(locks.Q());
        c.SetCommName(r.name);
        EXPECT_EQ(StartError(c), r.message) << r.name.toStdString();
        EXPECT_FALSE(c.Connected());
        EXPECT_EQ(c.Handle(), -1);
        EXPECT_FALSE(c.WriteCommData("a", 1));
    }
    ::unlink(file_tmpl);

    // A port that another component holds: its lock file names this very process.
    ASSERT_TRUE(comm.StartComm());
    // The lock file is named after the real device path, not after the name the port was opened
    // by, so the expected path is built from the resolved one.
    const std::string real = serial::RealDevicePath(pair->PathA());
    const QString lockFile = locks.Q() + "/" + QString::fromStdString(serial::LockFileName(real));
    TVekComm second;
    second.SetLockDirectory(locks.Q());
    second.SetCommName(comm.CommName());
    // Both components live in this process, so the holder named in the message is the test program
    // itself.
    EXPECT_EQ(StartError(second),
              OpenText(comm.CommName(),
                       LockHeldReason(int(::getpid()),
                                      QString::fromStdString(serial::ProcessName(::getpid())),
                                      lockFile)));
    EXPECT_FALSE(second.Connected());
    // A program that takes no lock file still meets the flock.
    LockDir elsewhere;
    second.SetLockDirectory(elsewhere.Q());
    EXPECT_EQ(StartError(second),
              OpenText(comm.CommName(), "端口正被其他程序使用（Device or resource busy）。"));
    ASSERT_TRUE(Write(comm, "still mine")); // the holder is unaffected
    EXPECT_EQ(peer->Read(10), "still mine");
    comm.StopComm();
    // With the holder stopped, the same component opens in the shared lock folder: StopComm has
    // given up both the lock file and the lock on the device.
    second.SetLockDirectory(locks.Q());
    EXPECT_TRUE(second.StartComm());
    second.StopComm();
}

TEST(VekCommTexts, OpenReasonsNameTheCauseAndTheRemedy) {
    struct Row {
        int error;
        const char* group;
        const char* text;
    };
    // The group matters in the permission rows alone: an ordinary group becomes a hint to join it,
    // while root gets the udev advice, since joining that group is not what is wanted. The EBUSY
    // row passes a group too, and its text ignores it.
    const Row rows[] = {
        {EACCES, "dialout",
         "没有访问权限（Permission denied）。请把当前用户加入设备所属的组 dialout"
         "（sudo usermod -aG dialout $USER），然后重新登录。"},
        {EACCES, "uucp",
         "没有访问权限（Permission denied）。请把当前用户加入设备所属的组 uucp"
         "（sudo usermod -aG uucp $USER），然后重新登录。"},
        {EACCES, "", // owner unknown: the group Debian gives serial ports
         "没有访问权限（Permission denied）。请把当前用户加入设备所属的组 dialout"
         "（sudo usermod -aG dialout $USER），然后重新登录。"},
        {EPERM, "root",
         "没有访问权限（Operation not permitted）。该设备只允许 root 使用，"
         "请用 udev 规则把它交给 dialout 组。"},
        {ENOENT, "", "设备不存在（No such file or directory）。"},
        {ENODEV, "", "设备不存在或未连接（No such device）。"},
        {ENXIO, "", "设备不存在或未连接（No such device or address）。"},
        {EBUSY, "dialout", "端口正被其他程序使用（Device or resource busy）。"},
        {EIO, "", "设备输入输出错误（Input/output error）。"},
        {EISDIR, "", "系统错误（Is a directory）。"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(OpenErrorReason(r.error, r.group), QString::fromUtf8(r.text)) << r.error;
    }
    EXPECT_EQ(LockHeldReason(4321, "picocom", "/run/lock/LCK..ttyUSB0"),
              "端口正被进程 4321（picocom）使用（锁文件 /run/lock/LCK..ttyUSB0）。");
    // Without a process name the brackets are left out and the number stands alone.
    EXPECT_EQ(LockHeldReason(4321, "", "/run/lock/LCK..ttyUSB0"),
              "端口正被进程 4321 使用（锁文件 /run/lock/LCK..ttyUSB0）。");
    // Given a process number, the text speaks of a leftover lock of an ended process that could
    // not be removed; without one, of a lock file that could not be created.
    EXPECT_EQ(LockFailedReason("/run/lock/LCK..ttyS0", EPERM, 777),
              "锁文件 /run/lock/LCK..ttyS0 属于已结束的进程 777，但无法删除（Operation not "
              "permitted）。请删除该文件后重试。");
    EXPECT_EQ(LockFailedReason("/run/lock/LCK..ttyS0", EROFS),
              "无法建立锁文件 /run/lock/LCK..ttyS0（Read-only file system）。");
    EXPECT_EQ(HangupReasonText(HangupCause::Vanished, EIO),
              "设备已断开（拔出，或对端已关闭）（Input/output error）");
    // With error 0 there is no system text to quote, so the bracketed tail is dropped.
    EXPECT_EQ(HangupReasonText(HangupCause::Vanished, 0), "设备已断开（拔出，或对端已关闭）");
    EXPECT_EQ(HangupReasonText(HangupCause::WriteTimeout, 0), "写入超时");
}

// While it lives, the process acts as the user nobody (root can take its rights back).
struct AsNobody {
    // Changes the effective user alone. The real user stays root, which is what allows the
    // destructor to switch back.
    AsNobody() { ok = ::seteuid(65534) == 0; }
    ~AsNobody() { [[maybe_unused]] int rc = ::seteuid(0); }
    // The destructor of a copy would bring root's rights back while the original still counts on
    // being nobody.
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
    bool ok = false;
};

// Runs as root; the open is made with the effective uid of nobody, so the kernel refuses it
// for real. The group in the hint is the one that owns the device node.
TEST_F(VekCommTest, PermissionDeniedNamesTheGroupToJoin) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const std::string device = pair->DeviceA(); // /dev/pts/N: reachable by every user
    ASSERT_FALSE(device.empty());
    // Owner and group may read and write, others may do nothing; the user nobody falls under the
    // others.
    ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
    ASSERT_EQ(::chown(device.c_str(), 0, 20), 0); // root:dialout, as udev makes serial ports
    const QString group = QString::fromStdString(serial::DeviceGroup(device));
    ASSERT_FALSE(group.isEmpty());
    ::chmod(locks.path.c_str(), 01777); // the lock folder is open to all, as /run/lock is

    TVekComm c;
    c.SetLockDirectory(locks.Q());
    c.SetCommName(QString::fromStdString(device));
    QString message;
    {
        // The scope is kept to the open itself. A failing ASSERT returns from the test, and the
        // destructor still restores root on that path.
        AsNobody nobody;
        ASSERT_TRUE(nobody.ok);
        message = StartError(c);
    }
    ASSERT_EQ(::geteuid(), 0u);
    // The hint is built from the group read off the device, and the next check asks for dialout by
    // name, so a wrong group cannot pass by appearing on both sides.
    EXPECT_EQ(message, OpenText(QString::fromStdString(device), OpenErrorReason(EACCES, group)));
    EXPECT_NE(message.indexOf("dialout"), -1) << message.toStdString();
    EXPECT_FALSE(c.Connected());
    // No lock file is left behind by the failed open.
    EXPECT_NE(::access((locks.path + "/" + serial::LockFileName(device)).c_str(), F_OK), 0);
    // As root the same port opens. Held so, it is busy for another user even where the lock
    // files are not shared: the kernel's exclusive mode (TIOCEXCL) refuses the open.
    ASSERT_TRUE(c.StartComm());
    // Now everybody may open the device as far as its mode goes, so the refusal that follows
    // cannot be a matter of permission.
    ASSERT_EQ(::chmod(device.c_str(), 0666), 0);
    LockDir elsewhere;
    ::chmod(elsewhere.path.c_str(), 01777);
    TVekComm other;
    other.SetLockDirectory(elsewhere.Q());
    other.SetCommName(QString::fromStdString(device));
    {
        AsNobody nobody;
        ASSERT_TRUE(nobody.ok);
        message = StartError(other);
    }
    EXPECT_EQ(message, OpenText(QString::fromStdString(device),
                                "端口正被其他程序使用（Device or resource busy）。"));
    c.StopComm();
}

TEST_F(VekCommTest, VanishedDeviceHangsUpWithItsReasonAndOpensAgainWhenBack) {
    Recorder rec(comm);
    QString reason;
    // The reason is read inside the slot, while the notice is being delivered. This slot was
    // connected after the Recorder's and runs in the same emission, so once the hang-up is counted
    // and the loop polls again, reason is set.
    QObject::connect(&comm, &TVekComm::OnRequestHangup, [&] { reason = comm.HangupReason(); });
    ASSERT_TRUE(comm.StartComm());
    const quint64 first = comm.LinkSerial();
    pair->Kill(); // the adapter is unplugged
    ASSERT_TRUE(SpinUntil([&] { return rec.Count(Recorder::Hangup) >= 1; }));
    EXPECT_EQ(reason, HangupReasonText(HangupCause::Vanished, comm.HangupError()));
    // A vanished device may be reported with EIO or with no error number; the expected text above
    // follows whichever it was.
    EXPECT_TRUE(comm.HangupError() == 0 || comm.HangupError() == EIO) << comm.HangupError();
    comm.StopComm();
    EXPECT_FALSE(comm.Connected());

    // Plugged in again: a new device under the same name opens as before.
    pair->Restart();
    // The old peer belongs to the terminal that is gone, so a new one is opened on the restarted
    // pair.
    peer = std::make_unique<PtyPeer>(pair->PathB());
    ASSERT_TRUE(comm.StartComm());
    // The number grows with the new opening, which lets one link be told from the next although
    // the port name is the same.
    EXPECT_GT(comm.LinkSerial(), first);
    ASSERT_TRUE(Write(comm, "back"));
    EXPECT_EQ(peer->Read(4), "back");
    ASSERT_TRUE(peer->WriteAll("here"));
    ASSERT_TRUE(SpinUntil([&] { return rec.Received().endsWith("here"); }));
}

TEST_F(VekCommTest, HangupOfAPortClosedSinceIsNotDelivered) {
    Recorder rec(comm);
    ASSERT_TRUE(comm.StartComm());
    pair->Kill();
    // The reader posts its hang-up now; the event loop does not run until the port is closed
    // and opened again, so the notice meets the new port.
    std::this_thread::sleep_for(300ms);
    comm.StopComm();
    pair->Restart();
    peer = std::make_unique<PtyPeer>(pair->PathB());
    ASSERT_TRUE(comm.StartComm());
    ASSERT_TRUE(peer->WriteAll("fresh"));
    // Receiving this proves that the event loop has run on the new link, so the old notice had its
    // chance to be delivered; the extra 50 ms catch a late one.
    ASSERT_TRUE(SpinUntil([&] { return rec.Received().endsWith("fresh"); }));
    SpinFor(50);
    EXPECT_EQ(rec.Count(Recorder::Hangup), 0);
    EXPECT_TRUE(comm.Connected());
}

TEST_F(VekCommTest, WriteCommDataRefusesWhenClosedOrEmpty) {
    EXPECT_FALSE(comm.WriteCommData("abc", 3)); // closed
    ASSERT_TRUE(comm.StartComm());
    EXPECT_FALSE(comm.WriteCommData("abc", 0));
    EXPECT_FALSE(comm.WriteCommData(nullptr, 3));
    // A refused call must not let a single byte onto the line either, so the peer listens for a
    // while.
    EXPECT_EQ(peer->ReadQuiet(100), "");
    comm.StopComm();
    EXPECT_FALSE(comm.WriteCommData("abc", 3));
    EXPECT_EQ(peer->ReadQuiet(50), "");
}

TEST_F(VekCommTest, RoundTripsCarryEveryByteValue) {
    Recorder rec(comm);
    comm.SetReadIntervalTimeout(20);
    ASSERT_TRUE(comm.StartComm());
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(char(i));
    }
    ASSERT_TRUE(Write(comm, all));
    EXPECT_EQ(peer->Read(all.size()), all);
    ASSERT_TRUE(SpinUntil([&] { return comm.SendDataEmpty(); }));

    // A Modbus RTU request and its answer, including 0x00, 0x11, 0x13 and 0xFF.
    const std::string request("\x01\x03\x00\x00\x00\x0A\xC5\xCD", 8);
    ASSERT_TRUE(Write(comm, request));
    EXPECT_EQ(peer->Read(request.size()), request);
    // 0x11 and 0x13 are the XON and XOFF characters. They arrive as data because the fixture has
    // switched software flow control off; otherwise the line would swallow them.
    const std::string answer("\x01\x03\x04\x11\x13\x00\xFF\x3B\x9F", 9);
    ASSERT_TRUE(peer->WriteAll(answer));
    ASSERT_TRUE(SpinUntil([&] { return rec.Received().size() >= qsizetype(answer.size()); }));
    EXPECT_EQ(rec.Received().toStdString(), answer);
    EXPECT_EQ(rec.Count(Recorder::Hangup), 0);
}

TEST_F(VekCommTest, ChunksEndAfterTheReadIntervalOfSilence) {
    struct Row {
        quint32 interval;
        int gap_ms;
        std::vector<std::string> chunks;
    };
    // With an interval of 100 ms, a gap of 5 ms is too short to end a chunk and the nine bytes
    // come as one; a gap of 150 ms ends the first chunk after four bytes.
    const Row rows[] = {
        {100, 5, {"ABCDEFGHI"}},
        {100, 150, {"ABCD", "EFGHI"}},
        {0, 50, {"ABCD", "EFGHI"}}, // 0: every read is posted as it comes
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "RI " << r.interval << " gap " << r.gap_ms);
        comm.SetReadIntervalTimeout(r.interval);
        Recorder rec(comm);
        ASSERT_TRUE(comm.StartComm());
        std::thread writer([&] {
            peer->WriteAll("ABCD");
            std::this_thread::sleep_for(std::chrono::milliseconds(r.gap_ms));
            peer->WriteAll("EFGHI");
        });
        // Waits for the nine bytes in total, however they were divided; the borders are compared
        // afterwards.
        SpinUntil([&] { return rec.Received().size() >= 9; });
        writer.join();
        SpinFor(250); // nothing further may come
        std::vector<std::string> got;
        for (const auto& c : rec.Chunks()) {
            got.push_back(c.toStdString());
        }
        EXPECT_EQ(got, r.chunks);
        comm.StopComm();
        // The Recorder of this row is about to be destroyed, and its lambdas point into it. Left
        // connected, they would be called in the next row.
        QObject::disconnect(&comm, nullptr, nullptr, nullptr);
    }
}

TEST_F(VekCommTest, SixtyFourKibibytesEachWayInOrder) {
    Recorder rec(comm);
    comm.SetReadIntervalTimeout(10);
    ASSERT_TRUE(comm.StartComm());
    // 65536 is one more than the 16-bit count can carry, so the data goes out as 1 + 65535 bytes.
    const std::size_t kSize = 65536;
    const std::string out = Pattern(kSize, 1);
    const std::string in = Pattern(kSize, 77);

    std::string peer_got;
    std::atomic<bool> peer_wrote{false};
    // The peer reads and writes on separate threads, so that neither direction has to wait for the
    // other, while this thread runs the event loop that delivers the notices.
    std::thread peer_reader([&] { peer_got = peer->Read(kSize, 10000); });
    std::thread peer_writer([&] { peer_wrote = peer->WriteAll(in, 10000); });

    // A one-byte block, then the largest one the count allows.
    EXPECT_TRUE(comm.WriteCommData(out.data(), 1));
    EXPECT_TRUE(comm.WriteCommData(out.data() + 1, 65535));

    EXPECT_TRUE(SpinUntil([&] { return rec.Received().size() >= qsizetype(kSize); }, 20000));
    // peer_got is a plain string filled by the thread; it may be read only after this join.
    peer_reader.join();
    peer_writer.join();
    EXPECT_TRUE(peer_wrote);
    // Compared inside EXPECT_TRUE, so that a mismatch prints the sizes and not 64 KiB of bytes.
    EXPECT_TRUE(peer_got == out) << "peer got " << peer_got.size() << " bytes";
    EXPECT_TRUE(rec.Received().toStdString() == in) << "got " << rec.Received().size();
    for (const auto& c : rec.Chunks()) {
        // The upper bound equals the default BuffInSize, and an empty chunk is never announced.
        EXPECT_LE(c.size(), 4096);
        EXPECT_GE(c.size(), 1);
    }
    EXPECT_TRUE(SpinUntil([&] { return comm.SendDataEmpty(); }));
    EXPECT_EQ(rec.Count(Recorder::Hangup), 0);
}

TEST_F(VekCommTest, LineChangesWhileOpenKeepDataFlowing) {
    Recorder rec(comm);
    comm.SetReadIntervalTimeout(5);
    ASSERT_TRUE(comm.StartComm());
    EXPECT_EQ(serial::LineSpeed(comm.Handle()), 9600u);

    // A stream from the peer runs through every change.
    std::atomic<bool> stop{false};
    // Belongs to the streamer thread until it is joined. A piece is added after its write has
    // succeeded, so sent holds what was delivered in full.
    std::string sent;
    std::thread streamer([&] {
        for (int i = 0; !stop; ++i) {
            std::string piece = "<" + std::to_string(i) + ">";
            if (!peer->WriteAll(piece, 2000)) {
                break;
            }
            sent += piece;
            std::this_thread::sleep_for(15ms); // longer than the interval: one chunk each
        }
    });

    // Checks both directions after a change: the tag must reach the peer, and more than 4 new
    // bytes must come in. While a piece such as "<7>" has three or four characters, that takes
    // data from at least two pieces.
    auto round_trip = [&](const std::string& tag) {
        ASSERT_TRUE(Write(comm, tag));
        EXPECT_EQ(peer->Read(tag.size()), tag);
        qsizetype before = rec.Received().size();
        EXPECT_TRUE(SpinUntil([&] { return rec.Received().size() > before + 4; }));
    };
    round_trip("start");
    comm.SetBaudRate(9600); // same value: nothing to do
    comm.SetBaudRate(19200);
    EXPECT_EQ(serial::LineSpeed(comm.Handle()), 19200u);
    round_trip("19200");
    comm.SetBaudRate(250000); // not a standard rate
    EXPECT_EQ(serial::LineSpeed(comm.Handle()), 250000u);
    round_trip("250000");
    comm.SetStopBits(TStopBits::_2);
    comm.SetOutx_CtsFlow(true);
    comm.SetOutx_CtsFlow(false);
    comm.SetParity(TParity::Even);
    comm.SetXonChar(0x21);
    round_trip("more");
    // Read back from the terminal and not from the component's properties, so this shows that the
    // changes reached the open port.
    auto flags = serial::ReadFlags(comm.Handle());
    ASSERT_TRUE(flags);
    EXPECT_NE(flags->cflag & CSTOPB, 0u);
    EXPECT_EQ(flags->vstart, 0x21);
    // The later changes of stop bits, parity and flow control must not have reset the unusual
    // rate.
    EXPECT_EQ(serial::LineSpeed(comm.Handle()), 250000u);

    stop = true;
    streamer.join();
    // Waits for the exact size: bytes lost or doubled during a change would keep it from ever
    // matching.
    EXPECT_TRUE(SpinUntil([&] { return rec.Received().size() == qsizetype(sent.size()); }));
    EXPECT_EQ(rec.Received().toStdString(), sent);
    EXPECT_EQ(rec.Count(Recorder::Hangup), 0);
    EXPECT_TRUE(comm.Connected());
}

TEST_F(VekCommTest, StopCommReturnsPromptlyWhileDataFlows) {
    Recorder rec(comm);
    comm.SetReadIntervalTimeout(5);
    ASSERT_TRUE(comm.StartComm());

    // The peer floods us and never reads, so our writer soon waits for room that never comes.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const std::string block = Pattern(1024, 3);
        while (!stop) {
            // The 20 ms limit keeps the thread from hanging in a blocked write, so it looks at
            // stop again soon.
            peer->WriteAll(block, 20);
        }
    });
    // Whatever assertion ends the test early, the flood stops and is joined.
    struct JoinFlood {
        std::atomic<bool>& stop;
        std::thread& flood;
        ~JoinFlood() {
            stop = true;
            // On the normal path the test has joined the thread itself, and joining a second time
            // would throw.
            if (flood.joinable()) {
                flood.join();
            }
        }
    } joinFlood{stop, flood};
    // Data flows in first; only then are our writes queued (socat forwards both directions
    // in one thread, so a blocked direction would also hold the flood back).
    ASSERT_TRUE(SpinUntil([&] { return rec.Received().size() > 20000; }, 15000));
    const std::string big = Pattern(65535, 9);
    // Eight blocks make 524280 bytes. With nobody reading at the other end they cannot all leave,
    // so the queue is still filled when StopComm is called.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(comm.WriteCommData(big.data(), quint16(big.size())));
    }
    EXPECT_FALSE(comm.SendDataEmpty());

    comm.StopComm();
    // Both threads were woken and joined, none left to the join cap.
    EXPECT_EQ(TVekComm::ThreadsLeftBehind(), 0);
    EXPECT_FALSE(comm.Connected());
    // The blocks that had not left were dropped with the link, so the queue counts as empty again.
    EXPECT_TRUE(comm.SendDataEmpty());
    stop = true;
    flood.join();

    ASSERT_TRUE(comm.StartComm()); // released, and usable again
    // Clears away what the earlier writes left on the way to the peer; the next read would
    // otherwise get those bytes in place of "again".
    peer->ReadQuiet(50);
    ASSERT_TRUE(Write(comm, "again"));
    EXPECT_EQ(peer->Read(5), "again");
}

TEST_F(VekCommTest, WriteTimeoutEndsTheWriterWithAHangup) {
    Recorder rec(comm);
    comm.SetWriteTotalTimeoutConstant(200);
    ASSERT_TRUE(comm.StartComm());
    // The peer never reads, so a large enough amount cannot leave within the time allowed.
    const std::string big = Pattern(65535, 5);
    int queued = 0;
    for (int i = 0; i < 8; ++i) {
        // Adds 1 for an accepted block and 0 for a refused one. If the writer gives up while
        // blocks are still being queued, the later ones are refused, so the check below asks for
        // at least one.
        queued += comm.WriteCommData(big.data(), quint16(big.size()));
    }
    EXPECT_GT(queued, 0);
    ASSERT_TRUE(SpinUntil([&] { return rec.Count(Recorder::Hangup) == 1; }));
    EXPECT_FALSE(comm.WriteCommData("a", 1)); // the writer has ended
    // Ending the writer empties its queue as well, so nobody waits for data that will not be sent.
    EXPECT_TRUE(comm.SendDataEmpty());
    EXPECT_TRUE(comm.Connected()); // open until StopComm
    comm.StopComm();
    ASSERT_TRUE(comm.StartComm()); // a new start brings a new writer
    peer->ReadQuiet(50);
    ASSERT_TRUE(Write(comm, "ok"));
    EXPECT_EQ(peer->Read(2), "ok");
}

TEST_F(VekCommTest, NoticesArriveOnTheOwnerThreadInOrder) {
    Recorder rec(comm);
    comm.SetReadIntervalTimeout(20);
    ASSERT_TRUE(comm.StartComm());
    // The writer announces an empty queue once after it starts.
    ASSERT_TRUE(SpinUntil([&] { return rec.Count(Recorder::SendEmpty) == 1; }));

    std::thread writer([&] {
        // Pauses of 80 ms against an interval of 20 ms make each write a chunk of its own.
        for (int i = 0; i < 5; ++i) {
            peer->WriteAll("chunk" + std::to_string(i));
            std::this_thread::sleep_for(80ms);
        }
    });
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Write(comm, "w" + std::to_string(i)));
        // One notice came from the start, so the first write brings the count to 2 and the third
        // to 4. Waiting before the next write gives each its own notice.
        ASSERT_TRUE(SpinUntil([&] { return rec.Count(Recorder::SendEmpty) == 2 + i; }));
    }
    ASSERT_TRUE(SpinUntil([&] { return rec.Count(Recorder::Data) == 5; }));
    writer.join();
    std::vector<std::string> got;
    for (const auto& c : rec.Chunks()) {
        got.push_back(c.toStdString());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"chunk0", "chunk1", "chunk2", "chunk3", "chunk4"}));
    EXPECT_EQ(peer->Read(6), "w0w1w2");

    // The device vanishes: the reader ends with a hang-up notice, the component stays open.
    peer->WriteAll("last");
    ASSERT_TRUE(SpinUntil([&] { return rec.Received().endsWith("last"); }));
    pair->Kill();
    ASSERT_TRUE(SpinUntil([&] { return rec.Count(Recorder::Hangup) == 1; }));
    // The hang-up comes after the data that was received before it, and nothing follows it from
    // the reader.
    EXPECT_EQ(rec.entries.back().kind, Recorder::Hangup);
    EXPECT_TRUE(comm.Connected());
    // The writer finds out at its next write and ends the same way; later writes are refused.
    comm.WriteCommData("z", 1);
    ASSERT_TRUE(SpinUntil([&] { return rec.Count(Recorder::Hangup) == 2; }));
    // The predicate is itself the attempt to write. It repeats until the write is refused, and the
    // further call SpinUntil makes at the end must be refused too.
    EXPECT_TRUE(SpinUntil([&] { return !comm.WriteCommData("z", 1); }));

    for (const auto& e : rec.entries) {
        EXPECT_EQ(e.thread, QCoreApplication::instance()->thread());
    }
    EXPECT_EQ(rec.Count(Recorder::Error), 0); // a pty counts no line errors
    EXPECT_EQ(rec.Count(Recorder::Modem), 0);
    comm.StopComm();
    EXPECT_FALSE(comm.Connected());
}

TEST_F(VekCommTest, IgnoreNullCharDropsZeroBytes) {
    Recorder rec(comm);
    comm.SetReadIntervalTimeout(20);
    comm.SetIgnoreNullChar(true);
    ASSERT_TRUE(comm.StartComm());
    // The length is spelled out because the literal holds zero bytes: a, 0, b, 0, 0, c are six.
    ASSERT_TRUE(peer->WriteAll(std::string("a\0b\0\0c", 6)));
    ASSERT_TRUE(SpinUntil([&] { return rec.Received().size() >= 3; }));
    // Three bytes are enough to end the wait above; this pause gives a zero byte or a repeat that
    // comes later the chance to show up.
    SpinFor(60);
    EXPECT_EQ(rec.Received(), "abc");
}

} // namespace

int main(int argc, char** argv) {
    // Created before the tests run, because their timers and event loops need the application
    // object. Its thread is the one the notices are expected on.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
