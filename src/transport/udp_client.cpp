/*
 * Exchanges datagrams with one peer over a connected socket whose state is shared between threads
 * under m_. Connect publishes a Session as pending_ while it works without the lock, then promotes
 * it to session_. Send, Receive and the other data calls copy session_ under the lock and use the
 * copy after releasing it. Disconnect can therefore take the lock at any time, detach the Session
 * and wake whoever waits on it.
 */
#include "transport/udp_client.h"

#include "transport/socket_error.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace orvane {

using netdetail::Session;
using netdetail::WaitFor;
using netdetail::WaitResult;

namespace {

// Raised when a Disconnect cuts short a Connect in progress or a Send waiting for buffer room.
ESocketError Interrupted() {
    return ESocketError(wsa::kInterrupted, SystemErrorText(EINTR));
}

// On a connected UDP socket ECONNREFUSED reports an ICMP port unreachable from the slave;
// Windows reports that case as a reset connection, and the link handlers treat it as one.
ESocketError UdpError(int err) {
    if (err == ECONNREFUSED) {
        return ESocketError(wsa::kConnReset, SystemErrorText(ECONNRESET));
    }
    return ESocketError::FromErrno(err);
}

// Wake comes before the shutdown, so that a thread whose socket call then fails finds woken set
// and takes it for a local close. The reset drops just this reference; a thread still inside a
// call holds its own.
void CloseSession(std::shared_ptr<Session>& s) {
    if (!s) {
        return;
    }
    s->Wake();
    if (s->fd >= 0) {
        ::shutdown(s->fd, SHUT_RDWR);
    }
    s.reset();
}

// Largest UDP payload.
constexpr std::size_t kMaxDatagram = 65536;

} // namespace

UdpClient::UdpClient() : NetClientBase(std::string(), 0) {}

// Detaches like Disconnect, but emits nothing.
UdpClient::~UdpClient() {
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

// Applies from the next Receive() without an argument; a wait already running keeps its old limit.
void UdpClient::SetReceiveTimeout(int ms) {
    std::lock_guard lk(m_);
    receiveTimeout_ = ms;
}
int UdpClient::ReceiveTimeout() const {
    std::lock_guard lk(m_);
    return receiveTimeout_;
}

void UdpClient::Connect() {
    if (Connected()) {
        Disconnect();
    }
    // The Session also serves as this attempt's identity: later checks compare pending_ with s to
    // learn whether the attempt still counts.
    std::shared_ptr<Session> s = netdetail::NewSession();
    std::string host, boundIP;
    std::uint16_t port = 0, boundPort = 0;
    IPVersion version = IPVersion::V4;
    {
        std::lock_guard lk(m_);
        if (state_ != State::Closed) {
            // Another thread connects (or connected since the check above).
            throw ESocketError::FromErrno(state_ == State::Connected ? EISCONN : EALREADY);
        }
        pending_ = s;
        state_ = State::Connecting;
        // The settings are copied because resolving a name can take long and must not hold m_;
        // changes made meanwhile count for the next Connect.
        host = host_;
        port = port_;
        boundIP = boundIP_;
        boundPort = boundPort_;
        version = version_;
    }
    try {
        if (!host.empty() && !netdetail::IsNumericHost(host)) {
            Emit(LinkStatus::Resolving, "Resolving hostname " + host + ".");
        }
        const netdetail::Address peer = netdetail::Resolve(host, port, version);
        const netdetail::Address local = netdetail::LocalAddress(boundIP, boundPort, version);
        s->fd = netdetail::OpenBoundSocket(local, SOCK_DGRAM);
        // Connecting a datagram socket sends nothing, so an absent peer is not noticed here but by
        // a later Send or Receive.
        if (::connect(s->fd, reinterpret_cast<const sockaddr*>(peer.storage), peer.len) != 0) {
            throw ESocketError::FromErrno(errno);
        }
        std::lock_guard lk(m_);
        // A Disconnect during the resolve has cleared pending_, and yet another Connect may have
        // put its own Session there. Either way this attempt must not become the open link.
        if (pending_ != s) {
            throw Interrupted();
        }
        pending_.reset();
        session_ = s;
        state_ = State::Connected;
        // Read after connect, when the system has settled the local address and port, even if none
        // was configured.
        local_ = netdetail::LocalAddressOf(s->fd);
    } catch (...) {
        // Unwinding has already released the lock taken inside the try block, so locking here
        // cannot deadlock. State is reset only if the attempt is still the current one; otherwise
        // it belongs to another thread.
        std::lock_guard lk(m_);
        if (pending_ == s) {
            pending_.reset();
            state_ = State::Closed;
        }
        throw;
    }
    // Sent outside the try block and the lock: a handler may call back into the client, and an
    // exception from one does not undo the link.
    Emit(LinkStatus::Connected, kStatusConnected);
    EmitConnected();
}

void UdpClient::Disconnect() {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lk(m_);
        if (state_ == State::Connecting) {
            // The connecting thread finds out at its next check of pending_ and raises there. No
            // notices are due, as the link never stood.
            pending_->Wake();
            pending_.reset();
            state_ = State::Closed;
            return;
        }
        if (state_ != State::Connected) {
            return;
        }
        // The state changes before the first notice, so handlers already see the link as closed
        // and a second Disconnect does nothing.
        state_ = State::Closed;
        local_ = netdetail::Address{};
        s = std::move(session_);
    }
    Emit(LinkStatus::Disconnecting, kStatusDisconnecting);
    CloseSession(s);
    EmitDisconnected();
    Emit(LinkStatus::Disconnected, kStatusDisconnected);
}

bool UdpClient::Connected() const {
    std::lock_guard lk(m_);
    return state_ == State::Connected;
}

void UdpClient::Send(std::string_view bytes) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lk(m_);
        if (state_ != State::Connected) {
            throw ESocketError::FromErrno(ENOTCONN);
        }
        s = session_;
    }
    for (;;) {
        // Checked on each turn, because the link may have been closed after session_ was copied.
        if (s->woken.load()) {
            throw ESocketError::FromErrno(ENOTCONN);
        }
        ssize_t n = ::send(s->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            // A datagram goes out whole or not at all, so a short count is an error and the rest
            // is not sent separately.
            if (static_cast<std::size_t>(n) != bytes.size()) {
                throw ESocketError::FromErrno(EMSGSIZE);
            }
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Without a time limit: the wait ends when the socket has room or reports an error, or
            // when Disconnect wakes it.
            if (WaitFor(*s, POLLOUT, -1) == WaitResult::Woken) {
                throw Interrupted();
            }
            continue;
        }
        throw UdpError(errno);
    }
}

void UdpClient::SendWide(std::u16string_view text) {
    Send(WideToBytes8(text));
}

std::string UdpClient::Receive(int timeoutMs) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lk(m_);
        if (state_ != State::Connected) {
            return {};
        }
        s = session_;
    }
    std::string buf(kMaxDatagram, '\0');
    for (;;) {
        // Reading comes before waiting, so a datagram already queued is returned even with a
        // timeout of 0.
        ssize_t n = ::recv(s->fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n >= 0) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // After a local close the error is only a result of that close, so the answer is empty
            // instead of an exception.
            if (s->woken.load()) {
                return {};
            }
            throw UdpError(errno);
        }
        // The zero timeout set below keeps a false alarm from starting the wait again. With
        // Receive(1000), if input is signalled after 300 ms but recv finds nothing, the next wait
        // is 0 ms and the answer is empty, not another full second.
        if (WaitFor(*s, POLLIN, timeoutMs) != WaitResult::Ready) {
            return {};
        }
        // Ready: the datagram (or the error) is read on the next turn. A zero-length
        // datagram is an empty answer, like no answer.
        timeoutMs = 0;
    }
}

std::string UdpClient::Receive() {
    return Receive(ReceiveTimeout());
}

bool UdpClient::WaitReadable(int timeoutMs) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lk(m_);
        if (state_ != State::Connected) {
            return false;
        }
        s = session_;
    }
    // Nothing is read, so the datagram or error stays queued for the next Receive.
    return WaitFor(*s, POLLIN, timeoutMs) == WaitResult::Ready;
}

std::u16string UdpClient::ReceiveWide(int timeoutMs) {
    return BytesToWide8(Receive(timeoutMs));
}

std::size_t UdpClient::DiscardInput(std::vector<std::string>* keep) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lk(m_);
        if (state_ != State::Connected) {
            return 0;
        }
        s = session_;
    }
    std::size_t dropped = 0;
    // One byte is enough when the content is not wanted: recv still removes the whole datagram
    // from the queue.
    std::string buf(keep != nullptr ? 65536 : 1, '\0');
    for (;;) {
        // MSG_TRUNC: the datagram is dropped whole whatever its size.
        ssize_t n = ::recv(s->fd, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (n >= 0) {
            ++dropped;
            if (keep != nullptr) {
                // With MSG_TRUNC, n is the datagram's real length and may exceed the buffer, so
                // the copy is limited to the bytes actually stored.
                keep->emplace_back(buf.data(), std::min(buf.size(), static_cast<std::size_t>(n)));
            }
            continue;
        }
        // Reporting a refused connection clears it from the socket, so the loop can go on to the
        // datagrams behind it.
        if (errno == EINTR || errno == ECONNREFUSED) {
            continue;
        }
        // Reached when the queue is empty (EAGAIN) and on other errors alike, which are not
        // raised.
        return dropped;
    }
}

// Answers the address recorded by Connect and cleared by Disconnect; the socket itself is not
// asked.
std::string UdpClient::LocalHost() const {
    std::lock_guard lk(m_);
    return local_.host;
}

std::uint16_t UdpClient::LocalPort() const {
    std::lock_guard lk(m_);
    return local_.port;
}

} // namespace orvane
