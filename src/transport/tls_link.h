// The TCP link of the network modes, plain or over TLS: one object with TcpClient's calls that
// runs a TcpClient or a TlsClient underneath, so the master switches by settings alone.
//
// SetSecure(true) makes the next Connect a Modbus/TCP Security link (TlsClient, with the
// settings of SetTls); false a plain one. The choice takes effect at Connect, never under an
// open link: while a link stands or a connect runs, every call goes to the client that has it.
// Link settings (host, port, local side, IP version, timeouts) and notices go to both clients.
// The contract of each call is TcpClient's (tcp_client.h), with TlsClient's additions
// (tls_client.h) when secure. Thread-safe as both clients are.
#pragma once

#include "transport/tcp_client.h"
#include "transport/tls_client.h"

#include <atomic>

namespace orvane {

class TcpOrTlsClient {
public:
    TcpOrTlsClient() = default;
    TcpOrTlsClient(const TcpOrTlsClient&) = delete;
    TcpOrTlsClient& operator=(const TcpOrTlsClient&) = delete;

    void SetSecure(bool secure) { wantSecure_ = secure; }
    bool Secure() const { return wantSecure_.load(); }
    // True when the link that stands (or the one last connected) runs over TLS.
    bool LinkIsSecure() const { return active_.load(); }
    void SetTls(TlsSettings settings) { tls_.SetTls(std::move(settings)); }
    TlsSettings Tls() const { return tls_.Tls(); }
    // The TLS session of the open link; empty on a plain link or none.
    TlsNegotiated Negotiated() const;

    void SetNotices(const LinkNotices& notices);
    void SetHost(const std::string& host);
    std::string Host() const;
    void SetPort(std::uint16_t port);
    std::uint16_t Port() const;
    void SetBoundIP(const std::string& ip);
    std::string BoundIP() const;
    void SetBoundPort(std::uint16_t port);
    std::uint16_t BoundPort() const;
    void SetIPVersion(IPVersion v);
    IPVersion GetIPVersion() const;
    void SetConnectTimeout(int ms);
    int ConnectTimeout() const;
    void SetReadTimeout(int ms);
    int ReadTimeout() const;

    // Raises ESocketError (# 10037 while another Connect runs, # 10056 when a link stands),
    // and ETlsError for a failed handshake.
    void Connect();
    void Disconnect();

    bool Connected();
    bool WaitReadable(int timeoutMs);
    std::string ReadAvailable(int timeoutMs);
    std::string ReadAvailable();
    using SocketWatch = TcpClient::SocketWatch;
    SocketWatch Watch() const;
    bool Watches(const SocketWatch& w) const;
    bool WaitHangup(int timeoutMs);
    std::size_t InputBufferSize() const;
    std::string TakeInput();
    std::u16string TakeInputWide();
    std::size_t DiscardInput(std::string* dropped = nullptr);
    void Write(std::string_view bytes);
    void WriteWide(std::u16string_view text);
    std::string LocalHost() const;
    std::uint16_t LocalPort() const;

private:
    template <class F> decltype(auto) On(F&& f);
    template <class F> decltype(auto) On(F&& f) const;

    TcpClient tcp_;
    TlsClient tls_;
    std::atomic<bool> wantSecure_{false};
    std::atomic<bool> active_{false}; // the client calls go to: true TLS
    std::atomic<bool> connecting_{false};
};

} // namespace orvane
