// Server side of Modbus/TCP Security links, for a slave's poll loop: the TLS settings of the
// listener (TlsServerContext) and one TLS stream per accepted connection (TlsServerStream).
//
//   auto ctx = TlsServerContext::Make(settings);          // raises ETlsError (Configuration)
//   TlsServerStream s(ctx, acceptedFd);                    // fd non-blocking, stays the caller's
//   poll for s.Events() ... then s.Handshake() until Ok; s.Peer() has the client's subject
//   and Modbus role; then s.Read(into) / s.Write(bytes, written) as the descriptor is ready.
//
// Nothing blocks: every call does what the socket allows now and says what to wait for
// (WantRead: POLLIN, WantWrite: POLLOUT; Events() gives the set for the next poll). Failed:
// the stream is over (Failure() and FailureText() tell why); the caller closes the descriptor.
//
// Threading: a context is immutable once made and may serve streams on any thread; a stream
// is used by one thread at a time.
#pragma once

#include "transport/tls_client.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct ssl_st; // OpenSSL's SSL

namespace orvane {

struct TlsServerSettings {
    std::string certFile; // the server's certificate (chain), PEM
    std::string keyFile;  // its private key, PEM, unencrypted; empty: taken from certFile
    // Trust anchors for client certificates, PEM. Empty: no client certificate is asked for.
    // Given: every client must present a certificate that chains to them (mutual
    // authentication, as Modbus/TCP Security requires).
    std::string caFile;
    TlsVersion minVersion = TlsVersion::V1_2;
    TlsVersion maxVersion = TlsVersion::V1_3;
};

// What a server knows of its client after the handshake.
struct TlsPeer {
    bool certificate = false; // the client presented a (verified) certificate
    std::string subject;      // its subject, RFC 2253
    std::string role;         // its Modbus role (extension 1.3.6.1.4.1.50316.802.1); may be empty
};

class TlsServerContext {
public:
    // Raises ETlsError (Configuration) for files that cannot be used.
    static std::shared_ptr<const TlsServerContext> Make(const TlsServerSettings& settings);
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;

    bool RequiresClientCertificate() const { return requireClient_; }

    struct Impl;

private:
    TlsServerContext() = default;
    friend class TlsServerStream;
    Impl* impl_ = nullptr;
    bool requireClient_ = false;
};

class TlsServerStream {
public:
    enum class Io { Ok, WantRead, WantWrite, Closed, Failed };

    // fd: an accepted, non-blocking TCP socket; it is not closed by the stream.
    TlsServerStream(std::shared_ptr<const TlsServerContext> context, int fd);
    ~TlsServerStream();
    TlsServerStream(const TlsServerStream&) = delete;
    TlsServerStream& operator=(const TlsServerStream&) = delete;

    // Advances the handshake: Ok once it is done (then Peer() and Negotiated() are known).
    Io Handshake();
    bool Established() const { return established_; }

    // Appends the bytes that can be decrypted now, at most `max` of them. Ok: nothing more
    // now (wait for POLLIN), or `max` appended: then more may wait inside TLS, where poll
    // does not see it, so the caller reads again without waiting. Closed: the client closed
    // (bytes before the close are appended first).
    Io Read(std::string& into, std::size_t max = static_cast<std::size_t>(-1));
    // Sends as much of bytes as can go now; `written` is how much was taken (the rest goes
    // with a later call, after POLLOUT). Ok when all was taken.
    Io Write(std::string_view bytes, std::size_t& written);
    // Sends close_notify once, without waiting.
    void Shutdown();

    // The poll events the stream waits for now (POLLIN, with POLLOUT after a WantWrite).
    short Events() const;

    const TlsPeer& Peer() const { return peer_; }
    TlsNegotiated Negotiated() const;
    // Why the stream failed (valid after Failed).
    TlsFailure Failure() const { return failure_; }
    const std::string& FailureText() const { return failureText_; }

private:
    Io Fail(int sslErr, int sysErr);

    std::shared_ptr<const TlsServerContext> context_;
    ::ssl_st* ssl_ = nullptr;
    bool established_ = false;
    bool wantWrite_ = false;
    bool shutdown_ = false;
    bool failed_ = false;
    TlsPeer peer_;
    TlsFailure failure_ = TlsFailure::Other;
    std::string failureText_;
};

} // namespace orvane
