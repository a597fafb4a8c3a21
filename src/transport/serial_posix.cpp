#include "transport/serial_posix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// The kernel's termios2 (asm/termbits.h cannot be included next to <termios.h>, which declares
// a different struct termios). It carries the speed as a plain integer when CBAUD holds BOTHER.
// The layout is that of the generic and x86 kernels; TCGETS2 encodes its size.
struct termios2 {
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};
static_assert(sizeof(termios2) == 44, "kernel termios2 layout");

namespace orvane::serial {

namespace {

constexpr tcflag_t kBother = 0010000; // CBAUD value meaning "speed in c_ispeed/c_ospeed"

struct SpeedCode {
    std::uint32_t baud;
    speed_t code;
};
constexpr SpeedCode kStandardSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> StandardCode(std::uint32_t baud) {
    for (const auto& s : kStandardSpeeds) {
        if (s.baud == baud) {
            return s.code;
        }
    }
    return std::nullopt;
}

template <typename T> TermiosFlags FlagsOf(const T& t) {
    TermiosFlags f;
    f.iflag = t.c_iflag;
    f.oflag = t.c_oflag;
    f.cflag = t.c_cflag;
    f.lflag = t.c_lflag;
    f.vstart = t.c_cc[VSTART];
    f.vstop = t.c_cc[VSTOP];
    f.vmin = t.c_cc[VMIN];
    f.vtime = t.c_cc[VTIME];
    return f;
}

template <typename T> void StoreFlags(const TermiosFlags& f, T& t) {
    t.c_iflag = f.iflag;
    t.c_oflag = f.oflag;
    t.c_cflag = f.cflag;
    t.c_lflag = f.lflag;
    t.c_cc[VSTART] = f.vstart;
    t.c_cc[VSTOP] = f.vstop;
    t.c_cc[VMIN] = f.vmin;
    t.c_cc[VTIME] = f.vtime;
}

int WakeSignal() {
    return SIGRTMIN + 2;
}

extern "C" void IgnoreWakeSignal(int) {}

void InstallWakeHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = IgnoreWakeSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: the blocked ioctl must return EINTR
        sigaction(WakeSignal(), &sa, nullptr);
    });
}

} // namespace

std::string DevicePath(std::string_view name) {
    if (name.find('/') != std::string_view::npos) {
        return std::string(name);
    }
    return "/dev/" + std::string(name);
}

OpenResult OpenExclusive(const std::string& path) {
    OpenResult r;
    // O_NONBLOCK: the open must not wait for carrier, and every transfer is driven by poll.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.status = errno == EBUSY ? OpenStatus::Busy : OpenStatus::CannotOpen;
        r.error = errno;
        return r;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        r.status = OpenStatus::NotATerminal;
        r.error = errno;
        ::close(fd);
        return r;
    }
    // Another program's claim: its flock stops us even as root, its TIOCEXCL stops the open
    // above for everyone but root. Both are set here for the benefit of the next program.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        r.status = OpenStatus::Busy;
        r.error = errno;
        ::close(fd);
        return r;
    }
    ::ioctl(fd, TIOCEXCL);
    r.fd = fd;
    r.status = OpenStatus::Ok;
    return r;
}

void ClosePort(int fd) {
    if (fd < 0) {
        return;
    }
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

std::string RealDevicePath(const std::string& path) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) != nullptr) {
        return buf;
    }
    return path;
}

bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::string DeviceGroup(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    group gr{};
    group* found = nullptr;
    char buf[4096];
    if (::getgrgid_r(st.st_gid, &gr, buf, sizeof buf, &found) != 0 || found == nullptr) {
        return std::to_string(st.st_gid); // a group without a name still has its number
    }
    return found->gr_name;
}

std::string SystemErrorText(int error) {
    const char* text = ::strerrordesc_np(error);
    return text != nullptr ? text : "error " + std::to_string(error);
}

// ---- UUCP lock files ---------------------------------------------------------------------------

namespace {

bool WritableDir(const char* dir) {
    struct stat st {};
    return ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir, W_OK | X_OK) == 0;
}

// Writes the whole text to a new file; false (errno set) when any step fails.
bool WriteNewFile(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // Readable by every user whatever the umask: other programs must read the pid.
    ::fchmod(fd, 0644);
    std::size_t off = 0;
    while (off < text.size()) {
        ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            errno = e;
            return false;
        }
        off += std::size_t(n);
    }
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(path.c_str());
        errno = e;
        return false;
    }
    return true;
}

} // namespace

std::string LockDirectory() {
    if (const char* dir = std::getenv("ORVANE_LOCK_DIR"); dir != nullptr && *dir != '\0') {
        return WritableDir(dir) ? std::string(dir) : std::string();
    }
    for (const char* dir : {"/var/lock", "/run/lock"}) {
        if (WritableDir(dir)) {
            return dir;
        }
    }
    return {};
}

std::string LockFileName(const std::string& real_device) {
    std::string_view name = real_device;
    while (name.size() > 1 && name.back() == '/') {
        name.remove_suffix(1);
    }
    // Under /dev the rest of the path names the device, with '/' made '_' (minicom's
    // LCK..pts_3 for /dev/pts/3); elsewhere the base name.
    constexpr std::string_view kDev = "/dev/";
    std::string out;
    if (name.substr(0, kDev.size()) == kDev) {
        out = std::string(name.substr(kDev.size()));
        std::replace(out.begin(), out.end(), '/', '_');
    } else {
        if (auto slash = name.rfind('/'); slash != std::string_view::npos) {
            name.remove_prefix(slash + 1);
        }
        out = std::string(name);
    }
    return "LCK.." + out;
}

std::string LockFileText(int pid) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10d\n", pid);
    return buf;
}

std::optional<int> ReadLockPid(const std::string& lock_path) {
    int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    char buf[64];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) {
        return std::nullopt;
    }
    // Kermit and old UUCP wrote the pid as a native 4-byte integer; a pid is far below 2^24,
    // so such a file always holds a zero byte, which text never does.
    if (n == 4 && std::memchr(buf, 0, 4) != nullptr) {
        std::int32_t pid = 0;
        std::memcpy(&pid, buf, 4);
        return pid > 0 ? std::optional<int>(pid) : std::nullopt;
    }
    // Text: blanks, the decimal pid, and the rest of a finished line (HDB writes a newline
    // right after the digits; some programs put their name and user between). A file that
    // ends inside the number or before the line end was cut short, and may name another
    // process than its writer: it holds no pid.
    std::string_view text(buf, std::size_t(n));
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    long long value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) {
            return std::nullopt;
        }
    }
    if (!digits || value <= 0 || i == text.size()) {
        return std::nullopt;
    }
    if (text[i] != '\n' && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') {
        return std::nullopt; // "123abc": no number
    }
    if (text.find('\n', i) == std::string_view::npos) {
        return std::nullopt;
    }
    for (std::size_t k = i; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') {
            return std::nullopt; // binary garbage after the digits
        }
    }
    return static_cast<int>(value);
}

bool ProcessAlive(int pid) {
    if (pid <= 0) {
        return false;
    }
    if (::kill(pid, 0) != 0 && errno != EPERM) {
        return false;
    }
    // A zombie has ended; only its exit status waits for its parent. Its state is the field
    // after the parenthesised name in /proc/<pid>/stat.
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) {
        return true;
    }
    std::string_view stat(buf, std::size_t(n));
    std::size_t close = stat.rfind(')');
    return !(close != std::string_view::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

std::string ProcessName(int pid) {
    if (pid <= 0) {
        return {};
    }
    std::string path = "/proc/" + std::to_string(pid) + "/comm";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) {
        return {};
    }
    std::string name(buf, std::size_t(n));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) {
        name.pop_back();
    }
    return name;
}

LockResult AcquireLock(const std::string& dir, const std::string& real_device, int pid) {
    LockResult r;
    if (dir.empty()) {
        return r;
    }
    r.path = dir + "/" + LockFileName(real_device);
    const std::string text = LockFileText(pid);
    // A private temporary name first, linked into place: the lock appears complete or not at
    // all. The pid and a counter keep two components of one program apart.
    static std::atomic<unsigned> counter{0};
    const std::string tmp =
        dir + "/LTMP." + std::to_string(pid) + "." + std::to_string(counter.fetch_add(1));
    ::unlink(tmp.c_str()); // left behind by an earlier run with the same pid
    bool use_link = WriteNewFile(tmp, text);
    if (!use_link) {
        r.status = LockStatus::Failed;
        r.error = errno;
        return r;
    }
    // 0 when the lock is in place, else errno (EEXIST: someone's lock is there).
    auto place = [&]() -> int {
        if (use_link) {
            if (::link(tmp.c_str(), r.path.c_str()) == 0) {
                return 0;
            }
            int e = errno;
            if (e != EPERM && e != ENOSYS && e != EOPNOTSUPP) {
                return e;
            }
            use_link = false; // a file system without hard links: create the lock in place
            ::unlink(tmp.c_str());
        }
        return WriteNewFile(r.path, text) ? 0 : errno;
    };
    auto finish = [&](LockStatus status, int error) {
        if (use_link) {
            ::unlink(tmp.c_str());
        }
        r.status = status;
        r.error = error;
        return r;
    };
    // Another program may take over the same stale lock at the same moment; a few rounds
    // settle it (each round either places the lock or finds a live holder).
    for (int round = 0; round < 5; ++round) {
        int e = place();
        if (e == 0) {
            return finish(LockStatus::Ok, 0);
        }
        if (e != EEXIST) {
            r.holder = 0;
            return finish(LockStatus::Failed, e);
        }
        std::optional<int> holder = ReadLockPid(r.path);
        r.holder = holder.value_or(0);
        if (holder && ProcessAlive(*holder)) {
            return finish(LockStatus::Held, 0);
        }
        if (!holder) {
            // Empty: a program that writes its lock in place may be between creating and
            // writing it. Only one older than a few seconds is taken as stale. Text that
            // names no pid (garbage, a number cut short) is stale at once.
            struct stat st {};
            if (::stat(r.path.c_str(), &st) == 0 && st.st_size == 0 &&
                st.st_mtime + 2 > ::time(nullptr)) {
                return finish(LockStatus::Held, 0);
            }
        }
        // A stale lock: its holder has ended without removing it, or it names none.
        if (::unlink(r.path.c_str()) != 0) {
            if (errno != ENOENT) {
                return finish(LockStatus::Failed, errno);
            }
        } else {
            r.removed_stale = true;
            r.stale_pid = holder.value_or(0);
        }
    }
    r.holder = 0;
    return finish(LockStatus::Failed, EAGAIN);
}

void ReleaseLock(const std::string& lock_path, int pid) {
    if (lock_path.empty()) {
        return;
    }
    std::optional<int> holder = ReadLockPid(lock_path);
    if (holder && *holder == pid) {
        ::unlink(lock_path.c_str());
    }
}

TermiosFlags MapSettings(const LineSettings& s, TermiosFlags f) {
    // Raw bytes in both directions: no line editing, echo, signals or character translation.
    f.iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                         IXANY | INPCK | IGNPAR | IUCLC | IMAXBEL);
    f.oflag &= ~tcflag_t(OPOST);
    f.lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | ECHOCTL | ECHOKE);
    // CLOCAL: a missing carrier neither blocks the port nor hangs it up; HUPCL drops DTR and
    // RTS when the port is closed, as closing a port does on other systems.
    f.cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    f.cflag |= CREAD | CLOCAL | HUPCL;

    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    int bits = s.data_bits < 5 ? 5 : (s.data_bits > 8 ? 8 : s.data_bits);
    f.cflag |= kSizes[bits - 5];

    switch (s.parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        f.cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        f.cflag |= PARENB;
        break;
    case Parity::Mark: // stick parity: CMSPAR with PARODD sends a constant 1
        f.cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space: // CMSPAR without PARODD sends a constant 0
        f.cflag |= PARENB | CMSPAR;
        break;
    }
    // Linux has only one or two stop bits; 1.5 is sent as 2, the closest the UART can do
    // (a receiver expecting 1.5 accepts the longer stop time).
    if (s.stop_bits != StopBits::One) {
        f.cflag |= CSTOPB;
    }
    if (s.cts_flow) {
        f.cflag |= CRTSCTS;
    }
    if (s.parity_check) {
        f.iflag |= INPCK;
    }
    if (s.xon_out) {
        f.iflag |= IXON;
    }
    if (s.xon_in) {
        f.iflag |= IXOFF;
    }
    f.vstart = s.xon_char;
    f.vstop = s.xoff_char;
    // Every byte makes the descriptor readable; chunking by silence is the reader's business.
    f.vmin = 1;
    f.vtime = 0;
    return f;
}

std::optional<TermiosFlags> ReadFlags(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        return std::nullopt;
    }
    return FlagsOf(t);
}

bool Configure(int fd, const LineSettings& s) {
    bool ok = false;
    if (auto code = StandardCode(s.baud_rate)) {
        termios t{};
        if (::tcgetattr(fd, &t) != 0) {
            return false;
        }
        StoreFlags(MapSettings(s, FlagsOf(t)), t);
        ::cfsetispeed(&t, *code);
        ::cfsetospeed(&t, *code);
        ok = ::tcsetattr(fd, TCSANOW, &t) == 0;
    } else {
        // Any other integer rate: the driver picks the nearest divisor it can make.
        termios2 t{};
        if (::ioctl(fd, TCGETS2, &t) != 0) {
            return false;
        }
        StoreFlags(MapSettings(s, FlagsOf(t)), t);
        t.c_cflag &= ~tcflag_t(CBAUD | CIBAUD); // input speed 0 in CIBAUD: same as output
        t.c_cflag |= kBother;
        t.c_ispeed = s.baud_rate;
        t.c_ospeed = s.baud_rate;
        ok = ::ioctl(fd, TCSETS2, &t) == 0;
    }
    SetModemLine(fd, ModemLine::Dtr, s.dtr_on);
    // With CRTSCTS the driver drives RTS from the input queue; setting it by hand would fight it.
    if (!s.cts_flow) {
        SetModemLine(fd, ModemLine::Rts, s.rts_on);
    }
    return ok;
}

std::uint32_t LineSpeed(int fd) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0) {
        return 0;
    }
    if ((t.c_cflag & CBAUD) == kBother) {
        return t.c_ospeed;
    }
    for (const auto& s : kStandardSpeeds) {
        if (s.code == (t.c_cflag & CBAUD)) {
            return s.baud;
        }
    }
    return t.c_ospeed;
}

bool SetModemLine(int fd, ModemLine line, bool on) {
    int bits = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

void Flush(int fd, bool input, bool output) {
    if (input && output) {
        ::tcflush(fd, TCIOFLUSH);
    } else if (input) {
        ::tcflush(fd, TCIFLUSH);
    } else if (output) {
        ::tcflush(fd, TCOFLUSH);
    }
}

std::optional<ErrorCounts> ReadErrorCounts(int fd) {
    serial_icounter_struct ic{};
    if (::ioctl(fd, TIOCGICOUNT, &ic) != 0) {
        return std::nullopt;
    }
    ErrorCounts c;
    c.frame = ic.frame;
    c.parity = ic.parity;
    c.overrun = ic.overrun;
    c.brk = ic.brk;
    c.buf_overrun = ic.buf_overrun;
    c.dcd = ic.dcd;
    c.rng = ic.rng;
    return c;
}

ModemWait WaitModemChange(int fd) {
    InstallWakeHandler();
    if (::ioctl(fd, TIOCMIWAIT, TIOCM_CD | TIOCM_RNG) == 0) {
        return ModemWait::Changed;
    }
    return errno == EINTR ? ModemWait::Interrupted : ModemWait::Failed;
}

void InterruptBlockedThread(unsigned long native_thread) {
    InstallWakeHandler();
    ::pthread_kill(static_cast<pthread_t>(native_thread), WakeSignal());
}

Event::Event() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Event::~Event() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void Event::Signal() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void Event::Reset() {
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

bool Event::IsSet() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

PortWait Wait(const Event& event, int port_fd, bool for_write,
              std::optional<std::chrono::steady_clock::time_point> deadline) {
    PortWait w;
    for (;;) {
        pollfd fds[2] = {{event.Fd(), POLLIN, 0},
                         {port_fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0}};
        nfds_t count = port_fd >= 0 ? 2 : 1;
        timespec ts{};
        timespec* tsp = nullptr;
        if (deadline) {
            auto left = *deadline - std::chrono::steady_clock::now();
            if (left < std::chrono::nanoseconds(0)) {
                left = std::chrono::nanoseconds(0);
            }
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            ts.tv_sec = static_cast<time_t>(ns / 1000000000);
            ts.tv_nsec = static_cast<long>(ns % 1000000000);
            tsp = &ts;
        }
        int n = ::ppoll(fds, count, tsp, nullptr);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            w.result = WaitResult::Failed;
            return w;
        }
        if (fds[0].revents & POLLIN) {
            w.result = WaitResult::Event;
            return w;
        }
        if (n == 0) {
            w.result = WaitResult::Timeout;
            return w;
        }
        short re = count == 2 ? fds[1].revents : 0;
        if ((fds[0].revents | re) & POLLNVAL) {
            w.result = WaitResult::Failed;
            return w;
        }
        w.result = WaitResult::Ready;
        w.hangup = (re & (POLLHUP | POLLERR)) != 0;
        return w;
    }
}

WaitResult WaitEvents(const Event& event, const Event& other) {
    for (;;) {
        pollfd fds[2] = {{event.Fd(), POLLIN, 0}, {other.Fd(), POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return WaitResult::Failed;
        }
        if (fds[0].revents & POLLIN) {
            return WaitResult::Event;
        }
        if (fds[1].revents & POLLIN) {
            return WaitResult::Ready;
        }
        return WaitResult::Failed; // POLLNVAL or POLLERR on an eventfd
    }
}

IoResult ReadSome(int fd, std::uint8_t* buffer, std::size_t size) {
    IoResult r;
    for (;;) {
        ssize_t n = ::read(fd, buffer, size);
        if (n > 0) {
            r.count = static_cast<std::size_t>(n);
            return r;
        }
        if (n == 0) {
            // With VMIN 1 and O_NONBLOCK an empty queue gives EAGAIN; 0 means the tty hung up.
            r.status = size == 0 ? IoStatus::Ok : IoStatus::Gone;
            return r;
        }
        if (errno == EINTR) {
            continue;
        }
        r.error = errno;
        r.status = (errno == EAGAIN || errno == EWOULDBLOCK) ? IoStatus::WouldBlock
                   : errno == EIO                            ? IoStatus::Gone
                                                             : IoStatus::Failed;
        return r;
    }
}

IoResult WriteSome(int fd, const std::uint8_t* data, std::size_t size) {
    IoResult r;
    for (;;) {
        ssize_t n = ::write(fd, data, size);
        if (n >= 0) {
            r.count = static_cast<std::size_t>(n);
            return r;
        }
        if (errno == EINTR) {
            continue;
        }
        r.error = errno;
        r.status = (errno == EAGAIN || errno == EWOULDBLOCK) ? IoStatus::WouldBlock
                   : (errno == EIO || errno == EPIPE)        ? IoStatus::Gone
                                                             : IoStatus::Failed;
        return r;
    }
}

namespace {

// The name of the driver of `device` (a folder under /sys/devices) or of the nearest device
// above it that has one; empty when none has.
std::string DriverOf(std::string device) {
    for (int up = 0; up < 4 && device.size() > 1; ++up) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink((device + "/driver").c_str(), target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            const char* slash = std::strrchr(target, '/');
            return slash != nullptr ? slash + 1 : target;
        }
        device.erase(device.find_last_of('/'));
    }
    return {};
}

// Whether the kernel knows the type of the 8250-kind UART behind `node`.
bool KnownUart(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    serial_struct info{};
    const bool known = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return known;
}

bool StartsWith(const char* name, const char* prefix) {
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

} // namespace

std::vector<std::string> SystemPorts(const std::string& classTty, const std::string& dev) {
    std::vector<std::string> ports;
    DIR* dir = ::opendir(classTty.c_str());
    if (dir == nullptr) {
        return ports;
    }
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.') {
            continue;
        }
        const std::string node = dev + "/" + name;
        struct stat st {};
        if (::stat(node.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
            continue;
        }
        char device[PATH_MAX];
        const bool hasDevice =
            ::realpath((classTty + "/" + name + "/device").c_str(), device) != nullptr;
        bool port = false;
        if (hasDevice) {
            port = DriverOf(device) != "serial8250" || KnownUart(node);
        } else {
            port =
                StartsWith(name, "rfcomm") || StartsWith(name, "tnt") || StartsWith(name, "ttyGS");
        }
        if (port) {
            ports.emplace_back(name);
        }
    }
    ::closedir(dir);
    return ports;
}

} // namespace orvane::serial
