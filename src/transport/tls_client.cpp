/*
 * Carries a byte stream over TLS on a non-blocking TCP socket, with OpenSSL doing the handshake,
 * the certificate checks and the encryption. Connect resolves, connects and shakes hands on a link
 * held in pending_, then publishes it as link_ and delivers the notices; from there Write encrypts
 * straight to the socket, while Connected and DiscardInput decrypt what has arrived through
 * PullLocked. m_ guards the client's state and input buffer, each link's sslMutex its SSL object,
 * and the context's own mutex the session kept for resumption. They are taken in that order, and
 * neither m_ nor sslMutex is held during a socket wait or a notice. A caller copies the link's
 * shared_ptr under m_, so the link outlives a Disconnect from another thread until that caller has
 * left.
 */
#include "transport/tls_client.h"

#include "transport/socket_error.h"
#include "transport/tls_common.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace orvane {

using netdetail::Session;
using netdetail::WaitFor;
using netdetail::WaitResult;
using Clock = std::chrono::steady_clock;

// Other, and a value outside the enumeration, both end at the general text after the switch, so
// the result is never empty.
std::string_view TlsFailureText(TlsFailure reason) {
    switch (reason) {
    case TlsFailure::Configuration:
        return "TLS settings not usable";
    case TlsFailure::NotTrusted:
        return "certificate not trusted";
    case TlsFailure::HostMismatch:
        return "host name mismatch";
    case TlsFailure::Expired:
        return "certificate expired";
    case TlsFailure::NotYetValid:
        return "certificate not yet valid";
    case TlsFailure::ClientCertificateNeeded:
        return "no client certificate accepted";
    case TlsFailure::Alert:
        return "handshake refused by the server";
    case TlsFailure::Other:
        break;
    }
    return "TLS handshake failed";
}

namespace {

// With reason Expired and detail "x" the result is "TLS: certificate expired (x)"; with an empty
// detail the brackets are left out.
std::string FailureMessage(TlsFailure reason, const std::string& detail) {
    std::string m = "TLS: ";
    m += TlsFailureText(reason);
    if (!detail.empty()) {
        m += " (" + detail + ")";
    }
    return m;
}

ESocketError Interrupted() {
    return ESocketError(wsa::kInterrupted, SystemErrorText(EINTR));
}

// OpenSSL's version constants rise with the protocol version, which lets ContextFor compare the
// results with > to find a reversed range.
int ProtoOf(TlsVersion v) {
    return v == TlsVersion::V1_2 ? TLS1_2_VERSION : TLS1_3_VERSION;
}

} // namespace

// The base class is initialised first, so the message is built from detail before detail_ moves it
// away.
ETlsError::ETlsError(TlsFailure reason, std::string detail)
    : std::runtime_error(FailureMessage(reason, detail)), reason_(reason),
      detail_(std::move(detail)) {}

// The OpenSSL context of one set of settings, with the session kept for the next link.
struct TlsClient::Context {
    SSL_CTX* ctx = nullptr;
    // The settings, file stamps and server this context was built for; ContextFor reuses the
    // context only while a freshly computed key is equal.
    std::string key;
    std::mutex m;
    // One owned reference, or null before the first resumable session. A newer session replaces
    // it.
    SSL_SESSION* session = nullptr; // guarded by m
    // Only ever counts up. Connect compares two readings to learn whether a ticket has come in
    // between, which the session pointer alone would not show reliably.
    unsigned sessionsSeen = 0;      // guarded by m

    ~Context() {
        if (session != nullptr) {
            SSL_SESSION_free(session);
        }
        if (ctx != nullptr) {
            SSL_CTX_free(ctx);
        }
    }
    // Called by OpenSSL for every new session (a TLS 1.3 ticket, a full TLS 1.2 handshake).
    static int NewSession(SSL* ssl, SSL_SESSION* sess) {
        auto* self = static_cast<Context*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
        // Returning 0 tells OpenSSL that no reference was kept, so it releases the session itself.
        // A session that cannot be resumed would only displace a usable one.
        if (self == nullptr || SSL_SESSION_is_resumable(sess) == 0) {
            return 0;
        }
        // This runs inside SSL_do_handshake or SSL_read, possibly with m_ and sslMutex already
        // held, so code holding this mutex must not go on to take either of them.
        std::lock_guard lk(self->m);
        if (self->session != nullptr) {
            SSL_SESSION_free(self->session);
        }
        self->session = sess;
        ++self->sessionsSeen;
        return 1; // we keep the reference
    }
};

// One link: the socket with its wake-up event, and the TLS state on it. The SSL object is used
// under sslMutex only (OpenSSL's objects are not safe for concurrent calls); waits happen with
// the lock released.
struct TlsClient::Link {
    std::shared_ptr<Session> sock;
    std::shared_ptr<Context> context; // outlives the SSL object, whose callbacks reach it
    std::mutex sslMutex;
    SSL* ssl = nullptr;
    bool peerClosed = false;    // guarded by sslMutex
    bool certRequested = false; // the server asked for a client certificate (handshake only)

    explicit Link(std::shared_ptr<Session> s) : sock(std::move(s)) {}
    ~Link() {
        // The destructor body runs before the members are released, so the socket and the context
        // still exist while SSL_free works.
        if (ssl != nullptr) {
            SSL_free(ssl);
        }
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
};

namespace {

using Link = TlsClient::Link;

// Shuts the link down at once: a close_notify when the handshake is done (without waiting),
// then the socket (the peer sees the close now); the descriptors are closed when the last call
// still using the link has left.
void CloseLink(std::shared_ptr<Link>& l) {
    // An empty pointer is accepted, which lets the destructor call this without checking whether a
    // link was open.
    if (!l) {
        return;
    }
    // Waking comes first: a thread waiting on this link returns at once, and a Write between two
    // attempts sees the woken flag and stops.
    l->sock->Wake();
    {
        std::lock_guard lk(l->sslMutex);
        // After the peer's close, or before the handshake is done, there is nobody to notify. A
        // single SSL_shutdown call sends our close_notify and does not wait for the peer's.
        if (l->ssl != nullptr && SSL_is_init_finished(l->ssl) == 1 && !l->peerClosed) {
            ERR_clear_error();
            SSL_shutdown(l->ssl);
            ERR_clear_error();
        }
    }
    if (l->sock->fd >= 0) {
        ::shutdown(l->sock->fd, SHUT_RDWR);
    }
    // Gives up only the caller's reference; a thread still inside a wait or a Write holds its own.
    l.reset();
}

// OpenSSL calls this at each handshake state change. Reaching the state "certificate request read"
// is the only sign recorded, and RaiseHandshakeFailure uses it to tell a refusal over the client's
// certificate from other refusals.
void InfoCallback(const SSL* ssl, int where, int) {
    if ((where & SSL_CB_LOOP) != 0 && SSL_get_state(ssl) == TLS_ST_CR_CERT_REQ) {
        auto* link = static_cast<Link*>(SSL_get_app_data(ssl));
        if (link != nullptr) {
            link->certRequested = true;
        }
    }
}

// Milliseconds left in the form WaitFor takes: -1 without a deadline, 0 once it has passed.
// Rounding up matters: 0.3 ms left gives 1, not 0, so a wait is not reported as timed out before
// the deadline.
int RemainingMs(const Clock::time_point* deadline) {
    if (deadline == nullptr) {
        return -1;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The failure of a handshake step, typed. `err` is SSL_get_error's answer, `sysErr` errno
// right after the call; the OpenSSL error queue still holds the step's errors.
[[noreturn]] void RaiseHandshakeFailure(const Link& l, int err, int sysErr, bool haveCert) {
    // The oldest queued error decides the type, and it is read before TakeErrorText takes the
    // queue's text.
    const unsigned long first = ERR_peek_error();
    std::string detail = tlsdetail::TakeErrorText();
    // A plain socket error, such as a reset, has errno set and nothing in the OpenSSL queue. It
    // leaves as ESocketError, like a failure of the TCP connect; everything below becomes
    // ETlsError.
    if (err == SSL_ERROR_SYSCALL && sysErr != 0 && first == 0) {
        throw ESocketError::FromErrno(sysErr);
    }
    const int reason = first != 0 ? ERR_GET_REASON(first) : 0;
    if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED) {
        // The queue only says that verification failed; the verify result holds the actual cause,
        // which picks the failure type.
        const long v = SSL_get_verify_result(l.ssl);
        std::string vtext = X509_verify_cert_error_string(v);
        switch (v) {
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
        case X509_V_ERR_EMAIL_MISMATCH:
            throw ETlsError(TlsFailure::HostMismatch, vtext);
        case X509_V_ERR_CERT_HAS_EXPIRED:
            throw ETlsError(TlsFailure::Expired, vtext);
        case X509_V_ERR_CERT_NOT_YET_VALID:
            throw ETlsError(TlsFailure::NotYetValid, vtext);
        default:
            throw ETlsError(TlsFailure::NotTrusted, vtext);
        }
    }
    switch (reason) {
    // The alerts a server sends about the client's certificate, or its lack.
    case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
    case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
    case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
    case SSL_R_TLSV1_ALERT_ACCESS_DENIED:
        // Without a certificate request in this handshake the same alert cannot be about our
        // certificate, so it is reported as a general refusal.
        if (l.certRequested) {
            throw ETlsError(TlsFailure::ClientCertificateNeeded, detail);
        }
        throw ETlsError(TlsFailure::Alert, detail);
    // This alert is ambiguous, since it also answers a lack of common ciphers. It is put down to
    // the certificate only when one was requested and we had none to send.
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
        // A TLS 1.2 server that requires a certificate answers its absence with this alert.
        if (l.certRequested && !haveCert) {
            throw ETlsError(TlsFailure::ClientCertificateNeeded, detail);
        }
        throw ETlsError(TlsFailure::Alert, detail);
    default:
        break;
    }
    // The end of the stream can show in three ways: as its own OpenSSL error, as a system error
    // with neither errno nor a queued error, or as an ordinary TLS close, which is what
    // SSL_OP_IGNORE_UNEXPECTED_EOF turns it into.
    const bool eof = reason == SSL_R_UNEXPECTED_EOF_WHILE_READING ||
                     (err == SSL_ERROR_SYSCALL && first == 0) || err == SSL_ERROR_ZERO_RETURN;
    if (eof) {
        // Some servers just close when they do not accept the client.
        if (l.certRequested) {
            throw ETlsError(TlsFailure::ClientCertificateNeeded,
                            "the server closed the connection");
        }
        throw ETlsError(TlsFailure::Other, "the server closed the connection during the handshake");
    }
    // OpenSSL reports a received alert as the offset 1000 plus the alert's number, so alert 80
    // arrives as reason 1080. This catches the alerts not named in the switch above.
    if (reason > SSL_AD_REASON_OFFSET && reason < SSL_AD_REASON_OFFSET + 256) {
        throw ETlsError(TlsFailure::Alert, detail);
    }
    throw ETlsError(TlsFailure::Other, detail);
}

// A text that changes when the file is replaced or edited: path, modification time to the
// nanosecond, and size. A file that is missing or cannot be examined gives "path|-", so its later
// appearance changes the text too.
std::string FileStamp(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return path + "|-";
    }
    return path + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "|" + std::to_string(st.st_size);
}

} // namespace

TlsClient::TlsClient() : NetClientBase("127.0.0.1", 802) {}

// Closes without notices. The link is moved out under m_ and closed after the lock is released,
// because CloseLink takes sslMutex and makes system calls.
TlsClient::~TlsClient() {
    std::shared_ptr<Link> l;
    {
        std::lock_guard lk(m_);
        if (pending_) {
            pending_->sock->Wake();
            pending_.reset();
        }
        l = std::move(link_);
        state_ = State::Closed;
    }
    CloseLink(l);
}

// Takes effect at the next Connect, which copies the settings once at its start; an open link or a
// running connect keeps what it began with.
void TlsClient::SetTls(TlsSettings settings) {
    std::lock_guard lk(m_);
    tls_ = std::move(settings);
}
TlsSettings TlsClient::Tls() const {
    std::lock_guard lk(m_);
    return tls_;
}
// Holds values only while a link is open: Connect resets them at its start and fills them on
// success, and DetachLocked clears them again.
TlsNegotiated TlsClient::Negotiated() const {
    std::lock_guard lk(m_);
    return negotiated_;
}

void TlsClient::SetConnectTimeout(int ms) {
    std::lock_guard lk(m_);
    connectTimeout_ = ms;
}
int TlsClient::ConnectTimeout() const {
    std::lock_guard lk(m_);
    return connectTimeout_;
}
void TlsClient::SetReadTimeout(int ms) {
    std::lock_guard lk(m_);
    readTimeout_ = ms;
}
int TlsClient::ReadTimeout() const {
    std::lock_guard lk(m_);
    return readTimeout_;
}

// The context for the settings, made anew when they (or the files behind them, or the server)
// changed; the same context keeps the session for resumption.
std::shared_ptr<TlsClient::Context> TlsClient::ContextFor(const TlsSettings& s,
                                                          const std::string& peerKey) {
    // The server is part of the key because a session can be resumed only with the server that
    // issued it. The file stamps make a renewed certificate count without a new SetTls call.
    const std::string key = peerKey + "\n" + FileStamp(s.caFile) + "\n" + FileStamp(s.certFile) +
                            "\n" + FileStamp(s.keyFile) + "\n" +
                            std::to_string(ProtoOf(s.minVersion)) + "-" +
                            std::to_string(ProtoOf(s.maxVersion));
    std::lock_guard lk(contextMutex_);
    if (context_ && context_->key == key) {
        return context_;
    }
    auto c = std::make_shared<Context>();
    c->key = key;
    ERR_clear_error();
    c->ctx = SSL_CTX_new(TLS_client_method());
    if (c->ctx == nullptr) {
        throw ETlsError(TlsFailure::Configuration, tlsdetail::TakeErrorText());
    }
    SSL_CTX* ctx = c->ctx;
    // Only the pair lowest 1.3 and highest 1.2 fails here. The throw drops c, whose destructor
    // frees the new SSL_CTX.
    if (ProtoOf(s.minVersion) > ProtoOf(s.maxVersion)) {
        throw ETlsError(TlsFailure::Configuration, "lowest TLS version above the highest");
    }
    SSL_CTX_set_min_proto_version(ctx, ProtoOf(s.minVersion));
    SSL_CTX_set_max_proto_version(ctx, ProtoOf(s.maxVersion));
    // No renegotiation (a write would have to wait for reads); a peer's close without
    // close_notify is an ordinary close, as on the plain TCP link (MBAP frames carry their
    // own length, so a truncated stream cannot pass for a whole answer).
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Partial writes let SSL_write return after a record instead of insisting on the whole buffer,
    // so Write can release sslMutex in between and the receive loop gets its turn.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    tlsdetail::RefusePasswordPrompt(ctx);
    tlsdetail::LoadTrust(ctx, s.caFile);
    tlsdetail::LoadOwnCertificate(ctx, s.certFile, s.keyFile);
    // With no callback given, OpenSSL's own verdict stands, and a chain that does not verify ends
    // the handshake.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // Client caching has to be on for the new-session callback to be called at all. OpenSSL's
    // internal store is off because Context keeps the one session itself.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    // A plain pointer, not an owning one: the Context owns the SSL_CTX, and each Link holds its
    // Context for as long as its SSL object can call back.
    SSL_CTX_set_app_data(ctx, c.get());
    SSL_CTX_sess_set_new_cb(ctx, &Context::NewSession);
    // Stored only once everything has loaded, so a failure above leaves the previous context in
    // place. Links made from that one keep it alive through their own reference.
    context_ = c;
    return c;
}

void TlsClient::Connect() {
    std::shared_ptr<Link> l = std::make_shared<Link>(netdetail::NewSession());
    std::shared_ptr<Session> s = l->sock;
    std::string host, boundIP;
    std::uint16_t port = 0, boundPort = 0;
    IPVersion version = IPVersion::V4;
    int timeout = 0;
    TlsSettings tls;
    {
        std::lock_guard lk(m_);
        if (state_ == State::Connected) {
            throw ESocketError::FromErrno(EISCONN);
        }
        if (state_ == State::Connecting) {
            throw ESocketError::FromErrno(EALREADY);
        }
        // From here on a Disconnect can find this attempt: it wakes the link and clears pending_.
        // Whether pending_ still equals l is therefore the test for "not aborted" in the rest of
        // Connect.
        pending_ = l;
        state_ = State::Connecting;
        input_.clear();
        lostErr_ = 0;
        negotiated_ = {};
        // All settings are copied under one lock, so a setter called during the connect cannot mix
        // old and new values.
        host = host_;
        port = port_;
        boundIP = boundIP_;
        boundPort = boundPort_;
        version = version_;
        timeout = connectTimeout_;
        tls = tls_;
    }
    const Clock::time_point deadlineAt = Clock::now() + std::chrono::milliseconds(timeout);
    const Clock::time_point* deadline = timeout > 0 ? &deadlineAt : nullptr;
    auto stillOurs = [&] {
        std::lock_guard lk(m_);
        return pending_ == l;
    };
    // Waits for the socket within the connect's time; raises on abort or timeout.
    auto await = [&](short events, int capMs = -1) {
        int wait = RemainingMs(deadline);
        if (capMs >= 0 && (wait < 0 || capMs < wait)) {
            wait = capMs;
        }
        switch (WaitFor(*s, events, wait)) {
        case WaitResult::Woken:
            throw Interrupted();
        case WaitResult::Timeout:
            return false;
        case WaitResult::Ready:
            break;
        }
        return true;
    };
    std::string early; // bytes that came with the server's verdict on the client certificate
    try {
        // serverName replaces the host only for the certificate check and the name sent to the
        // server; the address is still resolved from host.
        const std::string name = tls.serverName.empty() ? host : tls.serverName;
        std::shared_ptr<Context> ctx =
            ContextFor(tls, host + "|" + std::to_string(port) + "|" + name + "|" +
                                (version == IPVersion::V4 ? "4" : "6"));
        l->context = ctx;

        if (!host.empty() && !netdetail::IsNumericHost(host)) {
            Emit(LinkStatus::Resolving, "Resolving hostname " + host + ".");
        }
        const netdetail::Address peer = netdetail::Resolve(host, port, version);
        const netdetail::Address local = netdetail::LocalAddress(boundIP, boundPort, version);
        // Resolve is not given the link and so cannot be woken through it. A Disconnect that came
        // meanwhile is noticed here, before a socket is opened.
        if (!stillOurs()) {
            throw Interrupted();
        }
        s->fd = netdetail::OpenBoundSocket(local, SOCK_STREAM);
        Emit(LinkStatus::Connecting, "Connecting to " + peer.host + ".");
        if (::connect(s->fd, reinterpret_cast<const sockaddr*>(peer.storage), peer.len) != 0) {
            if (errno != EINPROGRESS) {
                throw ESocketError::FromErrno(errno);
            }
            if (!await(POLLOUT)) {
                throw ESocketError::FromErrno(ETIMEDOUT);
            }
            // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for connected,
            // otherwise the errno of the failure.
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
                err = errno;
            }
            if (err != 0) {
                throw ESocketError::FromErrno(err);
            }
        }
        // Turns off the delay that gathers small writes, so a short request leaves at once. The
        // result is ignored because the link works without it, only slower.
        int on = 1;
        ::setsockopt(s->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

        // The handshake. Nothing else knows this link yet, so its SSL object needs no lock.
        ERR_clear_error();
        l->ssl = SSL_new(ctx->ctx);
        BIO* bio = l->ssl != nullptr ? tlsdetail::NewSocketBio(s->fd) : nullptr;
        if (bio == nullptr) {
            throw ETlsError(TlsFailure::Other, tlsdetail::TakeErrorText());
        }
        // The SSL object takes over the BIO, used here for both reading and writing, and SSL_free
        // releases it.
        SSL_set_bio(l->ssl, bio, bio);
        SSL_set_app_data(l->ssl, l.get());
        SSL_set_info_callback(l->ssl, &InfoCallback);
        SSL_set_connect_state(l->ssl);
        X509_VERIFY_PARAM* param = SSL_get0_param(l->ssl);
        // A wildcard must stand for a whole label: "*.plant.test" in a certificate can match,
        // "w*.plant.test" cannot.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (netdetail::IsNumericHost(name)) {
            // An address is checked against the certificate's IP entries; SNI carries names only.
            if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1) {
                throw ETlsError(TlsFailure::Configuration, "bad server address " + name);
            }
        } else if (!name.empty()) {
            if (SSL_set1_host(l->ssl, name.c_str()) != 1 ||
                SSL_set_tlsext_host_name(l->ssl, name.c_str()) != 1) {
                throw ETlsError(TlsFailure::Configuration, "bad server name " + name);
            }
        }
        unsigned sessionsBefore = 0;
        {
            // SSL_set_session takes a reference of its own, so NewSession may replace the kept
            // session while this handshake uses it. The counter is read under the same lock,
            // before the handshake can bring a ticket.
            std::lock_guard lk(ctx->m);
            if (ctx->session != nullptr) {
                SSL_set_session(l->ssl, ctx->session);
            }
            sessionsBefore = ctx->sessionsSeen;
        }
        const bool haveCert = SSL_get_certificate(l->ssl) != nullptr;
        for (;;) {
            // SSL_get_error also looks at this thread's error queue, so a leftover from an earlier
            // call would falsify its answer. errno is saved right after the step for a similar
            // reason: later calls may change it.
            ERR_clear_error();
            const int r = SSL_do_handshake(l->ssl);
            if (r == 1) {
                break;
            }
            const int sysErr = errno;
            const int err = SSL_get_error(l->ssl, r);
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                // TLS may need to read or write at any step, so the wait follows what OpenSSL asks
                // for, and then the same call is repeated. No cap is passed, so false can only
                // mean that the connect's deadline has passed.
                if (!await(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) {
                    throw ESocketError::FromErrno(ETIMEDOUT);
                }
                continue;
            }
            RaiseHandshakeFailure(*l, err, sysErr, haveCert);
        }
        // TLS 1.3: the server judges the client's certificate after the client has finished;
        // its verdict is a ticket or data (accepted) or an alert (refused).
        if (l->certRequested && SSL_version(l->ssl) >= TLS1_3_VERSION) {
            // Without this wait a refused client certificate would show only at the first
            // exchange, after "Connected." had gone out. A server that stays silent for the whole
            // period is taken to have accepted.
            const Clock::time_point settleEnd =
                Clock::now() + std::chrono::milliseconds(kClientCertSettleMs);
            for (;;) {
                char buf[16384];
                ERR_clear_error();
                // Reading is what makes OpenSSL process tickets and alerts. Application data may
                // come along, and since SSL_read has then consumed it, it is kept for input_.
                const int r = SSL_read(l->ssl, buf, sizeof buf);
                if (r > 0) {
                    early.append(buf, static_cast<std::size_t>(r));
                    continue;
                }
                const int sysErr = errno;
                const int err = SSL_get_error(l->ssl, r);
                if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
                    RaiseHandshakeFailure(*l, err, sysErr, haveCert);
                }
                bool ticket = false;
                {
                    std::lock_guard lk(ctx->m);
                    ticket = ctx->sessionsSeen != sessionsBefore;
                }
                const int settleLeft = RemainingMs(&settleEnd);
                if (ticket || !early.empty() || settleLeft == 0) {
                    break;
                }
                // A wait ended by the cap goes round once more, for a last read before settleLeft
                // is 0. Only a passed connect deadline raises; without one RemainingMs gives -1,
                // never 0.
                if (!await(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, settleLeft) &&
                    RemainingMs(deadline) == 0) {
                    throw ESocketError::FromErrno(ETIMEDOUT);
                }
            }
        }
        // certRequested has served its purpose, so the callback is removed before other threads
        // can reach the link.
        SSL_set_info_callback(l->ssl, nullptr);
        TlsNegotiated n;
        n.version = SSL_get_version(l->ssl);
        n.cipher = SSL_get_cipher_name(l->ssl);
        n.resumed = SSL_session_reused(l->ssl) == 1;
        if (X509* cert = SSL_get1_peer_certificate(l->ssl)) {
            n.peerSubject = tlsdetail::NameText(X509_get_subject_name(cert));
            X509_free(cert);
        }

        // The last check for an abort and the switch to Connected share one lock. A Disconnect
        // therefore comes either before, and this attempt raises, or after, and finds an open link
        // that is being announced.
        std::lock_guard lk(m_);
        if (pending_ != l) {
            throw Interrupted();
        }
        pending_.reset();
        link_ = l;
        state_ = State::Connected;
        local_ = netdetail::LocalAddressOf(s->fd);
        negotiated_ = std::move(n);
        input_ = std::move(early);
        announcing_ = true;
        announcer_ = std::this_thread::get_id();
        closeAfterAnnounce_ = false;
    } catch (...) {
        // The lock taken at the end of the try block is already released when this handler runs,
        // so m_ can be locked again below.
        ERR_clear_error();
        {
            std::lock_guard lk(m_);
            // After an abort pending_ may already belong to a newer Connect, whose state must not
            // be touched.
            if (pending_ == l) {
                pending_.reset();
                state_ = State::Closed;
            }
        }
        if (s->fd >= 0) {
            ::shutdown(s->fd, SHUT_RDWR);
        }
        throw;
    }

    bool closeNow = false;
    // Ends the announcement and collects a postponed close under one lock. Another thread's
    // Disconnect has either set closeAfterAnnounce_ by then or finds announcing_ false and closes
    // the link itself.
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
    if (closeNow) {
        Disconnect();
    }
}

// Needs m_ held. Leaves link_ null and the state Closed, but input_ untouched, so bytes that came
// before the close can still be taken. The caller closes the returned link after releasing m_.
std::shared_ptr<TlsClient::Link> TlsClient::DetachLocked() {
    state_ = State::Closed;
    local_ = netdetail::Address{};
    lostErr_ = 0;
    negotiated_ = {};
    return std::move(link_);
}

void TlsClient::Disconnect() {
    std::shared_ptr<Link> l;
    {
        std::lock_guard lk(m_);
        if (state_ == State::Connecting) {
            // While the state is Connecting, pending_ is set. The woken thread shuts its own
            // socket down in Connect's error path, so nothing is closed here and no notice is
            // sent.
            pending_->sock->Wake();
            pending_.reset();
            state_ = State::Closed;
            return;
        }
        if (state_ != State::Connected) {
            return;
        }
        // A handler of the "Connected." notices runs on the announcing thread and may disconnect
        // directly; only other threads have their close postponed.
        if (announcing_ && announcer_ != std::this_thread::get_id()) {
            closeAfterAnnounce_ = true;
            return;
        }
        l = DetachLocked();
    }
    // The state is already Closed at this point, so a handler that calls Disconnect again returns
    // without a second round of notices.
    Emit(LinkStatus::Disconnecting, kStatusDisconnecting);
    CloseLink(l);
    EmitDisconnected();
    Emit(LinkStatus::Disconnected, kStatusDisconnected);
}

// Appends all waiting decrypted bytes to into and returns 0 when nothing more is there, 1 after
// the peer's close, or -errno. The caller holds m_. Bytes read before a close or an error stay in
// into.
int TlsClient::PullLocked(Link& l, std::string& into) {
    // An error that DiscardInput met earlier is repeated here, without touching the SSL object,
    // until DetachLocked clears it.
    if (lostErr_ != 0) {
        return -lostErr_;
    }
    std::lock_guard lk(l.sslMutex);
    if (l.peerClosed) {
        return 1;
    }
    char buf[16384];
    // Reads until OpenSSL wants more from the socket. 40000 waiting bytes take at least three
    // rounds with this buffer; stopping early could leave decrypted bytes inside the SSL object,
    // where poll does not see them.
    for (;;) {
        ERR_clear_error();
        const int r = SSL_read(l.ssl, buf, sizeof buf);
        if (r > 0) {
            into.append(buf, static_cast<std::size_t>(r));
            continue;
        }
        const int sysErr = errno;
        switch (SSL_get_error(l.ssl, r)) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return 0;
        case SSL_ERROR_ZERO_RETURN:
            // Remembered on the link, so later calls answer 1 without another read and CloseLink
            // sends no close_notify.
            l.peerClosed = true;
            return 1;
        case SSL_ERROR_SYSCALL:
            if (ERR_peek_error() == 0) {
                if (sysErr == 0) {
                    l.peerClosed = true;
                    return 1;
                }
                return -sysErr;
            }
            [[fallthrough]];
        default:
            // A record that fails its checks, or an alert: the TLS session is over.
            ERR_clear_error();
            return -ECONNABORTED;
        }
    }
}

bool TlsClient::Connected() {
    std::shared_ptr<Link> l;
    bool peerClosed = false;
    {
        std::lock_guard lk(m_);
        if (state_ != State::Connected) {
            return false;
        }
        // Anything received goes to input_ even when this same call finds the link gone. After an
        // error that does not mean a lost connection, the throw leaves state and link as they
        // were.
        int r = PullLocked(*link_, input_);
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
        // Detaching under the lock makes sure that only one of several polling threads closes the
        // link and emits the notice.
        l = DetachLocked();
    }
    CloseLink(l);
    if (peerClosed) {
        Emit(LinkStatus::Disconnected, kStatusDisconnected);
    }
    return false;
}

bool TlsClient::WaitReadable(int timeoutMs) {
    std::shared_ptr<Link> l;
    {
        std::lock_guard lk(m_);
        if (!input_.empty()) {
            return true;
        }
        if (state_ != State::Connected) {
            return false;
        }
        // A stored error counts as something to read, so the caller goes on to Connected() and
        // learns of it there.
        if (lostErr_ != 0) {
            return true;
        }
        l = link_;
    }
    {
        std::lock_guard lk(l->sslMutex);
        // Bytes already decrypted, or a close already read, no longer make the socket readable, so
        // waiting on the descriptor alone could miss them.
        if (l->peerClosed || SSL_pending(l->ssl) > 0) {
            return true;
        }
    }
    // Ready means only that the socket has input. A TLS record without application data, such as a
    // session ticket, also ends the wait, and ReadAvailable then returns empty before its time is
    // up.
    return WaitFor(*l->sock, POLLIN, timeoutMs) == WaitResult::Ready;
}

TlsClient::SocketWatch TlsClient::Watch() const {
    std::lock_guard lk(m_);
    if (state_ != State::Connected || !link_) {
        return {};
    }
    // The watch shares ownership of the whole link, which keeps the descriptor open after a
    // Disconnect.
    return {link_->sock->fd, link_};
}

bool TlsClient::Watches(const SocketWatch& watch) const {
    std::lock_guard lk(m_);
    // Compares the link itself, so a watch from before a reconnect answers false.
    return state_ == State::Connected && link_ && watch.hold == link_;
}

bool TlsClient::WaitHangup(int timeoutMs) {
    std::shared_ptr<Link> l;
    {
        std::lock_guard lk(m_);
        if (state_ != State::Connected || lostErr_ != 0) {
            return true;
        }
        l = link_;
    }
    {
        std::lock_guard lk(l->sslMutex);
        // A TLS close that has already been read may come without the TCP side closing, and
        // POLLRDHUP would not show it.
        if (l->peerClosed) {
            return true;
        }
    }
    // Being woken counts as a hangup as well, since it means that this link is being closed.
    return WaitFor(*l->sock, POLLRDHUP, timeoutMs) != WaitResult::Timeout;
}

std::string TlsClient::ReadAvailable(int timeoutMs) {
    // Both results are ignored on purpose: whatever they say, the buffer may hold bytes that came
    // before a close. If Connected() raises, those bytes stay in input_ for a later TakeInput.
    WaitReadable(timeoutMs);
    Connected();
    return TakeInput();
}

std::string TlsClient::ReadAvailable() {
    return ReadAvailable(ReadTimeout());
}

std::size_t TlsClient::InputBufferSize() const {
    std::lock_guard lk(m_);
    return input_.size();
}

std::string TlsClient::TakeInput() {
    std::lock_guard lk(m_);
    std::string out;
    out.swap(input_);
    return out;
}

std::u16string TlsClient::TakeInputWide() {
    return BytesToWide8(TakeInput());
}

std::size_t TlsClient::DiscardInput(std::string* keep) {
    std::lock_guard lk(m_);
    std::string dropped;
    // Buffered bytes go first and PullLocked appends behind them, which keeps the order of
    // arrival: 5 in the buffer and 7 on the link give 12 dropped bytes, oldest first.
    dropped.swap(input_);
    if (state_ == State::Connected && lostErr_ == 0) {
        const int r = PullLocked(*link_, dropped);
        // A close stays for the next Connected() (peerClosed is kept); an error is kept here.
        if (r < 0) {
            lostErr_ = -r;
        }
    }
    if (keep != nullptr) {
        keep->append(dropped);
    }
    return dropped.size();
}

void TlsClient::Write(std::string_view bytes) {
    // Held for the whole message, because sslMutex is released between partial writes and two
    // messages could otherwise mix. It also lets OpenSSL see the same data again when a write has
    // to be repeated.
    std::lock_guard wl(writeMutex_);
    std::shared_ptr<Link> l;
    {
        std::lock_guard lk(m_);
        if (state_ != State::Connected) {
            throw ESocketError::FromErrno(ENOTCONN);
        }
        // m_ is held only to copy the pointer, so a Write stuck on a full send buffer blocks
        // neither the polls nor Disconnect. Empty input on an open link sends nothing.
        l = link_;
    }
    std::size_t off = 0;
    while (off < bytes.size()) {
        if (l->sock->woken.load()) {
            throw ESocketError::FromErrno(ENOTCONN);
        }
        // SSL_write takes an int length, so a longer input is passed in pieces of at most INT_MAX.
        const int len = static_cast<int>(std::min<std::size_t>(bytes.size() - off, INT_MAX));
        int r = 0, err = 0, sysErr = 0;
        std::string detail;
        {
            std::lock_guard lk(l->sslMutex);
            ERR_clear_error();
            r = SSL_write(l->ssl, bytes.data() + off, len);
            sysErr = errno;
            err = r > 0 ? SSL_ERROR_NONE : SSL_get_error(l->ssl, r);
            // The error text is taken right after the failed call, while the queue still describes
            // it; the switch below works from the copies.
            if (err == SSL_ERROR_SSL || (err == SSL_ERROR_SYSCALL && ERR_peek_error() != 0)) {
                detail = tlsdetail::TakeErrorText();
            }
        }
        switch (err) {
        case SSL_ERROR_NONE:
            // May be less than len: 40000 bytes can go out as 16384, 16384 and 7232. In the two
            // waiting cases off stays put, so the same bytes are offered again.
            off += static_cast<std::size_t>(r);
            continue;
        case SSL_ERROR_WANT_WRITE:
            if (WaitFor(*l->sock, POLLOUT, -1) == WaitResult::Woken) {
                throw Interrupted();
            }
            continue;
        case SSL_ERROR_WANT_READ:
            // Only when the peer's records must be read first; the receive loop reads them.
            if (WaitFor(*l->sock, POLLIN, 20) == WaitResult::Woken) {
                throw Interrupted();
            }
            continue;
        case SSL_ERROR_ZERO_RETURN:
            throw ESocketError::FromErrno(EPIPE);
        case SSL_ERROR_SYSCALL:
            if (detail.empty()) {
                // A system error without an errno means the stream has ended, so it is reported as
                // a broken pipe.
                throw ESocketError::FromErrno(sysErr != 0 ? sysErr : EPIPE);
            }
            [[fallthrough]];
        default:
            throw ESocketError(wsa::kConnAborted, "TLS: " + detail);
        }
    }
}

void TlsClient::WriteWide(std::u16string_view text) {
    Write(WideToBytes8(text));
}

std::string TlsClient::LocalHost() const {
    // DetachLocked resets local_, so after a close this gives an empty string and LocalPort gives
    // 0.
    std::lock_guard lk(m_);
    return local_.host;
}

std::uint16_t TlsClient::LocalPort() const {
    std::lock_guard lk(m_);
    return local_.port;
}

} // namespace orvane
