#include "core/slave_frames.h"

#include "core/completeness.h"
#include "core/framing.h"
#include "core/hex.h"

namespace orvane {

namespace {

constexpr std::size_t kAsciiMinRequestChars = 9;

unsigned Byte(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

RequestTake Discard(std::size_t n) {
    return {TakeState::Discard, n, {}};
}

RequestTake Take(std::size_t consumed, int transId, std::string_view body) {
    RequestTake t{TakeState::Complete, consumed, {}};
    t.Request.TransId = transId;
    t.Request.Unit = static_cast<int>(Byte(body, 0));
    t.Request.Pdu = std::string(body.substr(1));
    return t;
}

RequestTake TakeMbap(std::string_view bytes, bool endOfFrame) {
    const FrameJudgement j = JudgeFrameBytes(WorkMode::ModbusTcp, bytes);
    if (j.State == FrameCompleteness::NeverValid) {
        return Discard(bytes.size());
    }
    if (j.State == FrameCompleteness::Incomplete) {
        return endOfFrame ? Discard(bytes.size()) : RequestTake{};
    }
    // A protocol identifier other than 0 is not Modbus: the frame is passed over.
    if (Byte(bytes, 2) != 0 || Byte(bytes, 3) != 0) {
        return Discard(j.Length);
    }
    const int transId = static_cast<int>(Byte(bytes, 0) * 256U + Byte(bytes, 1));
    return Take(j.Length, transId, bytes.substr(kMbapHeaderBytes, j.Length - kMbapHeaderBytes));
}

RequestTake TakeRtu(std::string_view bytes, bool endOfFrame) {
    std::size_t total = RtuRequestLength(bytes);
    if (total == std::string_view::npos) {
        if (!endOfFrame) {
            return {};
        }
        total = bytes.size(); // the pause ended it
    }
    if (total == 0 || bytes.size() < total) {
        return endOfFrame ? Discard(bytes.size()) : RequestTake{};
    }
    if (total < 4) {
        return Discard(bytes.size());
    }
    const std::string frameHex = BytesToHex(bytes.substr(0, total));
    if (!MdCRC(frameHex)) {
        // No start marker in RTU: after a bad frame only a pause finds the next one, so
        // everything received so far goes with it.
        return Discard(bytes.size());
    }
    return Take(total, 0, bytes.substr(0, total - 2));
}

RequestTake TakeAscii(std::string_view bytes, bool endOfFrame) {
    const FrameJudgement j = JudgeFrameBytes(WorkMode::ModbusAscii, bytes);
    if (j.State == FrameCompleteness::Incomplete) {
        if (endOfFrame) {
            return Discard(bytes.size());
        }
        // What lies ahead of the colon belongs to no frame.
        return j.Skip > 0 ? Discard(j.Skip) : RequestTake{};
    }
    const std::size_t end = j.Skip + j.Length;
    // A request may be shorter than the shortest reply: colon, address, function, LRC, CR LF
    // (07H, 0BH, 0CH, 11H carry no data).
    if (j.State == FrameCompleteness::NeverValid && j.Length < kAsciiMinRequestChars) {
        return Discard(end);
    }
    // colon, hex digits of address and PDU, two LRC digits, CR LF
    const std::string_view frame = bytes.substr(j.Skip, j.Length);
    const std::string_view digits = frame.substr(1, frame.size() - 5);
    const std::string_view lrc = frame.substr(frame.size() - 4, 2);
    // The LRC of the body's bytes, compared digit for digit as the master's MdLRC does (which
    // itself refuses frames shorter than the shortest reply).
    if (digits.size() % 2 != 0 || HexLRC(digits) != lrc) {
        return Discard(end);
    }
    const ReceivedBytes body = ReceivedHexToBytes(digits);
    if (!body.Clean || body.Bytes.size() < 2) {
        return Discard(end);
    }
    return Take(end, 0, body.Bytes);
}

} // namespace

std::size_t RtuRequestLength(std::string_view bytes) {
    if (bytes.size() < 2) {
        return 0;
    }
    const unsigned function = Byte(bytes, 1);
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x08: // sub-function and one data word
        return 8;
    case 0x07: // read exception status, event counter, event log, report server id
    case 0x0B:
    case 0x0C:
    case 0x11:
        return 4;
    case 0x0F:
    case 0x10: // start, quantity, byte count, data
        return bytes.size() < 7 ? 0 : 9 + Byte(bytes, 6);
    case 0x16: // reference, AND mask, OR mask
        return 10;
    case 0x17: // read start and quantity, write start and quantity, byte count, data
        return bytes.size() < 11 ? 0 : 13 + Byte(bytes, 10);
    case 0x18: // read FIFO queue: pointer address
        return 6;
    case 0x2B:
        if (bytes.size() < 3) {
            return 0;
        }
        return Byte(bytes, 2) == 0x0E ? 7 : std::string_view::npos;
    default:
        return std::string_view::npos;
    }
}

RequestTake TakeRequest(WorkMode mode, std::string_view bytes, bool endOfFrame) {
    if (bytes.empty()) {
        return {};
    }
    switch (EnvelopeOf(mode)) {
    case Envelope::Mbap:
        return TakeMbap(bytes, endOfFrame);
    case Envelope::AsciiLrc:
        return TakeAscii(bytes, endOfFrame);
    case Envelope::Crc:
        break;
    }
    return TakeRtu(bytes, endOfFrame);
}

std::string ResponseFrame(WorkMode mode, int transId, int unit, std::string_view pdu) {
    std::string body(1, static_cast<char>(unit & 0xFF));
    body.append(pdu);
    return HexStrToBytes(FrameHex(mode, BytesToHex(body), transId));
}

std::string CorruptCheck(WorkMode mode, std::string frame) {
    switch (EnvelopeOf(mode)) {
    case Envelope::Crc:
        if (!frame.empty()) {
            frame.back() = static_cast<char>(frame.back() ^ 0x5A);
        }
        break;
    case Envelope::AsciiLrc:
        if (frame.size() >= 5) {
            char& digit = frame[frame.size() - 3];
            digit = digit == '0' ? '1' : '0';
        }
        break;
    case Envelope::Mbap:
        if (frame.size() >= kMbapHeaderBytes) {
            const unsigned length = Byte(frame, 4) * 256U + Byte(frame, 5);
            const unsigned shorter = length > 0 ? length - 1 : 0;
            frame[4] = static_cast<char>(shorter >> 8);
            frame[5] = static_cast<char>(shorter & 0xFF);
        }
        break;
    }
    return frame;
}

} // namespace orvane
