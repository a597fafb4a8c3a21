// Loopback peers for the network link tests: small TCP and UDP servers on 127.0.0.1 or ::1
// with a port chosen by the system, whose behaviour the test scripts.
//
//   TcpPeer peer([](PeerConn& c) { c.Send(c.Read(1000)); });      // echo one batch
//   UdpPeer udp([](UdpPeer& p, const Datagram& d) { p.SendTo(d, d.bytes); });
//
// A TcpPeer accepts one connection at a time and runs the script for it on the peer's own
// thread; when the script returns the connection is closed (orderly, unless the script reset
// or closed it) and the next one is accepted. A UdpPeer runs its script for every datagram.
// Every wait of a script returns early when the peer is stopping, so the destructor never
// hangs. Also: FullBacklogListener (a connect to it never completes), ReservedTcpPort (a
// connect to it is refused), FreeUdpPort (nobody listens there).
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvane::test {

enum class LoopFamily { V4, V6 };

inline const char* LoopHost(LoopFamily f) {
    return f == LoopFamily::V4 ? "127.0.0.1" : "::1";
}

struct SockAddr {
    sockaddr_storage ss{};
    socklen_t len = 0;
    std::string host;
    std::uint16_t port = 0;

    static SockAddr Loopback(LoopFamily f, std::uint16_t port) {
        SockAddr a;
        if (f == LoopFamily::V4) {
            auto* in = reinterpret_cast<sockaddr_in*>(&a.ss);
            in->sin_family = AF_INET;
            in->sin_port = htons(port);
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.len = sizeof(sockaddr_in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.ss);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            in6->sin6_addr = in6addr_loopback;
            a.len = sizeof(sockaddr_in6);
        }
        a.Describe();
        return a;
    }
    void Describe() {
        char text[INET6_ADDRSTRLEN] = {};
        if (ss.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&ss);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            port = ntohs(in6->sin6_port);
        }
        host = text;
    }
    const sockaddr* sa() const { return reinterpret_cast<const sockaddr*>(&ss); }
    static SockAddr LocalOf(int fd) {
        SockAddr a;
        a.len = sizeof a.ss;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a.ss), &a.len);
        a.Describe();
        return a;
    }
};

inline int LoopFamilyAf(LoopFamily f) {
    return f == LoopFamily::V4 ? AF_INET : AF_INET6;
}

// A socket bound to the loopback address with a free port.
inline int BoundLoopbackSocket(LoopFamily f, int type, std::uint16_t port = 0) {
    int fd = socket(LoopFamilyAf(f), type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket: " + std::string(strerror(errno)));
    }
    SockAddr a = SockAddr::Loopback(f, port);
    if (bind(fd, a.sa(), a.len) != 0) {
        int err = errno;
        close(fd);
        throw std::runtime_error("bind: " + std::string(strerror(err)));
    }
    return fd;
}

// Something the peer's waits also watch: set once, every wait returns.
class StopEvent {
public:
    StopEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~StopEvent() { close(fd_); }
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;
    void Set() {
        set_ = true;
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
    }
    bool IsSet() const { return set_; }
    int fd() const { return fd_; }
    // Waits for events on fd; true when they came, false on timeout or stop.
    bool Wait(int fd, short events, int timeoutMs) const {
        pollfd p[2] = {{fd_, POLLIN, 0}, {fd, events, 0}};
        int n = poll(p, 2, timeoutMs);
        return n > 0 && p[0].revents == 0 && p[1].revents != 0;
    }
    // Sleeps the whole time (poll may return early on a signal), returning early when stopped.
    void Sleep(int ms) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || IsSet()) {
                return;
            }
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        }
    }

private:
    int fd_;
    std::atomic<bool> set_{false};
};

// One accepted TCP connection, handed to a TcpPeer's script on the peer's thread.
class PeerConn {
public:
    PeerConn(int fd, const StopEvent& stop, SockAddr remote)
        : fd_(fd), stop_(stop), remote_(std::move(remote)) {}
    ~PeerConn() { CloseGracefully(); }
    PeerConn(const PeerConn&) = delete;
    PeerConn& operator=(const PeerConn&) = delete;

    // What arrives within timeoutMs (at least one byte); empty on timeout, close or stop.
    // With `closed`, tells the client's close (or a broken connection) from a timeout.
    std::string Read(int timeoutMs, bool* closed = nullptr) {
        if (closed != nullptr) {
            *closed = fd_ < 0;
        }
        if (fd_ < 0 || !stop_.Wait(fd_, POLLIN, timeoutMs)) {
            return {};
        }
        char buf[4096];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0 && closed != nullptr) {
            *closed = true;
        }
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    // Exactly n bytes, or what came before the timeout (counted from the call), close or stop.
    std::string ReadExactly(std::size_t n, int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string out;
        while (out.size() < n && fd_ >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0 || !stop_.Wait(fd_, POLLIN, static_cast<int>(left))) {
                break;
            }
            char buf[4096];
            ssize_t got = recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0) {
                break;
            }
            out.append(buf, static_cast<std::size_t>(got));
        }
        return out;
    }
    bool Send(std::string_view bytes) {
        std::size_t off = 0;
        while (fd_ >= 0 && off < bytes.size()) {
            ssize_t n = send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            off += static_cast<std::size_t>(n);
        }
        return fd_ >= 0;
    }
    // Sends in pieces of `piece` bytes with gapMs between them (TCP_NODELAY, so each piece
    // leaves as a segment of its own).
    bool SendInPieces(std::string_view bytes, std::size_t piece, int gapMs) {
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        for (std::size_t off = 0; off < bytes.size(); off += piece) {
            if (off != 0) {
                Pause(gapMs);
            }
            if (!Send(bytes.substr(off, piece))) {
                return false;
            }
        }
        return true;
    }
    void Pause(int ms) const { stop_.Sleep(ms); }
    bool Stopping() const { return stop_.IsSet(); }
    // Orderly close: the client reads the end of the stream.
    void CloseGracefully() {
        if (fd_ >= 0) {
            shutdown(fd_, SHUT_WR);
            close(fd_);
            fd_ = -1;
        }
    }
    // Abortive close (SO_LINGER 0): the client gets a reset.
    void Reset() {
        if (fd_ >= 0) {
            linger l{1, 0};
            setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            close(fd_);
            fd_ = -1;
        }
    }
    // True when the client closed its side within timeoutMs (bytes before it are dropped).
    bool WaitClientClosed(int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (fd_ >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0 || !stop_.Wait(fd_, POLLIN, static_cast<int>(left))) {
                return false;
            }
            char buf[4096];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                return true;
            }
        }
        return true;
    }
    const SockAddr& Remote() const { return remote_; }
    int fd() const { return fd_; }

private:
    int fd_;
    const StopEvent& stop_;
    SockAddr remote_;
};

class TcpPeer {
public:
    using Script = std::function<void(PeerConn&)>;

    explicit TcpPeer(Script script, LoopFamily family = LoopFamily::V4)
        : family_(family), script_(std::move(script)) {
        fd_ = BoundLoopbackSocket(family, SOCK_STREAM);
        if (listen(fd_, 8) != 0) {
            close(fd_);
            throw std::runtime_error("listen failed");
        }
        port_ = SockAddr::LocalOf(fd_).port;
        thread_ = std::thread([this] { Run(); });
    }
    ~TcpPeer() { Stop(); }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Host() const { return LoopHost(family_); }
    int Accepted() const { return accepted_; }
    // Client addresses of the accepted connections, oldest first.
    std::vector<SockAddr> Remotes() const {
        std::lock_guard lk(m_);
        return remotes_;
    }
    void Stop() {
        stop_.Set();
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    void Run() {
        while (!stop_.IsSet()) {
            if (!stop_.Wait(fd_, POLLIN, -1)) {
                return;
            }
            SockAddr remote;
            remote.len = sizeof remote.ss;
            int c =
                accept4(fd_, reinterpret_cast<sockaddr*>(&remote.ss), &remote.len, SOCK_CLOEXEC);
            if (c < 0) {
                continue;
            }
            remote.Describe();
            {
                std::lock_guard lk(m_);
                remotes_.push_back(remote);
            }
            ++accepted_;
            PeerConn conn(c, stop_, remote);
            if (script_) {
                script_(conn);
            }
        }
    }

    LoopFamily family_;
    Script script_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    StopEvent stop_;
    std::atomic<int> accepted_{0};
    mutable std::mutex m_;
    std::vector<SockAddr> remotes_;
    std::thread thread_;
};

// A listener whose accept queue is full: further connection requests are dropped by the
// system (no answer at all), so a connect to it stays in progress until it times out.
class FullBacklogListener {
public:
    explicit FullBacklogListener(LoopFamily family = LoopFamily::V4) : family_(family) {
        fd_ = BoundLoopbackSocket(family, SOCK_STREAM);
        listen(fd_, 0);
        port_ = SockAddr::LocalOf(fd_).port;
        SockAddr to = SockAddr::Loopback(family, port_);
        // A backlog of 0 still queues one connection; fill it with a margin and wait until
        // the queued ones have completed.
        for (int i = 0; i < 3; ++i) {
            int c = socket(LoopFamilyAf(family), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            connect(c, to.sa(), to.len);
            fillers_.push_back(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~FullBacklogListener() {
        for (int c : fillers_) {
            close(c);
        }
        close(fd_);
    }
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;
    std::uint16_t Port() const { return port_; }
    std::string Host() const { return LoopHost(family_); }

private:
    LoopFamily family_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

// A TCP port held by a bound socket that does not listen: connects to it are refused.
class ReservedTcpPort {
public:
    explicit ReservedTcpPort(LoopFamily family = LoopFamily::V4)
        : fd_(BoundLoopbackSocket(family, SOCK_STREAM)), port_(SockAddr::LocalOf(fd_).port) {}
    ~ReservedTcpPort() { close(fd_); }
    ReservedTcpPort(const ReservedTcpPort&) = delete;
    ReservedTcpPort& operator=(const ReservedTcpPort&) = delete;
    std::uint16_t Port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_;
};

// A UDP port nobody listens on (taken from the system, then released).
inline std::uint16_t FreeUdpPort(LoopFamily family = LoopFamily::V4) {
    int fd = BoundLoopbackSocket(family, SOCK_DGRAM);
    std::uint16_t port = SockAddr::LocalOf(fd).port;
    close(fd);
    return port;
}

// A TCP port that was free a moment ago (for binding a client's local side).
inline std::uint16_t FreeTcpPort(LoopFamily family = LoopFamily::V4) {
    int fd = BoundLoopbackSocket(family, SOCK_STREAM);
    std::uint16_t port = SockAddr::LocalOf(fd).port;
    close(fd);
    return port;
}

struct Datagram {
    std::string bytes;
    SockAddr from;
};

class UdpPeer {
public:
    using Script = std::function<void(UdpPeer&, const Datagram&)>;

    explicit UdpPeer(Script script, LoopFamily family = LoopFamily::V4)
        : family_(family), script_(std::move(script)) {
        fd_ = BoundLoopbackSocket(family, SOCK_DGRAM);
        port_ = SockAddr::LocalOf(fd_).port;
        if (script_) {
            thread_ = std::thread([this] { Run(); });
        }
    }
    ~UdpPeer() { Stop(); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Host() const { return LoopHost(family_); }
    int Received() const { return received_; }
    bool SendTo(const SockAddr& to, std::string_view bytes) {
        return sendto(fd_, bytes.data(), bytes.size(), 0, to.sa(), to.len) ==
               static_cast<ssize_t>(bytes.size());
    }
    bool SendTo(const Datagram& d, std::string_view bytes) { return SendTo(d.from, bytes); }
    void Pause(int ms) const { stop_.Sleep(ms); }
    void Stop() {
        stop_.Set();
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    void Run() {
        while (!stop_.IsSet()) {
            if (!stop_.Wait(fd_, POLLIN, -1)) {
                return;
            }
            Datagram d;
            d.from.len = sizeof d.from.ss;
            std::string buf(65536, '\0');
            ssize_t n = recvfrom(fd_, buf.data(), buf.size(), 0,
                                 reinterpret_cast<sockaddr*>(&d.from.ss), &d.from.len);
            if (n < 0) {
                continue;
            }
            buf.resize(static_cast<std::size_t>(n));
            d.bytes = std::move(buf);
            d.from.Describe();
            ++received_;
            script_(*this, d);
        }
    }

    LoopFamily family_;
    Script script_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    StopEvent stop_;
    std::atomic<int> received_{0};
    std::thread thread_;
};

} // namespace orvane::test
