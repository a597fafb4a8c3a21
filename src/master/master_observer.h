// What the headless master tells a diagnostics front end about its requests: link statistics,
// a slave scanner or a value history listen here without touching the window's view.
//
// Every call comes on the master's owner thread, from the one place where the thing happens,
// after the master's own state has changed; the defaults do nothing, so an observer
// implements only what it needs. An observer must not destroy the master from a call.
#pragma once

#include "core/drop_reason.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace orvane {

struct TRequestEnd; // master/master_events.h
struct TTraffic;
struct TLinkFailure;
struct TValueRange;

// How the wait for one request ended.
enum class TRequestOutcome {
    Accepted,      // an answer that fits the request was interpreted
    Exception,     // the slave's exception reply (its code comes along)
    Timeout,       // no fitting answer within RequestTimeout
    CheckFailure,  // CRC or LRC failed, or the line fell silent inside a serial frame
    LengthFailure, // the frame's length can never be valid, or its PDU is shorter than it says
    LinkClosed,    // the link closed (by the user or the peer) during the wait
    Mismatch,      // the slave's answer does not fit the request: another byte count,
                   // another echo, or (MBAP, the request's identifier) another function
};

// Why a received frame was not taken as the answer (core/drop_reason.h).
using TDropReason = DropReason;

class TMasterObserver {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~TMasterObserver() = default;

    // A request was handed to the link; handedOver is the moment its last byte was taken by
    // the link (the start of its response time). transId is the MBAP identifier it carries
    // (modes 0 and 1; -1 in the other modes).
    virtual void RequestSent(int functionCode, int slaveAddr, int transId,
                             Clock::time_point handedOver) {
        (void)functionCode, (void)slaveAddr, (void)transId, (void)handedOver;
    }
    // The wait for that request ended. responseMicros: from the hand-over of the request's
    // last byte to the arrival of the complete answer (to the end of the wait for a timeout
    // or a closed link). exceptionCode is the code of an Exception outcome, otherwise -1.
    virtual void RequestEnded(int functionCode, TRequestOutcome outcome, int exceptionCode,
                              std::int64_t responseMicros) {
        (void)functionCode, (void)outcome, (void)exceptionCode, (void)responseMicros;
    }
    // The same end with everything that tells why (master/master_events.h), right after
    // RequestEnded.
    virtual void RequestFinished(const TRequestEnd& end) { (void)end; }
    // One received frame (or, between requests, one batch of bytes) was passed over.
    virtual void FrameDropped(TDropReason reason) { (void)reason; }
    // A reconnect of the network link ended: ok when the link stands again.
    virtual void Reconnected(bool ok) { (void)ok; }
    // A link could not be opened or broke in use (after the view was told).
    virtual void LinkFailed(const TLinkFailure& failure) { (void)failure; }
    // Bytes from the link as they are logged: every received byte once, in arrival order,
    // before the judgement they take part in (a probe keeps the answer's first bytes).
    virtual void BytesReceived(const std::string& bytes) { (void)bytes; }
    // A read's values were stored or blanked (after the grid calls that show it).
    virtual void ValuesChanged(const TValueRange& range) { (void)range; }
    // Every logged piece of traffic, sent and received, with its time.
    virtual void Traffic(const TTraffic& traffic) { (void)traffic; }
};

} // namespace orvane
