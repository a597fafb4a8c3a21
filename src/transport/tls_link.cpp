/*
 * Sends each call to one of two clients, chosen by the flag active_, which Connect alone changes.
 * Link settings and notices are written to both clients, so a switch between plain and TLS finds
 * them in place. Connect first claims connecting_, then copies wantSecure_ into active_ if no link
 * stands, and only then starts the attempt. The other calls read active_ once through On and stay
 * with that client until they return.
 */
#include "transport/tls_link.h"

#include "transport/socket_error.h"

#include <cerrno>

namespace orvane {

// Calls f with the client the calls go to now; both give the same result type.
template <class F> decltype(auto) TcpOrTlsClient::On(F&& f) {
    return active_.load() ? f(tls_) : f(tcp_);
}
// The lambdas take auto&, so here they bind to const clients and can use only their const calls.
template <class F> decltype(auto) TcpOrTlsClient::On(F&& f) const {
    return active_.load() ? f(tls_) : f(tcp_);
}

// A plain link answers with a default value: empty texts and resumed false.
TlsNegotiated TcpOrTlsClient::Negotiated() const {
    return active_.load() ? tls_.Negotiated() : TlsNegotiated{};
}

// Both clients report to the same notices, so the receiver need not know which of them runs the
// link.
void TcpOrTlsClient::SetNotices(const LinkNotices& notices) {
    tcp_.SetNotices(notices);
    tls_.SetNotices(notices);
}
void TcpOrTlsClient::SetHost(const std::string& host) {
    tcp_.SetHost(host);
    tls_.SetHost(host);
}
void TcpOrTlsClient::SetPort(std::uint16_t port) {
    tcp_.SetPort(port);
    tls_.SetPort(port);
}
void TcpOrTlsClient::SetBoundIP(const std::string& ip) {
    tcp_.SetBoundIP(ip);
    tls_.SetBoundIP(ip);
}
void TcpOrTlsClient::SetBoundPort(std::uint16_t port) {
    tcp_.SetBoundPort(port);
    tls_.SetBoundPort(port);
}
void TcpOrTlsClient::SetIPVersion(IPVersion v) {
    tcp_.SetIPVersion(v);
    tls_.SetIPVersion(v);
}
void TcpOrTlsClient::SetConnectTimeout(int ms) {
    tcp_.SetConnectTimeout(ms);
    tls_.SetConnectTimeout(ms);
}
void TcpOrTlsClient::SetReadTimeout(int ms) {
    tcp_.SetReadTimeout(ms);
    tls_.SetReadTimeout(ms);
}

std::string TcpOrTlsClient::Host() const {
    return On([](auto& c) { return c.Host(); });
}
// Until SetPort is called, each client answers with its own default (802 for the TLS client), so
// the result can change when active_ does. After SetPort both hold the same value.
std::uint16_t TcpOrTlsClient::Port() const {
    return On([](auto& c) { return c.Port(); });
}
std::string TcpOrTlsClient::BoundIP() const {
    return On([](auto& c) { return c.BoundIP(); });
}
std::uint16_t TcpOrTlsClient::BoundPort() const {
    return On([](auto& c) { return c.BoundPort(); });
}
IPVersion TcpOrTlsClient::GetIPVersion() const {
    return On([](auto& c) { return c.GetIPVersion(); });
}
int TcpOrTlsClient::ConnectTimeout() const {
    return On([](auto& c) { return c.ConnectTimeout(); });
}
int TcpOrTlsClient::ReadTimeout() const {
    return On([](auto& c) { return c.ReadTimeout(); });
}
void TcpOrTlsClient::Disconnect() {
    On([](auto& c) { c.Disconnect(); });
}
bool TcpOrTlsClient::Connected() {
    return On([](auto& c) { return c.Connected(); });
}
bool TcpOrTlsClient::WaitReadable(int timeoutMs) {
    return On([=](auto& c) { return c.WaitReadable(timeoutMs); });
}
std::string TcpOrTlsClient::ReadAvailable(int timeoutMs) {
    return On([=](auto& c) { return c.ReadAvailable(timeoutMs); });
}
std::string TcpOrTlsClient::ReadAvailable() {
    return On([](auto& c) { return c.ReadAvailable(); });
}
TcpOrTlsClient::SocketWatch TcpOrTlsClient::Watch() const {
    return On([](auto& c) { return c.Watch(); });
}
bool TcpOrTlsClient::Watches(const SocketWatch& w) const {
    // Capturing by reference is enough, because the lambda has finished before Watches returns.
    return On([&](auto& c) { return c.Watches(w); });
}
bool TcpOrTlsClient::WaitHangup(int timeoutMs) {
    return On([=](auto& c) { return c.WaitHangup(timeoutMs); });
}
std::size_t TcpOrTlsClient::InputBufferSize() const {
    return On([](auto& c) { return c.InputBufferSize(); });
}
std::string TcpOrTlsClient::TakeInput() {
    return On([](auto& c) { return c.TakeInput(); });
}
std::u16string TcpOrTlsClient::TakeInputWide() {
    return On([](auto& c) { return c.TakeInputWide(); });
}
std::size_t TcpOrTlsClient::DiscardInput(std::string* dropped) {
    // The pointer itself is captured, so the client fills the caller's string directly, and a null
    // passes through unchanged.
    return On([=](auto& c) { return c.DiscardInput(dropped); });
}
void TcpOrTlsClient::Write(std::string_view bytes) {
    On([=](auto& c) { c.Write(bytes); });
}
void TcpOrTlsClient::WriteWide(std::u16string_view text) {
    On([=](auto& c) { c.WriteWide(text); });
}
std::string TcpOrTlsClient::LocalHost() const {
    return On([](auto& c) { return c.LocalHost(); });
}
std::uint16_t TcpOrTlsClient::LocalPort() const {
    return On([](auto& c) { return c.LocalPort(); });
}

void TcpOrTlsClient::Connect() {
    // exchange sets the flag and returns its old value in one step, so of two threads arriving
    // together exactly one goes on; the other gets EALREADY.
    if (connecting_.exchange(true)) {
        throw ESocketError::FromErrno(EALREADY);
    }
    // Clears the flag on every way out, exceptions included; without it one failed Connect would
    // block all later ones. It is created after the check above, so a refused caller does not
    // clear the flag of the attempt that is running.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{connecting_};
    // A link that stands keeps its client: its Connect raises # 10056 as usual.
    if (Watch().fd < 0) {
        // Switched before the attempt starts, so a Disconnect from another thread reaches it.
        active_ = wantSecure_.load();
    }
    On([](auto& c) { c.Connect(); });
}

} // namespace orvane
