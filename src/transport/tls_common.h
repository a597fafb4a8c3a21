// OpenSSL pieces the TLS client and the TLS server side share. Internal to the transport
// layer: only tls_*.cpp include this (it names OpenSSL's types).
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string>

namespace orvane::tlsdetail {

// OpenSSL's texts of the errors queued on this thread, "; "-separated; the queue is emptied.
std::string TakeErrorText();

// A key file protected by a password fails to load instead of prompting on a terminal.
void RefusePasswordPrompt(SSL_CTX* ctx);
// Trust anchors from a PEM file, or the system's store for an empty path. Raises ETlsError
// (Configuration).
void LoadTrust(SSL_CTX* ctx, const std::string& caFile);
// The own certificate chain and its key (keyFile empty: the key is in certFile). Nothing for
// an empty certFile; a key without a certificate, a file that cannot be read or a key that
// does not match raise ETlsError (Configuration).
void LoadOwnCertificate(SSL_CTX* ctx, const std::string& certFile, const std::string& keyFile);

// A BIO on a non-blocking socket that sends with MSG_NOSIGNAL, so a write to a closed peer
// is an error and never a SIGPIPE. The BIO does not close fd.
BIO* NewSocketBio(int fd);

// A certificate name as RFC 2253 text ("CN=localhost,O=Orvane demo").
std::string NameText(const X509_NAME* name);

// The Modbus role of a certificate: extension 1.3.6.1.4.1.50316.802.1, an ASN.1 UTF8String.
// Empty when the certificate has none (or it is not a UTF8String).
std::string ModbusRole(X509* cert);

} // namespace orvane::tlsdetail
