#include "master/master.h"

#include "core/hex.h"
#include "core/response.h"
#include "transport/socket_error.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <cmath>

namespace orvane {

namespace {

constexpr int kLoopWaitMs = 50; // longest sleep between two looks at StopReading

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

} // namespace

const char* SerialErrorText(quint32 mask) {
    for (const auto& [value, text] : kSerialErrorTexts) {
        if (value == mask) {
            return text;
        }
    }
    return nullptr;
}

// One receive loop's control block, shared by the loop thread and the owner thread.
// One request's receive phase, shared by the loop thread and the owner thread. Only the owner
// thread cancels it: when the request is over, or a new hand-over, Close() or the destructor
// comes.
struct TModbusMaster::LoopCtl {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> cancelled{false};
};

TModbusMaster::TModbusMaster(TMasterView& view, QObject* parent)
    : QObject(parent), view_(view), VekComm1(new TVekComm(this)), timer1_(this) {
    ReadValueList[0] = std::make_unique<THashTable>(1920);
    ReadValueList[1] = std::make_unique<THashTable>(1920);
    ReadValueList[2] = std::make_unique<THashTable>(120);
    ReadValueList[3] = std::make_unique<THashTable>(120);
    // The window's port runs without software flow control: XON and XOFF are data bytes
    // in a Modbus frame.
    VekComm1->SetOutx_XonXoffFlow(false);
    VekComm1->SetInx_XonXoffFlow(false);
    timer1_.setInterval(Config.RequestTimeout);
    connect(&timer1_, &QTimer::timeout, this, &TModbusMaster::Timer1Timer);
    WireLinks();
}

TModbusMaster::~TModbusMaster() {
    stopReading_ = true;
    linkOpen_ = false;
    // Wake whatever the loop or a connect waits in; notices of this teardown are dropped
    // (they are queued to this object, which Qt discards with it).
    tcp1.SetNotices({});
    udp1.SetNotices({});
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        workerExit_ = true;
    }
    CancelLoop();
    workerCv_.notify_all();
    tcp1.Disconnect(); // wakes a wait on the link, aborts a connect
    udp1.Disconnect();
    JoinConnect();
    if (worker_.joinable()) {
        worker_.join();
    }
    VekComm1->StopComm();
}

bool TModbusMaster::Waiting() const {
    return timer1_.isActive();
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

// tcp1Connected / udp1Connected
void TModbusMaster::NetConnected(bool udp) {
    linkOpen_ = true;
    std::string text = NetName(udp) + " 连接成功！";
    Post([this, text] {
        view_.SetLinkGlyph(1);
        view_.StatusBarAdd(TStatusPane::Link, text, false);
        view_.BtnStatChang(true);
    });
}

// tcp1Disconnected / udp1Disconnected
void TModbusMaster::NetDisconnected(bool udp) {
    linkOpen_ = false;
    std::string text = NetName(udp) + " 断开连接!";
    Post([this, text] {
        view_.SetLinkGlyph(0);
        view_.StatusBarAdd(TStatusPane::Link, text, true);
        view_.BtnStatChang(false);
    });
}

// tcp1Status
void TModbusMaster::TcpStatus(const std::string& text) {
    if (text == kStatusDisconnected) {
        linkOpen_ = false;
        stopReading_ = true;
        // The close happens at once, on the notice's thread: deferred, it could hit a link
        // that a reconnect has opened meanwhile.
        tcp1.Disconnect();
        std::string pane = NetName(false) + " 断开连接!";
        Post([this, pane] {
            view_.SetLinkGlyph(0);
            view_.StatusBarAdd(TStatusPane::Link, pane, true);
            view_.BtnStatChang(false);
        });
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
    std::string pane = NetName(true) + " 断开连接!";
    Post([this, text, closed, pane] {
        view_.RichEditShow(TPane::RecInOut, TLogColor::Err, text + "\r\n", true);
        if (closed) {
            view_.SetLinkGlyph(0);
            view_.StatusBarAdd(TStatusPane::Link, pane, true);
            view_.BtnStatChang(false);
        }
    });
}

void TModbusMaster::VekComm1Connected() {
    linkOpen_ = true;
    std::string text = SerialName() + " 连接成功！";
    Post([this, text] {
        view_.SetLinkGlyph(1);
        view_.StatusBarAdd(TStatusPane::Link, text, false);
        view_.BtnStatChang(true);
    });
}

void TModbusMaster::VekComm1Disconnected() {
    linkOpen_ = false;
    std::string text = SerialName() + " 断开连接!";
    Post([this, text] {
        view_.SetLinkGlyph(0);
        view_.StatusBarAdd(TStatusPane::Link, text, true);
        view_.BtnStatChang(false);
    });
}

void TModbusMaster::VekComm1ReceiveData(const QByteArray& data) {
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        readString_.append(data.constData(), static_cast<std::size_t>(data.size()));
        serialFresh_.append(data.constData(), static_cast<std::size_t>(data.size()));
        // A device that streams unasked must not grow memory without bound: keep the newest.
        if (readString_.size() > kReadStringLimit) {
            readString_.erase(0, readString_.size() - kReadStringLimit);
        }
        if (serialFresh_.size() > kReadStringLimit) {
            serialFresh_.erase(0, serialFresh_.size() - kReadStringLimit);
        }
        // In the serial modes LinkOpen also flags fresh bytes; a chunk read before a close and
        // delivered after it must not make the closed link look open.
        if (serialOpen_.load()) {
            linkOpen_ = true;
        }
    }
    readCv_.notify_all();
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
    if (!serialOpen_.load() || !VekComm1->Connected()) {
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
        return serialOpen_.load() && VekComm1->Connected() && VekComm1->LinkSerial() == link;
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

void TModbusMaster::OpenTcp() {
    if (connecting_.load()) {
        return;
    }
    JoinConnect();
    const NetLinkSettings& s = Config.TcpSettings;
    tcp1.SetHost(s.IP);
    tcp1.SetPort(static_cast<std::uint16_t>(s.Port));
    tcp1.SetBoundIP(s.BoundIP);
    tcp1.SetBoundPort(static_cast<std::uint16_t>(s.BoundPort));
    tcp1.SetIPVersion(s.IP4_6 ? IPVersion::V4 : IPVersion::V6);
    tcp1.SetConnectTimeout(Config.TCPConnectTimeout);
    connecting_ = true;
    view_.ConnectPending(true);
    std::string name = NetName(false);
    int readTimeout = Config.RequestTimeout;
    // The connect runs off the owner thread; its notices queue their effects in order, and
    // the failure report and the end of the attempt queue behind them.
    connectThread_ = std::thread([this, name, readTimeout] {
        std::string error;
        bool failed = false;
        try {
            tcp1.Connect();
            tcp1.SetReadTimeout(readTimeout);
        } catch (const std::exception& e) {
            failed = true;
            error = e.what();
        }
        Post([this, failed, error, name] {
            if (failed && error.find("Socket Error # 10004") == std::string::npos) {
                view_.RichEditShow(TPane::RecInOut, TLogColor::Err,
                                   name + " 连接失败！" + error + "\r\n", true);
                view_.StatusBarAdd(TStatusPane::Link, name + " 连接失败！", true);
                view_.StatusBarAdd(TStatusPane::Error, error, true);
                view_.SetLinkGlyph(0);
            }
            view_.ConnectPending(false);
        });
        connecting_ = false;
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
    std::string name = NetName(true);
    try {
        udp1.Connect();
    } catch (const std::exception& e) {
        std::string error = e.what();
        Post([this, name, error] {
            view_.RichEditShow(TPane::RecInOut, TLogColor::Err,
                               name + " 连接失败！" + error + "\r\n", true);
            view_.StatusBarAdd(TStatusPane::Link, name + " 连接失败！", true);
            view_.StatusBarAdd(TStatusPane::Error, error, true);
            view_.SetLinkGlyph(0);
        });
    }
}

void TModbusMaster::OpenSerial() {
    const SerialLinkSettings& s =
        Mode() == WorkMode::ModbusAscii ? Config.AsciiSettings : Config.RtuSettings;
    std::string name = s.Comm;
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
    VekComm1->SetReadIntervalTimeout(static_cast<quint32>(s.RI));
    try {
        if (VekComm1->StartComm()) {
            serialOpen_ = true;
            VekComm1Connected();
        } else {
            VekComm1Disconnected();
        }
    } catch (const ECommsError& e) {
        fail(e.Message().toStdString());
    }
}

void TModbusMaster::Close() {
    linkOpen_ = false;
    stopReading_ = true;
    // A closed link has no outstanding request: no timeout message follows the close.
    timer1_.stop();
    CancelLoop();
    switch (TransportOf(Mode())) {
    case Transport::Tcp:
        tcp1.Disconnect(); // also aborts a connect under way
        JoinConnect();
        break;
    case Transport::Udp:
        if (udp1.Connected()) {
            udp1.Disconnect();
        }
        break;
    case Transport::Serial:
        serialOpen_ = false;
        if (VekComm1->Connected()) {
            VekComm1->StopComm();
        }
        VekComm1Disconnected();
        break;
    }
}

// IPConn: drop and re-open the network link of the work mode. A failed connect raises.
void TModbusMaster::IPConn() {
    switch (TransportOf(Mode())) {
    case Transport::Tcp:
        tcp1.Disconnect();
        tcp1.SetConnectTimeout(Config.TCPConnectTimeout);
        tcp1.Connect();
        tcp1.SetReadTimeout(Config.RequestTimeout);
        break;
    case Transport::Udp: {
        bool wasOpen = linkOpen_.load();
        udp1.Disconnect();
        if (wasOpen) {
            udp1.SetReceiveTimeout(Config.RequestTimeout);
            udp1.Connect();
        }
        break;
    }
    case Transport::Serial:
        break;
    }
}

// ---------------------------------------------------------------- requests

void TModbusMaster::TimeChang(bool flag) {
    if (flag) {
        timer1_.start(Config.RequestTimeout);
    } else {
        timer1_.stop();
    }
    view_.SendButtonsEnabled(!flag);
}

void TModbusMaster::LogSent(const std::string& frameHex) {
    view_.RichEditAddTxt(TPane::SendOut, TLogColor::SendOut, frameHex, SendLengthText(frameHex));
}

TReadCheck TModbusMaster::ReadRequest(int area, int slaveAddr, int transId, int beginAddr,
                                      int length) {
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        readString_.clear();
        serialFresh_.clear();
    }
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
    LblBeginAddress[area] = Req.ReqBeginAddr;
    LblAddressLen[area] = Req.ReqLength;
    std::string frame = FrameHex(Mode(), ReadRequestBody(Req, area), Req);
    LogSent(frame);
    ReadValueList[area]->Clear();
    view_.ReadPrepared(area, Req.ReqLength, Req.ReqBeginAddr);
    HandOver(frame, true);
    return {true, limit};
}

bool TModbusMaster::Write2ByteCoil(int addr, bool value, int slaveAddr, int transId) {
    Req.ReqSlaveAddr = slaveAddr;
    Req.ReqTransId = transId;
    std::string frame = FrameHex(Mode(), Write2ByteCoilBody(slaveAddr, addr, value), Req);
    LogSent(frame);
    return HandOver(frame, false);
}

bool TModbusMaster::Write2ByteRegister(int addr, int value, int slaveAddr, int transId,
                                       int holdingRow) {
    Req.ReqSlaveAddr = slaveAddr;
    Req.ReqTransId = transId;
    std::string frame = FrameHex(Mode(), Write2ByteRegisterBody(slaveAddr, addr, value), Req);
    LogSent(frame);
    bool ok = HandOver(frame, true);
    if (holdingRow >= 0 && holdingRow < static_cast<int>(HoldingEditMarks.size())) {
        HoldingEditMarks[static_cast<std::size_t>(holdingRow)] = false;
    }
    return ok;
}

bool TModbusMaster::WriteToRegister(int addr, int len, const std::string& value,
                                    const std::string& sFunc, int slaveAddr, int transId) {
    Req.ReqSlaveAddr = slaveAddr;
    Req.ReqTransId = transId;
    std::string frame = FrameHex(
        Mode(), WriteToRegisterBody(slaveAddr, addr, len, value, sFunc, CoilByteRatio), Req);
    LogSent(frame);
    return HandOver(frame, false);
}

void TModbusMaster::SendComposedFrame(const std::string& frameHex) {
    LogSent(frameHex);
    HandOver(frameHex, false);
}

bool TModbusMaster::HandOver(const std::string& frameHex, bool repeatSerial) {
    try {
        if (IsSerialMode(Mode())) {
            bool ok = SendOutAnsiData(HexStrToBytes(frameHex));
            if (!ok && repeatSerial) {
                ok = SendOutAnsiData(HexStrToBytes(frameHex));
            }
            return ok;
        }
        bool ok = SendOutData(HexStrToBytes(frameHex));
        if (!ok) {
            ok = SendOutData(HexStrToBytes(frameHex));
        }
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

bool TModbusMaster::SendOutData(const std::string& bytes) {
    bool result = false;
    try {
        {
            // The loop takes nothing between the end of the previous request and this write:
            // a late or duplicate answer to an earlier request is never the answer to this one.
            std::lock_guard<std::mutex> take(takeMutex_);
            CancelLoop();
            pending_.clear();
            if (TransportOf(Mode()) == Transport::Tcp) {
                tcp1.DiscardInput();
                tcp1.Write(bytes);
            } else {
                udp1.DiscardInput();
                udp1.Send(bytes);
            }
        }
        result = true;
        stopReading_ = false;
        StartLoop();
        TimeChang(true);
    } catch (const std::exception& e) {
        view_.RichEditShow(TPane::RecInOut, TLogColor::Err, NetErrorText(e.what()), true);
        IPConn();
    }
    return result;
}

bool TModbusMaster::SendOutAnsiData(const std::string& bytes) {
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        CancelLoop();
        readString_.clear();
        serialFresh_.clear();
    }
    bool ok = !bytes.empty() && bytes.size() <= 0xFFFF &&
              VekComm1->WriteCommData(bytes.data(), static_cast<quint16>(bytes.size()));
    stopReading_ = false;
    StartLoop();
    TimeChang(true);
    return ok;
}

void TModbusMaster::Timer1Timer() {
    TimeChang(false);
    long seconds = RoundHalfEven(Config.RequestTimeout / 1000.0);
    view_.StatusBarAdd(TStatusPane::Error,
                       "Modbus 服务器在" + std::to_string(seconds) + "秒内无应答", true);
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        readString_.clear();
        serialFresh_.clear();
    }
    if (ReadOutTimeClear) {
        view_.ClearGrid();
    }
    ReadOutTimeClear = false;
    stopReading_ = true;
}

// ---------------------------------------------------------------- receive loop

// One loop thread serves every request: each hand-over gives it a new phase. The thread is
// made at the first hand-over and ends with the master.
void TModbusMaster::StartLoop() {
    auto ctl = std::make_shared<LoopCtl>();
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        phase_ = ctl;
    }
    loopCtl_ = ctl;
    if (!worker_.joinable()) {
        worker_ = std::thread(&TModbusMaster::WorkerMain, this);
    }
    workerCv_.notify_all();
}

// Ends the current phase: the loop takes nothing more for it, and work it queued for the
// owner thread that has not run yet never runs.
void TModbusMaster::CancelLoop() {
    if (loopCtl_) {
        {
            std::lock_guard<std::mutex> lock(loopCtl_->m);
            loopCtl_->cancelled = true;
        }
        loopCtl_->cv.notify_all();
        readCv_.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        phase_.reset();
    }
    loopCtl_.reset();
}

void TModbusMaster::WorkerMain() {
    for (;;) {
        std::shared_ptr<LoopCtl> ctl;
        {
            std::unique_lock<std::mutex> lock(workerMutex_);
            workerCv_.wait(lock, [&] { return workerExit_ || (phase_ && !phase_->cancelled); });
            if (workerExit_) {
                return;
            }
            ctl = phase_;
        }
        RunPhase(ctl);
        std::lock_guard<std::mutex> lock(workerMutex_);
        if (phase_ == ctl) {
            phase_.reset(); // ended by StopReading; wait for the next hand-over
        }
    }
}

// Runs `work` on the owner thread and waits for it; false when the loop was cancelled
// meanwhile (the work then never runs).
bool TModbusMaster::RunOnOwner(const std::shared_ptr<LoopCtl>& ctl, std::function<void()> work) {
    auto done = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        this,
        [ctl, done, work = std::move(work)] {
            {
                std::lock_guard<std::mutex> lock(ctl->m);
                if (ctl->cancelled) {
                    return;
                }
            }
            work();
            {
                std::lock_guard<std::mutex> lock(ctl->m);
                *done = true;
            }
            ctl->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(ctl->m);
    ctl->cv.wait(lock, [&] { return *done || ctl->cancelled; });
    return *done;
}

// One batch on the owner thread: log what arrived, then judge everything received for the
// request so far. `fresh` is what arrived since the previous batch; in the serial modes
// `whole` is all of ReadString, in the network modes the bytes of an incomplete frame are
// kept here between batches.
void TModbusMaster::HandleBatch(const std::string& fresh, const std::string& whole, bool serial) {
    if (!fresh.empty()) {
        view_.RichEditAddTxt(TPane::RecInOut, TLogColor::RecIn, BytesToHex(fresh),
                             CountText(fresh.size()));
    }
    if (stopReading_.load()) {
        return; // the wait ended (timeout or close) while the batch was on its way
    }
    std::string input = serial ? whole : pending_ + fresh;
    ResponseContext ctx;
    ctx.Mode = Mode();
    ctx.Req = Req;
    ctx.cbID = cbID;
    ctx.cbModbusAddress = cbModbusAddress;
    ctx.LblBeginAddress = LblBeginAddress;
    ctx.LblAddressLen = LblAddressLen;
    ResponseTargets targets{{ReadValueList[0].get(), ReadValueList[1].get(), ReadValueList[2].get(),
                             ReadValueList[3].get()},
                            HoldingEditMarks,
                            CoilEditMarks,
                            CoilByteRatio,
                            RecLen};
    ResponseOutcome out = TranReceiveData(BytesToHex(input), ctx, targets);
    if (!serial) {
        pending_ = out.Kind == ResponseKind::Waiting && out.ConsumedBytes < input.size()
                       ? input.substr(out.ConsumedBytes)
                       : std::string();
    }
    if (out.StopReading) {
        stopReading_ = true;
    }
    if (out.StopTimer) {
        TimeChang(false);
    }
    if (out.ClearReadString) {
        std::lock_guard<std::mutex> lock(readMutex_);
        readString_.clear();
        serialFresh_.clear();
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
}

void TModbusMaster::ReportNetworkError(const std::string& message) {
    view_.RichEditShow(TPane::RecInOut, TLogColor::Err, NetErrorText(message), true);
}

void TModbusMaster::RunPhase(const std::shared_ptr<LoopCtl>& ctl) {
    auto nap = [&] {
        std::unique_lock<std::mutex> lock(ctl->m);
        ctl->cv.wait_for(lock, std::chrono::milliseconds(kLoopWaitMs),
                         [&] { return ctl->cancelled.load(); });
    };
    const Transport link = TransportOf(Mode());
    while (!stopReading_.load() && !ctl->cancelled) {
        if (link == Transport::Serial) {
            std::string copy;
            std::string fresh;
            {
                std::unique_lock<std::mutex> lock(readMutex_);
                readCv_.wait_for(lock, std::chrono::milliseconds(kLoopWaitMs), [&] {
                    return linkOpen_.load() || stopReading_.load() || ctl->cancelled.load();
                });
                if (ctl->cancelled || !linkOpen_.load() || !serialOpen_.load()) {
                    continue;
                }
                copy = readString_;
                fresh.swap(serialFresh_);
                linkOpen_ = false;
            }
            if (!copy.empty()) {
                RunOnOwner(ctl, [this, fresh, copy] { HandleBatch(fresh, copy, true); });
            }
            continue;
        }
        if (!linkOpen_.load()) {
            nap();
            continue;
        }
        try {
            std::string bytes;
            bool linkStands = true;
            if (link == Transport::Tcp) {
                tcp1.WaitReadable(kLoopWaitMs);
                std::lock_guard<std::mutex> take(takeMutex_);
                if (stopReading_.load() || ctl->cancelled) {
                    break;
                }
                linkStands = tcp1.Connected();
                if (linkStands) {
                    bytes = tcp1.TakeInput();
                }
            } else {
                linkStands = udp1.Connected();
                if (linkStands && udp1.WaitReadable(kLoopWaitMs)) {
                    std::lock_guard<std::mutex> take(takeMutex_);
                    if (stopReading_.load() || ctl->cancelled) {
                        break;
                    }
                    bytes = udp1.Receive(0);
                }
            }
            if (!linkStands) {
                nap();
                continue;
            }
            if (!bytes.empty()) {
                RunOnOwner(ctl, [this, bytes] { HandleBatch(bytes, std::string(), false); });
            }
        } catch (const std::exception& e) {
            std::string message = e.what();
            if (!RunOnOwner(ctl, [this, message] { ReportNetworkError(message); })) {
                break;
            }
            try {
                IPConn();
            } catch (const std::exception&) {
                // The link's own notices have shown the failed reconnect.
                break;
            }
        }
    }
}

} // namespace orvane
