/*
 * Holds the settings and notices shared by the network clients, and the socket calls beneath them.
 * Settings are read and written under one mutex, while notices are copied under it and called
 * after it is released. Below that, a host and port become an Address through getaddrinfo,
 * OpenBoundSocket makes a non-blocking socket from a local Address, and WaitFor sleeps on that
 * socket together with the session's eventfd, so another thread can end the wait. Failures in
 * making, resolving and waiting are thrown as ESocketError; the address queries return empty
 * results instead.
 */
#include "transport/socket_util.h"

#include "transport/socket_error.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {

// Works on UTF-16 code units, not characters, so a surrogate pair goes out as two '?'. U+00E9
// becomes byte E9H, U+20AC becomes '?'.
std::string WideToBytes8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        out.push_back(c <= 0xFF ? static_cast<char>(static_cast<unsigned char>(c)) : '?');
    }
    return out;
}

std::u16string BytesToWide8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        // The step through unsigned char prevents sign extension where char is signed: byte E9H
        // must become 00E9H, not FFE9H.
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(b)));
    }
    return out;
}

void NetClientBase::SetNotices(LinkNotices notices) {
    std::lock_guard lk(m_);
    notices_ = std::move(notices);
}

void NetClientBase::SetHost(std::string host) {
    std::lock_guard lk(m_);
    host_ = std::move(host);
}
// Returns a copy made under the lock; a reference would let the caller read the string while
// another thread replaces it.
std::string NetClientBase::Host() const {
    std::lock_guard lk(m_);
    return host_;
}
void NetClientBase::SetPort(std::uint16_t port) {
    std::lock_guard lk(m_);
    port_ = port;
}
std::uint16_t NetClientBase::Port() const {
    std::lock_guard lk(m_);
    return port_;
}
void NetClientBase::SetBoundIP(std::string ip) {
    std::lock_guard lk(m_);
    boundIP_ = std::move(ip);
}
std::string NetClientBase::BoundIP() const {
    std::lock_guard lk(m_);
    return boundIP_;
}
void NetClientBase::SetBoundPort(std::uint16_t port) {
    std::lock_guard lk(m_);
    boundPort_ = port;
}
std::uint16_t NetClientBase::BoundPort() const {
    std::lock_guard lk(m_);
    return boundPort_;
}
void NetClientBase::SetIPVersion(IPVersion v) {
    std::lock_guard lk(m_);
    version_ = v;
}
IPVersion NetClientBase::GetIPVersion() const {
    std::lock_guard lk(m_);
    return version_;
}

// The handler is copied under the lock and called after it is released. m_ is not recursive, so a
// handler that called Host() with the lock still held would deadlock. A handler replaced by
// SetNotices during the call still finishes, because the copy keeps it alive.
void NetClientBase::Emit(LinkStatus status, std::string_view text) {
    std::function<void(LinkStatus, const std::string&)> f;
    {
        std::lock_guard lk(m_);
        f = notices_.status;
    }
    if (f) {
        f(status, std::string(text));
    }
}

void NetClientBase::EmitConnected() {
    std::function<void()> f;
    {
        std::lock_guard lk(m_);
        f = notices_.connected;
    }
    if (f) {
        f();
    }
}

void NetClientBase::EmitDisconnected() {
    std::function<void()> f;
    {
        std::lock_guard lk(m_);
        f = notices_.disconnected;
    }
    if (f) {
        f();
    }
}

namespace netdetail {

static_assert(sizeof(Address::storage) >= sizeof(sockaddr_storage));

// Runs when the last shared_ptr holder lets go, so neither descriptor number can be reused while a
// holder is still polling it.
Session::~Session() {
    if (fd >= 0) {
        ::close(fd);
    }
    if (wake >= 0) {
        ::close(wake);
    }
}

// The flag is set before the write, so a waiter roused by the eventfd already finds it true.
// WaitFor doesn't read the counter, so the event stays readable and wakes every waiter, including
// later ones.
void Session::Wake() {
    woken.store(true);
    const std::uint64_t one = 1;
    // The counter cannot overflow from a handful of wake-ups; a failed write changes nothing
    // a waiter could act on, and `woken` is checked before every wait anyway.
    [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
}

// The session starts with fd at -1; the socket is put in later and is then closed by the session.
std::shared_ptr<Session> NewSession() {
    int w = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (w < 0) {
        throw ESocketError::FromErrno(errno);
    }
    return std::make_shared<Session>(w);
}

WaitResult WaitFor(const Session& s, short events, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // Fixed once, before the loop, so that interrupted polls don't extend the total wait. With a
    // negative timeout the value goes unused.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (s.woken.load()) {
            return WaitResult::Woken;
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            // Rounded up, because poll counts whole milliseconds: 0.3 ms left becomes 1, where
            // rounding down would give 0 and end the wait early.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd fds[2] = {{s.wake, POLLIN, 0}, {s.fd, events, 0}};
        // Without a socket the wake event alone is polled; fds[1].revents then stays 0, so the
        // result can be Woken or Timeout but not Ready.
        int n = ::poll(fds, s.fd >= 0 ? 2 : 1, wait);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ESocketError::FromErrno(errno);
        }
        // Tested before the socket, so a wake-up wins when both are ready at the same moment.
        if (fds[0].revents != 0 || s.woken.load()) {
            return WaitResult::Woken;
        }
        // Any result bit counts, also POLLERR and POLLHUP, which poll reports unasked. Ready
        // therefore means that the next socket call will not wait, not that it will succeed.
        if (n > 0 && fds[1].revents != 0) {
            return WaitResult::Ready;
        }
        // A timeout of 0 polls once and ends here. With no limit, wait is -1 and neither condition
        // holds.
        if (wait == 0 || (timeoutMs >= 0 && Clock::now() >= deadline)) {
            return WaitResult::Timeout;
        }
    }
}

// inet_pton takes no scope suffix, so "fe80::1%eth0" gives false here, and Resolve then passes it
// on without AI_NUMERICHOST.
bool IsNumericHost(const std::string& host) {
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

namespace {

// Keeps the raw sockaddr for bind and similar calls beside its readable form. A family other than
// IPv4 and IPv6 leaves host empty and port 0. The text of an IPv6 address lacks its scope, which
// survives in storage.
Address FromSockaddr(const sockaddr* sa, socklen_t len) {
    Address a;
    a.family = sa->sa_family;
    a.len = len;
    std::memcpy(a.storage, sa, len < sizeof a.storage ? len : sizeof a.storage);
    char text[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        a.port = ntohs(in->sin_port);
    } else if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        a.port = ntohs(in6->sin6_port);
    }
    a.host = text;
    return a;
}

// Uses the first result alone; further addresses of a name are not tried. AI_NUMERICSERV keeps the
// port from being looked up as a service name. The address is copied before the list is freed.
Address Lookup(const char* host, std::uint16_t port, IPVersion version, int flags) {
    addrinfo hints{};
    hints.ai_family = version == IPVersion::V4 ? AF_INET : AF_INET6;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host, service.c_str(), &hints, &res);
    if (rc != 0) {
        throw ESocketError::FromAddrInfo(rc, errno);
    }
    Address a = FromSockaddr(res->ai_addr, res->ai_addrlen);
    ::freeaddrinfo(res);
    return a;
}

} // namespace

// An empty host is refused here with 10039, because Lookup would take it for a name. A literal is
// marked as numeric so that no name server is asked; one of the other family fails.
Address Resolve(const std::string& host, std::uint16_t port, IPVersion version) {
    if (host.empty()) {
        throw ESocketError::FromErrno(EDESTADDRREQ);
    }
    return Lookup(host.c_str(), port, version, IsNumericHost(host) ? AI_NUMERICHOST : 0);
}

Address LocalAddress(const std::string& host, std::uint16_t port, IPVersion version) {
    if (host.empty()) {
        return Lookup(nullptr, port, version, AI_PASSIVE);
    }
    return Lookup(host.c_str(), port, version, AI_NUMERICHOST);
}

// The caller owns the returned descriptor; on failure nothing stays open.
int OpenBoundSocket(const Address& local, int type) {
    int fd = ::socket(local.family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw ESocketError::FromErrno(errno);
    }
    // With a fixed port, a new bind could otherwise fail with EADDRINUSE while an earlier TCP
    // connection lingers in TIME_WAIT. Port 0 lets the system pick a free one.
    if (local.port != 0) {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(local.storage), local.len) != 0) {
        // Saved first, since close may overwrite errno.
        int err = errno;
        ::close(fd);
        throw ESocketError::FromErrno(err);
    }
    return fd;
}

Address LocalAddressOf(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
        return Address{};
    }
    return FromSockaddr(reinterpret_cast<const sockaddr*>(&ss), len);
}

} // namespace netdetail
} // namespace orvane

namespace orvane {

std::vector<std::string> LocalInterfaceAddresses(IPVersion version) {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return out;
    }
    const int family = version == IPVersion::V4 ? AF_INET : AF_INET6;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // Some interfaces, such as tunnels, can have no address at all, so the null test must come
        // before the family is read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != family ||
            (a->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = {};
        std::string address;
        if (family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if ((ntohl(in->sin_addr.s_addr) >> 24) == 127 ||
                ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) {
                continue;
            }
            address = text;
        } else {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) ||
                ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr) {
                continue;
            }
            address = text;
            char name[IF_NAMESIZE] = {};
            // A link-local address is ambiguous without its interface, so the name is appended. If
            // the index has no name any more, the bare address is kept.
            if (in6->sin6_scope_id != 0 && ::if_indextoname(in6->sin6_scope_id, name) != nullptr) {
                address += '%';
                address += name;
            }
        }
        if (std::find(out.begin(), out.end(), address) == out.end()) {
            out.push_back(std::move(address));
        }
    }
    ::freeifaddrs(list);
    return out;
}

} // namespace orvane
