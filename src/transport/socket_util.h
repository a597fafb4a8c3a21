// Pieces shared by the TCP and UDP clients: link settings, notices, the 8-bit text
// conversion, and (namespace netdetail) the socket plumbing behind both clients.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr_storage;

namespace orvane {

// Status notice texts. The link handlers compare "Connected." and "Disconnected." literally.
inline constexpr std::string_view kStatusConnected = "Connected.";
inline constexpr std::string_view kStatusDisconnecting = "Disconnecting.";
inline constexpr std::string_view kStatusDisconnected = "Disconnected.";
// "Resolving hostname " + host + "." and "Connecting to " + host + "." are built per call.

enum class LinkStatus { Resolving, Connecting, Connected, Disconnecting, Disconnected };

enum class IPVersion { V4, V6 };

// The addresses of this computer's interfaces that are up, loopback addresses left out, in
// the order the system gives them and without repeats, as text; an IPv6 address with a scope
// (link-local) carries its interface's name ("fe80::1%eth0").
std::vector<std::string> LocalInterfaceAddresses(IPVersion version);

// Notices of a link. Each is called synchronously on the thread whose call causes it, with no
// lock of the client held, so a handler may call back into the client (a Disconnect from the
// "Disconnected." handler is a no-op on a closed link). Empty members are skipped.
struct LinkNotices {
    std::function<void(LinkStatus status, const std::string& text)> status;
    std::function<void()> connected;
    std::function<void()> disconnected;
};

// 8-bit text encoding of the links: one code unit per byte. Units above FFH cannot be sent
// and go out as '?' (3FH), as an 8-bit encoder does.
std::string WideToBytes8(std::u16string_view text);
std::u16string BytesToWide8(std::string_view bytes);

// Settings and notices the TCP and UDP clients share. Every call is safe from any thread.
class NetClientBase {
public:
    void SetNotices(LinkNotices notices);

    // Settings; read by the next Connect.
    void SetHost(std::string host);
    std::string Host() const;
    void SetPort(std::uint16_t port);
    std::uint16_t Port() const;
    // Local side; empty address / port 0 mean any. Applied on every Connect.
    void SetBoundIP(std::string ip);
    std::string BoundIP() const;
    void SetBoundPort(std::uint16_t port);
    std::uint16_t BoundPort() const;
    void SetIPVersion(IPVersion v);
    IPVersion GetIPVersion() const;

protected:
    NetClientBase(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}
    ~NetClientBase() = default;
    NetClientBase(const NetClientBase&) = delete;
    NetClientBase& operator=(const NetClientBase&) = delete;

    // Each notice is called with no lock held, so a handler may call back into the client.
    void Emit(LinkStatus status, std::string_view text);
    void EmitConnected();
    void EmitDisconnected();

    mutable std::mutex m_; // guards the settings here and the client's own state
    LinkNotices notices_;
    std::string host_;
    std::uint16_t port_;
    std::string boundIP_;
    std::uint16_t boundPort_ = 0;
    IPVersion version_ = IPVersion::V4;
};

namespace netdetail {

// One socket with its wake-up event. Shared by every call that uses the socket, so the
// descriptors stay valid (and are not reused by the system) until the last user has left,
// even when another thread closes the link meanwhile.
struct Session {
    int fd = -1;
    int wake = -1; // eventfd; readable once Wake() was called
    std::atomic<bool> woken{false};
    explicit Session(int wakeFd) : wake(wakeFd) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    void Wake(); // every wait on this session returns at once
};

std::shared_ptr<Session> NewSession(); // raises ESocketError when no eventfd can be made

enum class WaitResult { Ready, Timeout, Woken };
// Waits for `events` on s.fd, at most timeoutMs (negative: no limit); Woken when s.Wake()
// was called. Raises ESocketError on a poll failure.
WaitResult WaitFor(const Session& s, short events, int timeoutMs);

struct Address {
    std::string host; // numeric text of the address
    std::uint16_t port = 0;
    int family = 0;
    unsigned len = 0;
    alignas(8) unsigned char storage[128] = {};
};

// True when host is an IPv4 or IPv6 address literal.
bool IsNumericHost(const std::string& host);
// Resolves host (a literal or a name) for the family; raises ESocketError.
Address Resolve(const std::string& host, std::uint16_t port, IPVersion version);
// Local address to bind: empty host means any address of the family.
Address LocalAddress(const std::string& host, std::uint16_t port, IPVersion version);

// Creates a non-blocking, close-on-exec socket of the address family and binds it to the
// local address (SO_REUSEADDR when a local port is given). Raises ESocketError.
int OpenBoundSocket(const Address& local, int type);
// Local address of a socket, or an empty Address.
Address LocalAddressOf(int fd);

} // namespace netdetail
} // namespace orvane
