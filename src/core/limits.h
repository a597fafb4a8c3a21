// Protocol facts every layer shares: how many values one read may ask for, and how coils
// travel in a data byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// The largest read of one request: 1920 coils or discrete inputs (240 data bytes, the grid's
// 240 rows of 8) and 120 registers (the holding and input register grids' rows).
inline constexpr int kMaxReadBits = 1920;
inline constexpr int kMaxReadRegisters = 120;

// The limit of a read of area 0-3 (0 coils, 1 discrete inputs, 2 holding, 3 input registers).
constexpr int ReadLimit(int area) {
    return area <= 1 ? kMaxReadBits : kMaxReadRegisters;
}

// The Modbus application protocol's own limits, which orvane-cli keeps: a read (01H-04H)
// asks for at most 2000 bits or 125 registers (a response PDU holds 253 bytes: function,
// byte count and 250 data bytes), a write of several coils (0FH) carries at most 1968 and of
// several registers (10H) at most 123 (the request's 7 bytes of header leave 246 data bytes).
inline constexpr int kProtocolMaxReadBits = 2000;
inline constexpr int kProtocolMaxReadRegisters = 125;
inline constexpr int kProtocolMaxWriteBits = 1968;
inline constexpr int kProtocolMaxWriteRegisters = 123;

// Which limits a read is held to: the window's grids or the protocol's.
enum class ReadLimits { Window, Protocol };

constexpr int ReadLimit(int area, ReadLimits limits) {
    if (limits == ReadLimits::Window) {
        return ReadLimit(area);
    }
    return area <= 1 ? kProtocolMaxReadBits : kProtocolMaxReadRegisters;
}

// Data bytes of `bits` coils, rounded up; none for zero or below. Any int is taken (a length
// caption may hold any number), so the rounding adds nothing that could overflow.
constexpr int BytesForBits(int bits) {
    return bits <= 0 ? 0 : bits / 8 + (bits % 8 != 0 ? 1 : 0);
}

// Coils packed as Modbus carries them: the first coil is bit 0 (the least significant) of
// the first data byte, the ninth bit 0 of the second; unused high bits of the last byte are
// 0. on(i) says whether coil i (from 0) is on.
template <typename On> std::string PackBits(std::size_t count, On&& on) {
    std::string out((count + 7) / 8, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        if (on(i)) {
            out[i / 8] =
                static_cast<char>(static_cast<unsigned char>(out[i / 8]) | (1U << (i % 8)));
        }
    }
    return out;
}

// Coil i (from 0) of packed data, as PackBits lays it out; off beyond the data.
constexpr bool BitOf(std::string_view data, std::size_t i) {
    return i / 8 < data.size() && ((static_cast<unsigned char>(data[i / 8]) >> (i % 8)) & 1U) != 0;
}

} // namespace orvane
