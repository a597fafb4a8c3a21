// The server side of the three envelopes: taking requests out of what a slave receives and
// wrapping its answers, built on the same completeness judgement, checks and framing as the
// master (core/completeness.h, core/hex.h, core/framing.h).
//
// A slave receives requests, whose RTU lengths differ from the answers' (a 0FH or 10H request
// carries a byte count and data, an answer to it does not), so RTU requests are delimited
// here by their own function code; MBAP (length field) and ASCII (colon ... CR LF) frames are
// delimited exactly as on the master side.
//
// Contract for a stream (TCP, serial line): hand in every byte received and not consumed yet.
//   Incomplete  keep the bytes; judge again with what follows appended. An RTU frame of a
//               function whose length nothing in the frame tells ends only with a pause on
//               the line: judge again with endOfFrame once the line has been quiet.
//   Complete    Request holds the request; drop the first Consumed bytes.
//   Discard     the first Consumed bytes are no request (failed check, bad length field,
//               another protocol); drop them silently, as a real slave ignores a frame with
//               a bad check.
// With endOfFrame (a UDP datagram, or a stream after a pause) the bytes are all there will be:
// what is still incomplete is discarded.
#pragma once

#include "core/work_mode.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

struct SlaveRequest {
    int TransId = 0; // MBAP transaction identifier; 0 in the other envelopes
    int Unit = 0;    // slave address (unit identifier)
    std::string Pdu; // function code and data, as bytes
};

enum class TakeState { Incomplete, Complete, Discard };

struct RequestTake {
    TakeState State = TakeState::Incomplete;
    std::size_t Consumed = 0;
    SlaveRequest Request;
};

// Bytes of a whole RTU request (address, PDU and the 2 CRC bytes) judged from its first
// bytes: 0 while too few bytes have arrived to tell, npos for a function whose requests
// carry no length (only a pause ends them).
std::size_t RtuRequestLength(std::string_view bytes);

RequestTake TakeRequest(WorkMode mode, std::string_view bytes, bool endOfFrame = false);

// The whole answer frame, as bytes, for a response PDU in the envelope of the mode: the
// request's transaction identifier in MBAP, CRC-16 or LRC in the others.
std::string ResponseFrame(WorkMode mode, int transId, int unit, std::string_view pdu);

// The same frame with its check made wrong: the last CRC byte changed (RTU), the second LRC
// digit changed to another upper-case hex digit (ASCII). MBAP carries no check digits: its
// length field is made one short, so the frame ends before its data does.
std::string CorruptCheck(WorkMode mode, std::string frame);

} // namespace orvane
