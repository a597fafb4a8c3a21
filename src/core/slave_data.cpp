/*
 * Answers Modbus request PDUs, function code first, from four in-memory tables of coils, discrete
 * inputs, holding registers and input registers. ServePdu picks a handler by the function byte;
 * the handler checks length and quantity first (exception 03H), then asks Has whether the whole
 * address range is defined (exception 02H), and only then touches data through Get and Set. That
 * order matters because Set defines any address it writes, so a write without the Has check would
 * create addresses instead of refusing them. A refused write therefore leaves its target addresses
 * unchanged. The handlers share no state apart from the SlaveData passed in.
 */
#include "core/slave_data.h"

#include "core/limits.h"

namespace orvane {

namespace {

// These number the tables and index areas_ directly, so they must stay below kSlaveAreaCount.
constexpr int kCoils = 0;
constexpr int kDiscrete = 1;
constexpr int kHolding = 2;
constexpr int kInput = 3;

// Exception codes as they go out in the second byte of an exception reply.
constexpr int kIllegalFunction = 0x01;
constexpr int kIllegalAddress = 0x02;
constexpr int kIllegalValue = 0x03;

// Quantity limits of the Modbus application protocol: what fits in a 253-byte PDU.
constexpr int kMaxReadBits = kProtocolMaxReadBits;
constexpr int kMaxReadRegisters = kProtocolMaxReadRegisters;
constexpr int kMaxWriteBits = kProtocolMaxWriteBits;
constexpr int kMaxWriteRegisters = kProtocolMaxWriteRegisters;
// Function 17H spends 10 bytes ahead of its write data (function, four words, byte count), which
// leaves 243 of 253 bytes, room for 121 registers.
constexpr int kMaxReadWriteWrite = 121;

// The cast to unsigned char keeps bytes from 80H up positive where char is signed. There is no
// bounds check: callers test the PDU length first.
unsigned Byte(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}
// High byte first: 12H 34H gives 1234H, 4660. The result lies in 0 to 65535, so a start plus a
// quantity cannot overflow an int.
int Word(std::string_view s, std::size_t i) {
    return static_cast<int>(Byte(s, i) * 256U + Byte(s, i + 1));
}
void PutWord(std::string& out, int v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

bool IsBitArea(int area) {
    return area == kCoils || area == kDiscrete;
}

// Serves 01H and 02H, which differ only in the area. The five bytes needed are function, start and
// quantity; anything after them is ignored.
std::string ReadBits(SlaveData& data, int area, int function, std::string_view pdu) {
    if (pdu.size() < 5) {
        return ExceptionPdu(function, kIllegalValue);
    }
    const int start = Word(pdu, 1);
    const int qty = Word(pdu, 3);
    if (qty < 1 || qty > kMaxReadBits) {
        return ExceptionPdu(function, kIllegalValue);
    }
    if (!data.Has(area, start, qty)) {
        return ExceptionPdu(function, kIllegalAddress);
    }
    const std::string bits = PackBits(static_cast<std::size_t>(qty), [&](std::size_t i) {
        return data.Get(area, start + static_cast<int>(i)) != 0;
    });
    // Braces make a two-character string; parentheses would mean a repeat count and a fill
    // character. The byte count comes from the packed bits, so 10 bits announce 2 bytes.
    return std::string{static_cast<char>(function), static_cast<char>(bits.size())} + bits;
}

// Does no range check of its own; the callers have confirmed the range with Has.
std::string RegisterData(const SlaveData& data, int area, int start, int qty) {
    std::string out;
    for (int i = 0; i < qty; ++i) {
        PutWord(out, data.Get(area, start + i));
    }
    return out;
}

std::string ReadRegisters(SlaveData& data, int area, int function, std::string_view pdu) {
    if (pdu.size() < 5) {
        return ExceptionPdu(function, kIllegalValue);
    }
    const int start = Word(pdu, 1);
    const int qty = Word(pdu, 3);
    if (qty < 1 || qty > kMaxReadRegisters) {
        return ExceptionPdu(function, kIllegalValue);
    }
    if (!data.Has(area, start, qty)) {
        return ExceptionPdu(function, kIllegalAddress);
    }
    // Two bytes per register: a quantity of 3 gives byte count 6 and a reply of 8 bytes.
    std::string out{static_cast<char>(function), static_cast<char>(qty * 2)};
    return out + RegisterData(data, area, start, qty);
}

std::string WriteSingleCoil(SlaveData& data, std::string_view pdu) {
    if (pdu.size() < 5) {
        return ExceptionPdu(0x05, kIllegalValue);
    }
    const int value = Word(pdu, 3);
    // Only FF00H (on) and 0000H (off) are coil values; any other word is refused before the
    // address is looked at.
    if (value != 0xFF00 && value != 0x0000) {
        return ExceptionPdu(0x05, kIllegalValue);
    }
    if (!data.Has(kCoils, Word(pdu, 1), 1)) {
        return ExceptionPdu(0x05, kIllegalAddress);
    }
    data.Set(kCoils, Word(pdu, 1), value != 0 ? 1 : 0);
    // The reply to a successful write repeats function, address and value, without any surplus
    // bytes of the request.
    return std::string(pdu.substr(0, 5));
}

std::string WriteSingleRegister(SlaveData& data, std::string_view pdu) {
    if (pdu.size() < 5) {
        return ExceptionPdu(0x06, kIllegalValue);
    }
    if (!data.Has(kHolding, Word(pdu, 1), 1)) {
        return ExceptionPdu(0x06, kIllegalAddress);
    }
    data.Set(kHolding, Word(pdu, 1), static_cast<std::uint16_t>(Word(pdu, 3)));
    return std::string(pdu.substr(0, 5));
}

std::string WriteMultipleCoils(SlaveData& data, std::string_view pdu) {
    if (pdu.size() < 6) {
        return ExceptionPdu(0x0F, kIllegalValue);
    }
    const int start = Word(pdu, 1);
    const int qty = Word(pdu, 3);
    const std::size_t count = Byte(pdu, 5);
    // The byte count must match the quantity rounded up to whole bytes: 10 coils need count 2 and
    // a PDU of at least 8 bytes. Surplus bytes after the data are tolerated.
    if (qty < 1 || qty > kMaxWriteBits || count != static_cast<std::size_t>((qty + 7) / 8) ||
        pdu.size() < 6 + count) {
        return ExceptionPdu(0x0F, kIllegalValue);
    }
    if (!data.Has(kCoils, start, qty)) {
        return ExceptionPdu(0x0F, kIllegalAddress);
    }
    const std::string_view bits = pdu.substr(6);
    for (int i = 0; i < qty; ++i) {
        data.Set(kCoils, start + i, BitOf(bits, static_cast<std::size_t>(i)) ? 1 : 0);
    }
    // Function, start and quantity are echoed; the byte count and data are not.
    return std::string(pdu.substr(0, 5));
}

// Writes the registers of a byte-counted block: count byte at `at`, data after it.
bool RegisterBlock(std::string_view pdu, std::size_t at, int qty, int maxQty) {
    // Nothing is stored here: the result says whether the block is whole. With `at` 5 and quantity
    // 2 the count byte must be 4 and the PDU at least 10 bytes long. The size test comes first so
    // that the count byte can be read.
    if (pdu.size() <= at || qty < 1 || qty > maxQty) {
        return false;
    }
    const std::size_t count = Byte(pdu, at);
    return count == static_cast<std::size_t>(qty) * 2 && pdu.size() >= at + 1 + count;
}

// Expects two bytes in `values` for each register, which RegisterBlock has established for both
// callers.
void WriteRegisters(SlaveData& data, int start, int qty, std::string_view values) {
    for (int i = 0; i < qty; ++i) {
        data.Set(kHolding, start + i,
                 static_cast<std::uint16_t>(Word(values, static_cast<std::size_t>(i) * 2)));
    }
}

std::string WriteMultipleRegisters(SlaveData& data, std::string_view pdu) {
    if (pdu.size() < 6) {
        return ExceptionPdu(0x10, kIllegalValue);
    }
    const int start = Word(pdu, 1);
    const int qty = Word(pdu, 3);
    if (!RegisterBlock(pdu, 5, qty, kMaxWriteRegisters)) {
        return ExceptionPdu(0x10, kIllegalValue);
    }
    if (!data.Has(kHolding, start, qty)) {
        return ExceptionPdu(0x10, kIllegalAddress);
    }
    WriteRegisters(data, start, qty, pdu.substr(6));
    return std::string(pdu.substr(0, 5));
}

std::string Diagnostics(std::string_view pdu) {
    if (pdu.size() < 3) {
        return ExceptionPdu(0x08, kIllegalValue);
    }
    // Only sub-function 0000H is served; other sub-functions are answered as an illegal function.
    if (Word(pdu, 1) != 0x0000) {
        return ExceptionPdu(0x08, kIllegalFunction);
    }
    return std::string(pdu); // return query data: the request comes back as it was
}

std::string MaskWrite(SlaveData& data, std::string_view pdu) {
    if (pdu.size() < 7) {
        return ExceptionPdu(0x16, kIllegalValue);
    }
    const int address = Word(pdu, 1);
    if (!data.Has(kHolding, address, 1)) {
        return ExceptionPdu(0x16, kIllegalAddress);
    }
    const unsigned andMask = static_cast<unsigned>(Word(pdu, 3));
    const unsigned orMask = static_cast<unsigned>(Word(pdu, 5));
    const unsigned current = data.Get(kHolding, address);
    // Bits set in the AND mask keep their current value, the others come from the OR mask. Current
    // 00ABH with AND 00F0H and OR 0005H keeps 00A0H and adds 0005H, giving 00A5H.
    const unsigned result = (current & andMask) | (orMask & ~andMask);
    data.Set(kHolding, address, static_cast<std::uint16_t>(result & 0xFFFFU));
    return std::string(pdu.substr(0, 7));
}

std::string ReadWriteRegisters(SlaveData& data, std::string_view pdu) {
    if (pdu.size() < 10) {
        return ExceptionPdu(0x17, kIllegalValue);
    }
    const int readStart = Word(pdu, 1);
    const int readQty = Word(pdu, 3);
    const int writeStart = Word(pdu, 5);
    const int writeQty = Word(pdu, 7);
    if (readQty < 1 || readQty > kMaxReadRegisters ||
        !RegisterBlock(pdu, 9, writeQty, kMaxReadWriteWrite)) {
        return ExceptionPdu(0x17, kIllegalValue);
    }
    // Both ranges are checked before anything is written, so a bad read range also prevents the
    // write.
    if (!data.Has(kHolding, readStart, readQty) || !data.Has(kHolding, writeStart, writeQty)) {
        return ExceptionPdu(0x17, kIllegalAddress);
    }
    // The write comes before the read: where the ranges overlap, the reply carries the new values.
    WriteRegisters(data, writeStart, writeQty, pdu.substr(10));
    std::string out{static_cast<char>(0x17), static_cast<char>(readQty * 2)};
    return out + RegisterData(data, kHolding, readStart, readQty);
}

std::string DeviceIdentification(std::string_view pdu, const DeviceIdentity& id) {
    // 2BH is shared by several services; the second byte selects one, and only 0EH, device
    // identification, is served.
    if (pdu.size() < 2 || Byte(pdu, 1) != 0x0E) {
        return ExceptionPdu(0x2B, kIllegalFunction);
    }
    if (pdu.size() < 4) {
        return ExceptionPdu(0x2B, kIllegalValue);
    }
    const unsigned code = Byte(pdu, 2);
    unsigned object = Byte(pdu, 3);
    const std::array<const std::string*, 3> objects{&id.VendorName, &id.ProductCode, &id.Revision};
    if (code < 1 || code > 4) {
        return ExceptionPdu(0x2B, kIllegalValue);
    }
    // Codes 1 to 3 stream from the requested object to the last: object 1 yields objects 1 and 2,
    // object 5 restarts at 0 and yields all three. Code 4 asks for one object, so an unknown one
    // is an error.
    unsigned first = object;
    unsigned last = static_cast<unsigned>(objects.size()) - 1;
    if (code == 4) {
        if (object >= objects.size()) {
            return ExceptionPdu(0x2B, kIllegalAddress);
        }
        last = object;
    } else if (object >= objects.size()) {
        // Stream access from an object this level does not have restarts at the first one.
        first = 0;
    }
    // Levels regular (02H) and extended (03H) are answered at the basic level this slave
    // conforms to, as the protocol asks of a device with a lower conformity level.
    std::string out{static_cast<char>(0x2B),
                    static_cast<char>(0x0E),
                    static_cast<char>(code),
                    static_cast<char>(0x81), // basic level, stream and individual access
                    static_cast<char>(0x00), // no more follows
                    static_cast<char>(0x00), // next object
                    static_cast<char>(last - first + 1)};
    for (unsigned o = first; o <= last; ++o) {
        // Each text is cut to 240 / 3 = 80 bytes. Three objects of 2 + 80 bytes after the 7 header
        // bytes make 253, the PDU limit, so the reply never needs a continuation.
        const std::string text = objects[o]->substr(0, 240 / objects.size());
        out += static_cast<char>(o);
        out += static_cast<char>(text.size());
        out += text;
    }
    return out;
}

// 11H: the byte count, the server ID's bytes, the run indicator (FFH, running). The request
// is the function code alone.
std::string ReportServerId(std::string_view pdu, const std::string& serverId) {
    if (pdu.size() != 1) {
        return ExceptionPdu(0x11, kIllegalValue);
    }
    // The cut bounds the count byte, which also covers the run indicator: a 3-byte ID gives count
    // 4.
    const std::string id = serverId.substr(0, kMaxServerIdBytes);
    std::string out{static_cast<char>(0x11), static_cast<char>(id.size() + 1)};
    return out + id + static_cast<char>(0xFF);
}

} // namespace

// Both tables get their full length at once, so a checked address is a valid index. No address is
// defined yet: reads are refused until Define or Set has been called.
SlaveData::SlaveData() {
    for (Area& a : areas_) {
        a.Value.assign(kSlaveAddressCount, 0);
        a.Present.assign(kSlaveAddressCount, 0);
    }
}

// True only if every address of the range is defined; one gap refuses the whole range, as does a
// count below 1.
bool SlaveData::Has(int area, int start, int count) const {
    if (area < 0 || area >= kSlaveAreaCount || count < 1 || start < 0 ||
        start + count > kSlaveAddressCount) {
        return false;
    }
    const Area& a = areas_[static_cast<std::size_t>(area)];
    for (int i = start; i < start + count; ++i) {
        if (a.Present[static_cast<std::size_t>(i)] == 0) {
            return false;
        }
    }
    return true;
}

// Does not consult Present, so a 0 may also mean an address out of range; callers that must tell
// the difference ask Has first.
std::uint16_t SlaveData::Get(int area, int address) const {
    if (area < 0 || area >= kSlaveAreaCount || address < 0 || address >= kSlaveAddressCount) {
        return 0;
    }
    return areas_[static_cast<std::size_t>(area)].Value[static_cast<std::size_t>(address)];
}

void SlaveData::Set(int area, int address, std::uint16_t value) {
    if (area < 0 || area >= kSlaveAreaCount || address < 0 || address >= kSlaveAddressCount) {
        return;
    }
    Define(area, address, 1);
    // Bit areas store just 0 or 1, whatever non-zero value is passed.
    areas_[static_cast<std::size_t>(area)].Value[static_cast<std::size_t>(address)] =
        IsBitArea(area) ? (value != 0 ? 1 : 0) : value;
}

// Marks addresses as existing and leaves their values alone. The range is clipped to the table:
// start -2 with count 5 defines 0, 1 and 2.
void SlaveData::Define(int area, int start, int count) {
    if (area < 0 || area >= kSlaveAreaCount) {
        return;
    }
    Area& a = areas_[static_cast<std::size_t>(area)];
    for (int i = start < 0 ? 0 : start; i < start + count && i < kSlaveAddressCount; ++i) {
        // Count rises only for newly defined addresses, so overlapping or repeated calls do not
        // inflate it and AreaEmpty can rely on it.
        if (a.Present[static_cast<std::size_t>(i)] == 0) {
            a.Present[static_cast<std::size_t>(i)] = 1;
            ++a.Count;
        }
    }
}

bool SlaveData::AreaEmpty(int area) const {
    return area < 0 || area >= kSlaveAreaCount || areas_[static_cast<std::size_t>(area)].Count == 0;
}

// Setting the top bit of the function marks the exception: 03H becomes 83H.
std::string ExceptionPdu(int function, int code) {
    return {static_cast<char>((function | 0x80) & 0xFF), static_cast<char>(code & 0xFF)};
}

// An empty request gives an empty reply; an unknown function gets exception 01H.
std::string ServePdu(SlaveData& data, std::string_view pdu, const ServeOptions& options) {
    if (pdu.empty()) {
        return {};
    }
    const int function = static_cast<int>(Byte(pdu, 0));
    const bool read = (function >= 0x01 && function <= 0x04) || function == 0x17;
    // Counts before serving, so a read of holding register 0 returns the raised value. Reads of
    // other areas and reads that end in an exception count too. The cast wraps 65535 to 0, and Set
    // defines register 0 if it was not.
    if (read && options.CountUp) {
        data.Set(kHolding, 0, static_cast<std::uint16_t>(data.Get(kHolding, 0) + 1));
    }
    switch (function) {
    case 0x01:
        return ReadBits(data, kCoils, function, pdu);
    case 0x02:
        return ReadBits(data, kDiscrete, function, pdu);
    case 0x03:
        return ReadRegisters(data, kHolding, function, pdu);
    case 0x04:
        return ReadRegisters(data, kInput, function, pdu);
    case 0x05:
        return WriteSingleCoil(data, pdu);
    case 0x06:
        return WriteSingleRegister(data, pdu);
    case 0x08:
        return Diagnostics(pdu);
    case 0x0F:
        return WriteMultipleCoils(data, pdu);
    case 0x10:
        return WriteMultipleRegisters(data, pdu);
    case 0x11:
        return ReportServerId(pdu, options.ServerId);
    case 0x16:
        return MaskWrite(data, pdu);
    case 0x17:
        return ReadWriteRegisters(data, pdu);
    case 0x2B:
        return DeviceIdentification(pdu, options.Identity);
    default:
        return ExceptionPdu(function, kIllegalFunction);
    }
}

} // namespace orvane
