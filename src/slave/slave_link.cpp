/*
 * Carries bytes between the engine and a TCP or UDP socket, a serial device or a pseudo terminal,
 * in one poll loop that runs until the stop flag is set or the link fails. RunSlave opens the
 * endpoint, reports its name and enters Run. Bytes read collect in a stream's `in`; Take passes
 * them to the engine, Schedule puts answers due now into `out` and later ones into `due_`, and
 * Write sends from `out`. The amount not yet sent decides whether a stream is read and answered
 * further, so a slow reader holds up its own requests. Closing leaves a stream in the map with
 * descriptor -1 until the turn ends.
 */
#include "slave/slave_link.h"

#include "transport/serial_posix.h"
#if ORVANE_SLAVE_TLS
#include "transport/tls_server.h"
#endif

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <map>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace orvane::slave {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno when called, so it belongs right after the step that failed. On the error returns
// below, the Fd of that step is closed by its destructor after this text is built, so the close
// cannot change the message.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Sole owner of a descriptor, with -1 for none. It can be moved but not copied, and a move leaves
// -1 behind, so one descriptor is closed once however often its owner changes place.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        // Without this test a self-move would close the descriptor in Reset and then copy back the
        // -1.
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

// The present flags are read first so that the others survive. Accept and ReadDatagrams call until
// the kernel has nothing left, which would block the whole loop on a descriptor without this flag.
void NonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A byte stream: a TCP client, the serial device or the pseudo terminal.
struct Stream {
    // Members are destroyed in reverse order, so standing before tls makes this close last when a
    // Stream is destroyed: the TLS object goes while its descriptor is still open.
    Fd fd;
    bool unauthorized = false; // a TLS client without a required role
    bool tlsMore = false;      // its last read stopped at the chunk: more may wait inside TLS
    // Key in streams_, counted from 1 because 0 stands for a datagram in Schedule and Due.
    std::uint64_t id = 0;
    std::string in;           // received, not taken yet
    std::string out;          // answers due, not sent yet, from outHead on
    std::size_t outHead = 0;  // sent bytes at the front of `out`, cut off in blocks
    std::size_t dueBytes = 0; // answers scheduled for later (--delay, --split)
    bool held = false;        // `in` holds whole requests, kept until answers go out
    // Starts at the connect and moves with each read that brings bytes. Both the RTU pause and the
    // idle timeout are measured from it.
    Clock::time_point lastArrival{};
    Clock::time_point lastProgress{}; // the last write that sent anything, or the connect
    Clock::time_point connected{};

    // Delayed answers count as well, or --delay would let a client pile up any amount. With 5000
    // bytes in `out`, 3000 of them sent, and 200 scheduled, this gives 2200.
    std::size_t Unsent() const { return out.size() - outHead + dueBytes; }
    bool Full() const { return Unsent() >= kMaxUnsentBytes; }
    // Two separate brakes: no room for answers, or enough received bytes already waiting to be
    // taken.
    bool Readable() const { return !Full() && in.size() < kReadChunkBytes; }
    bool Handshaking() const;

#if ORVANE_SLAVE_TLS
    // A TLS client: its records go through this, over fd. Reset before fd is closed.
    std::unique_ptr<TlsServerStream> tls;
#endif
};

bool Stream::Handshaking() const {
#if ORVANE_SLAVE_TLS
    return tls != nullptr && !tls->Established();
#else
    return false;
#endif
}

// An answer waiting for its time. It names the stream by id instead of pointer because the client
// may be closed and erased before then, in which case SendDue finds nothing and drops the bytes.
struct Due {
    Clock::time_point at;
    std::uint64_t stream = 0; // 0: a datagram
    sockaddr_storage peer{};
    socklen_t peerLen = 0;
    std::string bytes;
};

// Takes the first address the resolver gives and tries no other. The port is passed as a number,
// so no service name is looked up.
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
    // Copied out because freeaddrinfo releases what res points to.
    std::memcpy(&addr, res->ai_addr, res->ai_addrlen);
    len = res->ai_addrlen;
    ::freeaddrinfo(res);
    return true;
}

// IPv6 text is put in brackets, since its own colons would otherwise run into the one before the
// port. Any family but AF_INET6 is read as IPv4.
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

// Letters other than these four, lower case included, give no parity, and any stop bit count but 2
// gives one.
serial::LineSettings LineOf(const LinkConfig& link) {
    serial::LineSettings l;
    l.baud_rate = static_cast<std::uint32_t>(link.Baud);
    l.data_bits = link.DataBits;
    switch (link.Parity) {
    case 'E':
        l.parity = serial::Parity::Even;
        break;
    case 'O':
        l.parity = serial::Parity::Odd;
        break;
    case 'M':
        l.parity = serial::Parity::Mark;
        break;
    case 'S':
        l.parity = serial::Parity::Space;
        break;
    default:
        l.parity = serial::Parity::None;
        break;
    }
    l.stop_bits = link.StopBits == 2 ? serial::StopBits::Two : serial::StopBits::One;
    return l;
}

// Owns the endpoint, the streams and the lock file for one run. It keeps references to the link
// settings and the engine, so both must outlive it; the log function is its own copy.
class Server {
public:
    Server(const LinkConfig& link, SlaveEngine& engine, const LogFn& log)
        : link_(link), engine_(engine), log_(log) {}
    // The streams are cleared by hand because members are destroyed only after this body. Without
    // that the lock would be released while the device is still open.
    ~Server() {
        streams_.clear();
        if (!lockPath_.empty()) {
            serial::ReleaseLock(lockPath_, static_cast<int>(::getpid())); // after the close
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The engine's mode and the kind of link must fit: serial modes take a device or pseudo
    // terminal, the others a socket. The TLS context comes before the socket, so a bad certificate
    // is reported before a port is taken, and AddStream finds the context ready for the first
    // client.
    bool Open(std::string& where, std::string& error) {
        const Transport t = TransportOf(engine_.Config().Mode);
        if (link_.Kind == LinkKind::Listen) {
            if (t == Transport::Serial) {
                error = "a serial mode needs --device or --pty";
                return false;
            }
            if (link_.Tls.Enabled && !MakeTlsContext(error)) {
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

    // One turn collects what to poll and the earliest deadline, waits, services what is ready and
    // then handles what is due by time. Returns 0 when stopped and 2 when the wait or the line
    // failed.
    int Run(const std::atomic<bool>& stop, const TickFn& tick) {
        // ppoll installs this empty mask for the wait alone. If the caller keeps its stop signals
        // blocked, one that arrives between the test of `stop` and the wait stays pending and
        // interrupts the wait, instead of going unnoticed until the timeout.
        sigset_t unblocked;
        ::sigemptyset(&unblocked);
        auto nextTick = Clock::now() + std::chrono::seconds(1);
        std::vector<pollfd> fds;
        std::vector<Stream*> owners;
        while (!stop.load()) {
            fds.clear();
            owners.clear();
            const auto now = Clock::now();
            // Earliest moment at which something must happen. It starts at the next tick and is
            // only moved forward from there, so a wait lasts about a second at most.
            auto wake = nextTick;
            if (listen_.Get() >= 0) {
                // While accepting rests, the listener is left out of the poll: the connection
                // still waiting on it would make each poll return at once.
                if (now >= acceptRestUntil_) {
                    fds.push_back({listen_.Get(), POLLIN, 0});
                    // `owners` runs parallel to `fds`; a null entry marks the listener or the UDP
                    // socket, which have no Stream.
                    owners.push_back(nullptr);
                } else {
                    wake = std::min(wake, acceptRestUntil_);
                }
            }
            if (udp_.Get() >= 0) {
                fds.push_back({udp_.Get(), POLLIN, 0});
                owners.push_back(nullptr);
            }
            for (auto& [id, s] : streams_) {
                // A client with answers piled up is not read: its requests wait in the
                // kernel's buffers, and its own sends stall, not the others' service.
                const bool read = s.Readable();
                // Room to send is asked for only when bytes wait in `out`. An idle socket is
                // nearly always writable, so asking without need would keep the loop spinning.
                short events = static_cast<short>((read ? POLLIN : 0) |
                                                  (s.out.size() > s.outHead ? POLLOUT : 0));
#if ORVANE_SLAVE_TLS
                if (s.tls != nullptr) {
                    // The handshake waits for what TLS asks; a record read or write that
                    // could not finish asks for room to send as well.
                    events = s.tls->Established()
                                 ? static_cast<short>(events | (s.tls->Events() & POLLOUT))
                                 : s.tls->Events();
                }
#endif
                fds.push_back({s.fd.Get(), events, 0});
                // Pointers into the map stay good while Accept adds clients in the same turn,
                // since std::map does not move its nodes. Erasing waits until the pass over
                // `owners` is over.
                owners.push_back(&s);
                if (s.tlsMore && read) {
                    wake = now; // decrypted bytes poll cannot see
                }
                // A full stream is left out because Take would return without touching it; its
                // deadline, once past, would then cut each wait to nothing.
                if (RtuPause() && !s.in.empty() && !s.Full()) {
                    wake = std::min(wake, s.lastArrival + std::chrono::milliseconds(kRtuPauseMs));
                }
                if (s.held && !s.Full()) {
                    wake = now; // its answers went out: the next requests are due
                }
                if (s.Full() && link_.Kind == LinkKind::Listen) {
                    wake = std::min(wake, s.lastProgress + std::chrono::milliseconds(kStuckMs));
                }
                if (IdleLimit() > Clock::duration::zero()) {
                    wake = std::min(wake, s.lastArrival + IdleLimit());
                }
                if (s.Handshaking()) {
                    wake = std::min(wake, s.connected + HandshakeLimit());
                }
            }
            for (const Due& d : due_) {
                wake = std::min(wake, d.at);
            }
            // The cast drops the fraction, so one millisecond is added to wake after the deadline
            // and not just before it: 3.7 ms becomes 3 and then 4. A deadline already past gives 0
            // at the least, and `wake = now` gives 1 ms.
            const auto waitMs = std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1);
            // Split into seconds and nanoseconds: 1250 ms becomes 1 s and 250000000 ns.
            timespec ts{static_cast<time_t>(waitMs / 1000),
                        static_cast<long>(waitMs % 1000) * 1000000L};
            const int n = ::ppoll(fds.data(), fds.size(), &ts, &unblocked);
            // An interrupting signal is no failure. The turn skips the descriptors, still does the
            // timed work and then tests `stop` again.
            if (n < 0 && errno != EINTR) {
                return 2;
            }
            if (n >= 0) {
                for (std::size_t i = 0; i < fds.size(); ++i) {
                    // A TLS stream whose last read filled its chunk is serviced even when poll
                    // reports nothing for it, with revents 0. The bytes may already lie decrypted
                    // in the TLS layer, and the client may send no more until they are answered.
                    if (n == 0 || fds[i].revents == 0) {
                        fds[i].revents = 0;
                        if (owners[i] == nullptr || !owners[i]->tlsMore || !owners[i]->Readable()) {
                            continue;
                        }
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
                if (!failure_.empty()) {
                    return 2;
                }
            }
            // The order matters: ended RTU frames are answered first, due answers are written
            // next, which may make room, and held requests then use that room. Stuck clients are
            // judged last, after they had this turn's chance to take bytes.
            FlushPauses();
            SendDue();
            TakeHeld();
            CloseStuckAndIdle();
            // Done once a turn, when no reference or iterator into the map is in use; the
            // functions above may close a stream while they walk through the map.
            std::erase_if(streams_, [](const auto& entry) { return entry.second.fd.Get() < 0; });
            if (Clock::now() >= nextTick) {
                // Advanced from the planned time, not from now, so ticks do not drift. After a
                // stall of three seconds the missed ticks follow, one per turn.
                nextTick += std::chrono::seconds(1);
                if (tick) {
                    tick();
                }
            }
        }
        return 0;
    }

private:
    bool RtuPause() const {
        return EnvelopeOf(engine_.Config().Mode) == Envelope::Crc;
    }

    // Zero means no limit, and callers test for that before using it. Serial lines have none, as a
    // quiet master is normal there.
    Clock::duration IdleLimit() const {
        return link_.Kind == LinkKind::Listen && link_.IdleTimeoutMs > 0
                   ? Clock::duration(std::chrono::milliseconds(link_.IdleTimeoutMs))
                   : Clock::duration::zero();
    }

    // A TLS handshake gets this long from the connect, and no longer than the idle timeout.
    Clock::duration HandshakeLimit() const {
        const Clock::duration limit = std::chrono::milliseconds(kTlsHandshakeMs);
        return IdleLimit() > Clock::duration::zero() ? std::min(limit, IdleLimit()) : limit;
    }

    void Log(const std::string& line) const {
        if (log_) {
            log_(line);
        }
    }

    bool MakeTlsContext(std::string& error) {
#if ORVANE_SLAVE_TLS
        TlsServerSettings settings;
        settings.certFile = link_.Tls.CertFile;
        settings.keyFile = link_.Tls.KeyFile;
        settings.caFile = link_.Tls.CaFile;
        try {
            tlsContext_ = TlsServerContext::Make(settings);
        } catch (const ETlsError& e) {
            error = e.Detail().empty() ? e.what() : "TLS: " + e.Detail();
            return false;
        }
        return true;
#else
        error = "TLS is not available in this build (made without the transport layer)";
        return false;
#endif
    }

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
        // Lets a restarted slave bind its port while connections of the previous run still linger
        // in the kernel.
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
        // Asked back from the kernel so that `where` names the real port: with port 0 the system
        // picks one at bind, and the configured number would tell the user nothing.
        sockaddr_storage bound{};
        socklen_t boundLen = sizeof bound;
        ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &boundLen);
        where = AddressText(bound);
        NonBlocking(fd.Get());
        (udp ? udp_ : listen_) = std::move(fd);
        // Opened now, while descriptors are still to be had; TurnAway spends it when they run out.
        if (!udp) {
            reserve_ = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        }
        return true;
    }

    bool OpenPty(std::string& where, std::string& error) {
        Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        // The far side can be opened only after both grantpt and unlockpt. The chain stops at the
        // first failure, which leaves that step's errno for the message.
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
        if (far.Get() < 0 || !serial::Configure(far.Get(), serial::LineSettings{})) {
            error = Errno("cannot open the pseudo terminal " + std::string(name));
            return false;
        }
        ptyFar_ = std::move(far);
        NonBlocking(master.Get());
        AddStream(std::move(master));
        where = name;
        return true;
    }

    // The device through the serial layer: the UUCP lock file first (opening a tty raises
    // DTR and RTS, which would disturb the line of a program that holds it), then the
    // exclusive open and the line settings at any rate the driver can make.
    bool OpenDevice(std::string& where, std::string& error) {
        const std::string path = serial::DevicePath(link_.Device);
        const std::string real = serial::RealDevicePath(path);
        const int self = static_cast<int>(::getpid());
        // A path that is no character device gets no lock and goes on to the open below, whose
        // status supplies the message.
        if (serial::IsCharDevice(real)) {
            const serial::LockResult lock =
                serial::AcquireLock(serial::LockDirectory(), real, self);
            switch (lock.status) {
            case serial::LockStatus::Held: {
                const std::string program = serial::ProcessName(lock.holder);
                error = path + " is in use" +
                        (lock.holder > 0 ? " by process " + std::to_string(lock.holder) +
                                               (program.empty() ? "" : " (" + program + ")")
                                         : std::string()) +
                        " (lock file " + lock.path + ")";
                return false;
            }
            case serial::LockStatus::Failed:
                error = "cannot make the lock file " + lock.path + ": " +
                        serial::SystemErrorText(lock.error);
                return false;
            case serial::LockStatus::Ok:
                // Noted as soon as the lock is ours, so the destructor releases it even if the
                // open or the settings fail below. The other outcomes leave it empty, which keeps
                // the destructor away from a lock held by someone else.
                lockPath_ = lock.path;
                if (lock.removed_stale) {
                    std::fprintf(
                        stderr, "orvane-slave: removed the stale lock file %s%s\n",
                        lock.path.c_str(),
                        lock.stale_pid > 0
                            ? (" of ended process " + std::to_string(lock.stale_pid)).c_str()
                            : " (it named no process)");
                }
                break;
            case serial::LockStatus::NotUsed:
                break;
            }
        }
        const serial::OpenResult opened = serial::OpenExclusive(path);
        switch (opened.status) {
        case serial::OpenStatus::Ok:
            break;
        case serial::OpenStatus::NotATerminal:
            error = path + " is not a serial device";
            return false;
        case serial::OpenStatus::Busy:
            error = path + " is in use by another program";
            return false;
        case serial::OpenStatus::CannotOpen:
            error = "cannot open " + path + ": " + serial::SystemErrorText(opened.error);
            return false;
        }
        // Owned from here, so a failure to set the line closes the device on return.
        Fd fd(opened.fd);
        // Cleared so that an old error is not blamed on the settings. If Configure fails without
        // setting errno, the message uses EINVAL.
        errno = 0;
        if (!serial::Configure(fd.Get(), LineOf(link_))) {
            // Reads like "to 9600 baud 8E1" for 8 data bits, even parity and one stop bit.
            error = "cannot set " + path + " to " + std::to_string(link_.Baud) + " baud " +
                    std::to_string(link_.DataBits) + link_.Parity + std::to_string(link_.StopBits) +
                    ": " + serial::SystemErrorText(errno != 0 ? errno : EINVAL);
            return false;
        }
        AddStream(std::move(fd));
        where = link_.Device;
        return true;
    }

    void AddStream(Fd fd) {
        Stream s;
        s.fd = std::move(fd);
        // Ids are not reused, unlike descriptor numbers, so a delayed answer cannot reach a later
        // client that was given the same descriptor.
        s.id = ++nextId_;
        s.lastArrival = s.lastProgress = s.connected = Clock::now();
#if ORVANE_SLAVE_TLS
        if (tlsContext_ != nullptr) {
            // TLS is given the plain number. Moving the Stream into the map below moves the Fd but
            // does not change that number.
            s.tls = std::make_unique<TlsServerStream>(tlsContext_, s.fd.Get());
        }
#endif
        streams_.emplace(s.id, std::move(s));
    }

    // Takes connections until accept4 fails, normally because none is left. After any other error
    // the rest stay queued and the next poll reports them again.
    void Accept() {
        for (;;) {
            // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it
            // is asked for here.
            const int c = ::accept4(listen_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    TurnAway(errno);
                }
                return;
            }
            if (shortage_) {
                std::fprintf(stderr,
                             "orvane-slave: accepting connections again (%llu turned away)\n",
                             static_cast<unsigned long long>(turnedAway_));
                shortage_ = false;
            }
            // Answers are small; without this the kernel could hold one back until the client has
            // acknowledged the previous one.
            const int on = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            AddStream(Fd(c));
        }
    }

    // No descriptor for a new connection: the one waiting is taken with the reserve and
    // closed at once (the client sees the close, not a hang), and accepting rests a moment
    // instead of failing on every turn of the loop.
    void TurnAway(int error) {
        // One message per shortage, not one per refused client. Accept prints the count once a
        // connection succeeds again.
        if (!shortage_) {
            std::fprintf(stderr,
                         "orvane-slave: cannot accept a connection: %s; new connections are "
                         "closed until descriptors are free, %zu clients are served on\n",
                         serial::SystemErrorText(error).c_str(), streams_.size());
            shortage_ = true;
            turnedAway_ = 0;
        }
        if (reserve_.Get() >= 0) {
            // Closing the reserve frees the one descriptor accept4 needs. It is opened again only
            // after the connection is closed; if that fails it stays -1, and the next call just
            // rests.
            reserve_.Reset();
            const int c = ::accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                ::close(c);
                ++turnedAway_;
            }
            reserve_ = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        }
        acceptRestUntil_ = Clock::now() + std::chrono::milliseconds(kAcceptRestMs);
    }

    // Null both for an id already erased and for a stream closed in this turn that is still in the
    // map.
    Stream* Find(std::uint64_t id) {
        const auto it = streams_.find(id);
        return it == streams_.end() || it->second.fd.Get() < 0 ? nullptr : &it->second;
    }

    // Sends or queues what is due now and files the rest in due_. A 13-byte answer split without
    // delay comes as 6 bytes after 0 ms and 7 after 50 ms: the 6 go to `out`, and the 7 wait in
    // due_ and count in dueBytes.
    void Schedule(const std::vector<AnswerPiece>& pieces, std::uint64_t stream,
                  const sockaddr_storage* peer, socklen_t peerLen) {
        const auto now = Clock::now();
        // If the stream is gone, pieces due now are dropped here and later ones when their time
        // comes.
        Stream* s = stream == 0 ? nullptr : Find(stream);
        for (const AnswerPiece& p : pieces) {
            if (p.AfterMs <= 0) {
                if (s != nullptr) {
                    Queue(*s, p.Bytes);
                } else if (stream == 0) {
                    ::sendto(udp_.Get(), p.Bytes.data(), p.Bytes.size(), 0,
                             reinterpret_cast<const sockaddr*>(peer), peerLen);
                }
                continue;
            }
            Due d;
            d.at = now + std::chrono::milliseconds(p.AfterMs);
            d.stream = stream;
            if (peer != nullptr) {
                d.peer = *peer;
                d.peerLen = peerLen;
            }
            d.bytes = p.Bytes;
            if (s != nullptr) {
                s->dueBytes += d.bytes.size();
            }
            due_.push_back(std::move(d));
        }
        // Written once after all pieces are queued, so several answers can share a send. This may
        // close the stream.
        if (s != nullptr) {
            Write(*s);
        }
    }

    // The clock restarts only when nothing was waiting. Restarting it with each answer would let a
    // client that reads nothing put off its timeout by asking more.
    void Queue(Stream& s, const std::string& bytes) {
        if (s.out.size() == s.outHead) {
            s.lastProgress = Clock::now(); // the wait for this client's reading starts now
        }
        s.out += bytes;
    }

    void ReadDatagrams() {
        for (int i = 0; i < 64; ++i) { // then the others get their turn
            char buf[2048];
            sockaddr_storage peer{};
            // recvfrom overwrites it with the sender's address length, so it must be set anew for
            // each datagram.
            socklen_t len = sizeof peer;
            const ssize_t n = ::recvfrom(udp_.Get(), buf, sizeof buf, 0,
                                         reinterpret_cast<sockaddr*>(&peer), &len);
            if (n < 0) {
                return;
            }
            // One datagram is one frame.
            std::string frame(buf, static_cast<std::size_t>(n));
            // Passed as a complete frame and without a budget: the local buffer ends with this
            // pass, so nothing could be kept for later. An empty datagram gives no answer.
            Schedule(engine_.Receive(frame, true), 0, &peer, len);
        }
    }

    // Answers the requests waiting in `in` while the client has room for them.
    void Take(Stream& s, bool endOfFrame) {
        // The test for a full stream also protects the budget below: with Unsent() one byte over
        // the limit, the unsigned subtraction would wrap to a huge number.
        if (s.in.empty() || s.Full()) {
            return;
        }
        bool held = false;
        // The engine checks the budget before each request, not within one, so the last answer may
        // carry Unsent() somewhat past the limit.
        std::vector<AnswerPiece> answers =
            engine_.Receive(s.in, endOfFrame, kMaxUnsentBytes - s.Unsent(), &held, s.unauthorized);
        s.held = held;
        // The write at the end of Schedule may close the stream, so code after Take must expect
        // descriptor -1. Write tests for that.
        Schedule(answers, s.id, nullptr, 0);
    }

    // Clients whose answers went out since their requests were held back get them answered.
    void TakeHeld() {
        for (auto& [id, s] : streams_) {
            if (s.held && s.fd.Get() >= 0 && !s.Full()) {
                // Take sets it again if the budget runs out once more.
                s.held = false;
                Take(s, false);
            }
        }
    }

    // Closes a client. orderly: a TLS client is sent close_notify first.
    void Close(Stream& s, bool orderly) {
#if ORVANE_SLAVE_TLS
        if (s.tls != nullptr) {
            if (orderly) {
                s.tls->Shutdown();
            }
            s.tls.reset();
        }
#endif
        (void)orderly;
        s.fd.Reset();
    }

    void Service(Stream& s, short revents) {
#if ORVANE_SLAVE_TLS
        if (s.tls != nullptr) {
            ServiceTls(s, revents);
            return;
        }
#endif
        bool gone = false; // the peer closed its side (TCP) or the line hung up (serial)
        if ((revents & POLLIN) != 0) {
            char buf[4096];
            // One chunk a turn: a client that sends without pause cannot keep the loop.
            while (s.in.size() < kReadChunkBytes) {
                // Size is tested before the read, so `in` can exceed kReadChunkBytes by up to 4095
                // bytes.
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
            // Runs before the close below, so requests that arrived together with the end of the
            // connection are still carried out. Answers without delay can reach a client that
            // closed only its sending side.
            Take(s, false);
        }
        if (gone || (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            if (link_.Kind != LinkKind::Listen) {
                // An unplugged adapter: nothing more can come, and poll would not wait again.
                failure_ = link_.Kind == LinkKind::Pty ? "the pseudo terminal hung up"
                                                       : link_.Device + " hung up";
            }
            s.fd.Reset();
            return;
        }
        if ((revents & POLLOUT) != 0) {
            Write(s);
        }
    }

#if ORVANE_SLAVE_TLS
    // The lookup fails when the client has already disconnected, which gives "?".
    std::string PeerName(const Stream& s) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getpeername(s.fd.Get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return "?";
        }
        return AddressText(addr);
    }

    // A finished handshake: the client's role decides whether it is served.
    void Admit(Stream& s) {
        const TlsPeer& peer = s.tls->Peer();
        // Settled before the test for a log, since it must hold without one. A client lacking the
        // role stays connected, and the flag goes to the engine with its requests.
        s.unauthorized = !link_.Tls.Serves(peer.role);
        if (!log_) {
            return;
        }
        const TlsNegotiated n = s.tls->Negotiated();
        std::string line = "TLS client " + PeerName(s) + ": ";
        if (!peer.certificate) {
            line += "no client certificate";
        } else {
            line += "subject \"" + peer.subject + "\", ";
            line += peer.role.empty() ? "no role" : "role \"" + peer.role + "\"";
        }
        line += " (" + n.version + " " + n.cipher + (n.resumed ? ", session resumed" : "") + ")";
        if (s.unauthorized) {
            line += "; without a required role: every request gets exception 01H";
        }
        Log(line);
    }

    void ServiceTls(Stream& s, short revents) {
        using Io = TlsServerStream::Io;
        // One handshake step per call, until TLS reports it finished. No request is read before
        // that.
        if (!s.tls->Established()) {
            const Io h = s.tls->Handshake();
            if (h == Io::WantRead || h == Io::WantWrite) {
                return; // the next poll waits for what it asked
            }
            if (h != Io::Ok) {
                if (log_) {
                    const std::string& detail = s.tls->FailureText();
                    Log("TLS client " + PeerName(s) +
                        ": handshake failed: " + std::string(TlsFailureText(s.tls->Failure())) +
                        (detail.empty() ? "" : " (" + detail + ")"));
                }
                Close(s, false);
                return;
            }
            // Goes on to the read in the same call: the first request may have come in with the
            // last handshake bytes and sit inside TLS, where poll would not show it.
            Admit(s);
        }
        bool gone = false;
        // Taken at most while the client has room for answers, as a plain client is;
        // TLS hands over what it has decrypted at once.
        if (s.Readable()) {
            const std::size_t before = s.in.size();
            // At least 1, because Readable() requires `in` to be shorter than the chunk size.
            const std::size_t chunk = kReadChunkBytes - before;
            const Io r = s.tls->Read(s.in, chunk);
            if (s.in.size() > before) {
                s.lastArrival = Clock::now();
            }
            // A read that filled the chunk may have left more behind. The flag keeps its value
            // while the stream is not readable, so reading resumes once there is room again.
            s.tlsMore = r == Io::Ok && s.in.size() - before >= chunk;
            gone = r == Io::Closed || r == Io::Failed;
            Take(s, false);
        }
        if (gone || (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            Close(s, gone);
            return;
        }
        // Tried whatever poll reported, because a TLS write can also be waiting for incoming data.
        // With nothing unsent it costs little.
        Write(s);
    }
#endif

    // Sends as much as the kernel takes. The rest stays in `out` from outHead on, and Run then
    // polls for room to send.
    void Write(Stream& s) {
#if ORVANE_SLAVE_TLS
        if (s.tls != nullptr) {
            if (s.out.size() > s.outHead && s.fd.Get() >= 0) {
                std::size_t written = 0;
                const TlsServerStream::Io r =
                    s.tls->Write(std::string_view(s.out).substr(s.outHead), written);
                // Counted before the result is looked at, so bytes that did go out are not sent
                // twice.
                s.outHead += written;
                if (written > 0) {
                    s.lastProgress = Clock::now();
                }
                if (r == TlsServerStream::Io::Failed || r == TlsServerStream::Io::Closed) {
                    Close(s, false);
                    return;
                }
            }
            CutSent(s);
            return;
        }
#endif
        while (s.out.size() > s.outHead && s.fd.Get() >= 0) {
            const char* data = s.out.data() + s.outHead;
            const std::size_t size = s.out.size() - s.outHead;
            // Without MSG_NOSIGNAL, sending to a client that has gone would raise SIGPIPE and by
            // default end the process, with all other clients.
            const ssize_t n = ::send(s.fd.Get(), data, size, MSG_NOSIGNAL);
            ssize_t written = n;
            // The serial device and the pseudo terminal are no sockets, so send refuses them and
            // write is used. The tests below then see the errno of write.
            if (n < 0 && errno == ENOTSOCK) {
                written = ::write(s.fd.Get(), data, size);
            }
            if (written > 0) {
                s.outHead += static_cast<std::size_t>(written);
                s.lastProgress = Clock::now();
                continue;
            }
            if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
                break;
            }
            if (link_.Kind == LinkKind::Listen) {
                Close(s, false);
            } else {
                s.out.clear(); // nobody reads the line now; a serial slave talks into the void
                s.outHead = 0;
            }
            return;
        }
        CutSent(s);
    }

    // Sent bytes are cut off once they are the larger part, so each byte is moved a bounded
    // number of times however the writes fall.
    static void CutSent(Stream& s) {
        // With 1000 bytes in `out` and 400 sent, nothing moves. With 600 sent, those are cut and
        // the other 400 move to the front, fewer than were removed.
        if (s.outHead == s.out.size()) {
            s.out.clear();
            s.outHead = 0;
        } else if (s.outHead > s.out.size() / 2) {
            s.out.erase(0, s.outHead);
            s.outHead = 0;
        }
    }

    // Ends frames by silence: with the last bytes read at 100 ms, the buffer is treated as
    // complete from 150 ms on. Take passes over a full stream, whose bytes wait for a later turn.
    void FlushPauses() {
        if (!RtuPause()) {
            return;
        }
        const auto now = Clock::now();
        for (auto& [id, s] : streams_) {
            if (s.fd.Get() >= 0 && !s.in.empty() &&
                now - s.lastArrival >= std::chrono::milliseconds(kRtuPauseMs)) {
                Take(s, true);
            }
        }
    }

    void CloseStuckAndIdle() {
        if (link_.Kind != LinkKind::Listen) {
            // A serial line has no one to close: answers nobody takes are let go.
            for (auto& [id, s] : streams_) {
                if (s.Full() &&
                    Clock::now() - s.lastProgress >= std::chrono::milliseconds(kStuckMs)) {
                    // dueBytes is left alone: those pieces are still in due_, and SendDue
                    // subtracts them when their time comes.
                    s.out.clear();
                    s.outHead = 0;
                }
            }
            return;
        }
        const auto now = Clock::now();
        for (auto& [id, s] : streams_) {
            if (s.fd.Get() < 0) {
                continue;
            }
            if (s.Full() && now - s.lastProgress >= std::chrono::milliseconds(kStuckMs)) {
                Close(s, false); // takes none of its answers: it holds memory and a descriptor
            } else if (s.Handshaking() && now - s.connected >= HandshakeLimit()) {
                Close(s, false); // a handshake that never ends holds a descriptor
            } else if (IdleLimit() > Clock::duration::zero() &&
                       now - s.lastArrival >= IdleLimit()) {
                // Only received bytes renew the idle time; sending answers does not.
                Close(s, true);
            }
        }
    }

    // First moves everything due into the streams' `out`, then writes, so pieces for one client
    // that fall due together can leave together.
    void SendDue() {
        if (due_.empty()) {
            return;
        }
        const auto now = Clock::now();
        std::vector<std::uint64_t> touched;
        for (auto it = due_.begin(); it != due_.end();) {
            if (it->at > now) {
                ++it;
                continue;
            }
            if (it->stream == 0) {
                ::sendto(udp_.Get(), it->bytes.data(), it->bytes.size(), 0,
                         reinterpret_cast<const sockaddr*>(&it->peer), it->peerLen);
            } else if (const auto found = streams_.find(it->stream); found != streams_.end()) {
                Stream& s = found->second;
                // The bytes pass from dueBytes to `out`, so Unsent() stays the same until they are
                // written. The minimum keeps the unsigned count from wrapping below zero.
                s.dueBytes -= std::min(s.dueBytes, it->bytes.size());
                if (s.fd.Get() >= 0) {
                    Queue(s, it->bytes);
                    touched.push_back(s.id);
                }
            }
            it = due_.erase(it);
        }
        for (std::uint64_t id : touched) {
            // Looked up again because an id can be listed twice, and the first write may have
            // closed the stream.
            if (Stream* s = Find(id)) {
                Write(*s);
            }
        }
    }

    const LinkConfig& link_;
    SlaveEngine& engine_;
    LogFn log_;
#if ORVANE_SLAVE_TLS
    // Null means plain connections; AddStream goes by this.
    std::shared_ptr<const TlsServerContext> tlsContext_;
#endif
    // At most one of listen_ and udp_ is open, and neither on a serial link. Run tests them for -1
    // instead of asking for the transport.
    Fd listen_;
    Fd udp_;
    Fd ptyFar_;
    Fd reserve_; // given up for a moment to take and close a connection when none is left
    std::map<std::uint64_t, Stream> streams_;
    std::list<Due> due_;
    std::uint64_t nextId_ = 0;
    // Set when a serial line hangs up, which ends Run with 2.
    std::string failure_;
    std::string lockPath_;
    Clock::time_point acceptRestUntil_{};
    bool shortage_ = false;
    std::uint64_t turnedAway_ = 0;
};

} // namespace

// Blocks until `stop` is set (0) or something fails (2, with the reason in `error`). The streams,
// the sockets and the lock file are released before it returns, as the Server is local.
int RunSlave(const LinkConfig& link, SlaveEngine& engine, const std::atomic<bool>& stop,
             const std::function<void(const std::string&)>& ready, const TickFn& tick,
             std::string& error, const LogFn& log) {
    Server server(link, engine, log);
    std::string where;
    if (!server.Open(where, error)) {
        return 2;
    }
    // Called once the endpoint exists but before the loop runs. A client that connects on this
    // signal waits in the listen queue until the first turn.
    if (ready) {
        ready(where);
    }
    const int rc = server.Run(stop, tick);
    if (rc != 0) {
        // Failure() is empty when the wait itself failed and not the line, hence the general text.
        error = server.Failure().empty() ? "the link failed" : server.Failure();
    }
    return rc;
}

} // namespace orvane::slave
