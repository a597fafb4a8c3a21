// The master's construction and its links' life: opening and closing the three links, the
// notices they raise (connected, closed, status) and how they show. Requests and their waits
// are in master_wait.cpp, serial frame assembly in master_serial.cpp, the network receive
// loop in master_network.cpp, the response timer in master_timer.cpp.
#include "master/master.h"

#include "core/hex.h"
#include "core/limits.h"
#include "master/master_internal.h"
#include "transport/socket_error.h"

#include <QMetaObject>

namespace orvane {

using namespace detail;

namespace {} // namespace

thread_local bool detail::tlsLoopPoll = false;

TModbusMaster::TModbusMaster(TMasterView& view, QObject* parent)
    : QObject(parent), view_(view), VekComm1(new TVekComm(this)), timer1_(this), guardTimer_(this),
      riTimer_(this), serialLogTimer_(this) {
    for (int area = 0; area < kAreaCount; ++area) {
        ReadValueList[static_cast<std::size_t>(area)] =
            std::make_unique<THashTable>(ReadLimit(area));
    }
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
    Post([this, name] {
        view_.LinkChanged({false, name});
        RefreshSendButtons();
    });
}

// tcp1Connected / udp1Connected
void TModbusMaster::NetConnected(bool udp) {
    linkOpen_ = true;
    workerCv_.notify_all();
    Post([this, name = NetName(udp)] {
        view_.LinkChanged({true, name});
        // The send buttons stay off while a request is outstanding (a reconnect during a
        // wait must not let automatic reading send again).
        RefreshSendButtons();
    });
    if (!udp && tcp1.LinkIsSecure()) {
        Post([this, session = tcp1.Negotiated()] { view_.LinkSecured(session); });
    }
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
            view_.LinkNoticed({TLinkNoticeKind::Status, std::string(kStatusConnected)});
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
    Post([this, text] { view_.LinkNoticed({TLinkNoticeKind::Status, text}); });
    if (closed) {
        ShowClosed(NetName(true));
    }
}

void TModbusMaster::VekComm1Connected() {
    linkOpen_ = true;
    // A stale lock file taken over is named in the receive pane, so its removal is no secret.
    if (const QString stale = VekComm1->StaleLockRemoved(); !stale.isEmpty()) {
        Post([this, note = stale.toStdString()] {
            view_.LinkNoticed({TLinkNoticeKind::StaleLock, note});
        });
    }
    Post([this, name = SerialName()] {
        view_.LinkChanged({true, name});
        RefreshSendButtons();
    });
}

void TModbusMaster::VekComm1Disconnected() {
    linkOpen_ = false;
    ShowClosed(SerialName());
}

// Serial bytes arrive on the owner thread as the port reads them. Each chunk is logged once,
// at once; it belongs to the answer only while a request is outstanding.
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
    // A Disconnect given before the attempt has begun finds nothing to abort (a TLS handshake
    // with a silent server would then run its whole timeout): it is given again until the
    // attempt has ended.
    while (connectThread_.joinable() && !connectEnded_.load()) {
        tcp1.Disconnect();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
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
    const TlsLinkSettings& t = Config.Tls;
    tcp1.SetSecure(t.Enabled && Mode() == WorkMode::ModbusTcp);
    tcp1.SetTls({.caFile = t.CAFile,
                 .certFile = t.CertFile,
                 .keyFile = t.KeyFile,
                 .serverName = t.ServerName});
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
    connectEnded_ = false;
    connectThread_ = std::thread(
        [this, name, readTimeout, reconnect, generation, afterSuccess = std::move(afterSuccess)] {
            std::string error;
            bool failed = false;
            TLinkFailure failure;
            failure.Link = name;
            failure.Reconnect = reconnect;
            try {
                if (reconnect) {
                    tcp1.Disconnect();
                }
                tcp1.Connect();
                tcp1.SetReadTimeout(readTimeout);
            } catch (const ETlsError& e) {
                failed = true;
                error = e.what();
                failure.Tls = e.Reason();
                failure.SystemText = e.Detail();
            } catch (const ESocketError& e) {
                failed = true;
                error = e.what();
                failure.Errno = e.Errno();
                failure.SystemText = e.SystemText();
            } catch (const std::exception& e) {
                failed = true;
                error = e.what();
                failure.SystemText = e.what();
            }
            failure.Message = error;
            connectEnded_ = true; // the attempt is over: nothing left for a Disconnect to abort
            Post([this, failed, error, failure, name, reconnect, generation, afterSuccess] {
                connecting_ = false;
                const bool current = generation == linkGeneration_;
                if (current && failed && error.find("Socket Error # 10004") == std::string::npos) {
                    ReportLinkFailure(failure);
                }
                view_.ConnectPending(false);
                if (current && !failed) {
                    linkLost_ = false;
                    // A late answer never crosses into a new connection.
                    earlierIds_.reset();
                    earlierOrder_.clear();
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
        TLinkFailure failure;
        failure.Link = name;
        failure.SystemText = error;
        failure.Message = error;
        if (const auto* se = dynamic_cast<const ESocketError*>(&e)) {
            failure.Errno = se->Errno();
            failure.SystemText = se->SystemText();
        }
        Post([this, failure] { ReportLinkFailure(failure); });
    }
}

void TModbusMaster::OpenSerial() {
    const SerialLinkSettings& s =
        Mode() == WorkMode::ModbusAscii ? Config.AsciiSettings : Config.RtuSettings;
    std::string name = s.Comm;
    loopTransport_ = -1;
    auto fail = [this, name](const std::string& error, TLinkFailure failure) {
        failure.Link = name;
        failure.Serial = true;
        if (failure.Errno != 0) {
            failure.SystemText = SystemErrorText(failure.Errno);
        }
        failure.Message = error;
        Post([this, failure] { ReportLinkFailure(failure); });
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
            TLinkFailure f;
            f.InvalidBaud = true;
            f.BaudText = t;
            fail({}, f);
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
        TLinkFailure failure;
        failure.Errno = e.Error();
        failure.Group = e.Group();
        failure.LockHolder = e.LockHolder();
        fail(e.Message().toStdString(), failure);
    }
}

void TModbusMaster::Close() {
    FlushSerialLog();
    ForgetEarlierIds();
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

std::string TModbusMaster::NetLocalHost() const {
    return TransportOf(Mode()) == Transport::Udp ? udp1.LocalHost() : tcp1.LocalHost();
}

std::uint16_t TModbusMaster::NetLocalPort() const {
    return TransportOf(Mode()) == Transport::Udp ? udp1.LocalPort() : tcp1.LocalPort();
}

} // namespace orvane
