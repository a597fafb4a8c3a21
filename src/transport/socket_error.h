// Socket failures of the TCP and UDP links.
//
// The message reads "Socket Error # " + number + CR LF + the system's text. The number is the
// Winsock number of the condition (10054 connection reset, 10061 refused, 10060 timed out, ...),
// whatever platform the link runs on: the receive loop and the sender recognise a broken
// connection by the text "Socket Error # 10054" in the message, and the user sees the same
// numbers on every platform.
//
// Thread-safe: an ESocketError is an immutable value.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane {

// Winsock numbers used by the links.
namespace wsa {
inline constexpr int kInterrupted = 10004;       // a blocking call was cancelled by a close
inline constexpr int kAlreadyInProgress = 10037; // a connect is already running
inline constexpr int kDestAddrRequired = 10039;  // no host given
inline constexpr int kAddrInUse = 10048;
inline constexpr int kAddrNotAvail = 10049;
inline constexpr int kNetUnreachable = 10051;
inline constexpr int kConnAborted = 10053;
inline constexpr int kConnReset = 10054;
inline constexpr int kIsConnected = 10056;
inline constexpr int kNotConnected = 10057;
inline constexpr int kShutdown = 10058;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnRefused = 10061;
inline constexpr int kHostUnreachable = 10065;
inline constexpr int kHostNotFound = 11001;
inline constexpr int kTryAgain = 11002;
inline constexpr int kNoRecovery = 11003;
inline constexpr int kNoData = 11004;
inline constexpr int kUnknown = 10000; // fallback for an errno without a Winsock twin
} // namespace wsa

class ESocketError : public std::runtime_error {
public:
    // code: the Winsock number; systemText: the platform's description of the condition.
    ESocketError(int code, std::string_view systemText);

    // From an errno value: Winsock number of the same condition, the system's text for errno.
    static ESocketError FromErrno(int err);
    // From a getaddrinfo() result (EAI_*); EAI_SYSTEM uses sysErrno.
    static ESocketError FromAddrInfo(int gaiCode, int sysErrno);

    int Code() const noexcept { return code_; }
    // The errno value it was made from (0 when none, as for a name lookup's failure) and the
    // system's own text of the condition, without the Winsock number.
    int Errno() const noexcept { return errno_; }
    const std::string& SystemText() const noexcept { return systemText_; }
    // True for the conditions of a connection that is gone: 10053, 10054, 10058.
    bool IsConnectionLost() const noexcept;

private:
    int code_;
    int errno_ = 0;
    std::string systemText_;
};

// "Socket Error # " + code + "\r\n" + text.
std::string SocketErrorMessage(int code, std::string_view systemText);
// A message for a one-line pane: every line break (CR LF, CR or LF) becomes one blank, so
// "Socket Error # 10061" and "Connection refused." stand side by side.
std::string OneLineMessage(std::string_view message);
// Winsock number of an errno value; wsa::kUnknown when there is none.
int WinsockCodeOfErrno(int err);
// The system's text of an errno value (thread-safe).
std::string SystemErrorText(int err);

} // namespace orvane
