// The value-edit dialog's entries over arbitrary text: the decimal, hexadecimal and binary
// panels and the format panel for every display format, with the write bytes of an accepted
// entry. An accepted register value fits 16 bits; refused entries carry their message; the
// write data has the width of its format.
//
// Input layout: byte 0 format code (mod 22) and separator choice, bytes 1-2 range; the rest
// is the typed text.
#include "core/value_edit.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace orvane;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void CheckResult(const EntryResult& r) {
    if (r.outcome == EntryOutcome::Refused) {
        Require(!r.message.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const int code = data[0] % 22;
    const std::string_view sep = (data[0] & 0x80U) != 0 ? "," : ".";
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);

    const EntryResult dec = CheckDecEntry(text);
    CheckResult(dec);
    if (dec.accepted()) {
        Require(dec.value >= 0 && dec.value <= 65535);
    }
    // The dialog's hex field holds at most four digits (two for a coil row).
    const std::string hexField = text.substr(0, 4);
    const EntryResult hex = CheckHexEntry(hexField);
    CheckResult(hex);
    if (hex.accepted()) {
        Require(hex.value >= 0 && hex.value <= 65535);
    }
    CheckResult(CheckHexEntry(text));
    for (int digits : {8, 16}) {
        const EntryResult bin = CheckBinEntry(text, digits);
        CheckResult(bin);
        if (bin.accepted()) {
            Require(bin.value >= 0 && bin.value < (1 << digits));
        }
    }

    FlatIntRange range;
    range.startAddr = 1 + data[1];
    range.len = data[2] % 121;
    range.addr = range.startAddr + (data[1] % 130);
    const EntryResult flat = CheckFlatIntEntry(code, text, range, sep);
    CheckResult(flat);
    const EditFilter filter = FlatIntFilter(code);
    for (unsigned char c : text) {
        (void)FilterAccepts(filter, c);
    }
    if (flat.accepted()) {
        const std::string bytes = FlatIntBytes(code, flat.text, sep);
        if (code <= 4) {
            Require(bytes.size() == 2);
        } else if (code <= 16) {
            Require(bytes.size() == 4);
        } else if (code <= 20) {
            Require(bytes.size() == 8);
        }
        for (std::size_t i = 0; i < RegisterCountOf(bytes); ++i) {
            const std::int32_t v = RegisterValueAt(bytes, i);
            Require(v >= 0 && v <= 65535);
        }
    }
    return 0;
}
