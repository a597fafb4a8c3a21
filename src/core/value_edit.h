// Value editing: what a value typed into the edit dialog means, whether it is accepted, and
// the data bytes of the writes that follow an edit.
//
// The dialog offers five panels: a decimal word, four (or two) hexadecimal digits, a binary
// pattern, a True/False choice and a value in one of the display formats 0..21. Each entry
// check answers one of three outcomes: accepted (with the value), refused with the text of
// an error box (the dialog stays open), or unparsed (the dialog closes without a change and
// without a message: the decimal and hexadecimal panels).
//
// Texts are UTF-8; byte strings are std::string of 8-bit values, two bytes per register,
// high byte first. All functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class THashTable;

// ---- Error box texts ----------------------------------------------------------------------

inline constexpr std::string_view kMsgBinWrong = "二进制数据有误！\r\r请重新输入数据！";
inline constexpr std::string_view kMsgWordRange =
    "Word 16位无符号整数 数据超限！\r数据范围：0 .. 65535\r\r请重新输入数据！";
inline constexpr std::string_view kMsgSmallIntRange =
    "Smallint 16位有符号整数 数据超限！\r数据范围：-32768 .. 32767\r\r请重新输入数据！";
inline constexpr std::string_view kMsgSmallIntWrong =
    "Smallint数据有误！\r数据范围：-32768 .. 32767\r\r请重新输入数据！";
inline constexpr std::string_view kMsgUnSignedRange =
    "UnSigned 16位无符号整数 数据超限！\r数据范围：0 .. 65535\r\r请重新输入数据！";
inline constexpr std::string_view kMsgUnSignedWrong =
    "UnSigned 16位无符号整数 数据有误！\r数据范围：0 .. 65535\r\r请重新输入数据！";
inline constexpr std::string_view kMsgLongWordWrong =
    "LongWord 32位无符号整数 数据有误！\r数据范围：0 .. 4294967295\r\r请重新输入数据！";
inline constexpr std::string_view kMsgLongIntWrong =
    "LongInt 32位有符号整数 数据有误！\r数据范围："
    "-2147483648 .. 2147483647\r\r请重新输入数据！";
inline constexpr std::string_view kMsgFloatRange =
    "Float 单精度浮点数据超限！\r数据范围：-3.4E38 .. 3.4E38\r\r请重新输入数据！";
inline constexpr std::string_view kMsgFloatWrong =
    "Float数据有误！\r数据范围：-3.4E38 .. 3.4E38\r\r请重新输入数据！";
inline constexpr std::string_view kMsgDoubleRange =
    "Double数据超限！\r数据范围：--1.79E308) .. 1.79E308\r\r请重新输入数据！";
inline constexpr std::string_view kMsgDoubleWrong =
    "Double数据有误！数据范围：--1.79E308) .. 1.79E308\r\r请重新输入数据！";
inline constexpr std::string_view kMsgStringTooLong =
    "输入的字符串长度过长！超出设定的读写长度区域\r\r请重新输入字符串！";

// ---- Entry checks -------------------------------------------------------------------------

enum class EntryOutcome {
    Accepted, // the entry is valid: value / text hold the result
    Refused,  // show message in an error box and keep the dialog open
    Unparsed, // close the dialog without a change and without a message
};

struct EntryResult {
    EntryOutcome outcome = EntryOutcome::Unparsed;
    std::int32_t value = 0;   // decimal, hexadecimal and binary panels
    std::string text;         // format panel: the text as accepted (trimmed / padded)
    std::string_view message; // Refused only
    bool accepted() const { return outcome == EntryOutcome::Accepted; }
};

// Decimal panel (edWord): digits of one register value. Text that is no integer is
// unparsed; a value above 65535 (a register holds 16 bits) is refused with kMsgWordRange.
EntryResult CheckDecEntry(std::string_view text);

// Hexadecimal panel (edHex): hex digits, either case, blanks around them ignored. Anything
// else (an empty field too) is unparsed.
EntryResult CheckHexEntry(std::string_view text);

// Binary panel (edBinInt, its mask's blanks removed) and format code 0: the trimmed text
// must be "0"s and "1"s, at most maxDigits of them; it is read left-padded with "0" (an
// empty text reads as 0). Anything else is refused with kMsgBinWrong.
EntryResult CheckBinEntry(std::string_view text, int maxDigits = 16);

// Where the format panel's value goes: register number addr of a read of len registers
// from number startAddr. Only the string format (21) looks at it.
struct FlatIntRange {
    std::int64_t addr = 0;
    std::int64_t len = 0;
    std::int64_t startAddr = 0;
    // Registers from addr to the end of the read (never below 0).
    std::int64_t RegistersLeft() const;
};

// Format panel (edFlatInt) for display format `code` 0..21. Floating-point text uses
// decimalSep (the user's locale) or "." as its separator. Accepted text: trimmed for code 0,
// padded with one blank to an even byte count for code 21, unchanged otherwise. Codes
// outside 0..21 are unparsed.
EntryResult CheckFlatIntEntry(int code, std::string_view text, const FlatIntRange& range,
                              std::string_view decimalSep = ".");

// The data bytes of a write of an accepted format-panel text, in register order:
// 2 bytes for codes 0..4, 4 for 5..16, 8 for 17..20, the text's bytes in the system code
// page for 21. Floating-point text that does not parse counts as 0. Empty for codes outside
// 0..21.
std::string FlatIntBytes(int code, std::string_view text, std::string_view decimalSep = ".");

// Register value (0..65535) of bytes 2i and 2i+1 of a data byte string; a last odd byte is
// not a register.
std::int32_t RegisterValueAt(std::string_view bytes, std::size_t i);
inline std::size_t RegisterCountOf(std::string_view bytes) {
    return bytes.size() / 2;
}

// ---- Coil rows ----------------------------------------------------------------------------

// A coil row of the output-coil grid holds coils boolFirstAddr .. boolFirstAddr + 7; on the
// last row of a read of len coils from number start only the first 8 - outside of them
// belong to the read. Writing the row byte `value` writes `quantity` coils from
// boolFirstAddr with the row byte's bits of coils outside the read cleared.
struct CoilRowWrite {
    int quantity = 8;      // coils written, 8 - outside (0 when the row lies outside the read)
    int outside = 0;       // coils of the row beyond the read
    std::uint8_t bits = 0; // bit e: coil boolFirstAddr + e
};
CoilRowWrite CoilRowBits(std::int64_t boolFirstAddr, std::int64_t start, std::int64_t len,
                         std::int32_t value);

// ---- Write all ----------------------------------------------------------------------------

// The data of a write of a whole last-read range from the value store: coils packed eight
// to a byte (the first coil of each group in bit 0, unused high bits of a last byte zero) or
// registers as two bytes each, high byte first. A value the store does not hold is never
// guessed: `missing` then names the first such number and `bytes` is empty.
struct WriteAllData {
    std::string bytes;
    std::optional<std::int64_t> missing;
};
WriteAllData PackCoils(const THashTable& coils, std::int64_t start, std::int64_t len);
WriteAllData PackRegisters(const THashTable& registers, std::int64_t start, std::int64_t len);

// ---- Character filters of the dialog's edits ----------------------------------------------

enum class EditFilter {
    Everything,   // edHex, edFlatInt for code 21
    Digits,       // edWord, edFlatInt for codes 3..8
    Bits,         // edBinInt, edFlatInt for code 0
    SignedDigits, // edFlatInt for codes 1, 2, 9..12: digits and "-"
    FloatChars,   // edFlatInt for codes 13..20: digits, ".", "-", "E"
};
EditFilter FlatIntFilter(int code);
// Whether a typed character passes the filter; Backspace (8) always does.
bool FilterAccepts(EditFilter filter, char32_t ch);

} // namespace orvane
