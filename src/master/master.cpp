#include "master/master.h"

#include "core/completeness.h"
#include "core/hex.h"
#include "core/response.h"
#include "transport/socket_error.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <cmath>

namespace orvane {

namespace {

constexpr int kLoopWaitMs = 50;           // longest sleep between two looks at the link
constexpr std::size_t kEarlierIds = 1024; // identifiers of earlier requests still known

// Set while the receive loop polls the TCP link: a "Disconnected." notice raised by that
// poll is shown by the loop after the bytes that came before the close.
thread_local bool tlsLoopPoll = false;

const std::array<std::pair<quint32, const char*>, 11> kSerialErrorTexts{{
    {1, "输入缓冲区字符溢出，或在收到文件接收结束表示符后，又接到字符。"},
    {2, "缓冲区字符溢出，有数据丢失。"},
    {4, "奇偶检验错误。"},
    {8, "检测到有个侦差错."},
    {16, "硬件检测到有个终止条件."},
    {256, "在输出缓冲区已满的情况下，尝试输出字符。"},
    {512, "仅用于win95: 有相应设备使用时间事件超时."},
    {1024, "设备通信中出现一个I/O错误."},
    {2048, "仅用于win95: 没有选择相应的驱动."},
    {4096, "仅用于win95: 相应的驱动超出了文件的范围。"},
    {32768, "要求的模式不支持, 或hFile 句柄的参数是非法的。"},
}};

std::string CountText(std::size_t bytes) {
    return "(" + std::to_string(bytes) + "Byte)";
}

// Round half to even, as the platform's Round does.
long RoundHalfEven(double v) {
    return std::lrint(v);
}

std::string NetErrorText(const std::string& message) {
    if (message.find("Socket Error # 10054") != std::string::npos) {
        return "接收-连接中断，重试中！\r\n";
    }
    return "接收-连接异常（" + message + "），重试中！\r\n";
}

TDropReason DropOf(DropReason r) {
    switch (r) {
    case DropReason::Late:
        return TDropReason::Late;
    case DropReason::Filtered:
        return TDropReason::Filtered;
    case DropReason::NotFitting:
        break;
    }
    return TDropReason::NotFitting;
}

std::int64_t Micros(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

// The unit identifier and PDU of a whole frame as sent, and its MBAP identifier (-1 without).
std::pair<std::string, int> PduOfFrame(WorkMode mode, const std::string& frameHex) {
    const std::string bytes = ReceivedHexToBytes(frameHex).Bytes;
    switch (EnvelopeOf(mode)) {
    case Envelope::Mbap:
        if (bytes.size() < kMbapHeaderBytes) {
            return {std::string(), -1};
        }
        return {bytes.substr(kMbapHeaderBytes),
                static_cast<unsigned char>(bytes[0]) * 256 + static_cast<unsigned char>(bytes[1])};
    case Envelope::Crc:
        return {bytes.size() > 2 ? bytes.substr(0, bytes.size() - 2) : std::string(), -1};
    case Envelope::AsciiLrc:
        break;
    }
    // Colon, the hex characters of address and PDU, two LRC characters, CR LF.
    if (bytes.size() < 7 || bytes[0] != ':') {
        return {std::string(), -1};
    }
    return {ReceivedHexToBytes(std::string_view(bytes).substr(1, bytes.size() - 5)).Bytes, -1};
}

} // namespace

const char* SerialErrorText(quint32 mask) {
    for (const auto& [value, text] : kSerialErrorTexts) {
        if (value == mask) {
            return text;
        }
    }
    return nullptr;
}

TModbusMaster::TModbusMaster(TMasterView& view, QObject* parent)
    : QObject(parent), view_(view), VekComm1(new TVekComm(this)), timer1_(this), guardTimer_(this),
      riTimer_(this), serialLogTimer_(this) {
    ReadValueList[0] = std::make_unique<THashTable>(1920);
    ReadValueList[1] = std::make_unique<THashTable>(1920);
    ReadValueList[2] = std::make_unique<THashTable>(120);
    ReadValueList[3] = std::make_unique<THashTable>(120);
    // The window's port runs without software flow control: XON and XOFF are data bytes
    // in a Modbus frame.
    VekComm1->SetOutx_XonXoffFlow(false);
    VekComm1->SetInx_XonXoffFlow(false);
    // A coarse timer may fire up to 5 % early; the precise one is checked against the
    // deadline as well (Timer1Timer).
    for (QTimer* t : {&timer1_, &guardTimer_, &riTimer_}) {
        t->setTimerType(Qt::PreciseTimer);
        t->setSingleShot(true);
    }
    timer1_.setInterval(Config.RequestTimeout);
    connect(&timer1_, &QTimer::timeout, this, &TModbusMaster::Timer1Timer);
    connect(&guardTimer_, &QTimer::timeout, this, &TModbusMaster::GuardEnded);
    connect(&riTimer_, &QTimer::timeout, this, &TModbusMaster::RiTimeout);
    serialLogTimer_.setSingleShot(true);
    connect(&serialLogTimer_, &QTimer::timeout, this, &TModbusMaster::FlushSerialLog);
    WireLinks();
}

TModbusMaster::~TModbusMaster() {
    DropOwnerWatch(false);
    stopReading_ = true;
    linkOpen_ = false;
    loopTransport_ = -1;
    // Wake whatever the loop or a connect waits in; notices of this teardown are dropped
    // (they are queued to this object, which Qt discards with it).
    tcp1.SetNotices({});
    udp1.SetNotices({});
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        workerExit_ = true;
    }
    workerCv_.notify_all();
    tcp1.Disconnect(); // wakes a wait on the link, aborts a connect
    udp1.Disconnect();
    JoinConnect();
    if (worker_.joinable()) {
        worker_.join();
    }
    VekComm1->StopComm();
}

void TModbusMaster::SetObserver(TMasterObserver* observer) {
    observer_ = observer;
}

bool TModbusMaster::Waiting() const {
    return outstanding_.has_value() || guard_ || !queue_.empty();
}

bool TModbusMaster::SendAllowed() const {
    return linkOpen_.load() && !Waiting() && !connecting_.load();
}

void TModbusMaster::RefreshSendButtons() {
    view_.SendButtonsEnabled(SendAllowed());
}

// ---------------------------------------------------------------- link notices

void TModbusMaster::Post(std::function<void()> effect) {
    QMetaObject::invokeMethod(this, std::move(effect), Qt::QueuedConnection);
}

void TModbusMaster::WireLinks() {
    LinkNotices tcpNotices;
    tcpNotices.connected = [this] { NetConnected(false); };
    tcpNotices.disconnected = [this] { NetDisconnected(false); };
    tcpNotices.status = [this](LinkStatus, const std::string& text) { TcpStatus(text); };
    tcp1.SetNotices(std::move(tcpNotices));

    LinkNotices udpNotices;
    udpNotices.connected = [this] { NetConnected(true); };
    udpNotices.disconnected = [this] { NetDisconnected(true); };
    udpNotices.status = [this](LinkStatus, const std::string& text) { UdpStatus(text); };
    udp1.SetNotices(std::move(udpNotices));

    connect(VekComm1, &TVekComm::OnReceiveData, this, &TModbusMaster::VekComm1ReceiveData);
    connect(VekComm1, &TVekComm::OnReceiveError, this, &TModbusMaster::VekComm1ReceiveError);
    connect(VekComm1, &TVekComm::OnRequestHangup, this, &TModbusMaster::VekComm1RequestHangup);
}

std::string TModbusMaster::NetName(bool udp) const {
    const NetLinkSettings& s = udp ? Config.UdpSettings : Config.TcpSettings;
    return s.IP + ":" + std::to_string(static_cast<std::uint16_t>(s.Port));
}

std::string TModbusMaster::SerialName() const {
    return Mode() == WorkMode::ModbusAscii ? Config.AsciiSettings.Comm : Config.RtuSettings.Comm;
}

// The closed state, queued behind the notices before it.
void TModbusMaster::ShowClosed(const std::string& name) {
    std::string text = name + " 断开连接!";
    Post([this, text] {
        view_.SetLinkGlyph(0);
        view_.StatusBarAdd(TStatusPane::Link, text, true);
        view_.BtnStatChang(false);
        RefreshSendButtons();
    });
}

// tcp1Connected / udp1Connected
void TModbusMaster::NetConnected(bool udp) {
    linkOpen_ = true;
    workerCv_.notify_all();
    std::string text = NetName(udp) + " 连接成功！";
    Post([this, text] {
        view_.SetLinkGlyph(1);
        view_.StatusBarAdd(TStatusPane::Link, text, false);
        view_.BtnStatChang(true);
        // The send buttons stay off while a request is outstanding (a reconnect during a
        // wait must not let automatic reading send again).
        RefreshSendButtons();
    });
}

// tcp1Disconnected / udp1Disconnected
void TModbusMaster::NetDisconnected(bool udp) {
    linkOpen_ = false;
    ShowClosed(NetName(udp));
}

// tcp1Status
void TModbusMaster::TcpStatus(const std::string& text) {
    if (text == kStatusDisconnected) {
        if (tlsLoopPoll) {
            // The peer closed: the loop shows it after the bytes that came before the close.
            peerCloseSeen_ = true;
            return;
        }
        linkOpen_ = false;
        stopReading_ = true;
        // The close happens at once, on the notice's thread: deferred, it could hit a link
        // that a reconnect has opened meanwhile.
        tcp1.Disconnect();
        ShowClosed(NetName(false));
    } else if (text == kStatusConnected) {
        Post([this] {
            view_.RichEditShow(TPane::RecInOut, TLogColor::Err, "Connected.\r\n", true);
        });
    }
}

// udp1Status
void TModbusMaster::UdpStatus(const std::string& text) {
    bool closed = text == kStatusDisconnected;
    if (closed) {
        linkOpen_ = false;
        udp1.Disconnect(); // at once, as for TCP
    }
    Post(
        [this, text] { view_.RichEditShow(TPane::RecInOut, TLogColor::Err, text + "\r\n", true); });
    if (closed) {
        ShowClosed(NetName(true));
    }
}

void TModbusMaster::VekComm1Connected() {
    linkOpen_ = true;
    std::string text = SerialName() + " 连接成功！";
    // A stale lock file taken over is named in the receive pane, so its removal is no secret.
    if (const QString stale = VekComm1->StaleLockRemoved(); !stale.isEmpty()) {
        Post([this, note = stale.toStdString() + "\r\n"] {
            view_.RichEditShow(TPane::RecInOut, TLogColor::Hint, note, true);
        });
    }
    Post([this, text] {
        view_.SetLinkGlyph(1);
        view_.StatusBarAdd(TStatusPane::Link, text, false);
        view_.BtnStatChang(true);
        RefreshSendButtons();
    });
}

void TModbusMaster::VekComm1Disconnected() {
    linkOpen_ = false;
    ShowClosed(SerialName());
}

// Serial bytes arrive on the owner thread as the port reads them. Each chunk is logged once,
// at once; it belongs to the answer only while a request is outstanding.
void TModbusMaster::VekComm1ReceiveData(const QByteArray& data) {
    const Clock::time_point arrived = Clock::now();
    const std::string bytes(data.constData(), static_cast<std::size_t>(data.size()));
    if (bytes.empty()) {
        return;
    }
    // The port hands over every read; the log gathers them into one line per frame (or per
    // RI of silence, or per 4 KiB of a stream), written as soon as the frame is judged.
    serialLog_ += bytes;
    if (serialLog_.size() >= kSerialLogChunk) {
        FlushSerialLog();
    } else {
        serialLogTimer_.start(riMs_);
    }
    if (!outstanding_ || guard_) {
        if (observer_) {
            observer_->FrameDropped(TDropReason::Late);
        }
        return;
    }
    pending_ += bytes;
    // A device that streams without end must not grow memory without bound.
    if (pending_.size() > kReadStringLimit) {
        pending_.erase(0, pending_.size() - kReadStringLimit);
    }
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        readString_ = pending_;
    }
    lastArrival_ = arrived;
    SerialJudge(false);
}

void TModbusMaster::FlushSerialLog() {
    serialLogTimer_.stop();
    if (!serialLog_.empty()) {
        LogReceived(serialLog_);
        serialLog_.clear();
    }
}

void TModbusMaster::VekComm1ReceiveError(quint32 eventMask) {
    if (const char* text = SerialErrorText(eventMask)) {
        view_.StatusBarAdd(TStatusPane::Error, std::to_string(eventMask) + ":" + text, true);
    }
}

// The port's device went away (unplugged, the other end of a pty closed) or its reader or
// writer failed: the link is closed as by 断开连接, and the error pane names the device and the
// reason. 建立连接 opens it again once the device is back.
void TModbusMaster::VekComm1RequestHangup() {
    if (!IsSerialMode(Mode()) || !VekComm1->Connected()) {
        return; // the reader and the writer both report one loss
    }
    SerialLost(VekComm1->LinkSerial(), VekComm1->HangupReason().toStdString(), 0);
}

// Bytes that came before the loss are logged and interpreted first: while a request waits with
// bytes received for it that have not settled it yet, the receive loop is still at work (or an
// incomplete answer waits for bytes that can no longer come), so the close waits for the
// request to end, at most 200 ms.
void TModbusMaster::SerialLost(quint64 link, const std::string& reason, int round) {
    auto current = [this, link] {
        return IsSerialMode(Mode()) && VekComm1->Connected() && VekComm1->LinkSerial() == link;
    };
    if (!current()) {
        return; // closed, or closed and opened again, meanwhile
    }
    bool received = false;
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        received = !readString_.empty();
    }
    if (received && Waiting() && round < 40) {
        QTimer::singleShot(5, this,
                           [this, link, reason, round] { SerialLost(link, reason, round + 1); });
        return;
    }
    const std::string name = SerialName();
    Post([this, current, name, reason] {
        if (!current()) {
            return;
        }
        Close();
        const std::string text =
            QCoreApplication::translate("TModbusMaster",
                                        "%1 连接中断：%2。设备恢复后点击“建立连接”可重新打开。")
                .arg(QString::fromStdString(name), QString::fromStdString(reason))
                .toStdString();
        view_.RichEditShow(TPane::RecInOut, TLogColor::Err, text + "\r\n", true);
        view_.StatusBarAdd(TStatusPane::Error, text, true);
    });
}

std::string TModbusMaster::ReadStringCopy() const {
    std::lock_guard<std::mutex> lock(readMutex_);
    return readString_;
}

// ---------------------------------------------------------------- open and close

void TModbusMaster::Open() {
    timer1_.setInterval(Config.RequestTimeout);
    switch (TransportOf(Mode())) {
    case Transport::Tcp:
        OpenTcp();
        break;
    case Transport::Udp:
        OpenUdp();
        break;
    case Transport::Serial:
        OpenSerial();
        break;
    }
}

void TModbusMaster::JoinConnect() {
    if (connectThread_.joinable()) {
        connectThread_.join();
    }
}

void TModbusMaster::EnsureWorker() {
    if (!worker_.joinable()) {
        worker_ = std::thread(&TModbusMaster::WorkerMain, this);
    }
}

void TModbusMaster::OpenTcp() {
    if (connecting_.load()) {
        return;
    }
    const NetLinkSettings& s = Config.TcpSettings;
    tcp1.SetHost(s.IP);
    tcp1.SetPort(static_cast<std::uint16_t>(s.Port));
    tcp1.SetBoundIP(s.BoundIP);
    tcp1.SetBoundPort(static_cast<std::uint16_t>(s.BoundPort));
    tcp1.SetIPVersion(s.IP4_6 ? IPVersion::V4 : IPVersion::V6);
    ConnectTcpAsync(false, nullptr);
}

// The connect runs off the owner thread; its notices queue their effects in order, and the
// failure report and the end of the attempt queue behind them.
void TModbusMaster::ConnectTcpAsync(bool reconnect, std::function<void()> afterSuccess) {
    if (connecting_.load()) {
        return;
    }
    JoinConnect();
    tcp1.SetConnectTimeout(Config.TCPConnectTimeout);
    loopTransport_ = static_cast<int>(Transport::Tcp);
    EnsureWorker();
    connecting_ = true;
    view_.ConnectPending(true);
    RefreshSendButtons();
    const std::string name = NetName(false);
    const int readTimeout = Config.RequestTimeout;
    const int generation = linkGeneration_;
    connectThread_ = std::thread(
        [this, name, readTimeout, reconnect, generation, afterSuccess = std::move(afterSuccess)] {
            std::string error;
            bool failed = false;
            try {
                if (reconnect) {
                    tcp1.Disconnect();
                }
                tcp1.Connect();
                tcp1.SetReadTimeout(readTimeout);
            } catch (const std::exception& e) {
                failed = true;
                error = e.what();
            }
            Post([this, failed, error, name, reconnect, generation, afterSuccess] {
                connecting_ = false;
                const bool current = generation == linkGeneration_;
                if (current && failed && error.find("Socket Error # 10004") == std::string::npos) {
                    view_.RichEditShow(TPane::RecInOut, TLogColor::Err,
                                       name + " 连接失败！" + error + "\r\n", true);
                    view_.StatusBarAdd(TStatusPane::Link, name + " 连接失败！", true);
                    view_.StatusBarAdd(TStatusPane::Error, OneLineMessage(error), true);
                    view_.SetLinkGlyph(0);
                }
                view_.ConnectPending(false);
                if (current && !failed) {
                    linkLost_ = false;
                }
                if (current && reconnect) {
                    if (observer_) {
                        observer_->Reconnected(!failed);
                    }
                }
                if (current && !failed && afterSuccess) {
                    afterSuccess();
                }
                StartNext();
            });
        });
}

void TModbusMaster::OpenUdp() {
    const NetLinkSettings& s = Config.UdpSettings;
    udp1.SetHost(s.IP);
    udp1.SetPort(static_cast<std::uint16_t>(s.Port));
    udp1.SetBoundIP(s.BoundIP);
    udp1.SetBoundPort(static_cast<std::uint16_t>(s.BoundPort));
    udp1.SetIPVersion(s.IP4_6 ? IPVersion::V4 : IPVersion::V6);
    udp1.SetReceiveTimeout(Config.RequestTimeout);
    loopTransport_ = static_cast<int>(Transport::Udp);
    EnsureWorker();
    std::string name = NetName(true);
    try {
        udp1.Connect();
    } catch (const std::exception& e) {
        std::string error = e.what();
        Post([this, name, error] {
            view_.RichEditShow(TPane::RecInOut, TLogColor::Err,
                               name + " 连接失败！" + error + "\r\n", true);
            view_.StatusBarAdd(TStatusPane::Link, name + " 连接失败！", true);
            view_.StatusBarAdd(TStatusPane::Error, OneLineMessage(error), true);
            view_.SetLinkGlyph(0);
        });
    }
}

void TModbusMaster::OpenSerial() {
    const SerialLinkSettings& s =
        Mode() == WorkMode::ModbusAscii ? Config.AsciiSettings : Config.RtuSettings;
    std::string name = s.Comm;
    loopTransport_ = -1;
    auto fail = [this, name](const std::string& error) {
        Post([this, name, error] {
            view_.RichEditShow(TPane::RecInOut, TLogColor::Err,
                               name + "打开失败！" + error + "\r\n", true);
            view_.StatusBarAdd(TStatusPane::Link, name + " 打开失败！", true);
            view_.StatusBarAdd(TStatusPane::Error, error, true);
            view_.SetLinkGlyph(0);
        });
    };
    // A stored rate that is not a positive whole number (text, a sign, 0, beyond 32 bits)
    // opens nothing and says why, in one text for every such rate.
    std::uint32_t baud = 0;
    {
        const std::string& t = s.BaudText;
        bool ok = !t.empty() && t.size() <= 10;
        unsigned long long v = 0;
        for (char c : t) {
            ok = ok && c >= '0' && c <= '9';
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        if (!ok || v == 0 || v > 0xFFFFFFFFull) {
            fail(QCoreApplication::translate("TModbusMaster",
                                             "%1 的波特率“%2”无效：波特率须为正整数（例如 9600）。"
                                             "请在“通讯参数变更”中重新设置。")
                     .arg(QString::fromStdString(name), QString::fromStdString(t))
                     .toStdString());
            return;
        }
        baud = static_cast<std::uint32_t>(v);
    }
    VekComm1->SetCommName(QString::fromStdString(s.Comm));
    VekComm1->SetBaudRate(baud);
    VekComm1->SetStopBits(static_cast<TStopBits>(s.StopBits));
    VekComm1->SetByteSize(static_cast<TByteSize>(s.ByteSize));
    VekComm1->SetParity(static_cast<TParity>(s.Parity));
    VekComm1->SetOutx_CtsFlow(s.Outx_CtsFlow);
    VekComm1->SetOutx_DsrFlow(s.Outx_DsrFlow);
    // The port hands over every read at once; the master applies RI itself, so an answer
    // whose end is known is taken with its last byte instead of after RI of silence.
    VekComm1->SetReadIntervalTimeout(0);
    riMs_ = std::max(1, s.RI);
    try {
        if (VekComm1->StartComm()) {
            VekComm1Connected();
        } else {
            VekComm1Disconnected();
        }
    } catch (const ECommsError& e) {
        fail(e.Message().toStdString());
    }
}

void TModbusMaster::Close() {
    FlushSerialLog();
    ++linkGeneration_;
    linkLost_ = false;
    linkOpen_ = false;
    stopReading_ = true;
    loopTransport_ = -1;
    queue_.clear();
    guard_ = false;
    guardTimer_.stop();
    // A closed link ends the wait: no timeout message follows the close.
    EndWait(TRequestOutcome::LinkClosed, -1, Clock::now());
    switch (TransportOf(Mode())) {
    case Transport::Tcp:
        DropOwnerWatch();
        tcp1.Disconnect(); // also aborts a connect under way
        JoinConnect();
        connecting_ = false;
        // Also when the link was already gone (a reset the loop saw, a failed reconnect):
        // the user's close always ends in the closed state.
        ShowClosed(NetName(false));
        break;
    case Transport::Udp:
        if (udp1.Connected()) {
            udp1.Disconnect();
        }
        ShowClosed(NetName(true));
        break;
    case Transport::Serial:
        if (VekComm1->Connected()) {
            VekComm1->StopComm();
        }
        VekComm1Disconnected();
        break;
    }
    RefreshSendButtons();
}

void TModbusMaster::Reconnect() {
    if (!linkLost_ || linkOpen_.load() || connecting_.load()) {
        return;
    }
    // At most one attempt a second, however short the tick: a slave that stays away must
    // not flood the receive pane with failure texts.
    const Clock::time_point now = Clock::now();
    if (lastReconnect_ && now - *lastReconnect_ < kReconnectSpacing) {
        return;
    }
    lastReconnect_ = now;
    if (TransportOf(Mode()) == Transport::Tcp) {
        ConnectTcpAsync(true, nullptr);
    }
}

// ---------------------------------------------------------------- requests

int TModbusMaster::NextTransId(int edtId) {
    edtId &= 0xFFFF;
    if (edtId != tidBase_) {
        tidBase_ = edtId;
        tidNext_ = edtId;
    }
    const int id = tidNext_;
    tidNext_ = (tidNext_ + 1) & 0xFFFF;
    return id;
}

// The identifier of a request that ended without its answer (timeout, failure, closed link):
// its answer may still come, and must then be recognised as late. The identifiers of
// answered requests are not kept, so a slave that answers every request with one fixed
// identifier instead of echoing it still works.
void TModbusMaster::RememberUnanswered(int id) {
    if (id < 0) {
        return;
    }
    earlierIds_.set(static_cast<std::size_t>(id));
    earlierOrder_.push_back(id);
    while (earlierOrder_.size() > kEarlierIds) {
        earlierIds_.reset(static_cast<std::size_t>(earlierOrder_.front()));
        earlierOrder_.pop_front();
    }
}

void TModbusMaster::LogSent(const std::string& frameHex) {
    view_.RichEditAddTxt(TPane::SendOut, TLogColor::SendOut, frameHex, SendLengthText(frameHex));
}

void TModbusMaster::LogReceived(const std::string& bytes) {
    view_.RichEditAddTxt(TPane::RecInOut, TLogColor::RecIn, BytesToHex(bytes),
                         CountText(bytes.size()));
    if (observer_) {
        observer_->BytesReceived(bytes);
    }
}

TModbusMaster::TRequest TModbusMaster::MakeRequest(const std::string& frameHex, bool repeatSerial) {
    TRequest r;
    r.FrameHex = frameHex;
    r.Req = Req;
    r.RepeatSerial = repeatSerial;
    auto [pdu, transId] = PduOfFrame(Mode(), frameHex);
    r.Pdu = std::move(pdu);
    r.TransId = transId;
    if (transId >= 0) {
        r.Req.ReqTransId = transId;
    }
    return r;
}

TReadCheck TModbusMaster::ReadRequest(int area, int slaveAddr, int transId, int beginAddr,
                                      int length) {
    Req.ReqBeginAddr = beginAddr + 1;
    Req.ReqLength = length;
    Req.ReqSlaveAddr = slaveAddr;
    Req.ReqTransId = transId;
    ReadOutTimeClear = true;
    if (area < 0 || area > 3) {
        return {false, 0};
    }
    int limit = area <= 1 ? 1920 : 120;
    if (length > limit) {
        return {false, limit};
    }
    if (EnvelopeOf(Mode()) == Envelope::Mbap) {
        Req.ReqTransId = NextTransId(transId);
    }
    LblBeginAddress[area] = Req.ReqBeginAddr;
    LblAddressLen[area] = Req.ReqLength;
    std::string frame = FrameHex(Mode(), ReadRequestBody(Req, area), Req);
    ReadValueList[area]->Clear();
    view_.ReadPrepared(area, Req.ReqLength, Req.ReqBeginAddr);
    HandOver(MakeRequest(frame, true));
    return {true, limit};
}

bool TModbusMaster::Write2ByteCoil(int addr, bool value, int slaveAddr, int transId) {
    Req.ReqSlaveAddr = slaveAddr;
    Req.ReqTransId = EnvelopeOf(Mode()) == Envelope::Mbap ? NextTransId(transId) : transId;
    std::string frame = FrameHex(Mode(), Write2ByteCoilBody(slaveAddr, addr, value), Req);
    return HandOver(MakeRequest(frame, false));
}

bool TModbusMaster::Write2ByteRegister(int addr, int value, int slaveAddr, int transId,
                                       int holdingRow) {
    Req.ReqSlaveAddr = slaveAddr;
    Req.ReqTransId = EnvelopeOf(Mode()) == Envelope::Mbap ? NextTransId(transId) : transId;
    std::string frame = FrameHex(Mode(), Write2ByteRegisterBody(slaveAddr, addr, value), Req);
    bool ok = HandOver(MakeRequest(frame, true));
    if (holdingRow >= 0 && holdingRow < static_cast<int>(HoldingEditMarks.size())) {
        HoldingEditMarks[static_cast<std::size_t>(holdingRow)] = false;
    }
    return ok;
}

bool TModbusMaster::WriteToRegister(int addr, int len, const std::string& value,
                                    const std::string& sFunc, int slaveAddr, int transId) {
    Req.ReqSlaveAddr = slaveAddr;
    Req.ReqTransId = EnvelopeOf(Mode()) == Envelope::Mbap ? NextTransId(transId) : transId;
    std::string frame = FrameHex(
        Mode(), WriteToRegisterBody(slaveAddr, addr, len, value, sFunc, CoilByteRatio), Req);
    return HandOver(MakeRequest(frame, false));
}

void TModbusMaster::SendComposedFrame(const std::string& frameHex) {
    HandOver(MakeRequest(frameHex, false));
}

void TModbusMaster::SendProbe(const std::string& frameHex) {
    TRequest r = MakeRequest(frameHex, false);
    r.Probe = true;
    if (!r.Pdu.empty()) {
        r.Req.ReqSlaveAddr = static_cast<unsigned char>(r.Pdu[0]);
    }
    HandOver(std::move(r));
}

// A request made while another is outstanding (or the guard time runs, or a reconnect is
// under way) waits its turn: two requests on the line at once could not be told apart.
bool TModbusMaster::HandOver(TRequest request) {
    if (!linkOpen_.load() && !connecting_.load() && IsNetworkMode(Mode())) {
        // No network link is open (never opened, closed, or just lost and about to be shown
        // closed): nothing is written and no connect is made behind the user's back; 建立连接
        // or automatic reading's reconnect brings the link back.
        queue_.clear();
        EndWait(TRequestOutcome::LinkClosed, -1, Clock::now());
        RefreshSendButtons();
        return false;
    }
    if (!linkOpen_.load() && !connecting_.load()) {
        // A closed serial port: the request replaces any other at once (the port refuses
        // it, as it always has, and its timeout is the only sign).
        queue_.clear();
        guard_ = false;
        guardTimer_.stop();
        EndWait(TRequestOutcome::LinkClosed, -1, Clock::now());
        return HandOverNow(request);
    }
    if (Waiting() || connecting_.load()) {
        if (queue_.size() >= kQueueLimit) {
            view_.StatusBarAdd(
                TStatusPane::Error,
                QCoreApplication::translate("TModbusMaster", "请求过多，本次请求未发送")
                    .toStdString(),
                true);
            return false;
        }
        queue_.push_back(std::move(request));
        RefreshSendButtons();
        return true;
    }
    return HandOverNow(request);
}

void TModbusMaster::StartNext() {
    while (!outstanding_ && !guard_ && !connecting_.load() && !queue_.empty()) {
        if (!linkOpen_.load() && IsNetworkMode(Mode())) {
            queue_.clear();
            break;
        }
        TRequest next = std::move(queue_.front());
        queue_.pop_front();
        HandOverNow(next);
    }
    RefreshSendButtons();
}

// The frame is logged when it goes out, so the send pane shows the order on the wire.
bool TModbusMaster::HandOverNow(const TRequest& request) {
    if (IsSerialMode(Mode())) {
        FlushSerialLog();
        pending_.clear();
        {
            std::lock_guard<std::mutex> lock(readMutex_);
            readString_.clear();
        }
        LogSent(request.FrameHex);
        const std::string bytes = HexStrToBytes(request.FrameHex);
        auto write = [&] {
            return !bytes.empty() && bytes.size() <= 0xFFFF &&
                   VekComm1->WriteCommData(bytes.data(), static_cast<quint16>(bytes.size()));
        };
        bool ok = write();
        if (!ok && request.RepeatSerial) {
            ok = write();
        }
        // Also when the port refused the bytes: the timeout is then the only sign.
        Arm(request, 0);
        return ok;
    }
    LogSent(request.FrameHex);
    const std::string bytes = HexStrToBytes(request.FrameHex);
    std::uint64_t epoch = 0;
    if (WriteNetwork(bytes, &epoch)) {
        Arm(request, epoch);
        return true;
    }
    // The write failed: the link is re-opened and the frame written once more.
    if (TransportOf(Mode()) == Transport::Udp) {
        try {
            const bool wasOpen = linkOpen_.load();
            udp1.Disconnect();
            if (wasOpen) {
                udp1.SetReceiveTimeout(Config.RequestTimeout);
                udp1.Connect();
            }
        } catch (const std::exception&) {
            return false; // the link's notices have shown it
        }
        if (!WriteNetwork(bytes, &epoch)) {
            return false;
        }
        Arm(request, epoch);
        return true;
    }
    // TCP: off the owner thread, so the window stays responsive for TCPConnectTimeout.
    linkLost_ = true;
    linkOpen_ = false;
    ConnectTcpAsync(true, [this, request] {
        LogSent(request.FrameHex);
        std::uint64_t again = 0;
        if (WriteNetwork(HexStrToBytes(request.FrameHex), &again)) {
            Arm(request, again);
        } else {
            linkLost_ = true; // a second failure drops the request
        }
    });
    return false;
}

// Discard what came since the last look (logged, never taken as this request's answer), then
// write, under the lock the loop takes input under, and count the hand-over.
bool TModbusMaster::WriteNetwork(const std::string& bytes, std::uint64_t* epochOut) {
    std::string staleTcp;
    std::vector<std::string> staleUdp;
    std::uint64_t epoch = 0;
    try {
        std::lock_guard<std::mutex> take(takeMutex_);
        if (TransportOf(Mode()) == Transport::Tcp) {
            tcp1.DiscardInput(&staleTcp);
        } else {
            udp1.DiscardInput(&staleUdp);
        }
        // The hand-over's moment, taken before the write and under the lock the loop takes
        // input under: a response time is never shorter than the slave's own turnaround, even
        // when this thread is held up right after the write.
        wroteAt_ = Clock::now();
        if (TransportOf(Mode()) == Transport::Tcp) {
            tcp1.Write(bytes);
        } else {
            udp1.Send(bytes);
        }
        epoch = ++epoch_;
    } catch (const std::exception& e) {
        if (!staleTcp.empty()) {
            LogReceived(staleTcp);
        }
        view_.RichEditShow(TPane::RecInOut, TLogColor::Err, NetErrorText(e.what()), true);
        return false;
    }
    if (!staleTcp.empty()) {
        LogReceived(staleTcp);
    }
    for (const std::string& d : staleUdp) {
        LogReceived(d);
    }
    *epochOut = epoch;
    return true;
}

void TModbusMaster::Arm(const TRequest& request, std::uint64_t epoch) {
    // Network: the moment of the write; serial: now, as the port takes the bytes.
    const Clock::time_point now = epoch != 0 ? wroteAt_ : Clock::now();
    if (request.TransId >= 0) {
        // After a wrap of the count an identifier comes again: it is the new request's now.
        earlierIds_.reset(static_cast<std::size_t>(request.TransId));
    }
    TOutstanding o;
    o.Request = request;
    o.HandedOver = now;
    o.Deadline = now + std::chrono::milliseconds(Config.RequestTimeout);
    o.Epoch = epoch;
    outstanding_ = std::move(o);
    pending_.clear();
    stopReading_ = false;
    if (epoch != 0 && TransportOf(Mode()) == Transport::Tcp) {
        EnsureOwnerWatch();
    }
    timer1_.start(std::max(0, Config.RequestTimeout));
    RefreshSendButtons();
    if (observer_) {
        const std::string& pdu = request.Pdu;
        observer_->RequestSent(pdu.size() >= 2 ? static_cast<unsigned char>(pdu[1]) : -1,
                               !pdu.empty() ? static_cast<unsigned char>(pdu[0]) : -1,
                               request.TransId, now);
    }
}

// Ends the wait of the outstanding request (nothing when none is outstanding).
void TModbusMaster::EndWait(TRequestOutcome outcome, int exceptionCode, Clock::time_point at) {
    if (!outstanding_) {
        return;
    }
    const TOutstanding done = std::move(*outstanding_);
    outstanding_.reset();
    if (outcome != TRequestOutcome::Accepted && outcome != TRequestOutcome::Exception) {
        RememberUnanswered(done.Request.TransId);
    }
    timer1_.stop();
    riTimer_.stop();
    stopReading_ = true;
    pending_.clear();
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        readString_.clear();
    }
    if (observer_) {
        const std::string& pdu = done.Request.Pdu;
        observer_->RequestEnded(pdu.size() >= 2 ? static_cast<unsigned char>(pdu[1]) : -1, outcome,
                                exceptionCode, Micros(at - done.HandedOver));
    }
}

ResponseOutcome TModbusMaster::Judge(const std::string& bytes) {
    const TRequest& r = outstanding_->Request;
    ResponseContext ctx;
    ctx.Mode = Mode();
    ctx.Req = r.Req;
    ctx.cbID = cbID;
    ctx.cbModbusAddress = cbModbusAddress;
    ctx.LblBeginAddress = LblBeginAddress;
    ctx.LblAddressLen = LblAddressLen;
    ctx.RequestPdu = r.Pdu;
    ctx.EarlierTransIds = &earlierIds_;
    if (r.Probe) {
        // A probe's answer is judged against scratch state, so the last read stays untouched,
        // and only an answer from the probed slave (with the probe's identifier) is taken.
        ctx.cbID = true;
        ctx.cbModbusAddress = true;
        ctx.LblAddressLen = {};
        HoldingEditMarkArray holding{};
        CoilEditMarkArray coils{};
        int ratio = CoilByteRatio;
        int recLen = RecLen;
        ResponseTargets scratch{{}, holding, coils, ratio, recLen};
        return TranReceiveData(BytesToHex(bytes), ctx, scratch);
    }
    ResponseTargets targets{{ReadValueList[0].get(), ReadValueList[1].get(), ReadValueList[2].get(),
                             ReadValueList[3].get()},
                            HoldingEditMarks,
                            CoilEditMarks,
                            CoilByteRatio,
                            RecLen};
    return TranReceiveData(BytesToHex(bytes), ctx, targets);
}

// The effects of one judgement: dropped frames are told, and an answer or a failure ends the
// wait with its status, its grid work and, for a failure, the blanking of the read's cells.
void TModbusMaster::ApplyOutcome(const ResponseOutcome& out, Clock::time_point arrived) {
    for (DropReason r : out.Drops) {
        if (r == DropReason::Late) {
            view_.RichEditShow(
                TPane::RecInOut, TLogColor::Hint,
                QCoreApplication::translate("TModbusMaster", "迟到的应答，已丢弃").toStdString() +
                    "\r\n",
                true);
        } else if (r == DropReason::NotFitting) {
            view_.RichEditShow(
                TPane::RecInOut, TLogColor::Hint,
                QCoreApplication::translate("TModbusMaster", "与请求不符的应答，已丢弃")
                        .toStdString() +
                    "\r\n",
                true);
        }
        if (observer_) {
            observer_->FrameDropped(DropOf(r));
        }
    }
    if (out.Kind == ResponseKind::Waiting) {
        return;
    }
    if (ProbeOutstanding()) {
        TRequestOutcome probeOutcome = TRequestOutcome::Accepted;
        if (out.Kind == ResponseKind::Failed) {
            probeOutcome = out.Failure == FailureKind::Check ? TRequestOutcome::CheckFailure
                                                             : TRequestOutcome::LengthFailure;
        } else if (out.ExceptionCode >= 0) {
            probeOutcome = TRequestOutcome::Exception;
        }
        EndWait(probeOutcome, out.ExceptionCode, arrived);
        StartNext();
        return;
    }
    if (out.Status) {
        view_.StatusBarAdd(TStatusPane::Error, out.Status->Text, out.Status->IsError);
    }
    if (out.ClearGridCell) {
        view_.ClearGridCell(out.ClearGridCell->Area, out.ClearGridCell->Len,
                            out.ClearGridCell->Begin);
    }
    if (out.ResGridCount) {
        view_.ResGrid(*out.ResGridCount);
    }
    TRequestOutcome outcome = TRequestOutcome::Accepted;
    if (out.Kind == ResponseKind::Failed) {
        outcome = out.Failure == FailureKind::Check ? TRequestOutcome::CheckFailure
                                                    : TRequestOutcome::LengthFailure;
        // What the grid showed of the read is no longer current: blank it, as a timeout does.
        if (ReadOutTimeClear) {
            view_.ClearGrid();
        }
        ReadOutTimeClear = false;
    } else if (out.ExceptionCode >= 0) {
        outcome = TRequestOutcome::Exception;
    }
    EndWait(outcome, out.ExceptionCode, arrived);
    StartNext();
}

// One network batch on the owner thread: logged; judged only when it came after the
// hand-over of the outstanding request.
void TModbusMaster::NetBatch(const std::string& bytes, std::uint64_t epoch,
                             Clock::time_point arrived) {
    LogReceived(bytes);
    if (!outstanding_ || guard_ || epoch != outstanding_->Epoch) {
        if (observer_) {
            observer_->FrameDropped(TDropReason::Late);
        }
        return;
    }
    std::string input = pending_ + bytes;
    const ResponseOutcome out = Judge(input);
    if (out.Kind == ResponseKind::Waiting) {
        pending_ =
            out.ConsumedBytes < input.size() ? input.substr(out.ConsumedBytes) : std::string();
        if (pending_.size() > kReadStringLimit) {
            pending_.erase(0, pending_.size() - kReadStringLimit);
        }
    }
    ApplyOutcome(out, arrived);
}

// Serial: judged on every arrival. A frame whose end is known is taken with its last byte;
// otherwise the silence of RI ends it (gapEnded).
void TModbusMaster::SerialJudge(bool gapEnded) {
    if (!outstanding_) {
        return;
    }
    if (!gapEnded) {
        const FrameJudgement j = JudgeFrameBytes(Mode(), pending_, outstanding_->Request.Pdu);
        if (j.State == FrameCompleteness::Incomplete ||
            (j.State == FrameCompleteness::Complete && !j.EndKnown)) {
            riTimer_.start(riMs_);
            return;
        }
    }
    riTimer_.stop();
    FlushSerialLog(); // the received line comes before what it leads to
    const ResponseOutcome out = Judge(pending_);
    if (out.Kind != ResponseKind::Waiting) {
        ApplyOutcome(out, lastArrival_);
        return;
    }
    ApplyOutcome(out, lastArrival_); // dropped frames
    pending_.erase(0, std::min(out.ConsumedBytes, pending_.size()));
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        readString_ = pending_;
    }
    if (pending_.empty()) {
        return;
    }
    if (!gapEnded) {
        riTimer_.start(riMs_);
        return;
    }
    // The line fell silent inside a frame: its check can never pass.
    if (!ProbeOutstanding()) {
        view_.StatusBarAdd(TStatusPane::Error, std::string(kChecksumErrorText), true);
        if (ReadOutTimeClear) {
            view_.ClearGrid();
        }
        ReadOutTimeClear = false;
    }
    EndWait(TRequestOutcome::CheckFailure, -1, lastArrival_);
    StartNext();
}

void TModbusMaster::RiTimeout() {
    if (outstanding_ && !pending_.empty()) {
        SerialJudge(true);
    }
}

void TModbusMaster::Timer1Timer() {
    if (!outstanding_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now < outstanding_->Deadline) {
        // Never early: wait out the rest, rounded up to whole milliseconds.
        const auto rest =
            std::chrono::ceil<std::chrono::milliseconds>(outstanding_->Deadline - now);
        timer1_.start(static_cast<int>(std::max<std::int64_t>(1, rest.count())));
        return;
    }
    FlushSerialLog();
    if (!ProbeOutstanding()) {
        long seconds = RoundHalfEven(Config.RequestTimeout / 1000.0);
        view_.StatusBarAdd(TStatusPane::Error,
                           "Modbus 服务器在" + std::to_string(seconds) + "秒内无应答", true);
        if (ReadOutTimeClear) {
            view_.ClearGrid();
        }
        ReadOutTimeClear = false;
    }
    EndWait(TRequestOutcome::Timeout, -1, now);
    // Without a transaction identifier a late answer cannot be told from the next one: wait
    // half the timeout before the next request, and let what comes meanwhile be logged only.
    if (EnvelopeOf(Mode()) != Envelope::Mbap) {
        guard_ = true;
        guardTimer_.start(std::max(1, Config.RequestTimeout / 2));
    }
    StartNext();
}

void TModbusMaster::GuardEnded() {
    guard_ = false;
    pending_.clear();
    StartNext();
}

// ---------------------------------------------------------------- receive loop (network)

void TModbusMaster::WorkerMain() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(workerMutex_);
            if (workerExit_) {
                return;
            }
            if (loopTransport_.load() < 0 || !linkOpen_.load()) {
                workerCv_.wait_for(lock, std::chrono::milliseconds(kLoopWaitMs));
                continue;
            }
        }
        const int transport = loopTransport_.load();
        try {
            if (transport == static_cast<int>(Transport::Tcp)) {
                PollTcp();
            } else {
                PollUdp();
            }
        } catch (const std::exception& e) {
            std::string message = e.what();
            Post([this, message] { ReportNetworkError(message); });
            if (transport == static_cast<int>(Transport::Tcp)) {
                LinkLostOnLoop();
                continue;
            }
            // UDP: re-open the link on this thread; the wait for the answer goes on.
            try {
                const bool wasOpen = linkOpen_.load();
                udp1.Disconnect();
                if (wasOpen) {
                    udp1.Connect();
                }
            } catch (const std::exception&) {
                // The link's notices have shown the failed reconnect.
            }
        }
    }
}

void TModbusMaster::PollTcp() {
    const std::uint64_t takesBefore = ownerTakes_.load();
    if (ownerWatch_.load()) {
        // The owner thread takes the bytes; this loop looks out for a close or a reset, and
        // takes input only when it has waited a whole look unclaimed (the owner thread is
        // busy), so nothing waits longer than two looks.
        if (!tcp1.WaitHangup(kLoopWaitMs)) {
            const bool waiting = tcp1.WaitReadable(0);
            const bool unclaimed = waiting && leftWaiting_ && ownerTakes_.load() == takesBefore;
            leftWaiting_ = waiting && !unclaimed;
            if (!unclaimed) {
                return;
            }
        }
    } else {
        tcp1.WaitReadable(kLoopWaitMs);
    }
    leftWaiting_ = false;
    TTcpTake got;
    {
        std::lock_guard<std::mutex> take(takeMutex_);
        if (!linkOpen_.load()) {
            return; // closed meanwhile
        }
        got = TakeTcpLocked();
        if (!got.bytes.empty()) {
            ++queuedBatches_;
        }
    }
    if (!got.bytes.empty()) {
        PostBatch(std::move(got.bytes), got.epoch, Clock::now());
    }
    if (!got.stands || got.closeSeen) {
        LinkLostOnLoop();
    }
}

// Under takeMutex_: what has arrived, whether the link stands, and whether this very poll saw
// the peer's close. Bytes that came before a close are still in the buffer: taken first.
TModbusMaster::TTcpTake TModbusMaster::TakeTcpLocked() {
    TTcpTake got;
    peerCloseSeen_ = false;
    tlsLoopPoll = true;
    try {
        got.stands = tcp1.Connected();
    } catch (...) {
        tlsLoopPoll = false;
        throw;
    }
    tlsLoopPoll = false;
    got.closeSeen = peerCloseSeen_.load();
    got.bytes = tcp1.TakeInput();
    got.epoch = epoch_;
    return got;
}

// A batch judged on the owner thread in the order of its queueing (counted in queuedBatches_
// by the caller, under takeMutex_).
void TModbusMaster::PostBatch(std::string bytes, std::uint64_t epoch, Clock::time_point at) {
    Post([this, bytes = std::move(bytes), epoch, at] {
        --queuedBatches_;
        NetBatch(bytes, epoch, at);
    });
}

// The owner thread watches the socket of the open TCP link from its event loop, so an answer
// is judged on the thread it arrives for, without waiting for the loop to hand it over.
void TModbusMaster::EnsureOwnerWatch() {
    if (ownerNotifier_ && tcp1.Watches(ownerSocket_)) {
        return;
    }
    DropOwnerWatch();
    TcpClient::SocketWatch watch = tcp1.Watch();
    if (watch.fd < 0) {
        return;
    }
    ownerSocket_ = std::move(watch);
    ownerNotifier_ = std::make_unique<QSocketNotifier>(ownerSocket_.fd, QSocketNotifier::Read);
    connect(ownerNotifier_.get(), &QSocketNotifier::activated, this, [this] { OwnerTakeTcp(); });
    ownerWatch_ = true;
}

void TModbusMaster::DropOwnerWatch(bool later) {
    ownerWatch_ = false;
    if (ownerNotifier_) {
        // Unwatched before the descriptor it watches may close.
        ownerNotifier_->setEnabled(false);
        if (later) {
            ownerNotifier_.release()->deleteLater();
        } else {
            ownerNotifier_.reset();
        }
    }
    ownerSocket_ = {};
}

void TModbusMaster::OwnerTakeTcp() {
    // A closed or replaced link: its shut-down socket would read as ready for ever.
    if (!linkOpen_.load() || !tcp1.Watches(ownerSocket_)) {
        DropOwnerWatch();
        return;
    }
    TTcpTake got;
    bool behind = false;
    try {
        std::lock_guard<std::mutex> take(takeMutex_);
        got = TakeTcpLocked();
        ++ownerTakes_;
        behind = queuedBatches_.load() > 0;
        if (behind && !got.bytes.empty()) {
            ++queuedBatches_;
        }
    } catch (const std::exception& e) {
        DropOwnerWatch();
        ReportNetworkError(e.what());
        LinkLostOnLoop();
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!got.bytes.empty()) {
        if (behind) {
            // The loop has queued a batch that came before these bytes: they follow it.
            PostBatch(std::move(got.bytes), got.epoch, now);
        } else {
            NetBatch(got.bytes, got.epoch, now);
        }
    }
    if (!got.stands || got.closeSeen) {
        DropOwnerWatch();
        LinkLostOnLoop();
    }
}

void TModbusMaster::PollUdp() {
    if (!udp1.Connected()) {
        std::unique_lock<std::mutex> lock(workerMutex_);
        workerCv_.wait_for(lock, std::chrono::milliseconds(kLoopWaitMs));
        return;
    }
    if (!udp1.WaitReadable(kLoopWaitMs)) {
        return;
    }
    std::string bytes;
    std::uint64_t epoch = 0;
    {
        std::lock_guard<std::mutex> take(takeMutex_);
        if (!linkOpen_.load()) {
            return;
        }
        bytes = udp1.Receive(0);
        epoch = epoch_;
    }
    const Clock::time_point now = Clock::now();
    if (!bytes.empty()) {
        Post([this, bytes, epoch, now] { NetBatch(bytes, epoch, now); });
    }
}

// The peer closed or reset the TCP connection: the closed state at once, behind the bytes
// that came before it; the wait ends without the timeout text.
void TModbusMaster::LinkLostOnLoop() {
    if (!linkOpen_.exchange(false)) {
        return;
    }
    stopReading_ = true;
    const int generation = linkGeneration_.load();
    tcp1.Disconnect(); // a no-op when the poll has closed it already
    Post([this, generation] {
        if (generation != linkGeneration_.load()) {
            return; // the user closed the link meanwhile
        }
        const std::string text = NetName(false) + " 断开连接!";
        linkLost_ = true;
        queue_.clear();
        EndWait(TRequestOutcome::LinkClosed, -1, Clock::now());
        view_.SetLinkGlyph(0);
        view_.StatusBarAdd(TStatusPane::Link, text, true);
        view_.BtnStatChang(false);
        RefreshSendButtons();
    });
}

void TModbusMaster::ReportNetworkError(const std::string& message) {
    view_.RichEditShow(TPane::RecInOut, TLogColor::Err, NetErrorText(message), true);
}

} // namespace orvane
