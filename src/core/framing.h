// Request framing: request bodies, the MBAP header and the envelope of each work mode.
//
// Everything is hex text (upper-case digits, two per byte, no separators) and every
// function is pure; converting to bytes and sending is the caller's job (HexStrToBytes for
// the serial port, HexStrToWideBytes for the TCP and UDP links).
//
// A body is the slave address (unit identifier) followed by the PDU, every field
// big-endian. Callers keep the values within their fields (slave address 1..255, 16-bit
// addresses, quantities, values and transaction identifiers); a value outside its field is
// written with its low 8 or 16 bits, so a frame always has the shape of its function.
#pragma once

#include "core/work_mode.h"

#include <string>
#include <string_view>

namespace orvane {

// The last request, against which its response is checked and stored.
struct RequestState {
    int ReqBeginAddr = 0; // first number of the last read: the begin address entered + 1
    int ReqLength = 0;    // quantity of the last read (coils, inputs or registers)
    int ReqSlaveAddr = 0; // slave address of the last request, 1..255
    int ReqTransId = 0;   // MBAP transaction identifier, 0..65535, as the user set it
};

// Read request 01H..04H: slave, function, start address (counted from 0), quantity.
std::string ReadRequestBody(int slaveAddr, int functionCode, int startAddress, int quantity);
// The read of register area `area` (0 coils, 1 discrete inputs, 2 holding registers,
// 3 input registers; function area + 1) described by the request state.
std::string ReadRequestBody(const RequestState& req, int area);

// 05H write single coil at number `addr` (counted from 1): FF00H for on, 0000H for off.
std::string Write2ByteCoilBody(int slaveAddr, int addr, bool value);

// 06H write single register at number `addr` (counted from 1), value 0..65535.
std::string Write2ByteRegisterBody(int slaveAddr, int addr, int value);

// 10H write multiple registers, or 0FH write multiple coils when sFunc is "0F" (any other
// sFunc is 10H). `value` holds the data bytes exactly as they go into the frame.
//   10H: quantity = whole registers in the data (bytes / 2), byte count = quantity x 2,
//        followed by every data byte (an odd last byte is still carried).
//   0FH: quantity = `len` (the coil count), byte count = the number of data bytes.
// `coilByteRatio` is the shared ratio of the last coil read's byte count; it is taken so
// callers can pass their state through, and never changes the frame: a 0FH request always
// announces the bytes it carries.
std::string WriteToRegisterBody(int slaveAddr, int addr, int len, std::string_view value,
                                std::string_view sFunc, int coilByteRatio = 1);

// MBAP header: transaction identifier, protocol identifier 0000, length of the body in
// bytes (unit identifier + PDU).
std::string MbapHeader(int transId, std::string_view body);

// The whole frame of a body for the work mode:
//   MBAP (0, 1): MbapHeader + body
//   CRC (2, 4, 5): body + HexCRC16(body)
//   ASCII (3, 6, 7): "3A" + hex of the characters of body + HexLRC(body), + "0D0A"
// A body that is not contiguous hex text throws EConvertError in the CRC envelope.
std::string FrameHex(WorkMode mode, std::string_view body, int transId);
inline std::string FrameHex(WorkMode mode, std::string_view body, const RequestState& req) {
    return FrameHex(mode, body, req.ReqTransId);
}

// The byte count shown after a sent frame in the send log: "(" + bytes + "Byte)".
std::string SendLengthText(std::string_view frameHex);

} // namespace orvane
