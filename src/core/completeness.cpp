/*
 * Decides whether the bytes received so far hold a whole Modbus answer, need more, or can never
 * become one. JudgeFrame turns hex digits into bytes and hands them to JudgeFrameBytes, which
 * picks the judge for the mode's envelope. A judgement carries a state, the number of bytes to
 * skip and a length counted from there. Only lengths and delimiters are examined; check values are
 * counted but not verified.
 */
#include "core/completeness.h"

#include "core/hex.h"

namespace orvane {

namespace {

using FC = FrameCompleteness;

constexpr FrameJudgement Incomplete(std::size_t skip = 0) {
    return {FC::Incomplete, skip, 0};
}

// The cast keeps bytes from 80H up positive; a negative char would become a huge unsigned value.
unsigned Byte(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

FrameJudgement JudgeMbap(std::string_view bytes) {
    if (bytes.size() < kMbapHeaderBytes) {
        return Incomplete();
    }
    const std::size_t length = Byte(bytes, 4) * 256U + Byte(bytes, 5);
    if (length < kMbapMinLengthField || length > kMbapMaxLengthField) {
        // More bytes cannot mend a length field out of range, and it gives no frame end to go on
        // from, so the judgement covers everything received.
        return {FC::NeverValid, 0, bytes.size()};
    }
    const std::size_t total = kMbapHeaderBytes + length;
    if (bytes.size() < total) {
        return Incomplete();
    }
    return {FC::Complete, 0, total};
}

// Total length of a 2BH/0EH (read device identification) answer, or 0 while the object
// list has not arrived far enough to tell. Header: address, 2BH, 0EH, read code, conformity,
// more follows, next object id, number of objects.
std::size_t DeviceIdLength(std::string_view bytes) {
    constexpr std::size_t kHeader = 8;
    if (bytes.size() < kHeader) {
        return 0;
    }
    std::size_t at = kHeader;
    for (unsigned n = Byte(bytes, 7); n > 0; --n) {
        if (bytes.size() < at + 2) {
            return 0;
        }
        // An object is an id byte, a length byte and its value. One 3-byte object ends at 8 + 2 +
        // 3 = 13, and the check makes 15. JudgeRtu tests whether the last value has arrived.
        at += 2 + Byte(bytes, at + 1);
    }
    return at + 2;
}

FrameJudgement JudgeRtu(std::string_view bytes, std::string_view requestPdu) {
    if (bytes.size() < 2) {
        return Incomplete();
    }
    const unsigned function = Byte(bytes, 1);
    std::size_t total = 0;
    bool endKnown = true;
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x0C:
    case 0x11:
    case 0x14:
    case 0x15:
    case 0x17:
        if (bytes.size() < 3) {
            return Incomplete();
        }
        // Address, function and count byte, the counted data, then a 2-byte check: a count of 4
        // gives 9.
        total = 3 + Byte(bytes, 2) + 2;
        break;
    case 0x05:
    case 0x06:
    case 0x0B:
    case 0x0F:
    case 0x10:
        total = 8;
        break;
    case 0x07:
        total = 5;
        break;
    // requestPdu is read as starting at the address, with its function at index 1, and 2 is added
    // for the check. A 6-byte request gives 8, the same as the fallback.
    case 0x08:
        // Diagnostics answers echo the request (sub-function and data).
        total = requestPdu.size() >= 4 && static_cast<unsigned char>(requestPdu[1]) == 0x08
                    ? requestPdu.size() + 2
                    : 8;
        break;
    case 0x16:
        total = 10;
        break;
    case 0x18:
        if (bytes.size() < 4) {
            return Incomplete();
        }
        total = 4 + (Byte(bytes, 2) * 256U + Byte(bytes, 3)) + 2;
        break;
    default:
        if (function == 0x2B && bytes.size() >= 3 && Byte(bytes, 2) == 0x0E) {
            total = DeviceIdLength(bytes);
            if (total == 0) {
                return Incomplete();
            }
            break;
        }
        if (function == 0x2B && bytes.size() < 3) {
            return Incomplete();
        }
        if ((function & 0x80U) != 0) {
            total = 5;
            break;
        }
        // Nothing in the frame tells its end; take what is there, as soon as there is enough
        // to hold an address, a function and a check.
        if (bytes.size() < kRtuMinBytes) {
            return Incomplete();
        }
        // This length grows as more bytes arrive, so endKnown tells the caller that the frame may
        // not be over.
        total = bytes.size();
        endKnown = false;
        break;
    }
    if (bytes.size() < total) {
        return Incomplete();
    }
    return {FC::Complete, 0, total, endKnown};
}

FrameJudgement JudgeAscii(std::string_view bytes) {
    const std::size_t firstColon = bytes.find(':');
    if (firstColon == std::string_view::npos) {
        return Incomplete(bytes.size());
    }
    const std::size_t crlf = bytes.find("\r\n", firstColon + 1);
    if (crlf == std::string_view::npos) {
        // Whatever precedes the last colon can be skipped, because a new colon starts the frame
        // afresh.
        return Incomplete(bytes.rfind(':'));
    }
    // The last colon before the line end counts: in ":01:0103" the frame starts at index 3.
    const std::size_t start = bytes.rfind(':', crlf);
    const std::size_t length = crlf + 2 - start;
    if (length < kAsciiMinChars) {
        return {FC::NeverValid, start, length};
    }
    return {FC::Complete, start, length};
}

} // namespace

FrameJudgement JudgeFrameBytes(WorkMode mode, std::string_view bytes, std::string_view requestPdu) {
    switch (EnvelopeOf(mode)) {
    case Envelope::Mbap:
        return JudgeMbap(bytes);
    case Envelope::AsciiLrc:
        return JudgeAscii(bytes);
    case Envelope::Crc:
        break;
    }
    return JudgeRtu(bytes, requestPdu);
}

ReceivedBytes ReceivedHexToBytes(std::string_view hex) {
    ReceivedBytes out;
    out.Bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = HexDigitValue(hex[i]);
        const int lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            out.Clean = false;
            return out;
        }
        out.Bytes += static_cast<char>(hi * 16 + lo);
    }
    // A single last digit is half a byte and is left out; only a character that is no hex digit
    // makes the text unclean.
    if (hex.size() % 2 == 1 && HexDigitValue(hex.back()) < 0) {
        out.Clean = false;
    }
    return out;
}

FrameJudgement JudgeFrame(WorkMode mode, std::string_view hex) {
    const ReceivedBytes received = ReceivedHexToBytes(hex);
    FrameJudgement j = JudgeFrameBytes(mode, received.Bytes);
    // Decoding stopped at the bad character, so later input cannot complete the frame. A frame
    // already complete before that character stands.
    if (j.State == FC::Incomplete && !received.Clean) {
        j = {FC::NeverValid, 0, received.Bytes.size()};
    }
    return j;
}

} // namespace orvane
