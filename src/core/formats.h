// Register value formats: byte-order codecs, display format codes 0..21 and the cell texts
// of the register grids, plus the address texts of coil and register numbers.
//
// Byte letters: A, B are the high and low byte of register n (the row's own register),
// C, D of n+1, E, F of n+2, G, H of n+3. An order name lists the value's bytes from most to
// least significant, so "AB CD" is big-endian with the high word first and "CD AB" swaps the
// words.
//
// Byte strings are std::string of 8-bit values in register order, high byte of each register
// first. All functions are pure; the cell texts read the value table but do not change it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class THashTable;

// ---- Format codes -------------------------------------------------------------------------

inline constexpr int kFormatCodeCount = 22; // valid codes 0..21; 0 shows nothing

// Column header per code; "\n" is the line break of the two-line header.
extern const std::array<std::string_view, kFormatCodeCount> FormatHeaders;
// Long name per code, shown by the value edit dialog (empty for code 0).
extern const std::array<std::string_view, kFormatCodeCount> FormatNames;

constexpr bool IsValidFormatCode(int code) {
    return code >= 0 && code < kFormatCodeCount;
}
// A code outside 0..21 (only a hand-edited settings file can hold one) behaves as code 0:
// the column shows nothing and carries the header of the spare column.
std::string_view FormatHeader(int code);
std::string_view FormatName(int code);
// Registers one value of the code occupies: 0 (code 0), 1, 2 or 4.
int FormatRegisterCount(int code);

// ---- Column descriptors -------------------------------------------------------------------

struct DataType {
    std::int8_t id = 0;         // format code of the column
    std::string Txt;            // unused, stays empty
    std::int32_t ColWidths = 0; // column width in pixels
};

// Element k describes grid column k + 3; element 0 (column 3, always binary) is not a format
// column.
inline constexpr int kColTypeCount = 7;
using ColTypeArray = std::array<DataType, kColTypeCount>;
inline constexpr std::array<std::int8_t, kColTypeCount> kDefaultColTypeIds = {0, 1,  3, 5,
                                                                              9, 13, 17};
inline constexpr std::int32_t kFormatColumnWidth = 90;

// ids 0, 1, 3, 5, 9, 13, 17; widths 0 for element 0 and 90 for the format columns.
ColTypeArray DefaultHoldingColTypes();
ColTypeArray DefaultInputColTypes();

// ---- Byte decoders ------------------------------------------------------------------------
// Each reads the first 2, 4 or 8 bytes b1, b2, ... (bytes beyond the end of a shorter string
// count as 0, so an empty string decodes as 0). The suffix is the significance order.

std::int16_t BytesToSmallIntAB(std::string_view bytes);    // b1 b2
std::int16_t BytesToSmallIntBA(std::string_view bytes);    // b2 b1
std::uint16_t BytesToWordAB(std::string_view bytes);       // b1 b2
std::uint16_t BytesToWordBA(std::string_view bytes);       // b2 b1
std::uint32_t BytesToLongWordABCD(std::string_view bytes); // b1 b2 b3 b4
std::uint32_t BytesToLongWordBADC(std::string_view bytes); // b2 b1 b4 b3
std::int32_t BytesToLongIntABCD(std::string_view bytes);   // b1 b2 b3 b4
std::int32_t BytesToLongIntBADC(std::string_view bytes);   // b2 b1 b4 b3
float BytesToFloatABCD(std::string_view bytes);            // IEEE 754 bits b1 b2 b3 b4
float BytesToFloatBADC(std::string_view bytes);            // b2 b1 b4 b3
double BytesToDoubleABCDEFGH(std::string_view bytes);      // b1 … b8
double BytesToDoubleBADCFEHG(std::string_view bytes);      // b2 b1 b4 b3 b6 b5 b8 b7

// ---- Byte encoders ------------------------------------------------------------------------
// The exact inverse of the decoding of the code: the value's bytes, most significant first,
// land at the byte letters of the order name. Results hold 2, 4 or 8 bytes in register order.

std::string SmallIntToBytesAB(std::int32_t value);    // code 1, low 16 bits
std::string SmallIntToBytesBA(std::int32_t value);    // code 2
std::string WordToBytesAB(std::int32_t value);        // code 3
std::string WordToBytesBA(std::int32_t value);        // code 4
std::string LongWordToBytesABCD(std::uint32_t value); // code 5
std::string LongWordToBytesCDAB(std::uint32_t value); // code 6
std::string LongWordToBytesBADC(std::uint32_t value); // code 7
std::string LongWordToBytesDCBA(std::uint32_t value); // code 8
std::string LongIntToBytesABCD(std::int32_t value);   // code 9
std::string LongIntToBytesCDAB(std::int32_t value);   // code 10
std::string LongIntToBytesBADC(std::int32_t value);   // code 11
std::string LongIntToBytesDCBA(std::int32_t value);   // code 12
std::string FloatToBytesABCD(float value);            // code 13
std::string FloatToBytesCDAB(float value);            // code 14
std::string FloatToBytesBADC(float value);            // code 15
std::string FloatToBytesDCBA(float value);            // code 16
std::string DoubleToBytesABCDEFGH(double value);      // code 17
std::string DoubleToBytesGHEFCDAB(double value);      // code 18
std::string DoubleToBytesBADCFEHG(double value);      // code 19
std::string DoubleToBytesHGFEDCBA(double value);      // code 20

// ---- Register bytes and value texts -------------------------------------------------------

// Offsets from n of the registers of a value of the code, in the order their bytes are
// joined: {0}, {0,1}, {1,0}, {0,1,2,3} or {3,2,1,0}. Code 0 and invalid codes: empty.
struct RegisterOrder {
    std::array<std::uint8_t, 4> offset{};
    int count = 0;
};
RegisterOrder RegisterOrderOf(int code);

// Bytes of the value of the code whose first register is `number`: every register's stored
// value as hex text of at least four digits (of the value taken as unsigned 64-bit), joined
// in register order and scanned as hex pairs. nullopt when the table lacks any of them.
std::optional<std::string> RegisterBytes(const THashTable& table, std::int64_t number, int code);

// Text of a value of the code (1..20) from its register bytes as RegisterBytes gives them.
// Code 0, 21 and invalid codes give "".
std::string ValueText(int code, std::string_view bytes, int dotLen,
                      std::string_view decimalSep = ".");

// Code 21: the register's two bytes, high byte first, read in the system code page.
std::string RegisterCharsText(std::int32_t registerValue);

// ---- Cell texts of a register grid --------------------------------------------------------

inline constexpr std::string_view kInvalidCellText = "无效";

// How a row shows a multi-register value. Groups are counted from grid row 1: a
// two-register value is shown on rows 1, 3, 5, …, a four-register one on rows 1, 5, 9, …;
// a group cut off by the end of the read (rowCount counts the header row) is invalid.
enum class RowShow { Empty, Invalid, Value };
RowShow RowRule(int code, int row, int rowCount);

// Columns 1 to 3 of a register row: decimal, "0x" and at least four hex digits, and sixteen
// binary digits in groups of four. All three are empty for a register the table lacks.
struct RegisterRowTexts {
    std::string Dec;
    std::string Hex;
    std::string Bin;
};
RegisterRowTexts RegisterFixedTexts(const THashTable& table, std::int64_t number);

// The text of a format column's cell: grid row `row` (row 1 = first register of the read)
// shows the value of format `code` whose first register is `number`, with `dotLen` decimal
// places. Empty for code 0, for rows that do not start a group and for values with a
// register the table lacks; kInvalidCellText for a group cut off by the end of the read.
std::string GridCellText(const THashTable& table, std::int64_t number, int row, int rowCount,
                         int code, int dotLen, std::string_view decimalSep = ".");

// ---- Address texts ------------------------------------------------------------------------

// Decimal text of value with "0" put in front until it has len characters.
std::string inttolenstr(std::int64_t value, int len);
// Address text of number `start` in area code `dataType` (0 coils, 1 discrete inputs,
// 3 input registers, 4 holding registers): 00001 / 10001 / 30001 / 40001 below 10000, the
// six-digit forms 010000 / 110000 / 310000 / 410000 from 10000 on; "" for other codes.
std::string CalcShowAddrTxt(std::int64_t start, int dataType);

} // namespace orvane
