// The headless Modbus master: request state, value tables, the three links, the receive
// loop and the response timer. The main window drives it; the end-to-end tests drive it
// without widgets. Everything the window must show goes through TMasterView; diagnostics
// listen through TMasterObserver.
//
// Requests and answers
// - One request is outstanding at a time. It keeps its own context (request state, PDU, the
//   MBAP transaction identifier), and only its answer is shown: see core/response.h for the
//   matching. A frame of another function is logged and passed over, the wait going on; an
//   answer of the request's function that does not fit it ends the wait as a Mismatch. A request
//   made while another is outstanding (a value written during an automatic read) waits in a queue
//   and is handed over when the wait ends.
// - MBAP modes: each request carries its own transaction identifier, counting up from the
//   value the caller gives (edtID) with each request and wrapping after FFFFH; a new value
//   from the caller starts the count there. A composed frame keeps the identifier its
//   author wrote. An answer with the identifier of one of the last 1024 requests that ended
//   without their answer (timeout, failure, closed link) is late, for three response
//   timeouts after that request ended and never after the link was closed. A slave seen
//   answering two requests in a row with one identifier that is neither's is known to
//   answer with a fixed one: from then on (until the link is closed) the identifier calls
//   no answer late, and the guard time of the modes without identifier applies instead.
// - The other modes carry no identifier: after a timeout the next request waits a guard time
//   of half the response timeout, so an answer up to 50 % late is logged and discarded
//   instead of being taken for the next request. When one arrival holds several answers,
//   the last is the answer and the earlier ones are late (a slave answers in order).
// - Every received byte is logged once, as it arrives, also when no request is outstanding;
//   bytes that arrive then are never interpreted. Serial reads are gathered into one line per
//   frame: the line is written when the frame is judged, or after RI of silence.
// - The response timeout never fires early: it is armed when the request's last byte was
//   handed to the link and checked against the steady clock when it fires.
// - Serial answers are judged on every arrival (the port delivers bytes as they come): a
//   frame whose end is known is interpreted with its last byte; RI (the read interval of the
//   settings) is the silence that ends a frame whose end cannot be known. An incomplete
//   frame keeps collecting through any gap until it is complete or the timeout ends the wait.
// - A length or check failure ends the wait in every mode and blanks the cells of the read,
//   as a timeout does.
// - Each end of a wait is told as a value (TRequestEnd, master/master_events.h) to the view
//   and the observer; a link that cannot be opened or breaks as a TLinkFailure.
//
// Threads
// - The owner thread (the window's, with a Qt event loop) makes every call of this class and
//   receives every TMasterView and TMasterObserver call. No call blocks on the line: TCP
//   connects and reconnects run on a thread of their own; Close() aborts them.
// - The network receive loop is one worker thread, made at the first network open. While a
//   network link is open it looks at the link at least every 50 ms, takes what has arrived
//   and queues it to the owner thread with the number of the hand-over it came after, so a
//   batch taken before a request was written is never that request's answer. It also sees a
//   peer's close or reset at once (after the bytes that came before it), and re-opens the
//   link after a socket error, as the receive loop always did.
// - TCP: from the first request on a link, the owner thread watches the socket from its event
//   loop and takes what arrives itself, under the same lock and with the same hand-over
//   count, so an answer is judged without a second thread's wake-up and hand-over. The loop
//   then looks out only for the peer's close, a reset or an error, and takes input itself when
//   it has waited a whole look unclaimed (the owner thread is busy). Batches it queued are
//   judged before anything the owner thread takes after them.
// - Link notices may arrive on any thread. LinkOpen and StopReading change at once; the display
//   effects are queued to the owner thread in the order of the notices.
#pragma once

#include "config/link_settings.h"
#include "core/framing.h"
#include "core/hash_table.h"
#include "core/limits.h"
#include "core/response.h"
#include "core/work_mode.h"
#include "master/master_events.h"
#include "master/master_observer.h"
#include "transport/tcp_client.h"
#include "transport/tls_link.h"
#include "transport/udp_client.h"
#include "transport/vek_comm.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvane {

enum class TPane { SendOut, RecInOut }; // RE_SendOut, RE_RecInOut
enum class TLogColor { SendOut, RecIn, Hint, Err };
enum class TStatusPane { Link, Error }; // RzStatusPane1, RzStatusPane2

// What the window shows for the master. Called on the owner thread only. The master hands
// over values; the window's texts of them are made on the window's side (app/outcome_text.h).
class TMasterView {
public:
    virtual ~TMasterView() = default;
    // One piece of traffic as it is logged (a request as it went out, bytes as they came).
    virtual void Traffic(const TTraffic& traffic) = 0;
    // A whole text (ending in "\r\n"): the window's command composer tells its errors here.
    virtual void RichEditShow(TPane pane, TLogColor color, const std::string& text,
                              bool scroll) = 0;
    // The link opened or closed: glyph (0 no link, 1 link open), link pane and buttons.
    virtual void LinkChanged(const TLinkState& state) = 0;
    // The send buttons' half of TimeChang: enabled when no request is outstanding.
    virtual void SendButtonsEnabled(bool enabled) = 0;
    // A TCP connect is under way (true) or has ended (false): Bt_Open stays disabled meanwhile.
    virtual void ConnectPending(bool pending) { (void)pending; }
    // A read request was accepted: bring its grid forward and lay out its address column.
    virtual void ReadPrepared(int area, int length, int beginAddr) {
        (void)area, (void)length, (void)beginAddr;
    }
    // Redraw the grid of the area chosen in CB_Function with `count` data units.
    virtual void ResGrid(int count) = 0;
    // Blank the cells of `length` units from `beginAddr` (counted from 1) of an area's grid.
    virtual void ClearGridCell(int area, int length, int beginAddr) = 0;
    // A response timeout after a read: blank the cells of the last read of the chosen area.
    virtual void ClearGrid() = 0;
    // The wait for a request ended (after the grid calls it leads to): the error pane tells
    // how (RequestEndStatus).
    virtual void RequestEnded(const TRequestEnd& end) { (void)end; }
    // A link could not be opened or broke in use: the panes tell it (LinkFailureTexts), and a
    // link that could not be opened shows no glyph.
    virtual void LinkFailed(const TLinkFailure& failure) { (void)failure; }
    // A Modbus TCP link over TLS stands (after the texts of its connect).
    virtual void LinkSecured(const TlsNegotiated& session) { (void)session; }
    // A notice of the link component, for the receive pane.
    virtual void LinkNoticed(const TLinkNotice& notice) { (void)notice; }
    // A received frame was passed over (late, or not fitting the outstanding request).
    virtual void FrameDropped(TDropReason reason) { (void)reason; }
    // A request was not sent: kQueueLimit requests wait already.
    virtual void RequestRefused() {}
    // The serial component reported line errors (CE_ bits).
    virtual void SerialLineError(quint32 eventMask) { (void)eventMask; }
};

// The link settings the master opens with (kept by the settings file, edited by the dialog).
struct TLinkConfig {
    int WorkMode = 0;
    NetLinkSettings TcpSettings;
    NetLinkSettings UdpSettings;
    SerialLinkSettings RtuSettings;
    SerialLinkSettings AsciiSettings;
    int RequestTimeout = 1000;
    int TCPConnectTimeout = 3000;
    TlsLinkSettings Tls;                    // Modbus TCP: over TLS when Enabled
    ReadLimits Limits = ReadLimits::Window; // orvane-cli reads to the protocol's limits
};

// Outcome of a read request's length check.
struct TReadCheck {
    bool Accepted = true;
    int Limit = 0; // ReadLimit(area) when refused
};

class TModbusMaster : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kReadStringLimit = 64 * 1024;
    static constexpr std::size_t kQueueLimit = 64; // requests waiting behind the outstanding one

    explicit TModbusMaster(TMasterView& view, QObject* parent = nullptr);
    ~TModbusMaster() override;
    TModbusMaster(const TModbusMaster&) = delete;
    TModbusMaster& operator=(const TModbusMaster&) = delete;

    // --- settings and state the window reads and writes ---
    TLinkConfig Config;
    bool cbID = false;            // filter responses by transaction identifier
    bool cbModbusAddress = false; // filter responses by slave address
    RequestState Req;             // the last request made (the outstanding one keeps its own)
    std::array<std::unique_ptr<THashTable>, 4> ReadValueList;
    HoldingEditMarkArray HoldingEditMarks{};
    CoilEditMarkArray CoilEditMarks{};
    std::array<int, 4> LblBeginAddress{1, 1, 1, 1}; // last read per area, counted from 1
    std::array<int, 4> LblAddressLen{0, 0, 0, 0};
    int CoilByteRatio = 0;
    int RecLen = 0;
    bool ReadOutTimeClear = false;

    // Null: no observer. Not owned; it must outlive the master or be unset first.
    void SetObserver(TMasterObserver* observer);

    WorkMode Mode() const { return WorkModeFromInt(Config.WorkMode); }
    bool LinkOpen() const { return linkOpen_.load(); }
    bool StopReading() const { return stopReading_.load(); }
    // A request is outstanding, waits in the queue, or the guard time after a timeout runs.
    bool Waiting() const;
    // The send buttons' state: a link is open and nothing is outstanding or waiting.
    bool SendAllowed() const;
    // The network link was lost (peer close, reset, failed hand-over) and not closed by the
    // user since: automatic reading may try Reconnect().
    bool LinkLost() const { return linkLost_; }
    // The network link's own numeric address and port while it stands ("" and 0 otherwise):
    // a traffic capture names both ends of each frame.
    std::string NetLocalHost() const;
    std::uint16_t NetLocalPort() const;
    TVekComm& Serial() { return *VekComm1; }
    // The TLS session of the Modbus TCP link that stands; empty texts otherwise.
    TlsNegotiated TlsSession() const { return tcp1.Negotiated(); }

    // --- operations ---
    void Open();  // Bt_OpenClick
    void Close(); // Bt_CloseClick: always ends in the closed state
    // One attempt to re-open a lost network link, off the owner thread (nothing when the link
    // was not lost, an attempt is under way, or the last one began less than a second ago).
    void Reconnect();
    // btnSendCommClick without its dialog: area 0-3, begin address counted from 0; transId
    // is edtID's value (the first identifier of the count).
    TReadCheck ReadRequest(int area, int slaveAddr, int transId, int beginAddr, int length);
    bool Write2ByteCoil(int addr, bool value, int slaveAddr, int transId);
    bool Write2ByteRegister(int addr, int value, int slaveAddr, int transId, int holdingRow);
    bool WriteToRegister(int addr, int len, const std::string& value, const std::string& sFunc,
                         int slaveAddr, int transId);
    // A composed frame (hex text of the whole frame): logged and handed over.
    void SendComposedFrame(const std::string& frameHex);
    // A scanner's probe (hex text of the whole frame): logged, handed over, judged and told
    // to the observer like any request, but its answer is neither stored nor shown in the
    // grids or the status pane, so the last read stays as it was.
    void SendProbe(const std::string& frameHex);

    // The transaction identifier of the next request made with edtID's value `edtId`.
    int NextTransId(int edtId);

    std::string ReadStringCopy() const; // serial: the answer received so far
    void Timer1Timer();                 // the response timeout
    QTimer& Timer1() { return timer1_; }

private:
    using Clock = std::chrono::steady_clock;

    // One request with everything its answer is checked against.
    struct TRequest {
        std::string FrameHex;
        RequestState Req;
        std::string Pdu; // unit identifier and PDU as sent
        bool RepeatSerial = false;
        int TransId = -1;   // MBAP modes
        bool Probe = false; // SendProbe: judged and logged only
        int ReadArea = -1;  // ReadRequest: area, first number (from 1), quantity
        int ReadStart = 0;
        int ReadCount = 0;
    };
    struct TOutstanding {
        TRequest Request;
        Clock::time_point HandedOver;
        Clock::time_point Deadline;
        std::uint64_t Epoch = 0; // network: the hand-over it is
        bool NotFittingSeen = false;
        int NotFittingFunction = -1;
    };

    // A request built from its body (unit identifier and PDU, hex): the PDU is kept as the
    // bytes it is, the frame made around it.
    TRequest MakeRequest(const std::string& bodyHex, bool repeatSerial);
    // A frame composed whole by the user (or a probe): its PDU is taken out of the frame.
    TRequest MakeComposedRequest(const std::string& frameHex);
    void ReportLinkFailure(const TLinkFailure& failure);
    // Tells the observer that a read's values were stored (count: how many, -1 all asked)
    // or blanked.
    void TellValues(const TRequest& request, bool stored, int count = -1);
    void ForgetEarlierIds();
    void PruneEarlierIds(Clock::time_point now);
    // MBAP: notes the identifiers of frames that answered or were dropped as late; true
    // when this shows the slave answers with a fixed identifier (from now on).
    bool NoteAnswerIds(const ResponseOutcome& out);
    bool HandOver(TRequest request);
    bool HandOverNow(const TRequest& request);
    bool WriteNetwork(const std::string& bytes, std::uint64_t* epoch);
    void Arm(const TRequest& request, std::uint64_t epoch);
    void LogSent(const std::string& frameHex);
    void LogReceived(const std::string& bytes);
    void RememberUnanswered(int id);
    void StartNext();
    void RefreshSendButtons();
    bool ProbeOutstanding() const { return outstanding_ && outstanding_->Request.Probe; }

    // Judging what arrived for the outstanding request.
    ResponseOutcome Judge(const std::string& bytes);
    void ApplyOutcome(const ResponseOutcome& out, Clock::time_point arrived);
    void EndWait(TRequestOutcome outcome, int exceptionCode, Clock::time_point at,
                 const ResponseOutcome* answer = nullptr);
    void NetBatch(const std::string& bytes, std::uint64_t epoch, Clock::time_point arrived);
    void SerialJudge(bool gapEnded);
    void GuardEnded();
    void RiTimeout();

    // Receive loop (network).
    void EnsureWorker();
    void WorkerMain();
    void PollTcp();
    void PollUdp();
    struct TTcpTake {
        std::string bytes;
        bool stands = true;
        bool closeSeen = false;
        std::uint64_t epoch = 0;
    };
    TTcpTake TakeTcpLocked();
    void PostBatch(std::string bytes, std::uint64_t epoch, Clock::time_point at);
    void EnsureOwnerWatch();
    // later false: the notifier is deleted at once (the destructor), else later, since
    // this may run inside its own activation.
    void DropOwnerWatch(bool later = true);
    void OwnerTakeTcp();
    void LinkLostOnLoop();
    void ReportNetworkError(const std::string& message);

    // Link notices and handlers.
    void Post(std::function<void()> effect);
    void WireLinks();
    void ShowClosed(const std::string& name);
    void NetConnected(bool udp);
    void NetDisconnected(bool udp);
    void TcpStatus(const std::string& text);
    void UdpStatus(const std::string& text);
    void VekComm1Connected();
    void VekComm1Disconnected();
    void VekComm1ReceiveData(const QByteArray& data);
    void VekComm1ReceiveError(quint32 eventMask);
    void VekComm1RequestHangup();
    void SerialLost(quint64 link, const std::string& reason, int round);
    void FlushSerialLog();
    std::string NetName(bool udp) const;
    std::string SerialName() const;
    void OpenTcp();
    void OpenUdp();
    void OpenSerial();
    void ConnectTcpAsync(bool reconnect, std::function<void()> afterSuccess);
    void JoinConnect();

    TMasterView& view_;
    TMasterObserver* observer_ = nullptr;
    TcpOrTlsClient tcp1;
    UdpClient udp1;
    TVekComm* VekComm1;     // owned as a QObject child
    QTimer timer1_;         // response timeout
    QTimer guardTimer_;     // guard time after a timeout (modes without an identifier)
    QTimer riTimer_;        // serial: silence that ends a frame
    QTimer serialLogTimer_; // serial: silence that ends a received log line
    std::string serialLog_; // serial bytes received and not yet in the log
    static constexpr std::size_t kSerialLogChunk = 4096;

    std::atomic<bool> linkOpen_{false};
    std::atomic<bool> stopReading_{true};
    bool linkLost_ = false;
    static constexpr std::chrono::milliseconds kReconnectSpacing{1000};
    std::optional<std::chrono::steady_clock::time_point> lastReconnect_;
    std::atomic<int> linkGeneration_{0}; // counts Close() calls: older link's news is void

    // Owner thread only.
    std::optional<TOutstanding> outstanding_;
    std::deque<TRequest> queue_;
    bool guard_ = false;
    std::string pending_; // bytes of the answer not yet complete
    int riMs_ = 100;
    Clock::time_point lastArrival_{};
    int tidBase_ = -1; // edtID's value the count started from
    int tidNext_ = 0;
    std::bitset<65536> earlierIds_;
    std::deque<std::pair<int, Clock::time_point>> earlierOrder_; // id, when its wait ended
    bool fixedTransId_ = false; // the slave answers every request with one identifier
    int foreignId_ = -1;        // the last answer's identifier when not its request's
    int foreignFor_ = -1;       // the identifier of that request

    mutable std::mutex readMutex_;
    std::string readString_; // serial: the answer so far (a copy of pending_ for tests)

    // The network receive loop.
    std::thread worker_;
    std::mutex workerMutex_;
    std::condition_variable workerCv_;
    bool workerExit_ = false;
    std::atomic<int> loopTransport_{-1}; // Transport of the open network link, -1 none
    // The hand-over's discard and write against the loop's take of input.
    std::mutex takeMutex_;
    std::uint64_t epoch_ = 0;                // hand-overs so far, under takeMutex_
    Clock::time_point wroteAt_{};            // when the last network write began (owner thread)
    std::atomic<bool> peerCloseSeen_{false}; // set by a poll's own close notice
    // The owner thread's watch on the TCP socket: while it stands, this thread takes what
    // arrives itself, and the loop only looks out for a close and for input the owner thread
    // has left waiting (it is busy). Batches the loop queued go first (queuedBatches_).
    std::unique_ptr<QSocketNotifier> ownerNotifier_;
    TcpClient::SocketWatch ownerSocket_;
    std::atomic<bool> ownerWatch_{false};
    std::atomic<std::uint64_t> ownerTakes_{0}; // batches the owner thread took itself
    std::atomic<int> queuedBatches_{0};        // taken by the loop, not yet judged
    bool leftWaiting_ = false; // loop thread: input was waiting unclaimed at its last look

    std::thread connectThread_;
    std::atomic<bool> connectEnded_{true}; // the connect thread's attempt has returned
    std::atomic<bool> connecting_{false};
};

} // namespace orvane
