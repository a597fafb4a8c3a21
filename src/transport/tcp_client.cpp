/*
 * Runs one TCP connection that several threads may use. Connect works on a pending session and
 * publishes it once the socket is connected; Disconnect, or Connected on finding the link closed,
 * detaches it, while calls still using it keep the descriptor open through their shared pointer.
 * Received bytes enter input_ through PullLocked, which Connected runs, and leave through
 * TakeInput. m_ guards this state but is not held while resolving, waiting, sending or calling
 * handlers, so another thread can end a wait by waking the session.
 */
#include "transport/tcp_client.h"

#include "transport/socket_error.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace orvane {

using netdetail::Session;
using netdetail::WaitFor;
using netdetail::WaitResult;

namespace {

ESocketError Interrupted() {
    return ESocketError(wsa::kInterrupted, SystemErrorText(EINTR));
}

// Shuts the socket down at once (the peer sees the close now); the descriptor itself is
// closed when the last call still using the session has left.
void CloseSession(std::shared_ptr<Session>& s) {
    // A null session is accepted, so callers need not check. Wake comes before shutdown so that
    // waiting threads see Woken and not a socket that merely looks ready.
    if (!s) {
        return;
    }
    s->Wake();
    if (s->fd >= 0) {
        ::shutdown(s->fd, SHUT_RDWR);
    }
    s.reset();
}

} // namespace

TcpClient::TcpClient() : NetClientBase("127.0.0.1", 502) {}

// Wakes a pending attempt and closes an open session, but emits no notices, unlike Disconnect.
TcpClient::~TcpClient() {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lk(m_);
        if (pending_) {
            pending_->Wake();
            pending_.reset();
        }
        s = std::move(session_);
        state_ = State::Closed;
    }
    CloseSession(s);
}

void TcpClient::SetConnectTimeout(int ms) {
    std::lock_guard lk(m_);
    connectTimeout_ = ms;
}
int TcpClient::ConnectTimeout() const {
    std::lock_guard lk(m_);
    return connectTimeout_;
}
void TcpClient::SetReadTimeout(int ms) {
    std::lock_guard lk(m_);
    readTimeout_ = ms;
}
int TcpClient::ReadTimeout() const {
    std::lock_guard lk(m_);
    return readTimeout_;
}

void TcpClient::Connect() {
    // Made before the state changes: if no eventfd can be had, the exception leaves the client as
    // it was.
    std::shared_ptr<Session> s = netdetail::NewSession();
    std::string host, boundIP;
    std::uint16_t port = 0, boundPort = 0;
    IPVersion version = IPVersion::V4;
    int timeout = 0;
    {
        std::lock_guard lk(m_);
        if (state_ == State::Connected) {
            throw ESocketError::FromErrno(EISCONN);
        }
        if (state_ == State::Connecting) {
            throw ESocketError::FromErrno(EALREADY);
        }
        // pending_ marks this attempt as the current one. The settings are copied under the same
        // lock, so changes made from here on affect only the next Connect.
        pending_ = s;
        state_ = State::Connecting;
        input_.clear();
        lostErr_ = 0;
        host = host_;
        port = port_;
        boundIP = boundIP_;
        boundPort = boundPort_;
        version = version_;
        timeout = connectTimeout_;
    }
    // A Disconnect from another thread drops pending_ and wakes s; from then on this attempt
    // must leave the client's state alone.
    auto stillOurs = [&] {
        std::lock_guard lk(m_);
        return pending_ == s;
    };
    try {
        if (!host.empty() && !netdetail::IsNumericHost(host)) {
            Emit(LinkStatus::Resolving, "Resolving hostname " + host + ".");
        }
        const netdetail::Address peer = netdetail::Resolve(host, port, version);
        const netdetail::Address local = netdetail::LocalAddress(boundIP, boundPort, version);
        // A wake-up cannot interrupt name resolution, so a Disconnect made meanwhile is noticed
        // only here, before a socket is opened.
        if (!stillOurs()) {
            throw Interrupted();
        }
        s->fd = netdetail::OpenBoundSocket(local, SOCK_STREAM);
        Emit(LinkStatus::Connecting, "Connecting to " + peer.host + ".");
        if (::connect(s->fd, reinterpret_cast<const sockaddr*>(peer.storage), peer.len) != 0) {
            // On a non-blocking socket EINPROGRESS is the normal answer; the outcome is awaited
            // below. Other errors are final.
            if (errno != EINPROGRESS) {
                throw ESocketError::FromErrno(errno);
            }
            // A timeout of 0 or less becomes -1, which waits without limit.
            switch (WaitFor(*s, POLLOUT, timeout > 0 ? timeout : -1)) {
            case WaitResult::Woken:
                throw Interrupted();
            case WaitResult::Timeout:
                throw ESocketError::FromErrno(ETIMEDOUT);
            case WaitResult::Ready:
                break;
            }
            // POLLOUT also fires when the attempt has failed, so SO_ERROR decides: 0 means
            // connected, ECONNREFUSED for example raises 10061.
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
                err = errno;
            }
            if (err != 0) {
                throw ESocketError::FromErrno(err);
            }
        }
        // Requests are small and answered one at a time: send each at once.
        int on = 1;
        ::setsockopt(s->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

        std::lock_guard lk(m_);
        // Checked under the same lock that publishes the session, so a Disconnect either cancels
        // the attempt before this point or finds a connected link after it.
        if (pending_ != s) {
            throw Interrupted();
        }
        pending_.reset();
        session_ = s;
        state_ = State::Connected;
        local_ = netdetail::LocalAddressOf(s->fd);
        // From here until endAnnounce, a Disconnect from another thread is postponed, so its
        // notices cannot overtake the "Connected." ones.
        announcing_ = true;
        announcer_ = std::this_thread::get_id();
        closeAfterAnnounce_ = false;
    } catch (...) {
        std::lock_guard lk(m_);
        // After a Disconnect another thread may already have started a new attempt; its pending_
        // and state_ must not be reset by this one.
        if (pending_ == s) {
            pending_.reset();
            state_ = State::Closed;
        }
        throw;
    }

    bool closeNow = false;
    // Clears the flag and fetches the postponed request in one locked step, so a Disconnect either
    // is seen here or runs by itself afterwards.
    auto endAnnounce = [&] {
        std::lock_guard lk(m_);
        announcing_ = false;
        closeNow = closeAfterAnnounce_;
        closeAfterAnnounce_ = false;
    };
    try {
        Emit(LinkStatus::Connected, kStatusConnected);
        EmitConnected();
    } catch (...) {
        endAnnounce();
        throw;
    }
    endAnnounce();
    // announcing_ is already false, so this call closes the link itself and does not postpone
    // again. If a handler has closed it, nothing happens.
    if (closeNow) {
        Disconnect();
    }
}

// Needs m_ held. Leaves session_ null and hands it to the caller, who closes it after unlocking.
// input_ is kept, so bytes received before the close can still be taken.
std::shared_ptr<Session> TcpClient::DetachLocked() {
    state_ = State::Closed;
    local_ = netdetail::Address{};
    lostErr_ = 0;
    return std::move(session_);
}

void TcpClient::Disconnect() {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lk(m_);
        if (state_ == State::Connecting) {
            // Never connected, so no notices: the connecting thread raises # 10004.
            pending_->Wake();
            pending_.reset();
            state_ = State::Closed;
            return;
        }
        if (state_ != State::Connected) {
            return;
        }
        // The announcing thread itself is let through, so a handler may disconnect at once;
        // waiting for its own announcement to end would make no sense.
        if (announcing_ && announcer_ != std::this_thread::get_id()) {
            closeAfterAnnounce_ = true;
            return;
        }
        // Detaching under the lock means that of two concurrent calls only one gets the session
        // and emits the notices.
        s = DetachLocked();
    }
    Emit(LinkStatus::Disconnecting, kStatusDisconnecting);
    CloseSession(s);
    EmitDisconnected();
    Emit(LinkStatus::Disconnected, kStatusDisconnected);
}

// Needs m_ held. Moves all waiting bytes into input_ and returns 0 when the link is still open, 1
// at end of stream, or a negated errno. Bytes read before an end or error stay in input_. An error
// kept by DiscardInput is returned without reading.
int TcpClient::PullLocked(const Session& s) {
    if (lostErr_ != 0) {
        return -lostErr_;
    }
    char buf[16384];
    for (;;) {
        ssize_t n = ::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            input_.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            return 1;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        return -errno;
    }
}

// More than a query: it reads the socket, fills input_ and detaches a session that has ended. A
// reset, for example, comes back as -ECONNRESET, becomes 10054 and gives false; an error that
// IsConnectionLost does not list is thrown with the state unchanged.
bool TcpClient::Connected() {
    std::shared_ptr<Session> s;
    bool peerClosed = false;
    {
        std::lock_guard lk(m_);
        if (state_ != State::Connected) {
            return false;
        }
        int r = PullLocked(*session_);
        if (r == 0) {
            return true;
        }
        if (r < 0) {
            ESocketError e = ESocketError::FromErrno(-r);
            if (!e.IsConnectionLost()) {
                throw e;
            }
        } else {
            peerClosed = true;
        }
        s = DetachLocked();
    }
    CloseSession(s);
    // Only an orderly close by the peer emits a notice here; a lost connection shows in the return
    // value alone.
    if (peerClosed) {
        Emit(LinkStatus::Disconnected, kStatusDisconnected);
    }
    return false;
}

// True means there is something to collect, not that bytes have arrived: end of stream or a kept
// error counts too, and Connected then tells which. Timeout, wake-up and a closed link without
// buffered input give false.
bool TcpClient::WaitReadable(int timeoutMs) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lk(m_);
        if (!input_.empty()) {
            return true;
        }
        if (state_ != State::Connected) {
            return false;
        }
        if (lostErr_ != 0) {
            return true;
        }
        s = session_;
    }
    return WaitFor(*s, POLLIN, timeoutMs) == WaitResult::Ready;
}

TcpClient::SocketWatch TcpClient::Watch() const {
    std::lock_guard lk(m_);
    if (state_ != State::Connected || !session_) {
        return {};
    }
    // The watch shares the session, so the descriptor number cannot be closed and reused while the
    // watch exists.
    return {session_->fd, session_};
}

bool TcpClient::Watches(const SocketWatch& watch) const {
    std::lock_guard lk(m_);
    // Compares sessions and not descriptor numbers, since a later connection may be given the same
    // number.
    return state_ == State::Connected && session_ && watch.hold == session_;
}

// True when the link is closed, fails or is woken, false only on timeout. POLLRDHUP is asked for
// without POLLIN, so unread input does not end the wait.
bool TcpClient::WaitHangup(int timeoutMs) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lk(m_);
        if (state_ != State::Connected || lostErr_ != 0) {
            return true;
        }
        s = session_;
    }
    return WaitFor(*s, POLLRDHUP, timeoutMs) != WaitResult::Timeout;
}

std::string TcpClient::ReadAvailable(int timeoutMs) {
    // The result is not needed: Connected reads whatever is there, also after a timeout, and the
    // final bytes survive a close. An empty string can therefore mean timeout or closed link.
    WaitReadable(timeoutMs);
    Connected();
    return TakeInput();
}

std::string TcpClient::ReadAvailable() {
    return ReadAvailable(ReadTimeout());
}

// Counts the bytes already moved into input_; those still queued in the socket are not included.
std::size_t TcpClient::InputBufferSize() const {
    std::lock_guard lk(m_);
    return input_.size();
}

std::string TcpClient::TakeInput() {
    std::lock_guard lk(m_);
    std::string out;
    out.swap(input_);
    return out;
}

std::u16string TcpClient::TakeInputWide() {
    return BytesToWide8(TakeInput());
}

// Drops both the buffered and the queued bytes and returns their number; with keep they are
// appended there in order of arrival. With 10 buffered and 5 queued the result is 15.
std::size_t TcpClient::DiscardInput(std::string* keep) {
    std::lock_guard lk(m_);
    std::size_t dropped = input_.size();
    if (keep != nullptr) {
        keep->append(input_);
    }
    input_.clear();
    if (state_ != State::Connected || lostErr_ != 0) {
        return dropped;
    }
    char buf[16384];
    for (;;) {
        ssize_t n = ::recv(session_->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            dropped += static_cast<std::size_t>(n);
            if (keep != nullptr) {
                keep->append(buf, static_cast<std::size_t>(n));
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of stream stays readable for the next Connected(); an error is consumed by
        // recv, so it is kept for it.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            lostErr_ = errno;
        }
        return dropped;
    }
}

void TcpClient::Write(std::string_view bytes) {
    // Held for the whole transfer, so the bytes of two writers are not mixed when a send takes
    // only part. It is separate from m_, which leaves Disconnect free to wake a blocked writer.
    std::lock_guard wl(writeMutex_);
    std::shared_ptr<Session> s;
    {
        std::lock_guard lk(m_);
        if (state_ != State::Connected) {
            throw ESocketError::FromErrno(ENOTCONN);
        }
        s = session_;
    }
    std::size_t off = 0;
    while (off < bytes.size()) {
        // Checked on each round, so a close between two partial sends stops the transfer; the
        // bytes sent so far are not reported.
        if (s->woken.load()) {
            throw ESocketError::FromErrno(ENOTCONN);
        }
        ssize_t n =
            ::send(s->fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            off += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The send queue is full. There is no time limit here: the wait lasts until the socket
            // is ready or the session is woken.
            if (WaitFor(*s, POLLOUT, -1) == WaitResult::Woken) {
                throw Interrupted();
            }
            continue;
        }
        throw ESocketError::FromErrno(errno);
    }
}

void TcpClient::WriteWide(std::u16string_view text) {
    Write(WideToBytes8(text));
}

// Empty unless connected, since DetachLocked resets local_; LocalPort then gives 0.
std::string TcpClient::LocalHost() const {
    std::lock_guard lk(m_);
    return local_.host;
}

std::uint16_t TcpClient::LocalPort() const {
    std::lock_guard lk(m_);
    return local_.port;
}

} // namespace orvane
