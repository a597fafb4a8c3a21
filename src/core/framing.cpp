/*
 * Builds Modbus requests as hex text in two stages. A body function writes slave address and
 * function code through BodyStart, then appends its own fields; FrameHex wraps the finished body
 * in the envelope that the work mode selects. Numbers counted from 1 become protocol addresses
 * here by subtracting 1, except in the four-integer ReadRequestBody, whose start address already
 * counts from 0. No state is kept between calls.
 */
#include "core/framing.h"

#include "core/hex.h"

namespace orvane {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Emits the highest nibble first, which makes multi-byte fields big-endian: 0x012C with 4 digits
// uses shifts 12, 8, 4, 0 and gives "012C".
void AppendField(std::string& out, unsigned value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kDigits[(value >> shift) & 0x0F];
    }
}

void AppendByte(std::string& out, int value) {
    AppendField(out, static_cast<unsigned>(value) & 0xFFU, 2);
}

void AppendWord(std::string& out, int value) {
    AppendField(out, static_cast<unsigned>(value) & 0xFFFFU, 4);
}

std::string BodyStart(int slaveAddr, int functionCode) {
    std::string body;
    body.reserve(16);
    AppendByte(body, slaveAddr);
    AppendByte(body, functionCode);
    return body;
}

} // namespace

std::string ReadRequestBody(int slaveAddr, int functionCode, int startAddress, int quantity) {
    std::string body = BodyStart(slaveAddr, functionCode);
    AppendWord(body, startAddress);
    AppendWord(body, quantity);
    return body;
}

// Area 2 with ReqBeginAddr 1 and ReqLength 10 on slave 1 gives "01030000000A".
std::string ReadRequestBody(const RequestState& req, int area) {
    return ReadRequestBody(req.ReqSlaveAddr, area + 1, req.ReqBeginAddr - 1, req.ReqLength);
}

std::string Write2ByteCoilBody(int slaveAddr, int addr, bool value) {
    std::string body = BodyStart(slaveAddr, 0x05);
    AppendWord(body, addr - 1);
    AppendWord(body, value ? 0xFF00 : 0x0000);
    return body;
}

std::string Write2ByteRegisterBody(int slaveAddr, int addr, int value) {
    std::string body = BodyStart(slaveAddr, 0x06);
    AppendWord(body, addr - 1);
    AppendWord(body, value);
    return body;
}

std::string WriteToRegisterBody(int slaveAddr, int addr, int len, std::string_view value,
                                std::string_view sFunc, [[maybe_unused]] int coilByteRatio) {
    // The match is exact, so a lower-case "0f" selects 10H.
    const bool coils = sFunc == "0F";
    const int dataBytes = static_cast<int>(value.size());
    std::string body = BodyStart(slaveAddr, coils ? 0x0F : 0x10);
    AppendWord(body, addr - 1);
    if (coils) {
        AppendWord(body, len);
        AppendByte(body, dataBytes);
    } else {
        const int registers = dataBytes / 2;
        AppendWord(body, registers);
        AppendByte(body, registers * 2);
    }
    body += BytesToHex(value);
    return body;
}

std::string MbapHeader(int transId, std::string_view body) {
    std::string header;
    header.reserve(12);
    AppendWord(header, transId);
    header += "0000";
    // Two digits make one byte: a 12-digit read body is announced as 0006.
    AppendWord(header, static_cast<int>(body.size() / 2));
    return header;
}

std::string FrameHex(WorkMode mode, std::string_view body, int transId) {
    std::string frame;
    switch (EnvelopeOf(mode)) {
    case Envelope::Mbap:
        frame = MbapHeader(transId, body);
        frame += body;
        break;
    case Envelope::Crc:
        frame = body;
        frame += HexCRC16(body);
        break;
    case Envelope::AsciiLrc: {
        // The LRC is joined before the conversion because its characters are hex-encoded along
        // with those of the body; each body byte thus takes four digits in the frame.
        std::string chars(body);
        chars += HexLRC(body);
        frame.reserve(chars.size() * 2 + 6);
        frame += "3A";
        frame += BytesToHex(chars);
        frame += "0D0A";
        break;
    }
    }
    return frame;
}

std::string SendLengthText(std::string_view frameHex) {
    std::string text = "(";
    text += std::to_string(frameHex.size() / 2);
    text += "Byte)";
    return text;
}

} // namespace orvane
