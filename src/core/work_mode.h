// Work modes: which link carries the frames and which envelope wraps them.
//
// The integer values are those stored in the setting Md_type (default 0).
//   0 Modbus TCP, 1 Modbus UDP            MBAP header, TCP / UDP link
//   2 Modbus RTU, 3 Modbus ASCII          CRC-16 / colon-LRC-CR LF, serial port
//   4 RTU over TCP, 5 RTU over UDP        CRC-16, TCP / UDP link
//   6 ASCII over TCP, 7 ASCII over UDP    colon-LRC-CR LF, TCP / UDP link
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace orvane {

enum class WorkMode : int {
    ModbusTcp = 0,
    ModbusUdp = 1,
    ModbusRtu = 2,
    ModbusAscii = 3,
    RtuOverTcp = 4,
    RtuOverUdp = 5,
    AsciiOverTcp = 6,
    AsciiOverUdp = 7,
};

inline constexpr int kWorkModeCount = 8;

// Mode labels, also the first part of the log file names; indexed by the mode's value.
inline constexpr std::array<std::string_view, kWorkModeCount> ModeNames = {
    "Modbus TCP",
    "Modbus UDP",
    "Modbus RTU",
    "Modbus ASCII",
    "Modbus RTU Over TCP_IP",
    "Modbus RTU Over UDP_IP",
    "Modbus ASCII Over TCP_IP",
    "Modbus ASCII Over UDP_IP",
};

// The link of a mode: the TCP client, the UDP client or the serial port (RTU settings for
// mode 2, ASCII settings for mode 3).
enum class Transport { Tcp, Udp, Serial };

// How a request body (slave address + PDU, hex text) is wrapped on the line.
enum class Envelope { Mbap, Crc, AsciiLrc };

constexpr int ToInt(WorkMode mode) {
    return static_cast<int>(mode);
}

constexpr bool IsValidWorkMode(int value) {
    return value >= 0 && value < kWorkModeCount;
}

// A stored value outside 0..7 falls back to `fallback` (Modbus TCP unless told otherwise).
constexpr WorkMode WorkModeFromInt(int value, WorkMode fallback = WorkMode::ModbusTcp) {
    return IsValidWorkMode(value) ? static_cast<WorkMode>(value) : fallback;
}

constexpr std::string_view ModeName(WorkMode mode) {
    return IsValidWorkMode(ToInt(mode)) ? ModeNames[static_cast<std::size_t>(ToInt(mode))]
                                        : std::string_view{};
}

constexpr Transport TransportOf(WorkMode mode) {
    switch (mode) {
    case WorkMode::ModbusUdp:
    case WorkMode::RtuOverUdp:
    case WorkMode::AsciiOverUdp:
        return Transport::Udp;
    case WorkMode::ModbusRtu:
    case WorkMode::ModbusAscii:
        return Transport::Serial;
    default:
        return Transport::Tcp;
    }
}

constexpr Envelope EnvelopeOf(WorkMode mode) {
    switch (mode) {
    case WorkMode::ModbusTcp:
    case WorkMode::ModbusUdp:
        return Envelope::Mbap;
    case WorkMode::ModbusAscii:
    case WorkMode::AsciiOverTcp:
    case WorkMode::AsciiOverUdp:
        return Envelope::AsciiLrc;
    default:
        return Envelope::Crc;
    }
}

constexpr bool IsSerialMode(WorkMode mode) {
    return TransportOf(mode) == Transport::Serial;
}
constexpr bool IsNetworkMode(WorkMode mode) {
    return !IsSerialMode(mode);
}

// Hex digits ahead of the slave address in a frame of the mode: the MBAP header's
// transaction identifier, protocol identifier and length (12) in modes 0 and 1, else 0.
constexpr int MbapHexDigits(WorkMode mode) {
    return EnvelopeOf(mode) == Envelope::Mbap ? 12 : 0;
}

} // namespace orvane
