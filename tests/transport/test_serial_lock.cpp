// Claims on a serial port shared with other programs: UUCP lock files (names, format, stale
// locks taken over, other programs' locks left alone) and flock, with the serial component on
// real ptys (socat pairs) against other processes as holders: a plain process named in a lock,
// minicom (makes and honours lock files), pyserial's exclusive open (flock).
#include "transport/pty_pair.h"
#include "transport/serial_posix.h"
#include "transport/vek_comm.h"

#include <QCoreApplication>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using namespace orvane;
using orvane::test::PtyPair;
using orvane::test::PtyPeer;

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/orvane-lock-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) {
            path = tmpl;
        }
    }
    ~TempDir() {
        if (!path.empty()) {
            std::string cmd = "rm -rf '" + path + "'";
            [[maybe_unused]] int rc = std::system(cmd.c_str());
        }
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Put(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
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
        // The spawn may return before the child has become `sleep`.
        for (int i = 0; i < 2000 && serial::ProcessName(pid_) != "sleep"; ++i) {
            ::usleep(1000);
        }
    }
    ~OtherProcess() { End(); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;
    int Pid() const { return pid_; }
    // Ends the process; its pid then names no running process.
    void End() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// The pid of a process that has ended.
int DeadPid() {
    OtherProcess p;
    int pid = p.Pid();
    p.End();
    return pid;
}

QString StartError(TVekComm& c) {
    try {
        c.StartComm();
    } catch (const ECommsError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

TEST(SerialLockFiles, NamedAfterTheRealDevice) {
    struct Row {
        const char* device;
        const char* name;
    };
    const Row rows[] = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/ttyS1", "LCK..ttyS1"},
        {"/dev/ttyACM0", "LCK..ttyACM0"},
        {"/dev/pts/7", "LCK..pts_7"},
        {"/dev/usb/ttyUSB2", "LCK..usb_ttyUSB2"},
        {"ttyAMA0", "LCK..ttyAMA0"},
        {"/tmp/ports/a", "LCK..a"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(serial::LockFileName(r.device), r.name) << r.device;
    }
}

TEST(SerialLockFiles, HoldTenDigitPidAndNewline) {
    EXPECT_EQ(serial::LockFileText(1234), "      1234\n");
    EXPECT_EQ(serial::LockFileText(2147483647), "2147483647\n");

    TempDir dir;
    struct Row {
        std::string content;
        std::optional<int> pid;
    };
    std::int32_t binary = 4321;
    const Row rows[] = {
        {"      1234\n", 1234},
        {"1234\n", 1234},        // written without padding by some programs
        {"  987 \n", 987},       // trailing blanks
        {"\n", std::nullopt},    // no pid
        {"", std::nullopt},      // empty
        {"abc\n", std::nullopt}, // not a number
        {"garbage text", std::nullopt},
        {"      12", std::nullopt},                     // cut short inside the number: no line end
        {"1234", std::nullopt},                         // the same without padding
        {"123abc\n", std::nullopt},                     // digits run into text
        {"  4321 minicom root\n", 4321},                // pid, program and user, as minicom writes
        {std::string("  77\n\0\x01", 6), std::nullopt}, // binary after the line
        {"         0\n", std::nullopt},
        {"99999999999\n", std::nullopt},                                // beyond any pid
        {std::string(reinterpret_cast<const char*>(&binary), 4), 4321}, // old binary form
    };
    for (const Row& r : rows) {
        Put(dir / "LCK..x", r.content);
        EXPECT_EQ(serial::ReadLockPid(dir / "LCK..x"), r.pid) << testing::PrintToString(r.content);
    }
    EXPECT_EQ(serial::ReadLockPid(dir / "LCK..missing"), std::nullopt);
}

TEST(SerialLockFiles, TakenReleasedAndTakenOverWhenStale) {
    TempDir dir;
    const std::string device = "/dev/ttyUSB9";
    const std::string lock = dir / "LCK..ttyUSB9";
    const int self = int(::getpid());

    serial::LockResult r = serial::AcquireLock(dir.path, device, self);
    ASSERT_EQ(r.status, serial::LockStatus::Ok);
    EXPECT_EQ(r.path, lock);
    EXPECT_EQ(Slurp(lock), serial::LockFileText(self));
    struct stat st {};
    ASSERT_EQ(::stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u); // every program can read the holder
    // No temporary file is left beside it.
    EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "' | wc -l) -eq 1").c_str()), 0);

    // A second claim of this process finds the lock held by itself.
    serial::LockResult again = serial::AcquireLock(dir.path, device, self);
    EXPECT_EQ(again.status, serial::LockStatus::Held);
    EXPECT_EQ(again.holder, self);

    // Release with another pid leaves the lock alone; with ours removes it.
    serial::ReleaseLock(lock, self + 1);
    EXPECT_TRUE(Exists(lock));
    serial::ReleaseLock(lock, self);
    EXPECT_FALSE(Exists(lock));

    // A running process's lock is honoured and left as it was.
    OtherProcess other;
    ASSERT_GT(other.Pid(), 0);
    Put(lock, serial::LockFileText(other.Pid()));
    r = serial::AcquireLock(dir.path, device, self);
    EXPECT_EQ(r.status, serial::LockStatus::Held);
    EXPECT_EQ(r.holder, other.Pid());
    EXPECT_EQ(Slurp(lock), serial::LockFileText(other.Pid()));
    serial::ReleaseLock(lock, self);
    EXPECT_TRUE(Exists(lock));

    // Once it has ended the lock is stale and taken over.
    other.End();
    r = serial::AcquireLock(dir.path, device, self);
    EXPECT_EQ(r.status, serial::LockStatus::Ok);
    EXPECT_EQ(Slurp(lock), serial::LockFileText(self));
    serial::ReleaseLock(lock, self);

    // An empty lock: just made by a program that writes in place (held), or long abandoned.
    Put(lock, "");
    EXPECT_EQ(serial::AcquireLock(dir.path, device, self).status, serial::LockStatus::Held);
    utimbuf old{::time(nullptr) - 3600, ::time(nullptr) - 3600};
    ASSERT_EQ(::utime(lock.c_str(), &old), 0);
    EXPECT_EQ(serial::AcquireLock(dir.path, device, self).status, serial::LockStatus::Ok);
    serial::ReleaseLock(lock, self);

    // Garbage, or a pid cut short, names no holder: taken over at once (however fresh), and
    // the result says a stale file was removed.
    for (const std::string content : {"garbage\n", "      12", "%%%"}) {
        Put(lock, content);
        r = serial::AcquireLock(dir.path, device, self);
        EXPECT_EQ(r.status, serial::LockStatus::Ok) << content;
        EXPECT_TRUE(r.removed_stale) << content;
        EXPECT_EQ(r.stale_pid, 0) << content;
        EXPECT_EQ(Slurp(lock), serial::LockFileText(self));
        serial::ReleaseLock(lock, self);
    }
    // A dead holder's lock names its pid; our own fresh lock removes nothing.
    const int dead = DeadPid();
    Put(lock, serial::LockFileText(dead));
    r = serial::AcquireLock(dir.path, device, self);
    EXPECT_TRUE(r.removed_stale);
    EXPECT_EQ(r.stale_pid, dead);
    serial::ReleaseLock(lock, self);
    r = serial::AcquireLock(dir.path, device, self);
    EXPECT_FALSE(r.removed_stale);
    serial::ReleaseLock(lock, self);

    // No directory: nothing is locked. A directory that cannot be written: a clear failure.
    EXPECT_EQ(serial::AcquireLock("", device, self).status, serial::LockStatus::NotUsed);
    r = serial::AcquireLock(dir / "missing", device, self);
    EXPECT_EQ(r.status, serial::LockStatus::Failed);
    EXPECT_EQ(r.error, ENOENT);
}

// A holder that has exited but not been reaped by its parent (a zombie) holds nothing.
TEST(SerialLockFiles, LockOfAnExitedUnreapedHolderIsStale) {
    pid_t pid = -1;
    const char* argv[] = {"true", nullptr};
    ASSERT_EQ(::posix_spawnp(&pid, "true", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Not reaped yet: wait until it is a zombie.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(serial::ProcessAlive(pid));
    EXPECT_TRUE(serial::ProcessAlive(int(::getpid())));
    TempDir dir;
    Put(dir / "LCK..ttyS3", serial::LockFileText(pid));
    EXPECT_EQ(serial::AcquireLock(dir.path, "/dev/ttyS3", int(::getpid())).status,
              serial::LockStatus::Ok);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

TEST(SerialLockFiles, DirectoryFromTheEnvironmentOrTheSystem) {
    const char* saved = std::getenv("ORVANE_LOCK_DIR");
    std::string keep = saved != nullptr ? saved : "";
    ::unsetenv("ORVANE_LOCK_DIR");
    const std::string system = serial::LockDirectory();
    if (::geteuid() == 0) {
        EXPECT_TRUE(system == "/var/lock" || system == "/run/lock") << system;
    }
    TempDir dir;
    ::setenv("ORVANE_LOCK_DIR", dir.path.c_str(), 1);
    EXPECT_EQ(serial::LockDirectory(), dir.path);
    if (saved != nullptr) {
        ::setenv("ORVANE_LOCK_DIR", keep.c_str(), 1);
    } else {
        ::unsetenv("ORVANE_LOCK_DIR");
    }
}

class ComponentLock : public ::testing::Test {
protected:
    void SetUp() override {
        pair = std::make_unique<PtyPair>();
        real = serial::RealDevicePath(pair->PathA());
        lock = locks / serial::LockFileName(real);
        comm.SetLockDirectory(QString::fromStdString(locks.path));
        comm.SetOutx_XonXoffFlow(false);
        comm.SetInx_XonXoffFlow(false);
    }
    void TearDown() override { comm.StopComm(); }

    TempDir locks;
    std::unique_ptr<PtyPair> pair;
    std::string real, lock;
    TVekComm comm;
};

// A by-id style name is a link to the real device: the lock is the real device's, the one
// every other program makes for it, whatever name it was opened by.
TEST_F(ComponentLock, LinkNamesLockTheRealDevice) {
    TempDir byId;
    const std::string link = byId / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    ASSERT_EQ(::symlink(pair->PathA().c_str(), link.c_str()), 0); // a link to a link
    comm.SetCommName(QString::fromStdString(link));
    ASSERT_TRUE(comm.StartComm());
    EXPECT_EQ(real.rfind("/dev/pts/", 0), 0u) << real;
    EXPECT_EQ(Slurp(lock), serial::LockFileText(int(::getpid())));

    // The same device under its own name is refused by its lock.
    TVekComm direct;
    direct.SetLockDirectory(QString::fromStdString(locks.path));
    direct.SetCommName(QString::fromStdString(real));
    EXPECT_NE(StartError(direct).indexOf(QString::fromStdString(lock)), -1);

    comm.StopComm();
    EXPECT_FALSE(Exists(lock));
    EXPECT_TRUE(direct.StartComm());
    EXPECT_TRUE(Exists(lock));
    direct.StopComm();
    EXPECT_FALSE(Exists(lock));
}

TEST_F(ComponentLock, AnotherProcessesLockRefusesUntilItEnds) {
    OtherProcess other;
    ASSERT_GT(other.Pid(), 0);
    Put(lock, serial::LockFileText(other.Pid()));
    comm.SetCommName(QString::fromStdString(pair->PathA()));
    const QString name = comm.CommName();
    EXPECT_EQ(StartError(comm),
              "打开 " + name + " 端口错误" + QChar(0x0D) + "Error opening serial port: " +
                  LockHeldReason(other.Pid(), "sleep", QString::fromStdString(lock)));
    EXPECT_FALSE(comm.Connected());
    EXPECT_EQ(Slurp(lock), serial::LockFileText(other.Pid())); // untouched

    // The line was not touched either: the holder's peer saw no byte and no hang-up.
    PtyPeer peer(pair->PathB());
    EXPECT_EQ(peer.ReadQuiet(50), "");

    other.End(); // the holder ends without removing its lock
    ASSERT_TRUE(comm.StartComm());
    EXPECT_EQ(Slurp(lock), serial::LockFileText(int(::getpid())));
    ASSERT_TRUE(comm.WriteCommData("ok", 2));
    EXPECT_EQ(peer.Read(2), "ok");
    comm.StopComm();
    EXPECT_FALSE(Exists(lock));
}

TEST_F(ComponentLock, StaleLockOfADeadPidIsTakenOver) {
    const int dead = DeadPid();
    ASSERT_FALSE(serial::ProcessAlive(dead));
    Put(lock, serial::LockFileText(dead));
    comm.SetCommName(QString::fromStdString(pair->PathA()));
    ASSERT_TRUE(comm.StartComm());
    EXPECT_EQ(Slurp(lock), serial::LockFileText(int(::getpid())));
    EXPECT_EQ(comm.StaleLockRemoved(), StaleLockRemovedText(QString::fromStdString(lock), dead));
    comm.StopComm();
    // The next open finds no stale lock and says nothing.
    ASSERT_TRUE(comm.StartComm());
    EXPECT_EQ(comm.StaleLockRemoved(), QString());
}

// Garbage, a pid cut short, and an empty lock long abandoned: each taken over, and named.
TEST_F(ComponentLock, LockWithoutAValidPidIsTakenOverAndNamed) {
    comm.SetCommName(QString::fromStdString(pair->PathA()));
    for (const std::string content : {"hello world\n", "     1", ""}) {
        Put(lock, content);
        utimbuf old{::time(nullptr) - 3600, ::time(nullptr) - 3600};
        ASSERT_EQ(::utime(lock.c_str(), &old), 0);
        ASSERT_TRUE(comm.StartComm()) << content;
        EXPECT_EQ(Slurp(lock), serial::LockFileText(int(::getpid())));
        EXPECT_EQ(comm.StaleLockRemoved(),
                  QStringLiteral("已删除失效的锁文件 %1（其中没有有效的进程号）。")
                      .arg(QString::fromStdString(lock)))
            << content;
        comm.StopComm();
    }
}

// When the lock is taken but the open fails, no lock is left behind; a lock that cannot be
// made refuses the open with its reason.
TEST_F(ComponentLock, FailedOpenLeavesNoLockAndLockFailuresAreReported) {
    TempDir dir;
    const std::string plain = dir / "ttyPlain";
    Put(plain, "");
    comm.SetCommName(QString::fromStdString(plain));
    EXPECT_NE(StartError(comm).indexOf("File handle is not a comm handle"), -1);
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + locks.path + "')\"").c_str()), 0);

    comm.SetCommName(QString::fromStdString(pair->PathA()));
    comm.SetLockDirectory(QString::fromStdString(dir / "missing"));
    EXPECT_EQ(StartError(comm),
              "打开 " + comm.CommName() + " 端口错误" + QChar(0x0D) +
                  "Error opening serial port: " +
                  LockFailedReason(
                      QString::fromStdString(dir / "missing" + "/" + serial::LockFileName(real)),
                      ENOENT));
    EXPECT_FALSE(comm.Connected());
}

// minicom: an independent serial terminal that makes and honours UUCP lock files. It runs on a
// terminal of its own (script), with a settings file that puts its locks into the test's
// folder, and is ended by its pid.
class Minicom {
public:
    static bool Installed() {
        return ::access("/usr/bin/minicom", X_OK) == 0 && ::access("/usr/bin/script", X_OK) == 0;
    }
    Minicom(const std::string& device, const std::string& lockDir, const TempDir& home)
        : lock_(lockDir + "/" + serial::LockFileName(device)), out_(home / "minicom.out") {
        Put(home / ".minirc.orvane", "pu lock " + lockDir + "\n");
        std::string cmd = "minicom -D " + device + " orvane";
        std::string envHome = "HOME=" + home.path;
        const char* argv[] = {"script", "-qfc", cmd.c_str(), "/dev/null", nullptr};
        const char* envp[] = {envHome.c_str(), "TERM=xterm", "PATH=/usr/bin:/bin", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (::posix_spawn(&script_, "/usr/bin/script", &actions, nullptr, const_cast<char**>(argv),
                          const_cast<char**>(envp)) != 0) {
            script_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Minicom() { Stop(); }
    Minicom(const Minicom&) = delete;
    Minicom& operator=(const Minicom&) = delete;

    const std::string& Lock() const { return lock_; }
    std::string Output() const { return Slurp(out_); }
    // minicom's pid once it holds its lock, else 0.
    int Holder() const {
        auto pid = serial::ReadLockPid(lock_);
        return pid && serial::ProcessAlive(*pid) && serial::ProcessName(*pid) == "minicom" ? *pid
                                                                                           : 0;
    }
    bool WaitForLock() const {
        for (int i = 0; i < 10000 && Holder() == 0; ++i) {
            ::usleep(1000);
        }
        return Holder() != 0;
    }
    // True once minicom (and its terminal) have ended by themselves, within about 10 s.
    bool WaitForEnd() {
        for (int i = 0; i < 10000; ++i) {
            int status = 0;
            if (script_ <= 0 || ::waitpid(script_, &status, WNOHANG) == script_) {
                script_ = -1;
                return true;
            }
            ::usleep(1000);
        }
        return false;
    }
    // Asks minicom to end (it then removes its lock); one that does not within 3 s is killed,
    // which leaves its lock behind as a stale one.
    void Stop() {
        const int pid = Holder();
        if (pid > 0) {
            ::kill(pid, SIGTERM);
        }
        if (script_ > 0) {
            ::kill(script_, SIGTERM);
            int status = 0;
            ::waitpid(script_, &status, 0);
            script_ = -1;
        }
        for (int i = 0; i < 3000 && pid > 0 && serial::ProcessAlive(pid); ++i) {
            ::usleep(1000);
        }
        if (pid > 0 && serial::ProcessAlive(pid)) {
            ::kill(pid, SIGKILL);
            for (int i = 0; i < 3000 && serial::ProcessAlive(pid); ++i) {
                ::usleep(1000);
            }
        }
    }

private:
    std::string lock_, out_;
    pid_t script_ = -1;
};

TEST_F(ComponentLock, MinicomsLockIsHonouredAndOursRefusesMinicom) {
    if (!Minicom::Installed()) {
        GTEST_SKIP() << "minicom is not installed";
    }
    comm.SetCommName(QString::fromStdString(real));
    PtyPeer peer(pair->PathB()); // the far end of the line, to see who writes to it
    {
        TempDir home;
        Minicom minicom(real, locks.path, home);
        ASSERT_TRUE(minicom.WaitForLock()) << minicom.Output();
        EXPECT_EQ(minicom.Lock(), lock); // both name the device's lock alike
        const int holder = minicom.Holder();
        EXPECT_EQ(StartError(comm),
                  "打开 " + comm.CommName() + " 端口错误" + QChar(0x0D) +
                      "Error opening serial port: " +
                      LockHeldReason(holder, "minicom", QString::fromStdString(lock)));
        EXPECT_FALSE(comm.Connected());
        minicom.Stop();
    }
    ASSERT_TRUE(comm.StartComm());
    EXPECT_EQ(Slurp(lock), serial::LockFileText(int(::getpid())));
    peer.ReadQuiet(100); // what minicom sent while it held the port (its modem strings)
    {
        TempDir home;
        Minicom minicom(real, locks.path, home);
        ASSERT_TRUE(minicom.WaitForEnd()) << minicom.Output();
        EXPECT_NE(minicom.Output().find("is locked"), std::string::npos) << minicom.Output();
    }
    EXPECT_EQ(Slurp(lock), serial::LockFileText(int(::getpid()))); // left as it was
    EXPECT_EQ(peer.ReadQuiet(100), ""); // the refused minicom did not touch the line
    ASSERT_TRUE(comm.WriteCommData("mine", 4));
    EXPECT_EQ(peer.Read(4), "mine");
}

// Another user's stale lock in a shared folder (sticky, as /run/lock is) cannot be removed:
// the open is refused with the lock's name and its ended holder, so the user knows what to do.
TEST_F(ComponentLock, StaleLockThatCannotBeRemovedNamesItsFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    ASSERT_EQ(::chmod(locks.path.c_str(), 01777), 0);
    const int dead = DeadPid();
    Put(lock, serial::LockFileText(dead)); // made by root
    ASSERT_EQ(::chmod(real.c_str(), 0666), 0);
    comm.SetCommName(QString::fromStdString(real));
    QString message;
    {
        ASSERT_EQ(::seteuid(65534), 0);
        message = StartError(comm);
        [[maybe_unused]] int rc = ::seteuid(0);
    }
    ASSERT_EQ(::geteuid(), 0u);
    EXPECT_EQ(message, "打开 " + comm.CommName() + " 端口错误" + QChar(0x0D) +
                           "Error opening serial port: " +
                           LockFailedReason(QString::fromStdString(lock), EPERM, dead));
    EXPECT_EQ(Slurp(lock), serial::LockFileText(dead));
    EXPECT_FALSE(comm.Connected());
}

// pyserial opening the port with exclusive=True, which claims it with flock (and makes no
// lock file). It prints HOLDING or REFUSED and then holds the port until it is ended by its pid.
class PyserialHolder {
public:
    explicit PyserialHolder(const std::string& device) {
        static const char* kScript = "import serial, sys, time\n"
                                     "try:\n"
                                     "    s = serial.Serial(sys.argv[1], exclusive=True)\n"
                                     "except Exception as e:\n"
                                     "    print('REFUSED', e, flush=True)\n"
                                     "    sys.exit(3)\n"
                                     "print('HOLDING', flush=True)\n"
                                     "time.sleep(60)\n";
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        const char* argv[] = {"/usr/bin/python3", "-c", kScript, device.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        fd_ = out[0];
    }
    ~PyserialHolder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PyserialHolder(const PyserialHolder&) = delete;
    PyserialHolder& operator=(const PyserialHolder&) = delete;

    // Its first line ("HOLDING" or "REFUSED ..."), waiting at most 15 s.
    std::string FirstLine() {
        std::string text;
        while (text.find('\n') == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            if (fd_ < 0 || ::poll(&p, 1, 15000) <= 0) {
                break;
            }
            char buf[256];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            text.append(buf, std::size_t(n));
        }
        return text.substr(0, text.find('\n'));
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

TEST_F(ComponentLock, PyserialsExclusiveOpenAndOursKeepEachOtherOut) {
    comm.SetCommName(QString::fromStdString(real));
    {
        PyserialHolder holder(real);
        ASSERT_EQ(holder.FirstLine(), "HOLDING");
        EXPECT_EQ(StartError(comm), "打开 " + comm.CommName() + " 端口错误" + QChar(0x0D) +
                                        "Error opening serial port: " +
                                        "端口正被其他程序使用（Device or resource busy）。");
        EXPECT_FALSE(Exists(lock)); // our lock was taken back when the open failed
    }
    ASSERT_TRUE(comm.StartComm());
    PyserialHolder late(real);
    EXPECT_EQ(late.FirstLine().rfind("REFUSED", 0), 0u);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
