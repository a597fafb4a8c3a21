/*
 * Runs the server end of TLS on sockets that a caller polls. TlsServerContext::Make turns settings
 * into one OpenSSL context, and each TlsServerStream holds a share of it plus the TLS state of one
 * connection. Handshake, Read and Write do not wait: they return WantRead or WantWrite, Events
 * gives the poll flags, and the caller calls again when the socket is ready. Read and Write finish
 * the handshake themselves if it is still open. Errors end in Fail, after which the stream stays
 * failed and further calls answer Failed.
 */
#include "transport/tls_server.h"

#include "transport/socket_error.h"
#include "transport/tls_common.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

namespace orvane {

struct TlsServerContext::Impl {
    SSL_CTX* ctx = nullptr;
};

namespace {

int ProtoOf(TlsVersion v) {
    // OpenSSL's version constants rise with the version (0x0303 for 1.2, 0x0304 for 1.3), so Make
    // can compare them as numbers.
    return v == TlsVersion::V1_2 ? TLS1_2_VERSION : TLS1_3_VERSION;
}

// The session id context ties a cached session (TLS 1.2 id, ticket) to this kind of server;
// OpenSSL refuses to resume sessions of a server that verifies clients without one.
constexpr unsigned char kSessionContext[] = "orvane-modbus-tls";

} // namespace

std::shared_ptr<const TlsServerContext> TlsServerContext::Make(const TlsServerSettings& s) {
    std::shared_ptr<TlsServerContext> c(new TlsServerContext());
    c->impl_ = new Impl();
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) {
        throw ETlsError(TlsFailure::Configuration, tlsdetail::TakeErrorText());
    }
    // Stored before the checks that follow, so a throw from any of them frees the context through
    // the destructor of c.
    c->impl_->ctx = ctx;
    // Example: lowest V1_3 with highest V1_2 compares 0x0304 > 0x0303 and is refused here, not at
    // each later handshake.
    if (ProtoOf(s.minVersion) > ProtoOf(s.maxVersion)) {
        throw ETlsError(TlsFailure::Configuration, "lowest TLS version above the highest");
    }
    if (s.certFile.empty()) {
        throw ETlsError(TlsFailure::Configuration, "a TLS server needs a certificate");
    }
    SSL_CTX_set_min_proto_version(ctx, ProtoOf(s.minVersion));
    SSL_CTX_set_max_proto_version(ctx, ProtoOf(s.maxVersion));
    // Clients cannot renegotiate, a close without close_notify does not count as a protocol error,
    // and the server's cipher order decides.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF |
                                 SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Partial writes let SSL_write report progress record by record, which Write adds up. The
    // moving buffer mode lets a caller repeat a blocked write from another address, provided the
    // bytes are the same.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Must come before LoadOwnCertificate, since the callback is consulted while the key file is
    // read.
    tlsdetail::RefusePasswordPrompt(ctx);
    tlsdetail::LoadOwnCertificate(ctx, s.certFile, s.keyFile);
    // The size leaves out the terminating zero of the literal.
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    if (!s.caFile.empty()) {
        ERR_clear_error();
        if (SSL_CTX_load_verify_locations(ctx, s.caFile.c_str(), nullptr) != 1) {
            const std::string detail = tlsdetail::TakeErrorText();
            throw ETlsError(TlsFailure::Configuration, "cannot load the CA file " + s.caFile +
                                                           (detail.empty() ? "" : ": ") + detail);
        }
        // The CA names go into the certificate request, so a client can pick its certificate.
        STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(s.caFile.c_str());
        // The context takes ownership of the list, so it is not freed here. A null list is
        // tolerated: the request then carries no CA names, while verification still uses the
        // anchors loaded above.
        if (names != nullptr) {
            SSL_CTX_set_client_CA_list(ctx, names);
        }
        ERR_clear_error();
        // Client certificates are demanded only with a CA file. SSL_VERIFY_PEER alone would let a
        // client without a certificate through; the second flag ends its handshake.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        c->requireClient_ = true;
    }
    return c;
}

TlsServerContext::~TlsServerContext() {
    if (impl_ != nullptr) {
        if (impl_->ctx != nullptr) {
            SSL_CTX_free(impl_->ctx);
        }
        delete impl_;
    }
}

// The constructor does not throw on an OpenSSL failure. It sets failed_ and keeps the text, and
// the first Handshake, Read or Write then answers Failed. If only the BIO is missing, ssl_ is
// still freed by the destructor.
TlsServerStream::TlsServerStream(std::shared_ptr<const TlsServerContext> context, int fd)
    : context_(std::move(context)) {
    ERR_clear_error();
    ssl_ = SSL_new(context_->impl_->ctx);
    BIO* bio = ssl_ != nullptr ? tlsdetail::NewSocketBio(fd) : nullptr;
    if (bio == nullptr) {
        failed_ = true;
        failureText_ = tlsdetail::TakeErrorText();
        return;
    }
    // One BIO serves both directions and now belongs to ssl_, so SSL_free releases it too.
    SSL_set_bio(ssl_, bio, bio);
    SSL_set_accept_state(ssl_);
}

TlsServerStream::~TlsServerStream() {
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
    }
}

TlsServerStream::Io TlsServerStream::Fail(int sslErr, int sysErr) {
    failed_ = true;
    // The oldest entry is only looked at, because its reason code is needed below and
    // TakeErrorText empties the queue.
    const unsigned long first = ERR_peek_error();
    const int reason = first != 0 ? ERR_GET_REASON(first) : 0;
    std::string detail = tlsdetail::TakeErrorText();
    // The peer's close, or a socket error that left nothing in OpenSSL's queue. It counts as
    // Closed once the link was established and as Failed during the handshake. failed_ is set
    // either way, so the next call answers Failed even after a Closed.
    if (sslErr == SSL_ERROR_ZERO_RETURN || (sslErr == SSL_ERROR_SYSCALL && first == 0)) {
        failure_ = TlsFailure::Other;
        failureText_ = sysErr != 0 ? SystemErrorText(sysErr) : "the client closed the connection";
        return established_ ? Io::Closed : Io::Failed;
    }
    failureText_ = detail;
    if (reason == SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE) {
        failure_ = TlsFailure::ClientCertificateNeeded;
    } else if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED) {
        // The queue says only that verification failed; the verify result holds the cause, such as
        // an expired certificate.
        const long v = SSL_get_verify_result(ssl_);
        failureText_ = X509_verify_cert_error_string(v);
        failure_ = v == X509_V_ERR_CERT_HAS_EXPIRED     ? TlsFailure::Expired
                   : v == X509_V_ERR_CERT_NOT_YET_VALID ? TlsFailure::NotYetValid
                                                        : TlsFailure::NotTrusted;
    } else if (reason > SSL_AD_REASON_OFFSET && reason < SSL_AD_REASON_OFFSET + 256) {
        // OpenSSL reports a received alert as 1000 plus its number: alert 42 (bad certificate)
        // arrives as reason 1042.
        failure_ = TlsFailure::Alert;
    } else {
        failure_ = TlsFailure::Other;
    }
    return Io::Failed;
}

TlsServerStream::Io TlsServerStream::Handshake() {
    if (failed_) {
        return Io::Failed;
    }
    if (established_) {
        return Io::Ok;
    }
    ERR_clear_error();
    const int r = SSL_do_handshake(ssl_);
    if (r != 1) {
        // errno is saved at once, as later calls may overwrite it before Fail turns it into text.
        const int sysErr = errno;
        const int err = SSL_get_error(ssl_, r);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            wantWrite_ = err == SSL_ERROR_WANT_WRITE;
            return wantWrite_ ? Io::WantWrite : Io::WantRead;
        }
        return Fail(err, sysErr);
    }
    wantWrite_ = false;
    established_ = true;
    // This call returns a reference of its own, hence the X509_free below. It is null when the
    // client sent no certificate, and peer_ then keeps its defaults.
    if (X509* cert = SSL_get1_peer_certificate(ssl_)) {
        // The verify result is also X509_V_OK when there was no certificate, so it means something
        // only inside this branch.
        peer_.certificate = SSL_get_verify_result(ssl_) == X509_V_OK;
        peer_.subject = tlsdetail::NameText(X509_get_subject_name(cert));
        peer_.role = tlsdetail::ModbusRole(cert);
        X509_free(cert);
    }
    return Io::Ok;
}

// Appends to into, so bytes already there are kept. Ok can come with nothing added, and also when
// max is reached; decrypted bytes may then remain inside ssl_, where polling the socket does not
// show them.
TlsServerStream::Io TlsServerStream::Read(std::string& into, std::size_t max) {
    if (failed_) {
        return Io::Failed;
    }
    if (!established_) {
        const Io h = Handshake();
        if (h != Io::Ok) {
            return h;
        }
    }
    char buf[16384];
    // A client that sends without pause must not keep its reader here for ever.
    for (std::size_t taken = 0; taken < max;) {
        ERR_clear_error();
        // Example: with max 20000 the first call asks for 16384 bytes; if it gets them all, the
        // next asks for 3616, so max is not exceeded.
        const int r = SSL_read(ssl_, buf, static_cast<int>(std::min(sizeof buf, max - taken)));
        if (r > 0) {
            into.append(buf, static_cast<std::size_t>(r));
            taken += static_cast<std::size_t>(r);
            continue;
        }
        const int sysErr = errno;
        const int err = SSL_get_error(ssl_, r);
        // The usual end of the loop: no complete record is left to read, and what was taken so far
        // is already in into.
        if (err == SSL_ERROR_WANT_READ) {
            return Io::Ok;
        }
        if (err == SSL_ERROR_WANT_WRITE) {
            wantWrite_ = true;
            return Io::WantWrite;
        }
        return Fail(err, sysErr);
    }
    return Io::Ok;
}

// written is valid with every result. After WantWrite or WantRead the caller repeats with the
// bytes from written onward, unchanged, because OpenSSL may already have encrypted some of them
// into a pending record.
TlsServerStream::Io TlsServerStream::Write(std::string_view bytes, std::size_t& written) {
    written = 0;
    if (failed_) {
        return Io::Failed;
    }
    if (!established_) {
        const Io h = Handshake();
        if (h != Io::Ok) {
            return h;
        }
    }
    wantWrite_ = false;
    // Empty input skips the loop and gives Ok, so SSL_write is not called with length 0, which
    // OpenSSL leaves undefined.
    while (written < bytes.size()) {
        // SSL_write takes an int, so larger input goes out in pieces of at most INT_MAX bytes.
        const int len = static_cast<int>(std::min<std::size_t>(bytes.size() - written, INT_MAX));
        ERR_clear_error();
        const int r = SSL_write(ssl_, bytes.data() + written, len);
        if (r > 0) {
            written += static_cast<std::size_t>(r);
            continue;
        }
        const int sysErr = errno;
        const int err = SSL_get_error(ssl_, r);
        if (err == SSL_ERROR_WANT_WRITE) {
            wantWrite_ = true;
            return Io::WantWrite;
        }
        if (err == SSL_ERROR_WANT_READ) {
            // wantWrite_ stays false here, so Events asks for input alone and the caller does not
            // spin on a writable socket.
            return Io::WantRead;
        }
        return Fail(err, sysErr);
    }
    return Io::Ok;
}

void TlsServerStream::Shutdown() {
    // OpenSSL forbids SSL_shutdown after a fatal error, so failed streams are left out; shutdown_
    // makes a second call do nothing.
    if (shutdown_ || failed_ || !established_ || ssl_ == nullptr) {
        return;
    }
    shutdown_ = true;
    ERR_clear_error();
    // Sends close_notify without waiting for the client's answer. The result is ignored, and the
    // queue is cleared so that no error reaches another stream on this thread.
    SSL_shutdown(ssl_);
    ERR_clear_error();
}

short TlsServerStream::Events() const {
    // Input is always of interest, as the client's data, its close and handshake messages all
    // arrive that way; output only while a write is blocked.
    return static_cast<short>(POLLIN | (wantWrite_ ? POLLOUT : 0));
}

TlsNegotiated TlsServerStream::Negotiated() const {
    TlsNegotiated n;
    if (!established_ || ssl_ == nullptr) {
        return n;
    }
    n.version = SSL_get_version(ssl_);
    n.cipher = SSL_get_cipher_name(ssl_);
    n.resumed = SSL_session_reused(ssl_) == 1;
    // On this side the subject is that of the client's certificate, stored by Handshake; it is
    // empty when none was sent.
    n.peerSubject = peer_.subject;
    return n;
}

} // namespace orvane
