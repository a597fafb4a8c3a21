// TVekComm: one serial port with a reader thread and a writer thread.
//
// Contract
// - Owner thread: the thread the component was created on (its QObject thread). Only that thread
//   sets properties and calls StartComm, StopComm and WriteCommData. None of them blocks on the
//   line: StartComm opens and configures, WriteCommData only queues, StopComm wakes both threads
//   through the close event and joins them (each join is capped at 10 s as a last resort, after
//   which the thread is left to end on its own and can post nothing more).
// - Reader thread (started by StartComm, ended by StopComm or by the line): sleeps in poll on the
//   port and the close event. Bytes are collected into one chunk until ReadIntervalTimeout ms
//   pass without a further byte or 4096 bytes are held, then posted as one data notice. A device
//   that vanishes (EIO, end of file, hang-up) ends the reader with a hang-up notice. Where the
//   driver counts line errors (TIOCGICOUNT), a modem watcher thread owned by the reader reports
//   carrier and ring changes; a pty has neither.
// - Writer thread (same life): sleeps in poll on its queue and the close event; writes each queued
//   block whole, waiting in poll for room. A block that cannot finish is abandoned when the port
//   closes. A failed write ends the writer with a hang-up notice; WriteCommData then returns false.
// - Notices: OnReceiveData, OnReceiveError, OnModemStateChange, OnRequestHangup, OnSendDataEmpty
//   are emitted on the owner thread only, from its event loop, in the order the threads posted
//   them: both threads append to one queue and ring an eventfd that a socket notifier of the
//   owner's event loop watches. Handlers never run on the reader or writer. A notice posted
//   before StopComm may still be delivered after it returns; none is delivered after the
//   component is destroyed.
// - Raised: StartComm throws ECommsError with the texts below; nothing else throws. After a
//   failed StartComm the component is closed. If a thread ends on its own the component stays
//   open (Connected() true) until StopComm. A failed open names the system's reason after the
//   fixed text (no permission with the group to join, no such device, held by whom).
// - Claims: besides TIOCEXCL and flock, StartComm takes the UUCP lock file of the real device
//   (serial_posix.h) and refuses a port whose lock a running process holds; StopComm removes
//   the lock.
// - Hang-up: OnRequestHangup carries no arguments; HangupReason() tells why, while the handler
//   runs. A hang-up notice of a link that StopComm has closed is dropped, so a late notice
//   never reaches a port opened again since.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

class QSocketNotifier;

namespace orvane {

namespace serial {
class Event;
}

// Ordinals are stored in the settings file; keep the member order.
enum class TParity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class TStopBits : std::uint8_t { _1, _1_5, _2 };
enum class TByteSize : std::uint8_t { _5, _6, _7, _8 };
enum class TDtrControl : std::uint8_t { DtrEnable, DtrDisable, DtrHandshake };
enum class TRtsControl : std::uint8_t {
    RtsEnable,
    RtsDisable,
    RtsHandshake,
    RtsTransmissionAvailable
};
// Member i is event bit 2^i.
enum class TWait_Mask : std::uint8_t {
    mEV_RXCHAR,
    mEV_RXFLAG,
    mEV_TXEMPTY,
    mEV_CTS,
    mEV_DSR,
    mEV_RLSD,
    mEV_BREAK,
    mEV_ERR,
    mEV_RING,
    mEV_PERR,
    mEV_RX80FULL,
    mEV_EVENT1,
    mEV_EVENT2
};
// A set of TWait_Mask as event bits (13 used).
using TWait_MaskSet = std::uint32_t;
constexpr TWait_MaskSet WaitMaskBit(TWait_Mask m) {
    return 1u << static_cast<unsigned>(m);
}

// Event bits of modem-state notices.
inline constexpr std::uint32_t EV_RLSD = 0x0020;
inline constexpr std::uint32_t EV_ERR = 0x0080;
inline constexpr std::uint32_t EV_RING = 0x0100;
// Error bits of line-error notices.
inline constexpr std::uint32_t CE_RXOVER = 0x0001;
inline constexpr std::uint32_t CE_OVERRUN = 0x0002;
inline constexpr std::uint32_t CE_RXPARITY = 0x0004;
inline constexpr std::uint32_t CE_FRAME = 0x0008;
inline constexpr std::uint32_t CE_BREAK = 0x0010;

class ECommsError : public std::runtime_error {
public:
    explicit ECommsError(const QString& message, int error = 0, std::string group = {},
                         int lockHolder = 0)
        : std::runtime_error(message.toStdString()), message_(message), error_(error),
          group_(std::move(group)), lockHolder_(lockHolder) {}
    const QString& Message() const { return message_; }
    // What failed, as values: the errno of the open (0 when none), the group that owns the
    // device (for a refused permission), the process that holds the port's lock file.
    int Error() const { return error_; }
    const std::string& Group() const { return group_; }
    int LockHolder() const { return lockHolder_; }

private:
    QString message_;
    int error_ = 0;
    std::string group_;
    int lockHolder_ = 0;
};

// Why an open failed, in the window's words with the system's text in brackets; for a refused
// permission also the hint to join the group that owns the device.
QString OpenErrorReason(int error, const QString& group);
// A running process holds the port's lock file (program may be empty when unknown).
QString LockHeldReason(int pid, const QString& program, const QString& lockFile);
// The lock file could not be made, or (stalePid > 0) a stale one of that ended process could
// not be removed.
QString LockFailedReason(const QString& lockFile, int error, int stalePid = 0);
// A stale lock file was removed to open the port: stalePid is the ended process it named, 0
// when it named none (empty, garbage, a number cut short).
QString StaleLockRemovedText(const QString& lockFile, int stalePid);

// What ended a reader or writer thread.
enum class HangupCause { Vanished, ReadFailed, WriteFailed, WriteTimeout, WaitFailed };
QString HangupReasonText(HangupCause cause, int error);

class TVekComm : public QObject {
    Q_OBJECT

public:
    explicit TVekComm(QObject* owner = nullptr);
    ~TVekComm() override;

    // Opens "/dev/" + CommName (or CommName itself when it holds a '/'), claims it exclusively,
    // configures it and starts both threads. True at once when already open.
    bool StartComm();
    // Stops both threads and closes the port; nothing when closed. Never raises.
    void StopComm();
    // Queues a copy of the bytes for the writer. False when closed, count 0, or the writer ended.
    bool WriteCommData(const char* pDataToWrite, quint16 dwSizeofDataToWrite);

    bool Connected() const { return link_ != nullptr; }
    // Counts the ports opened by this component: tells one open apart from the next.
    quint64 LinkSerial() const { return link_serial_; }
    // The reason of the hang-up being delivered (or the last one), and its errno (0 if none).
    QString HangupReason() const { return FHangupReason; }
    int HangupError() const { return FHangupError; }
    // Where UUCP lock files go; empty (the default) means the system's place (serial_posix.h).
    QString LockDirectory() const { return FLockDirectory; }
    void SetLockDirectory(const QString& v) { FLockDirectory = v; }
    // After a StartComm that took over a stale lock file: what was removed (the window's
    // words, StaleLockRemovedText); empty when the last open found none.
    QString StaleLockRemoved() const { return FStaleLockRemoved; }
    int Handle() const; // the port's descriptor, -1 when closed
    // Threads of all components that did not end within the join cap and were left to end on
    // their own (0 unless a thread failed to wake).
    static int ThreadsLeftBehind();
    bool SendDataEmpty() const;

    QString CommName() const { return FCommName; }
    void SetCommName(const QString& v) { FCommName = v; }
    quint32 BaudRate() const { return FBaudRate; }
    void SetBaudRate(quint32 v) { SetLine(FBaudRate, v); }
    // Kept for the settings they stand for; the kernel's queues have fixed sizes.
    quint32 BuffInSize() const { return FBuffInSize; }
    void SetBuffInSize(quint32 v) { FBuffInSize = v; }
    quint32 BuffOutSize() const { return FBuffOutSize; }
    void SetBuffOutSize(quint32 v) { FBuffOutSize = v; }
    // Used once at StartComm: Rx flags drop queued input, Tx flags queued output.
    bool PurgeTxAbort() const { return FPurgeTxAbort; }
    void SetPurgeTxAbort(bool v) { FPurgeTxAbort = v; }
    bool PurgeRxAbort() const { return FPurgeRxAbort; }
    void SetPurgeRxAbort(bool v) { FPurgeRxAbort = v; }
    bool PurgeTxClear() const { return FPurgeTxClear; }
    void SetPurgeTxClear(bool v) { FPurgeTxClear = v; }
    bool PurgeRxClear() const { return FPurgeRxClear; }
    void SetPurgeRxClear(bool v) { FPurgeRxClear = v; }
    // Stored only: the reader always watches carrier, line errors and ring.
    TWait_MaskSet Wait_Mask() const { return FWait_Mask; }
    void SetWait_Mask(TWait_MaskSet v) { FWait_Mask = v; }

    bool ParityCheck() const { return FParityCheck; }
    void SetParityCheck(bool v);
    bool Outx_CtsFlow() const { return FOutx_CtsFlow; }
    void SetOutx_CtsFlow(bool v) { SetLine(FOutx_CtsFlow, v); }
    // DSR output flow control has no termios counterpart: stored, not applied.
    bool Outx_DsrFlow() const { return FOutx_DsrFlow; }
    void SetOutx_DsrFlow(bool v) { SetLine(FOutx_DsrFlow, v); }
    TDtrControl DtrControl() const { return FDtrControl; }
    void SetDtrControl(TDtrControl v) { SetLine(FDtrControl, v); }
    bool DsrSensitivity() const { return FDsrSensitivity; }
    void SetDsrSensitivity(bool v) { SetLine(FDsrSensitivity, v); }
    bool TxContinueOnXoff() const { return FTxContinueOnXoff; }
    void SetTxContinueOnXoff(bool v) { SetLine(FTxContinueOnXoff, v); }
    bool Outx_XonXoffFlow() const { return FOutx_XonXoffFlow; }
    void SetOutx_XonXoffFlow(bool v) { SetLine(FOutx_XonXoffFlow, v); }
    bool Inx_XonXoffFlow() const { return FInx_XonXoffFlow; }
    void SetInx_XonXoffFlow(bool v) { SetLine(FInx_XonXoffFlow, v); }
    bool ReplaceWhenParityError() const { return FReplaceWhenParityError; }
    void SetReplaceWhenParityError(bool v) { SetLine(FReplaceWhenParityError, v); }
    bool IgnoreNullChar() const { return FIgnoreNullChar; }
    void SetIgnoreNullChar(bool v);
    TRtsControl RtsControl() const { return FRtsControl; }
    void SetRtsControl(TRtsControl v) { SetLine(FRtsControl, v); }
    quint16 XonLimit() const { return FXonLimit; }
    void SetXonLimit(quint16 v) { SetLine(FXonLimit, v); }
    quint16 XoffLimit() const { return FXoffLimit; }
    void SetXoffLimit(quint16 v) { SetLine(FXoffLimit, v); }
    TByteSize ByteSize() const { return FByteSize; }
    void SetByteSize(TByteSize v) { SetLine(FByteSize, v); }
    TParity Parity() const { return FParity; }
    void SetParity(TParity v) { SetLine(FParity, v); }
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits v) { SetLine(FStopBits, v); }
    quint8 XonChar() const { return FXonChar; }
    void SetXonChar(quint8 v) { SetLine(FXonChar, v); }
    quint8 XoffChar() const { return FXoffChar; }
    void SetXoffChar(quint8 v) { SetLine(FXoffChar, v); }
    quint8 ReplacedChar() const { return FReplacedChar; }
    void SetReplacedChar(quint8 v) { SetLine(FReplacedChar, v); }
    quint8 EofChar() const { return FEofChar; }
    void SetEofChar(quint8 v) { SetLine(FEofChar, v); }
    quint8 EvtChar() const { return FEvtChar; }
    void SetEvtChar(quint8 v) { SetLine(FEvtChar, v); }

    // Reads: a chunk ends after ReadIntervalTimeout ms of silence (0: each read is posted as it
    // comes), or, when either total value is set, TotalConstant + TotalMultiplier * 4096 ms after
    // its first byte. Writes: when either value is set, a block not written within
    // Constant + Multiplier * count ms ends short (hang-up notice, writer ends).
    quint32 ReadIntervalTimeout() const { return FReadIntervalTimeout; }
    void SetReadIntervalTimeout(quint32 v);
    quint32 ReadTotalTimeoutMultiplier() const { return FReadTotalTimeoutMultiplier; }
    void SetReadTotalTimeoutMultiplier(quint32 v);
    quint32 ReadTotalTimeoutConstant() const { return FReadTotalTimeoutConstant; }
    void SetReadTotalTimeoutConstant(quint32 v);
    quint32 WriteTotalTimeoutMultiplier() const { return FWriteTotalTimeoutMultiplier; }
    void SetWriteTotalTimeoutMultiplier(quint32 v);
    quint32 WriteTotalTimeoutConstant() const { return FWriteTotalTimeoutConstant; }
    void SetWriteTotalTimeoutConstant(quint32 v);

    // Line levels, applied at once while open.
    bool DtrEnabled() const { return FDtrEnabled; }
    void SetDtrEnabled(bool v);
    bool RtsEnabled() const { return FRtsEnabled; }
    void SetRtsEnabled(bool v);

    static QString Version() { return QStringLiteral("v3.30 2022.11.17"); }
    void SetVersion(const QString&) {} // the version is fixed
    static QByteArray Author() { return QByteArrayLiteral("Orvane serial port component"); }
    static QString AuthorContact() { return QStringLiteral("Orvane developers"); }

signals:
    // One received chunk, 1 to 4096 bytes.
    void OnReceiveData(const QByteArray& data);
    // CE_ bits of the line errors counted since the last report.
    void OnReceiveError(quint32 eventMask);
    // EV_ bits: EV_ERR with every line-error report, EV_RLSD / EV_RING on carrier / ring changes.
    void OnModemStateChange(quint32 modemEvent);
    // The reader or the writer ended because the line failed.
    void OnRequestHangup();
    // The writer has nothing left to send (once after start, once after each run of writes).
    void OnSendDataEmpty();

public:
    // Internal: the state one open port shares with its threads, and one posted notice.
    struct Link;
    struct Notice {
        enum Kind { Data, Error, Modem, Hangup, SendEmpty } kind = Data;
        QByteArray data;
        quint32 bits = 0;
        quint64 link = 0; // LinkSerial of the port that posted it
        HangupCause cause = HangupCause::Vanished;
        int error = 0;
    };

private:
    template <typename T> void SetLine(T& field, T v) {
        if (field == v) {
            return;
        }
        field = v;
        ApplyCommState();
    }
    void ApplyCommState();
    void ApplyCommTimeouts();
    void PostNotice(Notice n); // any thread
    void DeliverNotices();     // owner thread, when the bell rings
    void DeliverOne(const Notice& n);

    std::shared_ptr<Link> link_;
    // The stand-in for a notification window: the threads queue notices and ring the bell (an
    // eventfd); a socket notifier in the owner's event loop hears it and delivers the queue.
    std::mutex notices_mutex_;
    std::deque<Notice> notices_;
    std::unique_ptr<serial::Event> bell_;
    QSocketNotifier* bell_notifier_ = nullptr;
    bool FSendDataEmpty = true;
    quint64 link_serial_ = 0;
    QString FHangupReason;
    int FHangupError = 0;
    QString FLockDirectory;
    QString FStaleLockRemoved;

    QString FCommName = QStringLiteral("COM2");
    quint32 FBaudRate = 9600;
    quint32 FBuffInSize = 4096;
    quint32 FBuffOutSize = 4096;
    bool FPurgeTxAbort = true;
    bool FPurgeRxAbort = true;
    bool FPurgeTxClear = true;
    bool FPurgeRxClear = true;
    TWait_MaskSet FWait_Mask = WaitMaskBit(TWait_Mask::mEV_RLSD) |
                               WaitMaskBit(TWait_Mask::mEV_ERR) | WaitMaskBit(TWait_Mask::mEV_RING);
    bool FParityCheck = false;
    bool FOutx_CtsFlow = false;
    bool FOutx_DsrFlow = false;
    TDtrControl FDtrControl = TDtrControl::DtrEnable;
    bool FDsrSensitivity = false;
    bool FTxContinueOnXoff = true;
    bool FOutx_XonXoffFlow = true;
    bool FInx_XonXoffFlow = true;
    bool FReplaceWhenParityError = false;
    bool FIgnoreNullChar = false;
    TRtsControl FRtsControl = TRtsControl::RtsEnable;
    quint16 FXonLimit = 500;
    quint16 FXoffLimit = 500;
    TByteSize FByteSize = TByteSize::_8;
    TParity FParity = TParity::None;
    TStopBits FStopBits = TStopBits::_1;
    quint8 FXonChar = 17;
    quint8 FXoffChar = 19;
    quint8 FReplacedChar = 0;
    quint8 FEofChar = 0;
    quint8 FEvtChar = 0;
    quint32 FReadIntervalTimeout = 100;
    quint32 FReadTotalTimeoutMultiplier = 0;
    quint32 FReadTotalTimeoutConstant = 0;
    quint32 FWriteTotalTimeoutMultiplier = 0;
    quint32 FWriteTotalTimeoutConstant = 0;
    bool FDtrEnabled = true;
    bool FRtsEnabled = true;
};

} // namespace orvane
