// Frame completeness: whether the bytes received for a request hold a whole response yet,
// judged only from what the frame itself says. No check digits are looked at here.
//
// The frame is taken from the start of the bytes (ASCII framing skips what lies ahead of
// the colon that starts it):
//   MBAP (modes 0, 1)     the 6 header bytes, then as many bytes as the header's length field
//                         says (unit identifier + PDU). A length field below 2 (no room for
//                         unit and function) or above 254 (more than the largest PDU of 253
//                         bytes) can never describe a valid frame.
//   RTU (modes 2, 4, 5)   by the function code in byte 2 (lengths with the 2 CRC bytes):
//                           01H-04H, 0CH, 11H, 14H, 15H, 17H  3 bytes, then the byte
//                                    count's data and the CRC
//                           05H, 06H, 0BH, 0FH, 10H  8 bytes
//                           07H      5 bytes (address, function, status, CRC)
//                           08H      the echo of the request (its length when the request
//                                    is known, otherwise 8 bytes: sub-function and one word)
//                           16H      10 bytes (reference, AND mask, OR mask)
//                           18H      4 bytes, then the 16-bit byte count's data and the CRC
//                           2BH/0EH  device identification: 8 header bytes, then each of
//                                    the announced objects (id, length, value), then the CRC
//                           bit 7 set (exception reply)  5 bytes
//                           any other code (or 2BH with another MEI type)  whatever has
//                                    arrived, once there are 3 bytes; EndKnown is false, so
//                                    a serial reader waits for the line to fall silent
//                         RTU has no start marker: a frame always begins at the first byte.
//   ASCII (modes 3, 6, 7) a colon and, after it, carriage return and line feed. A colon
//                         starts a frame anew, so the frame runs from the last colon ahead of
//                         the first CR LF; anything before that colon belongs to no frame. A
//                         frame of fewer than 11 characters (the shortest reply, an exception:
//                         colon, 4 digits of address and function, 2 of the code, 2 of the
//                         LRC, CR LF) can never be valid.
//
// Contract for the receive loop: hand in everything received for the outstanding request
// that has not been consumed yet, from its first byte.
//   Incomplete  keep the bytes and judge again with what follows appended; the first Skip
//               bytes belong to no frame and may be discarded.
//   Complete    the frame is bytes [Skip, Skip + Length); what follows it is not part of it.
//   NeverValid  no byte that may follow can make this a valid frame: the wait ends with the
//               length message. Skip + Length covers the bytes judged.
// The judgement is pure and depends only on the bytes: judging a longer prefix of the same
// stream keeps Complete and NeverValid as they were, with the same frame (except an RTU
// frame of an unknown function code, which is whatever has arrived and so grows with it).
#pragma once

#include "core/work_mode.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

enum class FrameCompleteness { Incomplete, Complete, NeverValid };

struct FrameJudgement {
    FrameCompleteness State = FrameCompleteness::Incomplete;
    std::size_t Skip = 0;   // bytes ahead of the frame that belong to no frame (ASCII only)
    std::size_t Length = 0; // bytes of the frame, envelope included (0 while incomplete)
    // False when nothing in the frame tells where it ends (an RTU frame of a function code
    // without a known length): Complete then only means "what has arrived so far".
    bool EndKnown = true;

    friend constexpr bool operator==(const FrameJudgement&, const FrameJudgement&) = default;
};

inline constexpr std::size_t kMbapHeaderBytes = 6;
inline constexpr std::size_t kMbapMinLengthField = 2;   // unit identifier + function code
inline constexpr std::size_t kMbapMaxLengthField = 254; // unit identifier + 253-byte PDU
inline constexpr std::size_t kRtuMinBytes = 3;          // the smallest text judged at all
inline constexpr std::size_t kAsciiMinChars = 11;

// Judges a byte string (one byte per char). `requestPdu` is the outstanding request's
// unit identifier and PDU when known (an 08H answer is as long as its request).
FrameJudgement JudgeFrameBytes(WorkMode mode, std::string_view bytes,
                               std::string_view requestPdu = {});

// The bytes of received hex text: the pairs up to the first pair that is not two hex digits
// (either case). Clean is false when such a pair exists; an odd last digit is left out and
// leaves Clean true (its byte has not fully arrived).
struct ReceivedBytes {
    std::string Bytes;
    bool Clean = true;
};
ReceivedBytes ReceivedHexToBytes(std::string_view hex);

// Judges hex text as the receive loop produces it (two digits per byte). The bytes are the
// pairs up to the first pair that is not two hex digits (either case); an odd last digit is
// a byte not yet complete. When such a bad pair exists and the bytes before it are still
// incomplete, nothing can complete the frame any more: NeverValid, covering every byte.
FrameJudgement JudgeFrame(WorkMode mode, std::string_view hex);

} // namespace orvane
