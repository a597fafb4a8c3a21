// Serial ports on Linux: the only place that talks termios, ioctl, flock, poll and eventfd.
//
// The serial component (vek_comm.h) is written against these few calls so that another platform
// can supply its own version of this file. Every call here is non-throwing and returns plain
// results; errno values are folded into small enumerations.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::serial {

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : std::uint8_t { One, OneAndHalf, Two };

// Everything the line discipline and the UART are told about the line.
struct LineSettings {
    std::uint32_t baud_rate = 9600;
    int data_bits = 8; // 5 to 8; other values are clamped
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;
    bool parity_check = false; // INPCK: bytes with a parity or framing error are read as 0
    bool cts_flow = false;     // CRTSCTS: hold output while CTS is low (RTS follows input)
    bool xon_out = false;      // IXON: obey XOFF/XON from the peer
    bool xon_in = false;       // IXOFF: send XOFF/XON when our input queue fills
    std::uint8_t xon_char = 17;
    std::uint8_t xoff_char = 19;
    bool dtr_on = true; // line levels set together with the configuration
    bool rts_on = true;
};

// "ttyUSB0" -> "/dev/ttyUSB0"; a name that holds a '/' is taken as a path as it is.
std::string DevicePath(std::string_view name);

enum class OpenStatus { Ok, CannotOpen, NotATerminal, Busy };
struct OpenResult {
    int fd = -1;
    OpenStatus status = OpenStatus::CannotOpen;
    int error = 0; // errno of the failing step
};

// Opens a terminal device for reading and writing, non-blocking, without making it the
// controlling terminal, and claims it: TIOCEXCL refuses later opens by other programs (root
// bypasses it), a non-blocking exclusive flock refuses a second claim even by root. A path that
// opens but is no terminal is closed again (NotATerminal); a claimed port gives Busy.
OpenResult OpenExclusive(const std::string& path);
// Releases the claim and closes the descriptor; -1 is ignored.
void ClosePort(int fd);

// The device a path names, with every symbolic link resolved (/dev/serial/by-id/usb-...
// becomes /dev/ttyUSB0); the path itself when it cannot be resolved (it does not exist).
std::string RealDevicePath(const std::string& path);
// True when the path names a character device (following links).
bool IsCharDevice(const std::string& path);
// The name of the group that owns the device node, empty when it cannot be found out.
std::string DeviceGroup(const std::string& path);
// The system's own description of an errno value (English, whatever the locale).
std::string SystemErrorText(int error);

// UUCP lock files, shared by the serial programs of a Linux system (minicom, picocom, cu, ...).
// A lock is the file "LCK.." + the name of the real device in the lock directory (the path
// after /dev/ with '/' as '_', so /dev/ttyUSB0 gives LCK..ttyUSB0 and /dev/pts/3 LCK..pts_3, as
// minicom names them; the base name outside /dev); it holds the holder's pid as ten
// right-aligned decimal digits and a newline (the HDB format). A lock whose pid no longer
// runs, or that names no pid at all, is stale and is taken over. The file is made under a
// temporary name and hard-linked into place, so another program never reads a half-written
// lock.
//
// The directory: ORVANE_LOCK_DIR when that is set (tests, systems with another place);
// otherwise /var/lock or /run/lock, the first that exists and is writable; empty when neither
// is, and then no lock files are used (the flock and TIOCEXCL claims still apply).
std::string LockDirectory();
std::string LockFileName(const std::string& real_device); // "LCK..ttyUSB0"
std::string LockFileText(int pid);                        // "      1234\n"
// The pid a lock file names: HDB text (spaces, digits, newline) or the old 4-byte binary form.
// Nothing for an empty file, text that is no number, or a number without its line end (a file
// cut short): such a lock names no live holder and is stale.
std::optional<int> ReadLockPid(const std::string& lock_path);
// True while a process with this pid runs (also when it belongs to another user); a zombie
// has ended.
bool ProcessAlive(int pid);
// The program name of a process (/proc/<pid>/comm), empty when unknown.
std::string ProcessName(int pid);

enum class LockStatus {
    Ok,      // the lock is ours; release it with ReleaseLock
    NotUsed, // no lock directory: nothing was locked
    Held,    // a running process holds the lock (holder)
    Failed   // the lock could not be made or a stale one not removed (error)
};
struct LockResult {
    LockStatus status = LockStatus::NotUsed;
    std::string path; // the lock file (all but NotUsed)
    int holder = 0;   // Held: the pid in the file; Failed: the ended process whose stale lock
                      // could not be removed (0 for any other failure)
    int error = 0;    // Failed: errno
    // Ok: a stale lock file at `path` was removed to make this one (stale_pid: the ended
    // process it named, 0 when it named none: empty, garbage or cut short).
    bool removed_stale = false;
    int stale_pid = 0;
};
// Takes the lock of a device for `pid` in `dir` (empty dir: NotUsed).
LockResult AcquireLock(const std::string& dir, const std::string& real_device, int pid);
// Removes the lock file when it still names `pid`; anything else is left alone.
void ReleaseLock(const std::string& lock_path, int pid);

// Applies the settings at once (TCSANOW), raw mode, reader wake-up on every byte.
// Standard rates go through cfsetspeed; any other integer rate through termios2 with BOTHER.
bool Configure(int fd, const LineSettings& settings);
// The output speed in baud as the driver holds it, or 0 when it cannot be read.
std::uint32_t LineSpeed(int fd);

struct TermiosFlags {
    std::uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    std::uint8_t vstart = 0, vstop = 0, vmin = 0, vtime = 0;
};
// The flag words Configure writes for these settings, starting from `current`; the speed bits
// are left alone. Exposed so the mapping can be checked where a pty drops parity and size bits.
TermiosFlags MapSettings(const LineSettings& settings, TermiosFlags current);
std::optional<TermiosFlags> ReadFlags(int fd);

enum class ModemLine { Dtr, Rts };
// TIOCMBIS / TIOCMBIC; false where the driver has no modem lines (a pty).
bool SetModemLine(int fd, ModemLine line, bool on);

// Discards queued input and/or output (the driver's queues, not data already on the wire).
void Flush(int fd, bool input, bool output);

// Interrupt counters of the driver (TIOCGICOUNT). Only real UARTs and most USB adapters have
// them; a pty has not, and then no line-error or modem-change notices can be produced.
struct ErrorCounts {
    int frame = 0, parity = 0, overrun = 0, brk = 0, buf_overrun = 0;
    int dcd = 0, rng = 0;
};
std::optional<ErrorCounts> ReadErrorCounts(int fd);

enum class ModemWait { Changed, Interrupted, Failed };
// Blocks in TIOCMIWAIT until carrier detect or ring changes. The ioctl cannot be combined with
// poll, so it is ended from another thread with InterruptBlockedThread.
ModemWait WaitModemChange(int fd);
// Sends the wake-up signal to a thread (pthread_t passed as its native handle). The signal has a
// handler that does nothing and is installed without SA_RESTART, so a blocking ioctl returns
// EINTR. A signal that arrives just before the ioctl starts is lost; callers repeat it.
void InterruptBlockedThread(unsigned long native_thread);

// An eventfd. Signal() makes it readable until Reset(); readable stays readable, so one signal
// wakes every thread that waits on it (a manual-reset event).
class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Signal();
    void Reset();
    bool IsSet() const;

private:
    int fd_ = -1;
};

enum class WaitResult { Event, Ready, Timeout, Failed };
struct PortWait {
    WaitResult result = WaitResult::Failed;
    bool hangup = false; // POLLHUP/POLLERR on the port
};
// Sleeps in the kernel until `event` is set (checked first), the port is readable (or writable
// when for_write), or the time is up. No timeout: wait without limit. Event-only waits pass -1.
PortWait Wait(const Event& event, int port_fd, bool for_write,
              std::optional<std::chrono::steady_clock::time_point> deadline);
// Waits on two events only; Ready means `other` was set.
WaitResult WaitEvents(const Event& event, const Event& other);

enum class IoStatus { Ok, WouldBlock, Gone, Failed };
struct IoResult {
    std::size_t count = 0;
    IoStatus status = IoStatus::Ok;
    int error = 0;
};
// Non-blocking transfers. Gone: end of file, EIO or a hang-up (the device has vanished).
IoResult ReadSome(int fd, std::uint8_t* buffer, std::size_t size);
IoResult WriteSome(int fd, const std::uint8_t* data, std::size_t size);

// The serial ports the system has, by their names under /dev ("ttyS0", "ttyUSB0"), unsorted:
// the terminals in /sys/class/tty that belong to a device, where an 8250-type UART counts only
// when the kernel knows its type (the 32 ttyS of a PC are there whether or not a UART is),
// and the Bluetooth (rfcomm), null-modem (tnt) and USB gadget (ttyGS) terminals; each only
// when its node under /dev exists. The folders are parameters for tests.
std::vector<std::string> SystemPorts(const std::string& classTty = "/sys/class/tty",
                                     const std::string& dev = "/dev");

} // namespace orvane::serial
