// UDP client of the network links (work modes 1, 5 and 7), over POSIX sockets.
//
// The socket is connected to the slave (connect(2)), so the system delivers only datagrams
// from the slave's address and port: a datagram from any other sender is never taken as an
// answer. A slave whose port is closed answers with ICMP port unreachable; the next Send or
// Receive then raises "Socket Error # 10054" (the number Windows gives that case).
//
// Threading: every call is safe from any thread. The window's thread connects, sends and
// disconnects; a receive loop thread waits in Receive.
// - Receive returns at once (empty) when another thread disconnects.
// - Disconnect never blocks; a Connect still resolving a host name on another thread is
//   aborted by it (that Connect raises Socket Error # 10004 and emits no notice).
// - Notices are delivered synchronously on the thread whose call causes them, with no lock
//   held, in this order:
//     Connect:    [Disconnect's notices when already connected] [Resolving] "Connected."
//     connected() Disconnect: "Disconnecting." disconnected() "Disconnected."
//   [Resolving] is "Resolving hostname <host>." and comes only for a host given by name.
// - Destroy the client only when no other thread is inside one of its calls; the destructor
//   closes the socket without notices.
//
// Data: the primary form is a byte string (std::string of 8-bit values); the *Wide calls are
// thin wrappers for wide byte text (one code unit per byte, see WideToBytes8).
#pragma once

#include "transport/socket_util.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class UdpClient : public NetClientBase {
public:
    UdpClient();
    ~UdpClient();
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    // Wait of Receive() without an argument, in ms (1000 at start); negative: no limit.
    void SetReceiveTimeout(int ms);
    int ReceiveTimeout() const;

    // Disconnects first when connected; resolves the host, binds the socket, fixes the peer.
    // Raises ESocketError (the link is then closed).
    void Connect();
    // When connected: "Disconnecting.", close, disconnected(), "Disconnected.". Otherwise nothing.
    void Disconnect();
    // True while the socket is bound.
    bool Connected() const;

    // One datagram to the slave. Raises ESocketError (# 10057 when not connected).
    void Send(std::string_view bytes);
    void SendWide(std::u16string_view text);
    // Waits at most timeoutMs (negative: no limit) for one datagram from the slave and
    // answers its bytes; empty when none came, when the link is closed, or when another
    // thread closes it during the wait. Raises ESocketError on a socket error.
    // Without an argument the wait is ReceiveTimeout().
    std::string Receive(int timeoutMs);
    std::string Receive();
    // Waits at most timeoutMs for a datagram (or a socket error) to be waiting, without taking
    // it; false on timeout, when the link is closed, or when another thread closes it.
    bool WaitReadable(int timeoutMs);
    std::u16string ReceiveWide(int timeoutMs);
    // Drops every datagram already waiting (late answers to earlier requests). Never raises
    // and never waits; a pending port-unreachable report goes with them (the next request
    // provokes a fresh one). Answers the number of datagrams dropped; with `dropped`, their
    // bytes are appended there, one string per datagram.
    std::size_t DiscardInput(std::vector<std::string>* dropped = nullptr);

    // Local address and port of the bound socket (empty / 0 when closed).
    std::string LocalHost() const;
    std::uint16_t LocalPort() const;

private:
    enum class State { Closed, Connecting, Connected };

    int receiveTimeout_ = 1000;

    State state_ = State::Closed;
    std::shared_ptr<netdetail::Session> session_;
    std::shared_ptr<netdetail::Session> pending_;
    netdetail::Address local_;
};

} // namespace orvane
