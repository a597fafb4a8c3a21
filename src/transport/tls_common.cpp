/*
 * Wraps the OpenSSL steps that need care: draining the error queue, loading PEM files, moving
 * record bytes over a socket and reading certificate fields. The loading functions clear this
 * thread's error queue first, so the text that ConfigFailure puts into its ETlsError belongs to
 * the call that just failed. Socket traffic runs through a custom BIO whose data pointer holds the
 * descriptor number, and its read and write callbacks tell OpenSSL through retry flags whether to
 * wait or give up.
 */
#include "transport/tls_common.h"

#include "transport/tls_client.h"

#include <cerrno>
#include <mutex>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

namespace orvane::tlsdetail {

// ERR_get_error hands out the oldest entry first and removes it, so the first cause leads the
// text. An empty queue gives an empty string.
std::string TakeErrorText() {
    std::string out;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        // "error:0A000086:SSL routines::certificate verify failed" -> its last part.
        std::string text = buf;
        // A text without a colon, or ending in one, is kept whole, so an entry never shrinks to
        // nothing.
        const std::size_t colon = text.rfind(':');
        if (colon != std::string::npos && colon + 1 < text.size()) {
            text = text.substr(colon + 1);
        }
        if (!out.empty()) {
            out += "; ";
        }
        out += text;
    }
    return out;
}

namespace {

// Reports a password of length 0 and leaves the buffer untouched. It replaces OpenSSL's default
// callback, which would ask on the terminal.
int NoPassword(char*, int, int, void*) {
    return 0;
}

// The queue's text is appended as "what: detail"; with an empty queue the message is what alone,
// without a dangling colon.
[[noreturn]] void ConfigFailure(const std::string& what) {
    std::string detail = TakeErrorText();
    throw ETlsError(TlsFailure::Configuration, detail.empty() ? what : what + ": " + detail);
}

int BioWrite(BIO* b, const char* data, int len) {
    // Flags left from an earlier call would make SSL_get_error report a hard failure as a wish to
    // wait.
    BIO_clear_retry_flags(b);
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b)));
    for (;;) {
        const ssize_t n =
            ::send(fd, data, static_cast<std::size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        // Only a full send buffer is marked for retry. Other errors return -1 with the flags clear
        // and errno intact, which the caller then reads as a system error.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            BIO_set_retry_write(b);
        }
        return -1;
    }
}

int BioRead(BIO* b, char* data, int len) {
    BIO_clear_retry_flags(b);
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b)));
    for (;;) {
        const ssize_t n = ::recv(fd, data, static_cast<std::size_t>(len), MSG_DONTWAIT);
        // A result of 0 is the peer's close. It goes up without a retry flag, so it is not
        // confused with "no data yet", which is -1 with the flag set.
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            BIO_set_retry_read(b);
        }
        return -1;
    }
}

int BioPuts(BIO* b, const char* text) {
    return BioWrite(b, text, static_cast<int>(std::char_traits<char>::length(text)));
}

// OpenSSL flushes its output during the handshake and needs a 1 for that; nothing is buffered
// here, so there is no work to do. Other commands are answered 0, meaning unsupported.
long BioCtrl(BIO*, int cmd, long, void*) {
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* b) {
    // OpenSSL refuses reads and writes on a BIO that is not marked as initialised.
    BIO_set_init(b, 1);
    return 1;
}

int BioDestroy(BIO*) {
    return 1;
}

BIO_METHOD* SocketMethod() {
    // Built once, on first use, under the language's guard for static locals, and shared by the
    // BIOs of all links. A failed allocation is remembered as null, which NewSocketBio passes on.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "orvane socket");
        if (m != nullptr) {
            BIO_meth_set_write(m, BioWrite);
            BIO_meth_set_read(m, BioRead);
            BIO_meth_set_puts(m, BioPuts);
            BIO_meth_set_ctrl(m, BioCtrl);
            BIO_meth_set_create(m, BioCreate);
            BIO_meth_set_destroy(m, BioDestroy);
        }
        return m;
    }();
    return method;
}

} // namespace

void RefusePasswordPrompt(SSL_CTX* ctx) {
    SSL_CTX_set_default_passwd_cb(ctx, &NoPassword);
}

void LoadTrust(SSL_CTX* ctx, const std::string& caFile) {
    ERR_clear_error();
    if (caFile.empty()) {
        if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
            ConfigFailure("cannot use the system's trust store");
        }
        return;
    }
    if (SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
        ConfigFailure("cannot load the CA file " + caFile);
    }
}

void LoadOwnCertificate(SSL_CTX* ctx, const std::string& certFile, const std::string& keyFile) {
    ERR_clear_error();
    if (certFile.empty()) {
        if (!keyFile.empty()) {
            throw ETlsError(TlsFailure::Configuration, "a private key without a certificate");
        }
        return;
    }
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
        ConfigFailure("cannot load the certificate " + certFile);
    }
    // With no key file given, the same PEM file is read a second time for its key block.
    const std::string& key = keyFile.empty() ? certFile : keyFile;
    if (SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        ConfigFailure("cannot load the private key " + key);
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        ConfigFailure("the private key " + key + " does not match the certificate");
    }
}

// Null means the allocation failed. The caller keeps ownership of fd and must hold it open as long
// as the BIO is in use, since the BIO stores just the number.
BIO* NewSocketBio(int fd) {
    BIO_METHOD* m = SocketMethod();
    BIO* b = m != nullptr ? BIO_new(m) : nullptr;
    if (b != nullptr) {
        BIO_set_data(b, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    }
    return b;
}

std::string NameText(const X509_NAME* name) {
    if (name == nullptr) {
        return {};
    }
    BIO* mem = BIO_new(BIO_s_mem());
    if (mem == nullptr) {
        return {};
    }
    // Dropping ASN1_STRFLGS_ESC_MSB keeps UTF-8 letters readable: "ü" stays as its two bytes and
    // does not become "\C3\BC".
    X509_NAME_print_ex(mem, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long n = BIO_get_mem_data(mem, &data);
    // The text is copied before BIO_free, because data points into the BIO's own memory.
    std::string out(data != nullptr && n > 0 ? std::string(data, static_cast<std::size_t>(n)) : "");
    BIO_free(mem);
    return out;
}

std::string ModbusRole(X509* cert) {
    if (cert == nullptr) {
        return {};
    }
    ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.4.1.50316.802.1", 1);
    if (oid == nullptr) {
        return {};
    }
    const int at = X509_get_ext_by_OBJ(cert, oid, -1);
    ASN1_OBJECT_free(oid);
    if (at < 0) {
        return {};
    }
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(cert, at));
    const unsigned char* p = ASN1_STRING_get0_data(data);
    // The decoder advances the pointer it is given, so it works on the local p and the extension's
    // own data stays as it is.
    ASN1_UTF8STRING* role = d2i_ASN1_UTF8STRING(nullptr, &p, ASN1_STRING_length(data));
    if (role == nullptr) {
        // A failed decode leaves entries in the queue; left there, they could spoil the next
        // SSL_get_error on this thread.
        ERR_clear_error();
        return {};
    }
    std::string out(reinterpret_cast<const char*>(ASN1_STRING_get0_data(role)),
                    static_cast<std::size_t>(ASN1_STRING_length(role)));
    ASN1_UTF8STRING_free(role);
    return out;
}

} // namespace orvane::tlsdetail
