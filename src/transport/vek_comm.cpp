#include "transport/vek_comm.h"

#include "transport/serial_posix.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kReadBlock = 4096;
// Last resort only: the close event wakes both threads at once, so joins normally take
// microseconds. A thread that does not end within this time is detached and silenced.
constexpr auto kJoinCap = std::chrono::seconds(10);

const QChar CR(0x0D);

std::atomic<int> g_threads_left_behind{0};

// One thread of an open port, with a completion flag so the owner can cap its wait.
struct ThreadSlot {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    void Finish() {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_all();
    }
    bool Done() {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
    bool WaitDone(Clock::duration d) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, d, [this] { return done; });
    }
    // Joins when the thread finished within `cap`; otherwise leaves it to end on its own.
    void JoinWithin(Clock::duration cap) {
        if (!thread.joinable()) {
            return;
        }
        if (WaitDone(cap)) {
            thread.join();
        } else {
            thread.detach();
            g_threads_left_behind.fetch_add(1);
        }
    }
};

} // namespace

// Everything one open port shares between the owner and its threads. The threads hold their
// own references, so a thread left behind by the join cap never touches freed memory; the port
// is closed when the last reference goes.
struct TVekComm::Link {
    int fd = -1;
    quint64 serial = 0;    // the owner's LinkSerial for this port
    std::string lock_path; // our UUCP lock file, empty when none was taken
    int lock_pid = 0;
    serial::Event close_event; // manual reset: one signal ends reader, watcher and writer
    serial::Event write_wake;  // set by WriteCommData, reset by the writer

    std::mutex mutex; // guards queue, writer_alive and the store of send_empty against them
    std::deque<QByteArray> queue;
    bool writer_alive = true;
    std::atomic<bool> send_empty{true};

    std::mutex owner_mutex;
    TVekComm* owner = nullptr; // cleared by StopComm: nothing is posted after it

    // Settings the threads read while the owner may change them.
    std::atomic<quint32> read_interval{100};
    std::atomic<quint32> read_total_multiplier{0};
    std::atomic<quint32> read_total_constant{0};
    std::atomic<quint32> write_total_multiplier{0};
    std::atomic<quint32> write_total_constant{0};
    std::atomic<bool> ignore_null{false};
    std::atomic<bool> parity_check{false};

    ThreadSlot reader;
    ThreadSlot writer;
    ThreadSlot watcher;
    std::atomic<bool> watcher_stop{false};

    ~Link() {
        serial::ClosePort(fd);
        serial::ReleaseLock(lock_path, lock_pid); // after the close: the port is free then
    }

    void Post(TVekComm::Notice::Kind kind, QByteArray data = {}, quint32 bits = 0) {
        Post(TVekComm::Notice{kind, std::move(data), bits, serial});
    }
    void PostHangup(HangupCause cause, int error) {
        TVekComm::Notice n;
        n.kind = TVekComm::Notice::Hangup;
        n.link = serial;
        n.cause = cause;
        n.error = error;
        Post(std::move(n));
    }
    void Post(TVekComm::Notice n) {
        std::lock_guard<std::mutex> lock(owner_mutex);
        if (owner != nullptr) {
            owner->PostNotice(std::move(n));
        }
    }
};

// ---- modem watcher ----------------------------------------------------------------------------

// Runs only where the driver counts interrupts. TIOCMIWAIT blocks outside poll, so the reader
// ends this thread with a flag and a wake-up signal.
static void WatcherMain(std::shared_ptr<TVekComm::Link> L, serial::ErrorCounts base) {
    int idle_wakes = 0;
    while (!L->watcher_stop.load()) {
        serial::ModemWait r = serial::WaitModemChange(L->fd);
        if (L->watcher_stop.load() || r == serial::ModemWait::Failed) {
            break; // a vanished device is reported by the reader
        }
        if (r == serial::ModemWait::Interrupted) {
            continue;
        }
        auto now = serial::ReadErrorCounts(L->fd);
        if (!now) {
            break;
        }
        quint32 bits = 0;
        if (now->dcd != base.dcd) {
            bits |= EV_RLSD;
        }
        if (now->rng != base.rng) {
            bits |= EV_RING;
        }
        base = *now;
        if (bits != 0) {
            idle_wakes = 0;
            L->Post(TVekComm::Notice::Modem, {}, bits);
        } else if (++idle_wakes > 1000) {
            break; // a driver that returns at once without changes: stop rather than spin
        }
    }
    L->watcher.Finish();
}

static void StopWatcher(TVekComm::Link& L) {
    if (!L.watcher.thread.joinable()) {
        return;
    }
    L.watcher_stop.store(true);
    auto until = Clock::now() + kJoinCap;
    // The signal may land just before the thread enters the ioctl; repeat until it is out.
    while (!L.watcher.Done() && Clock::now() < until) {
        serial::InterruptBlockedThread(
            static_cast<unsigned long>(L.watcher.thread.native_handle()));
        L.watcher.WaitDone(milliseconds(20));
    }
    L.watcher.JoinWithin(std::chrono::seconds(0));
}

// ---- reader -----------------------------------------------------------------------------------

static void ReaderMain(std::shared_ptr<TVekComm::Link> L) {
    std::optional<serial::ErrorCounts> counts = serial::ReadErrorCounts(L->fd);
    if (counts) {
        try {
            L->watcher.thread = std::thread(WatcherMain, L, *counts);
        } catch (const std::system_error&) {
            // Without the watcher only carrier and ring changes go unreported.
        }
    }

    std::array<std::uint8_t, kReadBlock> buf;
    std::size_t held = 0;
    Clock::time_point first{}, last{};
    bool hangup = false;
    HangupCause cause = HangupCause::Vanished;
    int error = 0;

    auto post_chunk = [&] {
        if (held > 0) {
            L->Post(TVekComm::Notice::Data,
                    QByteArray(reinterpret_cast<const char*>(buf.data()), qsizetype(held)));
            held = 0;
        }
    };

    for (;;) {
        const quint32 interval = L->read_interval.load();
        const quint64 total = quint64(L->read_total_constant.load()) +
                              quint64(L->read_total_multiplier.load()) * kReadBlock;
        std::optional<Clock::time_point> deadline;
        if (held > 0) {
            deadline = last + milliseconds(interval);
            if (total > 0) {
                deadline = std::min(*deadline, first + milliseconds(total));
            }
        }
        serial::PortWait w = serial::Wait(L->close_event, L->fd, false, deadline);
        if (w.result == serial::WaitResult::Event) {
            break;
        }
        if (w.result == serial::WaitResult::Failed) {
            post_chunk();
            hangup = true;
            cause = HangupCause::WaitFailed;
            break;
        }
        if (w.result == serial::WaitResult::Timeout) {
            post_chunk();
            continue;
        }

        // One read per wake, so the close event is looked at between reads even in a flood.
        serial::IoResult r = serial::ReadSome(L->fd, buf.data() + held, kReadBlock - held);
        bool gone = r.status == serial::IoStatus::Gone || r.status == serial::IoStatus::Failed ||
                    (r.status == serial::IoStatus::WouldBlock && w.hangup);
        if (gone) {
            // EIO, end of file or a hang-up: the device went away (unplugged, or the other end
            // of a pty closed). Any other error is the driver's own.
            cause = r.status == serial::IoStatus::Failed ? HangupCause::ReadFailed
                                                         : HangupCause::Vanished;
            error = r.status == serial::IoStatus::WouldBlock ? 0 : r.error; // a bare hang-up
        }
        if (r.status == serial::IoStatus::Ok && r.count > 0) {
            std::uint8_t* begin = buf.data() + held;
            std::uint8_t* end = begin + r.count;
            if (L->ignore_null.load()) {
                end = std::remove(begin, end, std::uint8_t{0});
            }
            std::size_t kept = std::size_t(end - begin);
            if (kept > 0) {
                Clock::time_point now = Clock::now();
                if (held == 0) {
                    first = now;
                }
                last = now;
                held += kept;
            }
            if (held == kReadBlock || interval == 0) {
                post_chunk();
            }
        }

        if (counts) {
            // Line errors arrive with the bytes they spoiled, so the counters are compared on
            // every wake instead of being watched on their own.
            if (auto now = serial::ReadErrorCounts(L->fd)) {
                quint32 bits = 0;
                if (now->parity != counts->parity && L->parity_check.load()) {
                    bits |= CE_RXPARITY;
                }
                if (now->frame != counts->frame) {
                    bits |= CE_FRAME;
                }
                if (now->overrun != counts->overrun) {
                    bits |= CE_OVERRUN;
                }
                if (now->brk != counts->brk) {
                    bits |= CE_BREAK;
                }
                if (now->buf_overrun != counts->buf_overrun) {
                    bits |= CE_RXOVER; // the tty layer's own input buffer overflowed
                }
                now->dcd = counts->dcd; // carrier and ring belong to the watcher
                now->rng = counts->rng;
                counts = now;
                if (bits != 0) {
                    L->Post(TVekComm::Notice::Error, {}, bits);
                    L->Post(TVekComm::Notice::Modem, {}, EV_ERR);
                }
            }
        }

        if (gone) {
            post_chunk(); // what arrived before the device went is still delivered
            hangup = true;
            break;
        }
    }

    StopWatcher(*L);
    serial::Flush(L->fd, true, false);
    if (hangup) {
        L->PostHangup(cause, error);
    }
    L->reader.Finish();
}

// ---- writer -----------------------------------------------------------------------------------

enum class WriteOutcome { Done, Abandoned, Failed };

// On Failed, `cause` and `error` tell why.
static WriteOutcome WriteBlock(TVekComm::Link& L, const QByteArray& block, HangupCause& cause,
                               int& error) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(block.constData());
    const std::size_t size = std::size_t(block.size());
    std::optional<Clock::time_point> deadline;
    const quint64 limit =
        quint64(L.write_total_constant.load()) + quint64(L.write_total_multiplier.load()) * size;
    if (limit > 0) {
        deadline = Clock::now() + milliseconds(limit);
    }
    std::size_t offset = 0;
    bool hung = false;
    while (offset < size) {
        serial::IoResult r = serial::WriteSome(L.fd, data + offset, size - offset);
        if (r.status == serial::IoStatus::Ok && r.count > 0) {
            offset += r.count;
            continue;
        }
        if (r.status == serial::IoStatus::Gone || r.status == serial::IoStatus::Failed || hung) {
            cause = r.status == serial::IoStatus::Failed ? HangupCause::WriteFailed
                                                         : HangupCause::Vanished;
            error = r.status == serial::IoStatus::WouldBlock ? 0 : r.error; // a bare hang-up
            return WriteOutcome::Failed;
        }
        // No room in the driver's queue (flow control, a slow line): wait for it or the close.
        serial::PortWait w = serial::Wait(L.close_event, L.fd, true, deadline);
        switch (w.result) {
        case serial::WaitResult::Event:
            return WriteOutcome::Abandoned; // the port is closing; the rest is dropped
        case serial::WaitResult::Timeout:
            cause = HangupCause::WriteTimeout; // the write timeout ended the block short
            return WriteOutcome::Failed;
        case serial::WaitResult::Failed:
            cause = HangupCause::WaitFailed;
            return WriteOutcome::Failed;
        case serial::WaitResult::Ready:
            hung = w.hangup;
            break;
        }
    }
    return WriteOutcome::Done;
}

static void WriterMain(std::shared_ptr<TVekComm::Link> L) {
    bool finished = true; // the start counts as a finished run: one send-empty notice
    bool hangup = false;
    HangupCause cause = HangupCause::WaitFailed;
    int error = 0;
    for (;;) {
        QByteArray block;
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(L->mutex);
            if (L->queue.empty()) {
                L->send_empty.store(true);
            } else {
                block = std::move(L->queue.front());
                L->queue.pop_front();
                have = true;
            }
        }
        if (!have) {
            if (finished) {
                L->Post(TVekComm::Notice::SendEmpty);
                finished = false;
            }
            serial::WaitResult r = serial::WaitEvents(L->close_event, L->write_wake);
            if (r == serial::WaitResult::Event) {
                break;
            }
            if (r == serial::WaitResult::Failed) {
                hangup = true;
                break;
            }
            L->write_wake.Reset(); // the queue is looked at again before the next wait
            continue;
        }
        if (L->close_event.IsSet()) {
            break;
        }
        WriteOutcome out = WriteBlock(*L, block, cause, error);
        if (out == WriteOutcome::Abandoned) {
            break;
        }
        if (out == WriteOutcome::Failed) {
            hangup = true;
            break;
        }
        finished = true;
    }
    {
        std::lock_guard<std::mutex> lock(L->mutex);
        L->writer_alive = false;
        L->queue.clear();
        L->send_empty.store(true);
    }
    serial::Flush(L->fd, false, true);
    if (hangup) {
        L->PostHangup(cause, error);
    }
    L->writer.Finish();
}

// ---- texts ------------------------------------------------------------------------------------

static QString Tr(const char* text) {
    return QCoreApplication::translate("TVekComm", text);
}

static QString SystemText(int error) {
    return QString::fromStdString(serial::SystemErrorText(error));
}

QString OpenErrorReason(int error, const QString& group) {
    QString reason;
    switch (error) {
    case EACCES:
    case EPERM: {
        reason = Tr("没有访问权限（%1）。").arg(SystemText(error));
        if (group == QLatin1String("root") || group == QLatin1String("0")) {
            // Joining root's group is no remedy: the device's rights need a udev rule.
            reason += Tr("该设备只允许 root 使用，请用 udev 规则把它交给 dialout 组。");
        } else {
            const QString g = group.isEmpty() ? QStringLiteral("dialout") : group;
            reason += Tr("请把当前用户加入设备所属的组 %1（sudo usermod -aG %1 $USER），"
                         "然后重新登录。")
                          .arg(g);
        }
        return reason;
    }
    case ENOENT:
        return Tr("设备不存在（%1）。").arg(SystemText(error));
    case ENODEV:
    case ENXIO:
        return Tr("设备不存在或未连接（%1）。").arg(SystemText(error));
    case EBUSY:
        return Tr("端口正被其他程序使用（%1）。").arg(SystemText(error));
    case EIO:
        return Tr("设备输入输出错误（%1）。").arg(SystemText(error));
    default:
        return Tr("系统错误（%1）。").arg(SystemText(error));
    }
}

QString LockHeldReason(int pid, const QString& program, const QString& lockFile) {
    if (pid <= 0) {
        return Tr("端口正被其他程序使用（锁文件 %1）。").arg(lockFile);
    }
    if (program.isEmpty()) {
        return Tr("端口正被进程 %1 使用（锁文件 %2）。").arg(pid).arg(lockFile);
    }
    return Tr("端口正被进程 %1（%2）使用（锁文件 %3）。").arg(pid).arg(program, lockFile);
}

QString LockFailedReason(const QString& lockFile, int error, int stalePid) {
    if (stalePid > 0) {
        return Tr("锁文件 %1 属于已结束的进程 %2，但无法删除（%3）。请删除该文件后重试。")
            .arg(lockFile)
            .arg(stalePid)
            .arg(SystemText(error));
    }
    return Tr("无法建立锁文件 %1（%2）。").arg(lockFile, SystemText(error));
}

QString StaleLockRemovedText(const QString& lockFile, int stalePid) {
    if (stalePid > 0) {
        return Tr("已删除失效的锁文件 %1（进程 %2 已结束）。").arg(lockFile).arg(stalePid);
    }
    return Tr("已删除失效的锁文件 %1（其中没有有效的进程号）。").arg(lockFile);
}

QString HangupReasonText(HangupCause cause, int error) {
    QString why;
    switch (cause) {
    case HangupCause::Vanished:
        why = Tr("设备已断开（拔出，或对端已关闭）");
        break;
    case HangupCause::ReadFailed:
        why = Tr("读取失败");
        break;
    case HangupCause::WriteFailed:
        why = Tr("写入失败");
        break;
    case HangupCause::WriteTimeout:
        why = Tr("写入超时");
        break;
    case HangupCause::WaitFailed:
        why = Tr("等待设备时出错");
        break;
    }
    if (error != 0) {
        why += Tr("（%1）").arg(SystemText(error));
    }
    return why;
}

// ---- component --------------------------------------------------------------------------------

TVekComm::TVekComm(QObject* owner) : QObject(owner), bell_(std::make_unique<serial::Event>()) {
    if (bell_->Valid()) {
        bell_notifier_ = new QSocketNotifier(bell_->Fd(), QSocketNotifier::Read, this);
        connect(bell_notifier_, &QSocketNotifier::activated, this, [this] { DeliverNotices(); });
    }
}

TVekComm::~TVekComm() {
    StopComm();
    delete bell_notifier_; // before the eventfd it watches is closed
    bell_notifier_ = nullptr;
}

int TVekComm::ThreadsLeftBehind() {
    return g_threads_left_behind.load();
}

int TVekComm::Handle() const {
    return link_ ? link_->fd : -1;
}

bool TVekComm::SendDataEmpty() const {
    return link_ ? link_->send_empty.load() : FSendDataEmpty;
}

bool TVekComm::StartComm() {
    if (link_) {
        return true;
    }
    const std::string path = serial::DevicePath(FCommName.toStdString());
    const QString openError = QStringLiteral("打开 ") + FCommName + QStringLiteral(" 端口错误") +
                              CR + QStringLiteral("Error opening serial port");
    auto openFailure = [&](const QString& reason, int error = 0, std::string group = {},
                           int holder = 0) {
        return ECommsError(openError + QStringLiteral(": ") + reason, error, std::move(group),
                           holder);
    };

    // The lock file first: opening a tty raises DTR and RTS, which would disturb the line of
    // a program that holds the port. Only devices are locked (a missing path or a plain file
    // fails below with its own text).
    FStaleLockRemoved.clear();
    const std::string real = serial::RealDevicePath(path);
    const int self = static_cast<int>(::getpid());
    serial::LockResult lock;
    if (serial::IsCharDevice(real)) {
        const std::string dir =
            FLockDirectory.isEmpty() ? serial::LockDirectory() : FLockDirectory.toStdString();
        lock = serial::AcquireLock(dir, real, self);
        if (lock.status == serial::LockStatus::Held) {
            throw openFailure(
                LockHeldReason(lock.holder,
                               QString::fromStdString(serial::ProcessName(lock.holder)),
                               QString::fromStdString(lock.path)),
                EBUSY, {}, lock.holder);
        }
        if (lock.status == serial::LockStatus::Failed) {
            throw openFailure(
                LockFailedReason(QString::fromStdString(lock.path), lock.error, lock.holder),
                lock.error);
        }
    }
    auto releaseLock = [&] {
        if (lock.status == serial::LockStatus::Ok) {
            serial::ReleaseLock(lock.path, self);
        }
    };

    serial::OpenResult opened = serial::OpenExclusive(path);
    if (opened.status == serial::OpenStatus::NotATerminal) {
        releaseLock();
        throw ECommsError(QStringLiteral("定义端口名 ") + FCommName + QStringLiteral(" 错误") + CR +
                              QStringLiteral("File handle is not a comm handle "),
                          ENOTTY);
    }
    if (opened.status != serial::OpenStatus::Ok) {
        // Missing, refused, or claimed by another program (its flock or TIOCEXCL).
        releaseLock();
        const int error = opened.status == serial::OpenStatus::Busy ? EBUSY : opened.error;
        const std::string group = serial::DeviceGroup(real);
        QString reason = OpenErrorReason(error, QString::fromStdString(group));
        // Settings made on another system name its ports COM1, COM2, ...
        static const QRegularExpression comName(QStringLiteral("^COM[0-9]+$"),
                                                QRegularExpression::CaseInsensitiveOption);
        if (error == ENOENT && comName.match(FCommName).hasMatch()) {
            reason += Tr("这里的串口名形如 ttyUSB0、ttyACM0 或 ttyS0。");
        }
        throw openFailure(reason, error, group);
    }
    // The kernel's queues have fixed sizes, so the buffer-size step of other systems cannot fail.
    auto L = std::make_shared<Link>();
    L->fd = opened.fd; // from here the Link closes the port and removes the lock
    if (lock.status == serial::LockStatus::Ok) {
        if (lock.removed_stale) {
            FStaleLockRemoved =
                StaleLockRemovedText(QString::fromStdString(lock.path), lock.stale_pid);
        }
        L->lock_path = lock.path;
        L->lock_pid = self;
    }
    L->serial = ++link_serial_;

    serial::Flush(L->fd, FPurgeRxAbort || FPurgeRxClear, FPurgeTxAbort || FPurgeTxClear);
    FSendDataEmpty = true;
    link_ = L;
    ApplyCommTimeouts();
    ApplyCommState();
    L->ignore_null.store(FIgnoreNullChar);
    L->parity_check.store(FParityCheck);

    if (!L->close_event.Valid() || !L->write_wake.Valid() || bell_notifier_ == nullptr) {
        link_.reset();
        throw ECommsError(QStringLiteral("不能创建事件") + CR +
                          QStringLiteral("Unable to create event"));
    }
    L->owner = this;
    // Thread priorities stay at the default: raising them needs privileges the program should
    // not ask for, and both threads sleep in the kernel until the line has something for them.
    try {
        L->reader.thread = std::thread(ReaderMain, L);
    } catch (const std::system_error&) {
        link_.reset();
        throw ECommsError(QStringLiteral("不能创建读取数据线程") + CR +
                          QStringLiteral("Unable to create read thread"));
    }
    try {
        L->writer.thread = std::thread(WriterMain, L);
    } catch (const std::system_error&) {
        L->close_event.Signal();
        L->reader.JoinWithin(kJoinCap);
        {
            std::lock_guard<std::mutex> lock(L->owner_mutex);
            L->owner = nullptr;
        }
        link_.reset();
        throw ECommsError(QStringLiteral("不能创建写数线程") + CR +
                          QStringLiteral("Unable to create write thread"));
    }
    return true;
}

void TVekComm::StopComm() {
    if (!link_) {
        return;
    }
    std::shared_ptr<Link> L = std::move(link_);
    // One signal wakes the reader out of its poll, the writer out of its queue or room wait,
    // and through the reader the modem watcher.
    L->close_event.Signal();
    serial::Flush(L->fd, true, false);
    L->reader.JoinWithin(kJoinCap);
    serial::Flush(L->fd, false, true);
    FSendDataEmpty = true;
    L->writer.JoinWithin(kJoinCap);
    {
        std::lock_guard<std::mutex> lock(L->owner_mutex);
        L->owner = nullptr;
    }
    // The port closes here unless a thread was left behind by the cap; then when it ends.
}

bool TVekComm::WriteCommData(const char* pDataToWrite, quint16 dwSizeofDataToWrite) {
    if (!link_ || dwSizeofDataToWrite == 0 || pDataToWrite == nullptr) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(link_->mutex);
        if (!link_->writer_alive) {
            return false;
        }
        link_->queue.emplace_back(pDataToWrite, qsizetype(dwSizeofDataToWrite));
        link_->send_empty.store(false);
    }
    link_->write_wake.Signal();
    return true;
}

void TVekComm::ApplyCommState() {
    if (!link_) {
        return;
    }
    serial::LineSettings s;
    s.baud_rate = FBaudRate;
    s.data_bits = int(FByteSize) + 5;
    s.parity = static_cast<serial::Parity>(FParity);
    s.stop_bits = static_cast<serial::StopBits>(FStopBits);
    s.parity_check = FParityCheck;
    // CRTSCTS covers both directions: CTS holds our output, RTS tells the peer to hold its own.
    s.cts_flow = FOutx_CtsFlow || FRtsControl == TRtsControl::RtsHandshake;
    // Outx_DsrFlow, DsrSensitivity and DtrHandshake have no termios counterpart: stored only.
    // TxContinueOnXoff, the Xon/Xoff limits, EofChar, EvtChar and the parity replacement
    // character are likewise kept for the settings but not applied: the kernel has fixed
    // thresholds and reads a byte with a parity error as 0 (with ParityCheck).
    s.xon_out = FOutx_XonXoffFlow;
    s.xon_in = FInx_XonXoffFlow;
    s.xon_char = FXonChar;
    s.xoff_char = FXoffChar;
    // A level set through DtrEnabled/RtsEnabled survives a later reconfiguration. RTS toggling
    // around transmissions is left to the adapter (RS-485 mode): the line is held high here.
    s.dtr_on = FDtrControl != TDtrControl::DtrDisable && FDtrEnabled;
    s.rts_on = FRtsControl != TRtsControl::RtsDisable && FRtsEnabled;
    // The reader polls on its own descriptor; reconfiguring does not disturb it.
    serial::Configure(link_->fd, s);
}

void TVekComm::ApplyCommTimeouts() {
    if (!link_) {
        return;
    }
    link_->read_interval.store(FReadIntervalTimeout);
    link_->read_total_multiplier.store(FReadTotalTimeoutMultiplier);
    link_->read_total_constant.store(FReadTotalTimeoutConstant);
    link_->write_total_multiplier.store(FWriteTotalTimeoutMultiplier);
    link_->write_total_constant.store(FWriteTotalTimeoutConstant);
}

void TVekComm::SetParityCheck(bool v) {
    SetLine(FParityCheck, v);
    if (link_) {
        link_->parity_check.store(v);
    }
}

void TVekComm::SetIgnoreNullChar(bool v) {
    SetLine(FIgnoreNullChar, v);
    if (link_) {
        link_->ignore_null.store(v);
    }
}

#define ORVANE_TIMEOUT_SETTER(Name)                                                                \
    void TVekComm::Set##Name(quint32 v) {                                                          \
        if (F##Name == v) {                                                                        \
            return;                                                                                \
        }                                                                                          \
        F##Name = v;                                                                               \
        ApplyCommTimeouts();                                                                       \
    }
ORVANE_TIMEOUT_SETTER(ReadIntervalTimeout)
ORVANE_TIMEOUT_SETTER(ReadTotalTimeoutMultiplier)
ORVANE_TIMEOUT_SETTER(ReadTotalTimeoutConstant)
ORVANE_TIMEOUT_SETTER(WriteTotalTimeoutMultiplier)
ORVANE_TIMEOUT_SETTER(WriteTotalTimeoutConstant)
#undef ORVANE_TIMEOUT_SETTER

void TVekComm::SetDtrEnabled(bool v) {
    FDtrEnabled = v;
    if (link_) {
        serial::SetModemLine(link_->fd, serial::ModemLine::Dtr, v);
    }
}

void TVekComm::SetRtsEnabled(bool v) {
    FRtsEnabled = v;
    if (link_) {
        serial::SetModemLine(link_->fd, serial::ModemLine::Rts, v);
    }
}

void TVekComm::PostNotice(Notice n) {
    {
        std::lock_guard<std::mutex> lock(notices_mutex_);
        notices_.push_back(std::move(n));
    }
    bell_->Signal();
}

void TVekComm::DeliverNotices() {
    bell_->Reset(); // before the queue is read: a notice queued after this rings again
    for (;;) {
        Notice n;
        {
            std::lock_guard<std::mutex> lock(notices_mutex_);
            if (notices_.empty()) {
                return;
            }
            // One at a time from the front, so a handler that runs a nested event loop (and so
            // re-enters here) still sees the notices in posting order.
            n = std::move(notices_.front());
            notices_.pop_front();
        }
        DeliverOne(n);
    }
}

void TVekComm::DeliverOne(const Notice& n) {
    switch (n.kind) {
    case Notice::Data:
        emit OnReceiveData(n.data);
        break;
    case Notice::Error:
        emit OnReceiveError(n.bits);
        break;
    case Notice::Modem:
        emit OnModemStateChange(n.bits);
        break;
    case Notice::Hangup:
        // A port closed since (and perhaps opened again) is no longer the one that hung up.
        if (!link_ || link_->serial != n.link) {
            break;
        }
        FHangupReason = HangupReasonText(n.cause, n.error);
        FHangupError = n.error;
        emit OnRequestHangup();
        break;
    case Notice::SendEmpty:
        emit OnSendDataEmpty();
        break;
    }
}

} // namespace orvane
