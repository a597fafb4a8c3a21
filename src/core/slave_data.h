// The slave's data and its answers: four areas of 65536 addresses each, of which those in the
// map exist, and the PDU handling of the functions the slave serves.
//
// Areas are indexed as the window's: 0 coils, 1 discrete inputs, 2 holding registers,
// 3 input registers. Addresses are protocol addresses, counted from 0.
//
// Served: 01H-06H, 0FH, 10H, 08H sub-function 0000H (return query data: the request comes
// back unchanged), 16H mask write, 17H read/write (the write is done before the read), 11H
// report server ID (the configured text and the run indicator FFH) and 2BH/0EH read device
// identification at the basic level (vendor name, product code, revision; stream access codes
// 01H-03H and individual access 04H). Answers:
//   exception 01H  a function (or sub-function, or MEI type) that is not served
//   exception 02H  an address range that leaves the map
//   exception 03H  a quantity outside the function's limits, a byte count that does not
//                  match, a PDU shorter than its fields, a coil value other than FF00H/0000H
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

inline constexpr int kSlaveAreaCount = 4;
inline constexpr int kSlaveAddressCount = 65536;

class SlaveData {
public:
    SlaveData();

    // Every address of [start, start + count) exists. False for an empty or overlong range.
    bool Has(int area, int start, int count) const;
    std::uint16_t Get(int area, int address) const; // 0 outside the map
    // Sets a value and puts the address into the map; coils and inputs keep 0 or 1.
    void Set(int area, int address, std::uint16_t value);
    // Puts [start, start + count) into the map; values already there are kept.
    void Define(int area, int start, int count);
    bool AreaEmpty(int area) const;

private:
    struct Area {
        std::vector<std::uint16_t> Value;
        std::vector<std::uint8_t> Present;
        int Count = 0;
    };
    std::array<Area, kSlaveAreaCount> areas_;
};

struct DeviceIdentity {
    std::string VendorName = "Orvane";
    std::string ProductCode = "orvane-slave";
    std::string Revision = "0.1";
};

// A report server ID answer holds the byte count, the ID and the run indicator in a PDU of at
// most 253 bytes.
inline constexpr std::size_t kMaxServerIdBytes = 250;

struct ServeOptions {
    DeviceIdentity Identity;
    std::string ServerId = "orvane-slave"; // 11H's server ID, up to kMaxServerIdBytes
    bool CountUp = false; // holding register 0 goes up by one with each read request served
};

// The exception answer: the function with bit 7 set, then the code.
std::string ExceptionPdu(int function, int code);

// The answer PDU to a request PDU (function code first). Writes change `data`.
std::string ServePdu(SlaveData& data, std::string_view pdu, const ServeOptions& options);

} // namespace orvane
