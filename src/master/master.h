// The headless Modbus master: request state, value tables, the three links, the receive
// loop and the response timer. The main window drives it; the end-to-end tests drive it
// without widgets. Everything the window must show goes through TMasterView.
//
// Threads
// - The owner thread (the window's, with a Qt event loop) makes every call of this class and
//   receives every TMasterView call. No call blocks on the line, except that a network
//   hand-over that fails re-opens its link in place (IPConn), as the sender has always done.
// - Open() in a TCP mode connects on a thread of its own, so the window stays responsive for
//   up to TCPConnectTimeout; Close() aborts such a connect.
// - The receive loop is one worker thread, made at the first hand-over; each hand-over gives it
//   a new phase and ends the previous one, so two loops never poll one link. It sleeps in the
//   link itself (socket readable, UDP datagram, serial arrival), at most 50 ms between two
//   looks at StopReading. Each batch is handed to the owner thread, where it is logged and
//   interpreted, and the loop waits for that work. A hand-over, Close() and the destructor
//   cancel the phase first, which also cancels the loop's wait for the owner thread, so
//   closing never waits on a thread that itself waits for the owner thread.
// - Link notices may arrive on any thread. LinkOpen and StopReading change at once; the display
//   effects are queued to the owner thread in the order of the notices.
#pragma once

#include "config/settings.h"
#include "core/framing.h"
#include "core/hash_table.h"
#include "core/response.h"
#include "core/work_mode.h"
#include "transport/tcp_client.h"
#include "transport/udp_client.h"
#include "transport/vek_comm.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvane {

enum class TPane { SendOut, RecInOut }; // RE_SendOut, RE_RecInOut
enum class TLogColor { SendOut, RecIn, Hint, Err };
enum class TStatusPane { Link, Error }; // RzStatusPane1, RzStatusPane2

// What the window shows for the master. Called on the owner thread only.
class TMasterView {
public:
    virtual ~TMasterView() = default;
    // One traffic line: frame hex text (no separators) and its "(NByte)" text.
    virtual void RichEditAddTxt(TPane memo, TLogColor color, const std::string& hex,
                                const std::string& countText) = 0;
    // A whole text (link notices and errors end in "\r\n").
    virtual void RichEditShow(TPane pane, TLogColor color, const std::string& text,
                              bool scroll) = 0;
    virtual void StatusBarAdd(TStatusPane pane, const std::string& text, bool error) = 0;
    virtual void SetLinkGlyph(int image) = 0; // 0 no link, 1 link open
    virtual void BtnStatChang(bool linkOpen) = 0;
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
};

// SerialErrorTexts: the text of one line-error flag of the serial component (CE_ bits), or
// null when the value is no single flag of the table (several flags at once show nothing).
const char* SerialErrorText(quint32 eventMask);

// The link settings the master opens with (kept by the settings file, edited by the dialog).
struct TLinkConfig {
    int WorkMode = 0;
    NetLinkSettings TcpSettings;
    NetLinkSettings UdpSettings;
    SerialLinkSettings RtuSettings;
    SerialLinkSettings AsciiSettings;
    int RequestTimeout = 1000;
    int TCPConnectTimeout = 3000;
};

// Outcome of a read request's length check.
struct TReadCheck {
    bool Accepted = true;
    int Limit = 0; // 1920 or 120 when refused
};

class TModbusMaster : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kReadStringLimit = 64 * 1024;

    explicit TModbusMaster(TMasterView& view, QObject* parent = nullptr);
    ~TModbusMaster() override;
    TModbusMaster(const TModbusMaster&) = delete;
    TModbusMaster& operator=(const TModbusMaster&) = delete;

    // --- settings and state the window reads and writes ---
    TLinkConfig Config;
    bool cbID = false;            // filter responses by transaction identifier
    bool cbModbusAddress = false; // filter responses by slave address
    RequestState Req;
    std::array<std::unique_ptr<THashTable>, 4> ReadValueList;
    HoldingEditMarkArray HoldingEditMarks{};
    CoilEditMarkArray CoilEditMarks{};
    std::array<int, 4> LblBeginAddress{1, 1, 1, 1}; // last read per area, counted from 1
    std::array<int, 4> LblAddressLen{0, 0, 0, 0};
    int CoilByteRatio = 0;
    int RecLen = 0;
    bool ReadOutTimeClear = false;

    WorkMode Mode() const { return WorkModeFromInt(Config.WorkMode); }
    bool LinkOpen() const { return linkOpen_.load(); }
    bool StopReading() const { return stopReading_.load(); }
    bool Waiting() const; // a request is outstanding (response timer running)
    TVekComm& Serial() { return *VekComm1; }

    // --- operations ---
    void Open();  // Bt_OpenClick
    void Close(); // Bt_CloseClick
    // btnSendCommClick without its dialog: area 0-3, begin address counted from 0.
    TReadCheck ReadRequest(int area, int slaveAddr, int transId, int beginAddr, int length);
    bool Write2ByteCoil(int addr, bool value, int slaveAddr, int transId);
    bool Write2ByteRegister(int addr, int value, int slaveAddr, int transId, int holdingRow);
    bool WriteToRegister(int addr, int len, const std::string& value, const std::string& sFunc,
                         int slaveAddr, int transId);
    // A composed frame (hex text of the whole frame): logged and handed over.
    void SendComposedFrame(const std::string& frameHex);

    // Hand-over of frame bytes to the link of the work mode.
    bool SendOutData(const std::string& bytes);     // TCP / UDP; may raise from IPConn
    bool SendOutAnsiData(const std::string& bytes); // serial
    void IPConn();                                  // drop and re-open the network link
    void TimeChang(bool flag);

    std::string ReadStringCopy() const;
    void Timer1Timer(); // the response timeout (public for tests of the timeout rules)
    QTimer& Timer1() { return timer1_; }

private:
    struct LoopCtl;

    // Hand-over with the single repeat of the callers.
    bool HandOver(const std::string& frameHex, bool repeatSerial);
    void LogSent(const std::string& frameHex);

    // Receive loop.
    void StartLoop();
    void CancelLoop();
    void WorkerMain();
    void RunPhase(const std::shared_ptr<LoopCtl>& ctl);
    bool RunOnOwner(const std::shared_ptr<LoopCtl>& ctl, std::function<void()> work);
    void HandleBatch(const std::string& fresh, const std::string& whole, bool serial);
    void ReportNetworkError(const std::string& message);

    // Link notices and handlers.
    void Post(std::function<void()> effect);
    void WireLinks();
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
    std::string NetName(bool udp) const;
    std::string SerialName() const;
    void OpenTcp();
    void OpenUdp();
    void OpenSerial();
    void JoinConnect();

    TMasterView& view_;
    TcpClient tcp1;
    UdpClient udp1;
    TVekComm* VekComm1; // owned as a QObject child
    QTimer timer1_;

    std::atomic<bool> linkOpen_{false};
    std::atomic<bool> stopReading_{true};

    // ReadString and the serial meaning of LinkOpen, under one lock.
    mutable std::mutex readMutex_;
    std::condition_variable readCv_;
    std::string readString_;
    std::string serialFresh_; // arrived since the loop last took ReadString, for the log

    std::string pending_; // network modes: bytes of a response not yet complete

    std::shared_ptr<LoopCtl> loopCtl_; // the phase of the outstanding request (owner thread)
    std::thread worker_;               // the receive loop
    std::mutex workerMutex_;
    std::condition_variable workerCv_;
    std::shared_ptr<LoopCtl> phase_; // what the loop is to serve, under workerMutex_
    bool workerExit_ = false;
    // Network modes: the hand-over's discard and write against the loop's take of input.
    std::mutex takeMutex_;
    std::atomic<bool> serialOpen_{false};
    std::thread connectThread_;
    std::atomic<bool> connecting_{false};
};

} // namespace orvane
