// TCP client of the network links (work modes 0, 4 and 6), over POSIX sockets.
//
// Threading: every call is safe from any thread. The window's thread sets it up, connects,
// writes and disconnects; a receive loop thread waits for input (WaitReadable, ReadAvailable)
// and polls (Connected, TakeInput); a connect may also run on a thread of its own.
// - A wait for input returns at once when another thread disconnects.
// - Disconnect never blocks for longer than a few system calls; a Connect in progress on
//   another thread is aborted by it (that Connect raises Socket Error # 10004 and emits no
//   notice). When the Disconnect comes while the connecting thread is still delivering its
//   "Connected." notices, the close is left to that thread, which disconnects (with the usual
//   notices) right after them, so the notices of one link never arrive out of order.
// - Notices are delivered synchronously on the thread whose call causes them, with no lock
//   held, in this order:
//     Connect:    [Resolving] "Connecting to <address>." "Connected." connected()
//     Disconnect: "Disconnecting." disconnected() "Disconnected."
//     Connected() after the peer closed: "Disconnected." alone.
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
#include <thread>

namespace orvane {

class TcpClient : public NetClientBase {
public:
    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Longest wait of Connect in ms; 0 or less: no limit of our own (the system's applies).
    void SetConnectTimeout(int ms);
    int ConnectTimeout() const;
    // Wait of ReadAvailable() without an argument, in ms; negative: no limit.
    void SetReadTimeout(int ms);
    int ReadTimeout() const;

    // Blocks until the connection stands, fails, times out (Socket Error # 10060) or is
    // aborted by a Disconnect from another thread (# 10004). Raises ESocketError; the link is
    // then closed. Raises # 10056 when already connected and # 10037 while another Connect
    // runs. Empties the input buffer of the previous connection. When a Disconnect from
    // another thread came during the "Connected." notices, Connect returns normally after
    // it has disconnected (with the disconnect notices).
    void Connect();
    // When open: "Disconnecting.", close, disconnected(), "Disconnected.". Otherwise nothing.
    void Disconnect();

    // Without waiting, moves bytes that have arrived into the input buffer and answers whether
    // the link stands. An orderly close by the peer closes the link and emits "Disconnected.";
    // a reset or aborted connection closes it without notice; both answer false. Other socket
    // errors raise ESocketError (the link stays as it is). The input buffer survives the close,
    // so bytes that came just before the peer's close can still be taken.
    bool Connected();
    // True at once when the input buffer holds bytes; otherwise waits at most timeoutMs for the
    // socket to have something to read (bytes, the peer's close or an error: call Connected()
    // to find out). False on timeout, and at once when the link is closed (also when another
    // thread closes it during the wait).
    bool WaitReadable(int timeoutMs);
    // WaitReadable(timeoutMs), Connected(), TakeInput(): the bytes that arrived within the wait
    // (empty when none). Without an argument the wait is ReadTimeout().
    std::string ReadAvailable(int timeoutMs);
    std::string ReadAvailable();

    // A watch on the open link's socket for the event loop of another thread: the descriptor
    // is readable when bytes, the peer's close or an error wait. It stays open, and its number
    // is given to no other file, as long as the watch lives, also after the link has closed
    // (it then reads as ready at once). fd is -1 when no link is open.
    struct SocketWatch {
        int fd = -1;
        std::shared_ptr<const void> hold;
    };
    SocketWatch Watch() const;
    // The watch belongs to the link that is open now.
    bool Watches(const SocketWatch& watch) const;
    // Waits at most timeoutMs for the peer's close, a reset or an error, not for bytes. True
    // when one came, and at once when the link is closed (also when another thread closes it
    // during the wait); false on timeout.
    bool WaitHangup(int timeoutMs);

    std::size_t InputBufferSize() const;
    // All bytes of the input buffer; the buffer is empty afterwards.
    std::string TakeInput();
    std::u16string TakeInputWide();
    // Drops the input buffer and every byte already waiting on the socket (a late answer to
    // an earlier request). Never raises and never waits; answers the number of bytes dropped
    // and, with `dropped`, appends them there (so they can still be logged). A peer close or
    // reset found on the way is left for the next Connected().
    std::size_t DiscardInput(std::string* dropped = nullptr);

    // Sends every byte or raises ESocketError (# 10057 when the link is not open). Waits while
    // the system's send buffer is full; a Disconnect from another thread ends the wait (# 10004).
    void Write(std::string_view bytes);
    void WriteWide(std::u16string_view text);

    // Local address and port of the open link (empty / 0 when closed).
    std::string LocalHost() const;
    std::uint16_t LocalPort() const;

private:
    enum class State { Closed, Connecting, Connected };

    // Moves waiting bytes into the buffer; 0 ok/no data, 1 peer closed, or -errno. Caller holds m_.
    int PullLocked(const netdetail::Session& s);
    // Closes the current session. Caller holds m_.
    std::shared_ptr<netdetail::Session> DetachLocked();

    std::mutex writeMutex_;
    int connectTimeout_ = 0;
    int readTimeout_ = 0;

    State state_ = State::Closed;
    std::shared_ptr<netdetail::Session> session_; // the open link
    std::shared_ptr<netdetail::Session> pending_; // the connect in progress
    std::thread::id announcer_;                   // thread delivering the connect notices
    bool announcing_ = false;
    bool closeAfterAnnounce_ = false;
    std::string input_;
    int lostErr_ = 0; // a reset found by DiscardInput, reported by the next Connected()
    netdetail::Address local_;
};

} // namespace orvane
