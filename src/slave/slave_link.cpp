/*
 * Serves the slave over a socket, a serial line or a pseudo terminal from a single thread.
 * RunSlave makes a Server, whose Open sets up the descriptor the mode calls for and whose Run
 * polls it together with the TCP clients accepted later. Bytes read go through
 * SlaveEngine::Receive; Schedule queues the answer pieces in due_, and SendDue passes on those
 * whose time has come. A dead stream is marked by closing its descriptor and leaves the list at
 * one place in Run, so pointers and iterators in use stay valid.
 */
#include "slave/slave_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace orvane::slave {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno at the time of the call, so use it right after the call that failed, before another
// one can change the value.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Sole owner of a descriptor, with -1 for none. A move leaves -1 behind, so each descriptor is
// closed once; early returns in the Open functions rely on this to close what they had opened.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            Reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Adds the flag to those already set. The read and accept loops below run until nothing is left,
// and would hang on a blocking descriptor.
void NonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A byte stream: a TCP client, the serial device or the pseudo terminal.
struct Stream {
    Fd fd;
    std::uint64_t id = 0;
    // Bytes not yet taken by the engine; an unfinished frame stays here between reads.
    std::string in;
    // Bytes the descriptor had no room for. While this is not empty, Run also polls for POLLOUT.
    std::string out;
    // Time of the latest read, from which the RTU pause is measured.
    Clock::time_point lastArrival{};
};

// A piece of an answer waiting for its time. It names its stream by id and not by pointer, so a
// piece whose client has left finds no match and is dropped; ids are not reused, as descriptor
// numbers are.
struct Due {
    Clock::time_point at;
    std::uint64_t stream = 0; // 0: a datagram
    sockaddr_storage peer{};
    socklen_t peerLen = 0;
    std::string bytes;
};

// Turns host and port into an address to bind, of either IP version. Only the first result is
// used; sockaddr_storage is large enough for both kinds.
bool ResolveListen(const LinkConfig& link, bool udp, sockaddr_storage& addr, socklen_t& len,
                   std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = udp ? SOCK_DGRAM : SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const std::string port = std::to_string(link.Port);
    const int rc = ::getaddrinfo(link.Host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0 || res == nullptr) {
        error = "cannot resolve " + link.Host + ": " + ::gai_strerror(rc);
        return false;
    }
    std::memcpy(&addr, res->ai_addr, res->ai_addrlen);
    len = res->ai_addrlen;
    ::freeaddrinfo(res);
    return true;
}

std::string AddressText(const sockaddr_storage& addr) {
    char host[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        port = ntohs(a->sin6_port);
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
    return std::string(host) + ":" + std::to_string(port);
}

// Returns B0 for a rate not in the table. B0 means "hang up" to the terminal driver and is no
// usable speed, so it can serve as the mark for "unsupported".
speed_t BaudConstant(int baud) {
    static const std::map<int, speed_t> table = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},
        {150, B150},       {200, B200},       {300, B300},       {600, B600},
        {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    const auto it = table.find(baud);
    return it == table.end() ? B0 : it->second;
}

// Makes the line raw and, with setLine, gives it speed and format. All changes are collected in t
// and applied by one tcsetattr at the end, so an unsupported rate leaves the device as it was. The
// pseudo terminal passes setLine as false, as it has no physical line to set.
bool ConfigureSerial(int fd, const LinkConfig& link, bool setLine, std::string& error) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        error = Errno("cannot read the line settings of " + link.Device);
        return false;
    }
    ::cfmakeraw(&t);
    // CREAD turns the receiver on; CLOCAL ignores the modem control lines, so an adapter without
    // carrier detect works.
    t.c_cflag |= CREAD | CLOCAL;
    // With both at 0 a read returns at once with what is there, or with 0 bytes. Service counts on
    // this when it tells an idle line from a lost one.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (setLine) {
        const speed_t speed = BaudConstant(link.Baud);
        if (speed == B0) {
            error = "unsupported baud rate " + std::to_string(link.Baud);
            return false;
        }
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        // t started from the device's present settings, so the old format bits must go before new
        // ones are added; otherwise 7E1 left by another program would leak into 8N1.
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR);
        switch (link.DataBits) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
            break;
        }
        if (link.StopBits == 2) {
            t.c_cflag |= CSTOPB;
        }
        // CMSPAR makes the parity bit constant: with PARODD it is 1 (mark), without it 0 (space).
        // N falls to the default and keeps PARENB cleared.
        switch (link.Parity) {
        case 'E':
            t.c_cflag |= PARENB;
            break;
        case 'O':
            t.c_cflag |= PARENB | PARODD;
            break;
        case 'M':
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case 'S':
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
    }
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        error = Errno("cannot set the line settings of " + link.Device);
        return false;
    }
    return true;
}

// Holds the open link and everything in flight on it. The link settings and the engine are kept by
// reference and must outlive it. At most one of listen_ and udp_ is open; a serial link has
// neither and puts a single entry in streams_.
class Server {
public:
    Server(const LinkConfig& link, SlaveEngine& engine) : link_(link), engine_(engine) {}

    // Checks that the kind of link fits the engine's mode before anything is opened, then fills
    // where with the address or name to show.
    bool Open(std::string& where, std::string& error) {
        const Transport t = TransportOf(engine_.Config().Mode);
        if (link_.Kind == LinkKind::Listen) {
            if (t == Transport::Serial) {
                error = "a serial mode needs --device or --pty";
                return false;
            }
            return OpenSocket(t == Transport::Udp, where, error);
        }
        if (t != Transport::Serial) {
            error = "a network mode needs --listen";
            return false;
        }
        return link_.Kind == LinkKind::Pty ? OpenPty(where, error) : OpenDevice(where, error);
    }

    // Why the loop ended by itself, or empty.
    const std::string& Failure() const { return failure_; }

    // Each turn builds the poll list anew, waits until the earliest thing due, serves what is
    // ready, then handles pauses, due answers and the tick. Returns 0 once stop is set, leaving
    // answers still queued unsent, and 2 when the link fails.
    int Run(const std::atomic<bool>& stop, const TickFn& tick) {
        // An empty mask for ppoll to use during the wait only, so the stop signals the caller
        // blocked can interrupt it there.
        sigset_t unblocked;
        ::sigemptyset(&unblocked);
        auto nextTick = Clock::now() + std::chrono::seconds(1);
        while (!stop.load()) {
            std::vector<pollfd> fds;
            // Runs parallel to fds: the stream behind each entry, or null for the listening or UDP
            // socket. The pointers hold while Accept adds clients, because a list does not move
            // its elements.
            std::vector<Stream*> owners;
            if (listen_.Get() >= 0) {
                fds.push_back({listen_.Get(), POLLIN, 0});
                owners.push_back(nullptr);
            }
            if (udp_.Get() >= 0) {
                fds.push_back({udp_.Get(), POLLIN, 0});
                owners.push_back(nullptr);
            }
            for (Stream& s : streams_) {
                // POLLOUT is asked for only with output waiting; an idle socket is nearly always
                // writable and would make poll return at once each time.
                const short events = static_cast<short>(POLLIN | (s.out.empty() ? 0 : POLLOUT));
                fds.push_back({s.fd.Get(), events, 0});
                owners.push_back(&s);
            }
            const auto now = Clock::now();
            // The tick bounds the wait at about a second; due answers and running RTU pauses can
            // only shorten it.
            auto wake = nextTick;
            for (const Due& d : due_) {
                wake = std::min(wake, d.at);
            }
            for (const Stream& s : streams_) {
                if (RtuPause() && !s.in.empty()) {
                    wake = std::min(wake, s.lastArrival + std::chrono::milliseconds(kRtuPauseMs));
                }
            }
            // The cast cuts off fractions, so 1 ms is added to wake just after the deadline: 2.4
            // ms left gives 2 + 1 = 3. Without it the loop would spin with zero waits through the
            // last millisecond. A deadline already past gives 0.
            const auto waitMs = std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1);
            timespec ts{static_cast<time_t>(waitMs / 1000),
                        static_cast<long>(waitMs % 1000) * 1000000L};
            const int n = ::ppoll(fds.data(), fds.size(), &ts, &unblocked);
            // EINTR is the normal arrival of a signal: the turn goes on, and the loop condition
            // looks at stop.
            if (n < 0 && errno != EINTR) {
                return 2;
            }
            if (n > 0) {
                for (std::size_t i = 0; i < fds.size(); ++i) {
                    if (fds[i].revents == 0) {
                        continue;
                    }
                    if (owners[i] == nullptr) {
                        if (fds[i].fd == listen_.Get()) {
                            Accept();
                        } else {
                            ReadDatagrams();
                        }
                    } else {
                        Service(*owners[i], fds[i].revents);
                    }
                }
                // Removal waits until all entries are served, since owners still points into the
                // list before that.
                streams_.remove_if([](const Stream& s) { return s.fd.Get() < 0; });
                if (!failure_.empty()) {
                    return 2;
                }
            }
            FlushPauses();
            SendDue();
            if (Clock::now() >= nextTick) {
                // Added to the old deadline and not to the present time, so ticks do not drift.
                // After a stall the missed ones are made up, one per turn.
                nextTick += std::chrono::seconds(1);
                if (tick) {
                    tick();
                }
            }
        }
        return 0;
    }

private:
    // True for the framings with a CRC, the ones where silence ends a frame. It covers RTU over
    // TCP as well as a serial line.
    bool RtuPause() const { return EnvelopeOf(engine_.Config().Mode) == Envelope::Crc; }

    bool OpenSocket(bool udp, std::string& where, std::string& error) {
        sockaddr_storage addr{};
        socklen_t len = 0;
        if (!ResolveListen(link_, udp, addr, len, error)) {
            return false;
        }
        Fd fd(::socket(addr.ss_family, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0));
        if (fd.Get() < 0) {
            error = Errno("cannot make a socket");
            return false;
        }
        // Lets a restarted slave bind its port while connections of the earlier run are still in
        // TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) {
            error = Errno("cannot listen on " + AddressText(addr));
            return false;
        }
        if (!udp && ::listen(fd.Get(), 16) != 0) {
            error = Errno("cannot listen on " + AddressText(addr));
            return false;
        }
        // Asks the socket for its address, because with port 0 the system has picked the port only
        // now.
        sockaddr_storage bound{};
        socklen_t boundLen = sizeof bound;
        ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &boundLen);
        where = AddressText(bound);
        NonBlocking(fd.Get());
        (udp ? udp_ : listen_) = std::move(fd);
        return true;
    }

    bool OpenPty(std::string& where, std::string& error) {
        Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (master.Get() < 0 || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) {
            error = Errno("cannot make a pseudo terminal");
            return false;
        }
        char name[256] = {};
        if (::ptsname_r(master.Get(), name, sizeof name) != 0) {
            error = Errno("cannot name the pseudo terminal");
            return false;
        }
        // Holding the far side open keeps the pair alive while no master has it open, and
        // makes it raw, so no byte is echoed or changed before a master sets it up.
        Fd far(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        // A copy with the terminal's name in it, so that messages from ConfigureSerial name the
        // device in question.
        LinkConfig l = link_;
        l.Device = name;
        if (far.Get() < 0 || !ConfigureSerial(far.Get(), l, false, error) ||
            !ConfigureSerial(master.Get(), l, false, error)) {
            // ConfigureSerial leaves its own message; error is still empty only when the open
            // failed.
            error = error.empty() ? Errno("cannot open the pseudo terminal") : error;
            return false;
        }
        // Kept for the life of the Server. If it closed, a master closing its end would hang up
        // the line and end the loop.
        ptyFar_ = std::move(far);
        NonBlocking(master.Get());
        AddStream(std::move(master));
        where = name;
        return true;
    }

    bool OpenDevice(std::string& where, std::string& error) {
        // O_NONBLOCK keeps the open itself from waiting for a carrier; O_NOCTTY keeps the line
        // from becoming the controlling terminal.
        Fd fd(::open(link_.Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (fd.Get() < 0) {
            error = Errno("cannot open " + link_.Device);
            return false;
        }
        if (!ConfigureSerial(fd.Get(), link_, true, error)) {
            return false;
        }
        AddStream(std::move(fd));
        where = link_.Device;
        return true;
    }

    void AddStream(Fd fd) {
        Stream s;
        s.fd = std::move(fd);
        // Counted up before use, so the first stream gets 1 and 0 stays free to mean a datagram in
        // Due.
        s.id = ++nextId_;
        streams_.push_back(std::move(s));
    }

    void Accept() {
        // Takes in all waiting clients, until accept4 finds none.
        for (;;) {
            const int c = ::accept4(listen_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c < 0) {
                return;
            }
            // Small answers leave at once. With Nagle's algorithm on, the second half of a split
            // answer could wait for the first to be acknowledged.
            const int on = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            AddStream(Fd(c));
        }
    }

    // Queues pieces with times counted from now: a delay of 200 ms with a split gives pieces at
    // 200 and 250 ms. peer is given for datagrams only, and is copied because the caller's
    // variable is gone by the time a late piece is sent.
    void Schedule(const std::vector<AnswerPiece>& pieces, std::uint64_t stream,
                  const sockaddr_storage* peer, socklen_t peerLen) {
        const auto now = Clock::now();
        for (const AnswerPiece& p : pieces) {
            Due d;
            d.at = now + std::chrono::milliseconds(p.AfterMs);
            d.stream = stream;
            if (peer != nullptr) {
                d.peer = *peer;
                d.peerLen = peerLen;
            }
            d.bytes = p.Bytes;
            due_.push_back(std::move(d));
        }
        // Pieces without a delay go out here, without another turn of the loop.
        SendDue();
    }

    void ReadDatagrams() {
        for (;;) {
            char buf[2048];
            sockaddr_storage peer{};
            socklen_t len = sizeof peer;
            const ssize_t n = ::recvfrom(udp_.Get(), buf, sizeof buf, 0,
                                         reinterpret_cast<sockaddr*>(&peer), &len);
            if (n < 0) {
                return;
            }
            // One datagram is one frame.
            std::string frame(buf, static_cast<std::size_t>(n));
            Schedule(engine_.Receive(frame, true), 0, &peer, len);
        }
    }

    // Reads all there is, hands it to the engine, and only then deals with a closed or lost line.
    // Requests that arrived together with a client's close are therefore still carried out, and
    // answers without a delay are still tried.
    void Service(Stream& s, short revents) {
        bool gone = false; // the peer closed its side (TCP) or the line hung up (serial)
        if ((revents & POLLIN) != 0) {
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(s.fd.Get(), buf, sizeof buf);
                if (n > 0) {
                    s.in.append(buf, static_cast<std::size_t>(n));
                    s.lastArrival = Clock::now();
                    continue;
                }
                // A TCP client that closed reads as 0; a serial line with nothing waiting
                // reads as 0 too (no minimum count), so only an error (EIO of a line whose
                // other side went away) ends it.
                gone = (n == 0 && link_.Kind == LinkKind::Listen) ||
                       (n < 0 && errno != EAGAIN && errno != EINTR);
                break;
            }
            Schedule(engine_.Receive(s.in, false), s.id, nullptr, 0);
        }
        if (gone || (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            if (link_.Kind != LinkKind::Listen) {
                // An unplugged adapter: nothing more can come, and poll would not wait again.
                failure_ = link_.Kind == LinkKind::Pty ? "the pseudo terminal hung up"
                                                       : link_.Device + " hung up";
            }
            // Only closed here; Run takes the stream out of the list afterwards.
            s.fd.Reset();
            return;
        }
        if ((revents & POLLOUT) != 0) {
            Write(s);
        }
    }

    // Sends as much as fits and keeps the rest in out for the next POLLOUT. A failing TCP client
    // is closed, but not removed, as SendDue may be walking the list.
    void Write(Stream& s) {
        while (!s.out.empty() && s.fd.Get() >= 0) {
            // Tried first for every stream. A terminal refuses with ENOTSOCK and gets a plain
            // write; MSG_NOSIGNAL turns a broken connection into an error instead of SIGPIPE.
            const ssize_t n = ::send(s.fd.Get(), s.out.data(), s.out.size(), MSG_NOSIGNAL);
            ssize_t written = n;
            if (n < 0 && errno == ENOTSOCK) {
                written = ::write(s.fd.Get(), s.out.data(), s.out.size());
            }
            if (written > 0) {
                s.out.erase(0, static_cast<std::size_t>(written));
                continue;
            }
            if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            }
            if (link_.Kind == LinkKind::Listen) {
                s.fd.Reset();
            } else {
                s.out.clear(); // nobody reads the line now; a serial slave talks into the void
            }
            return;
        }
    }

    // Ends the frame of each stream that has been silent for kRtuPauseMs. Receive empties the
    // buffer in that case, so the stream no longer shortens the wait in Run.
    void FlushPauses() {
        if (!RtuPause()) {
            return;
        }
        const auto now = Clock::now();
        for (Stream& s : streams_) {
            if (!s.in.empty() && now - s.lastArrival >= std::chrono::milliseconds(kRtuPauseMs)) {
                Schedule(engine_.Receive(s.in, true), s.id, nullptr, 0);
            }
        }
    }

    // Passes on each piece whose time has come, in the order queued, and removes it even if its
    // stream is gone. For a stream the bytes join what is already waiting in out, so they cannot
    // overtake earlier output.
    void SendDue() {
        const auto now = Clock::now();
        for (auto it = due_.begin(); it != due_.end();) {
            if (it->at > now) {
                ++it;
                continue;
            }
            if (it->stream == 0) {
                ::sendto(udp_.Get(), it->bytes.data(), it->bytes.size(), 0,
                         reinterpret_cast<const sockaddr*>(&it->peer), it->peerLen);
            } else {
                for (Stream& s : streams_) {
                    if (s.id == it->stream && s.fd.Get() >= 0) {
                        s.out += it->bytes;
                        Write(s);
                    }
                }
            }
            it = due_.erase(it);
        }
    }

    const LinkConfig& link_;
    SlaveEngine& engine_;
    Fd listen_;
    Fd udp_;
    Fd ptyFar_;
    std::list<Stream> streams_;
    std::list<Due> due_;
    std::uint64_t nextId_ = 0;
    std::string failure_;
};

} // namespace

// ready is called once the link is open and before the loop starts. A TCP client may connect at
// that moment, as the listening socket queues it until Run accepts.
int RunSlave(const LinkConfig& link, SlaveEngine& engine, const std::atomic<bool>& stop,
             const std::function<void(const std::string&)>& ready, const TickFn& tick,
             std::string& error) {
    Server server(link, engine);
    std::string where;
    if (!server.Open(where, error)) {
        return 2;
    }
    if (ready) {
        ready(where);
    }
    const int rc = server.Run(stop, tick);
    // A serial line that hung up left its own message; a failed poll did not and gets the general
    // one.
    if (rc != 0) {
        error = server.Failure().empty() ? "the link failed" : server.Failure();
    }
    return rc;
}

} // namespace orvane::slave
