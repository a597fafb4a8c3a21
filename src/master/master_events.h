// The values the master tells its front ends about each request and link. The window's
// controller turns them into its texts and colours, orvane-cli into its exit status and
// English messages, the tests assert on them: none of them is a text of the window.
//
// Every value is made on the master's owner thread, at the moment the thing happens.
#pragma once

#include "core/response.h"
#include "master/master_observer.h"
#include "transport/tls_client.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// One piece of traffic as it is logged: a request as it went out, or bytes as they came
// (every received byte once, in arrival order).
enum class TTrafficDirection { Sent, Received };
struct TTraffic {
    TTrafficDirection Direction = TTrafficDirection::Sent;
    std::string Bytes;
    std::chrono::steady_clock::time_point At;
};

// How the wait for one request ended, with everything that tells why.
struct TRequestEnd {
    TRequestOutcome Outcome = TRequestOutcome::Accepted;
    int FunctionCode = -1;     // the request's function byte (-1 for a frame without one)
    int SlaveAddr = -1;        // the request's unit identifier or slave address
    int TransId = -1;          // MBAP: the request's transaction identifier
    int AnsweredFunction = -1; // the function byte of the answer that ended the wait
    int ExceptionCode = -1;    // the code of an exception reply
    // A read request (ReadRequest): its area (0 coils, 1 discrete inputs, 2 holding, 3 input
    // registers), its first number (counted from 1) and its quantity; Area -1 otherwise.
    int Area = -1;
    int Start = 0;
    int Count = 0;
    // Mismatch: how the answer did not fit (Fit), and for a byte count what was expected
    // and what came.
    AnswerFit Fit = AnswerFit::Fits;
    int ExpectedByteCount = -1;
    int AnsweredByteCount = -1;
    // A frame that did not fit the request (another function code) came during the wait:
    // a Timeout is then not silence.
    bool NotFittingSeen = false;
    int NotFittingFunction = -1; // the function byte of the last such frame
    bool Probe = false;          // a scanner's probe
    std::int64_t ResponseMicros = 0;
    // What the frame that ended the wait says (Kind None for a timeout or a closed link).
    AnswerNote Answer;
    int TimeoutMs = 0; // the response timeout the request waited with
};

// A link opened (the link pane says so, the glyph and the buttons follow) or closed.
struct TLinkState {
    bool Open = false;
    std::string Link; // "host:port" or the device path
};

// Values of a read's area that an answer stored, or that were blanked (the rest of a short
// answer, the cells of a read that failed, timed out or got an exception): numbers counted
// from 1, as the value tables key them.
struct TValueRange {
    int Area = 0;
    int Start = 1;
    int Count = 0;
    bool Stored = true; // false: blanked
};

// A notice of the link component that the receive pane shows as it is: the socket layer's
// status ("Connected.", "Disconnected."), or the stale lock file the serial layer removed.
enum class TLinkNoticeKind { Status, StaleLock };
struct TLinkNotice {
    TLinkNoticeKind Kind = TLinkNoticeKind::Status;
    std::string Text;
};

// Why a link could not be opened, or failed in use.
struct TLinkFailure {
    std::string Link; // "host:port" or the device path
    bool Serial = false;
    int Errno = 0;               // the system's error number, 0 when there is none
    std::string SystemText;      // the system's own text of the condition (strerror, getaddrinfo)
    std::string Group;           // serial, refused permission: the group that owns the device
    int LockHolder = 0;          // serial: the process that holds the port's lock file
    bool InvalidBaud = false;    // serial: the stored rate is no positive whole number
    std::string BaudText;        // that rate as it is stored
    bool WhileSending = false;   // the link broke when a request was written
    bool WhileReceiving = false; // the receive loop met a socket error (it goes on)
    bool Lost = false;           // serial: the device went away in use (the link was closed)
    bool Reconnect = false;      // a reconnect of the network link failed (Reconnected follows)
    // The link component's own report of the condition, as the window shows it (the socket
    // layer's "Socket Error # ..." text, the serial layer's reason).
    std::string Message;
    // The TLS handshake failed, and why (SystemText then holds OpenSSL's own text).
    std::optional<TlsFailure> Tls;
};

} // namespace orvane
