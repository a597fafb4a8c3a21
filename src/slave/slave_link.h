// orvane-slave's own platform layer: the listening TCP or UDP socket, the serial device or
// the pseudo terminal, and the one poll loop that serves them.
//
// Contract
// - One thread: RunSlave() polls every descriptor and the due answers, and returns when
//   `stop` becomes true (a signal handler sets it) or the link fails for good. Nothing blocks
//   except poll itself; writes that do not fit wait for room inside the loop.
// - TCP serves any number of clients at once, each with its own receive buffer; an answer
//   due for a client that has gone is dropped. UDP answers each datagram to its sender.
// - One client never holds up the others: each is read at most kReadChunkBytes at a turn,
//   and a client whose unsent answers reach kMaxUnsentBytes is not read from (nor are its
//   waiting requests answered) until it takes them; one that takes nothing for kStuckMs
//   while over that limit is closed. Memory per client is bounded by these sizes.
// - Out of descriptors (EMFILE, ENFILE): a connection waiting to be accepted is taken with
//   the reserve descriptor and closed at once, accepting rests kAcceptRestMs, the clients
//   already connected are served on, and stderr says so once for each shortage.
// - IdleTimeoutMs > 0 closes a TCP client that has sent nothing for that long.
// - TLS (Modbus/TCP Security, link.Tls): every accepted client gets its own non-blocking
//   TLS stream; a handshake waits in the loop like any read, so one that never finishes
//   holds up nobody and is closed after kTlsHandshakeMs (or the idle timeout, if shorter).
//   The bounds above hold for TLS clients too. A client whose certificate lacks a required
//   role is served exception 01H to every request. Certificate files that cannot be used
//   fail the open (return 2).
// - A pseudo terminal is kept open on both sides, so a master may open, close and reopen its
//   name while the slave runs.
// - Failures to open are returned as a message; the caller prints it.
#pragma once

#include "slave/slave_engine.h"
#include "slave/slave_tls.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace orvane::slave {

enum class LinkKind { Listen, Device, Pty };

struct LinkConfig {
    LinkKind Kind = LinkKind::Listen;
    std::string Host = "127.0.0.1";
    int Port = 502;
    std::string Device;
    int Baud = 9600;
    char Parity = 'N'; // N E O M S
    int DataBits = 8;
    int StopBits = 1;
    int IdleTimeoutMs = 0; // 0: clients may stay silent for ever
    SlaveTlsOptions Tls;   // Listen in Modbus TCP only
};

inline constexpr std::size_t kReadChunkBytes = 16 * 1024;
inline constexpr std::size_t kMaxUnsentBytes = 64 * 1024;
inline constexpr int kStuckMs = 10000;
inline constexpr int kAcceptRestMs = 100;
inline constexpr int kTlsHandshakeMs = 10000;

// Called about once a second while the loop runs (values that change with time).
using TickFn = std::function<void()>;
// Takes a line for --verbose (TLS clients' certificates, failed handshakes).
using LogFn = std::function<void(const std::string&)>;

// Opens the link, tells `ready` where it can be reached (HOST:PORT, or the device name), and
// serves until `stop`. Returns 0, or 2 with `error` set when the link could not be opened or
// the serial device went away.
int RunSlave(const LinkConfig& link, SlaveEngine& engine, const std::atomic<bool>& stop,
             const std::function<void(const std::string&)>& ready, const TickFn& tick,
             std::string& error, const LogFn& log = {});

} // namespace orvane::slave
