/*
 * Turns failed system calls and name lookups into ESocketError values that carry a Winsock number.
 * An errno is looked up in a table and paired with the system's text; a getaddrinfo result goes
 * through a switch of its own, except EAI_SYSTEM, which joins the errno route. Both routes end in
 * the constructor, which builds the two-line what() text, and OneLineMessage flattens such a text
 * again.
 */
#include "transport/socket_error.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace orvane {

namespace {

// One row of the table. Several errno values may share a code (EACCES and EPERM both give 10013),
// so the mapping cannot be reversed.
struct ErrnoCode {
    int err;
    int code;
};

// Winsock numbers follow the BSD errno they were modelled on (WSABASEERR 10000 + BSD errno),
// so each Linux errno is matched by meaning, not by value.
constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EPERM, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EWOULDBLOCK, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, wsa::kAlreadyInProgress},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, wsa::kDestAddrRequired},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, wsa::kAddrInUse},
    {EADDRNOTAVAIL, wsa::kAddrNotAvail},
    {ENETDOWN, 10050},
    {ENETUNREACH, wsa::kNetUnreachable},
    {ENETRESET, 10052},
    {ECONNABORTED, wsa::kConnAborted},
    {ECONNRESET, wsa::kConnReset},
    // Linux reports a send on a connection the peer has reset as EPIPE once the reset has
    // been seen; Windows reports the same condition as a reset.
    {EPIPE, wsa::kConnReset},
    {ENOBUFS, 10055},
    {ENOMEM, 10055},
    {EISCONN, wsa::kIsConnected},
    {ENOTCONN, wsa::kNotConnected},
    {ESHUTDOWN, wsa::kShutdown},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, wsa::kTimedOut},
    {ECONNREFUSED, wsa::kConnRefused},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, wsa::kHostUnreachable},
    {ENOTEMPTY, 10066},
    {EUSERS, 10068},
    {EDQUOT, 10069},
    {ESTALE, 10070},
    {EREMOTE, 10071},
};

} // namespace

// Linear scan in which the first matching row wins. EAGAIN needs no row of its own because on
// Linux it equals EWOULDBLOCK and gives 10035.
int WinsockCodeOfErrno(int err) {
    for (const auto& e : kErrnoCodes) {
        if (e.err == err) {
            return e.code;
        }
    }
    return wsa::kUnknown;
}

std::string SystemErrorText(int err) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return text != nullptr ? std::string(text)
                           : std::string("Unknown error ") + std::to_string(err);
}

std::string SocketErrorMessage(int code, std::string_view systemText) {
    std::string msg = "Socket Error # ";
    msg += std::to_string(code);
    msg += "\r\n";
    msg += systemText;
    return msg;
}

ESocketError::ESocketError(int code, std::string_view systemText)
    : std::runtime_error(SocketErrorMessage(code, systemText)), code_(code),
      systemText_(systemText) {}

// The constructor leaves errno_ at 0, so it is filled in afterwards, before the value is handed
// out.
ESocketError ESocketError::FromErrno(int err) {
    ESocketError e(WinsockCodeOfErrno(err), SystemErrorText(err));
    e.errno_ = err;
    return e;
}

ESocketError ESocketError::FromAddrInfo(int gaiCode, int sysErrno) {
    if (gaiCode == EAI_SYSTEM) {
        return FromErrno(sysErrno);
    }
    // Starting value for every lookup failure the switch doesn't name, EAI_NONAME among them:
    // 11001. Errno() stays 0 on this route.
    int code = wsa::kHostNotFound;
    switch (gaiCode) {
    case EAI_AGAIN:
        code = wsa::kTryAgain;
        break;
    case EAI_FAIL:
        code = wsa::kNoRecovery;
        break;
#ifdef EAI_NODATA
    case EAI_NODATA:
        code = wsa::kNoData;
        break;
#endif
    case EAI_FAMILY:
        code = 10047;
        break;
    case EAI_MEMORY:
        code = 10055;
        break;
    default:
        break;
    }
    return ESocketError(code, gai_strerror(gaiCode));
}

// A send that failed with EPIPE counts too, since the table turns it into 10054. A timeout (10060)
// or "not connected" (10057) does not.
bool ESocketError::IsConnectionLost() const noexcept {
    return code_ == wsa::kConnAborted || code_ == wsa::kConnReset || code_ == wsa::kShutdown;
}

std::string OneLineMessage(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r' || c == '\n') {
            // Skips the LF of a CR LF pair so that the pair yields one blank: "a\r\nb" becomes "a
            // b", while "a\n\nb" keeps two blanks.
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') {
                ++i;
            }
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace orvane
