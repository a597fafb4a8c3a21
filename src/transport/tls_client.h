// TLS client of Modbus/TCP Security links (Modbus TCP over TLS 1.2 or 1.3, OpenSSL 3).
//
// Same contract as TcpClient (see tcp_client.h): the same calls, notices, threading and
// errors, so the master drives either one. The frames inside are the ordinary MBAP frames.
// What TLS adds:
// - Connect does the TCP connect and the TLS handshake within one ConnectTimeout. The notices
//   are those of the TCP client; "Connected." comes once the handshake has succeeded. A
//   Disconnect from another thread aborts the handshake at any point (# 10004, no notice).
// - The server's certificate is verified against the trust anchors (CA file, or the system's
//   store without one) and against the server name (the configured one, else the host; an IP
//   address is matched against the certificate's IP entries). A name is also sent as SNI.
// - A client certificate and key are presented when configured (mutual authentication).
// - Sessions are resumed on the next Connect to the same server with the same settings, where
//   the server offers it (TLS 1.2 session ids or tickets, TLS 1.3 tickets). A TLS 1.3 server
//   judges the client certificate only after the client's handshake is done; when it asked
//   for one, Connect waits a little (up to kClientCertSettleMs) for its verdict (a ticket,
//   data or an alert), so a refusal is a failed Connect and not a lost link later.
// - A handshake failure raises ETlsError with a typed reason; socket failures on the way
//   (refused, timed out, aborted) stay ESocketError, as on the TCP client.
// - After the link stands, a TLS failure of a record counts as a broken connection: Connected()
//   closes the link without notice and answers false, Write raises # 10053.
// - A private key protected by a password is refused (no prompt on a terminal).
// - Negotiated() gives the protocol version, cipher and the server certificate's subject.
//
// OpenSSL stays inside this file pair; callers see plain values.
#pragma once

#include "transport/socket_util.h"
#include "transport/tcp_client.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace orvane {

enum class TlsFailure {
    Configuration,           // a CA, certificate or key file could not be used
    NotTrusted,              // the server's certificate does not chain to a trust anchor
    HostMismatch,            // the certificate is not for the server name
    Expired,                 // the certificate's validity has ended
    NotYetValid,             // the certificate's validity has not begun
    ClientCertificateNeeded, // the server refused the link for want of an accepted client cert
    Alert,                   // the server ended the handshake with another alert
    Other,                   // anything else (no common version or cipher, not TLS, ...)
};

// Short English words for a reason ("certificate not trusted", ...).
std::string_view TlsFailureText(TlsFailure reason);

class ETlsError : public std::runtime_error {
public:
    // detail: OpenSSL's own text of the failure (may be empty).
    ETlsError(TlsFailure reason, std::string detail);
    TlsFailure Reason() const noexcept { return reason_; }
    const std::string& Detail() const noexcept { return detail_; }

private:
    TlsFailure reason_;
    std::string detail_;
};

enum class TlsVersion { V1_2, V1_3 };

struct TlsSettings {
    std::string caFile;     // trust anchors, PEM; empty: the system's store
    std::string certFile;   // client certificate (chain), PEM; empty: none
    std::string keyFile;    // its private key, PEM, unencrypted; empty: taken from certFile
    std::string serverName; // name to verify and send as SNI; empty: the host
    TlsVersion minVersion = TlsVersion::V1_2;
    TlsVersion maxVersion = TlsVersion::V1_3;
};

// What the handshake agreed on; empty texts when no link stands.
struct TlsNegotiated {
    std::string version;     // "TLSv1.2" or "TLSv1.3"
    std::string cipher;      // e.g. "TLS_AES_256_GCM_SHA384"
    std::string peerSubject; // the server certificate's subject, RFC 2253 ("CN=localhost,O=...")
    bool resumed = false;    // the session of an earlier link was resumed
};

class TlsClient : public NetClientBase {
public:
    // Longest wait of a TLS 1.3 Connect for the server's verdict on the client certificate.
    static constexpr int kClientCertSettleMs = 300;

    TlsClient(); // 127.0.0.1, port 802 (Modbus/TCP Security)
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // Read by the next Connect. A change of settings, host or port forgets the cached session.
    void SetTls(TlsSettings settings);
    TlsSettings Tls() const;
    TlsNegotiated Negotiated() const;

    // The calls below behave as TcpClient's of the same names.
    void SetConnectTimeout(int ms);
    int ConnectTimeout() const;
    void SetReadTimeout(int ms);
    int ReadTimeout() const;

    // Raises ESocketError as TcpClient::Connect does, and ETlsError for a failed handshake or
    // unusable TLS settings (the link is then closed).
    void Connect();
    void Disconnect();

    bool Connected();
    bool WaitReadable(int timeoutMs);
    std::string ReadAvailable(int timeoutMs);
    std::string ReadAvailable();

    // The descriptor is the TCP socket under the TLS link: readable when records, the peer's
    // close or an error wait (a record may carry no bytes, e.g. a session ticket: Connected()
    // then takes nothing). Every pull drains the socket, so no decrypted bytes are left behind
    // a descriptor that reads as idle.
    // The same type as the TCP client's watch, so one watch member serves either link.
    using SocketWatch = TcpClient::SocketWatch;
    SocketWatch Watch() const;
    bool Watches(const SocketWatch& watch) const;
    bool WaitHangup(int timeoutMs);

    std::size_t InputBufferSize() const;
    std::string TakeInput();
    std::u16string TakeInputWide();
    std::size_t DiscardInput(std::string* dropped = nullptr);

    void Write(std::string_view bytes);
    void WriteWide(std::u16string_view text);

    std::string LocalHost() const;
    std::uint16_t LocalPort() const;

    struct Link;    // socket, TLS state and its lock (tls_client.cpp)
    struct Context; // the OpenSSL context of one set of settings and its cached session

private:
    enum class State { Closed, Connecting, Connected };

    // Moves decrypted bytes into `into`; 0 ok/no data, 1 peer closed, or -errno. Caller holds m_.
    int PullLocked(Link& l, std::string& into);
    std::shared_ptr<Link> DetachLocked();
    std::shared_ptr<Context> ContextFor(const TlsSettings& s, const std::string& peerKey);

    std::mutex writeMutex_;
    int connectTimeout_ = 0;
    int readTimeout_ = 0;
    TlsSettings tls_;

    State state_ = State::Closed;
    std::shared_ptr<Link> link_;
    std::shared_ptr<Link> pending_;
    std::thread::id announcer_;
    bool announcing_ = false;
    bool closeAfterAnnounce_ = false;
    std::string input_;
    int lostErr_ = 0;
    netdetail::Address local_;
    TlsNegotiated negotiated_;

    std::mutex contextMutex_;
    std::shared_ptr<Context> context_;
};

} // namespace orvane
