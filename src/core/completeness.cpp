#include "core/completeness.h"

#include "core/hex.h"

namespace orvane {

namespace {

using FC = FrameCompleteness;

constexpr FrameJudgement Incomplete(std::size_t skip = 0) {
    return {FC::Incomplete, skip, 0};
}

unsigned Byte(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

FrameJudgement JudgeMbap(std::string_view bytes) {
    if (bytes.size() < kMbapHeaderBytes) {
        return Incomplete();
    }
    const std::size_t length = Byte(bytes, 4) * 256U + Byte(bytes, 5);
    if (length < kMbapMinLengthField || length > kMbapMaxLengthField) {
        return {FC::NeverValid, 0, bytes.size()};
    }
    const std::size_t total = kMbapHeaderBytes + length;
    if (bytes.size() < total) {
        return Incomplete();
    }
    return {FC::Complete, 0, total};
}

FrameJudgement JudgeRtu(std::string_view bytes) {
    if (bytes.size() < 2) {
        return Incomplete();
    }
    const unsigned function = Byte(bytes, 1);
    std::size_t total = 0;
    if (function >= 0x01 && function <= 0x04) {
        if (bytes.size() < 3) {
            return Incomplete();
        }
        total = 3 + Byte(bytes, 2) + 2;
    } else if (function == 0x05 || function == 0x06 || function == 0x0F || function == 0x10) {
        total = 8;
    } else if ((function & 0x80U) != 0) {
        total = 5;
    } else {
        // Nothing in the frame tells its end; take what is there, as soon as there is enough
        // to hold an address, a function and a check.
        if (bytes.size() < kRtuMinBytes) {
            return Incomplete();
        }
        total = bytes.size();
    }
    if (bytes.size() < total) {
        return Incomplete();
    }
    return {FC::Complete, 0, total};
}

FrameJudgement JudgeAscii(std::string_view bytes) {
    const std::size_t firstColon = bytes.find(':');
    if (firstColon == std::string_view::npos) {
        return Incomplete(bytes.size());
    }
    const std::size_t crlf = bytes.find("\r\n", firstColon + 1);
    if (crlf == std::string_view::npos) {
        return Incomplete(bytes.rfind(':'));
    }
    const std::size_t start = bytes.rfind(':', crlf);
    const std::size_t length = crlf + 2 - start;
    if (length < kAsciiMinChars) {
        return {FC::NeverValid, start, length};
    }
    return {FC::Complete, start, length};
}

} // namespace

FrameJudgement JudgeFrameBytes(WorkMode mode, std::string_view bytes) {
    switch (EnvelopeOf(mode)) {
    case Envelope::Mbap:
        return JudgeMbap(bytes);
    case Envelope::AsciiLrc:
        return JudgeAscii(bytes);
    case Envelope::Crc:
        break;
    }
    return JudgeRtu(bytes);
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
    if (hex.size() % 2 == 1 && HexDigitValue(hex.back()) < 0) {
        out.Clean = false;
    }
    return out;
}

FrameJudgement JudgeFrame(WorkMode mode, std::string_view hex) {
    const ReceivedBytes received = ReceivedHexToBytes(hex);
    FrameJudgement j = JudgeFrameBytes(mode, received.Bytes);
    if (j.State == FC::Incomplete && !received.Clean) {
        j = {FC::NeverValid, 0, received.Bytes.size()};
    }
    return j;
}

} // namespace orvane
