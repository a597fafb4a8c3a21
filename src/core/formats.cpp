/*
 * Turns register values into grid cell texts, and numbers into register bytes, by a format code
 * that selects type, byte order and register count. For a cell, GridCellText asks RowRule whether
 * the row shows a value, RegisterBytes collects the registers in the order given by
 * RegisterOrderOf, and ValueText decodes them; characters go through RegisterCharsText instead.
 * Register order is undone before decoding, so one decoder serves two codes, while the encoders
 * place bytes directly by an order table. The same code indexes the name tables and drives the
 * switches on it, so these have to be changed together.
 */
#include "core/formats.h"

#include "core/codepage.h"
#include "core/hash_table.h"
#include "core/hex.h"
#include "core/number_text.h"

#include <bit>
#include <cstdio>

namespace orvane {

// The index is the format code, 0 to 21, and FormatNames below follows the same order. The line
// break splits a header into two lines.
const std::array<std::string_view, kFormatCodeCount> FormatHeaders = {
    "备用\n鼠标右键选择",    "Signed\n(AB)",
    "Signed\n(BA)",          "UnSigned\n(AB)",
    "UnSigned\n(BA)",        "LongWord\n(AB CD)",
    "LongWord\n(CD AB)",     "LongWord\n(BA DC)",
    "LongWord\n(DC BA)",     "LongInt\n(AB CD)",
    "LongInt\n(CD AB)",      "LongInt\n(BA DC)",
    "LongInt\n(DC BA)",      "Float\n(AB CD)",
    "Float\n(CD AB)",        "Float\n(BA DC)",
    "Float\n(DC BA)",        "Double\n(AB CD EF GH)",
    "Double\n(GH EF CD AB)", "Double\n(BA DC FE HG)",
    "Double\n(HG FE DC BA)", "字符\n(AB)",
};

const std::array<std::string_view, kFormatCodeCount> FormatNames = {
    "",
    "Signed 有符号整数(AB)",
    "Signed 有符号整数(BA)",
    "UnSigned 无符号整数(AB)",
    "UnSigned 无符号整数(BA)",
    "LongWord 无符号整数(AB CD)",
    "LongWord 无符号整数(CD AB)",
    "LongWord 无符号整数(BA DC)",
    "LongWord 无符号整数(DC BA)",
    "LongInt 有符号整数(AB CD)",
    "LongInt 有符号整数(CD AB)",
    "LongInt 有符号整数(BA DC)",
    "LongInt 有符号整数(DC BA)",
    "Float 单精度浮点(AB CD)",
    "Float 单精度浮点(CD AB)",
    "Float 单精度浮点(BA DC)",
    "Float 单精度浮点(DC BA)",
    "Double 双精度浮点(AB CD EF GH)",
    "Double 双精度浮点(GH EF CD AB)",
    "Double 双精度浮点(BA DC FE HG)",
    "Double 双精度浮点(HG FE DC BA)",
    "字符(AB)",
};

std::string_view FormatHeader(int code) {
    // A code that IsValidFormatCode refuses is shown as entry 0 instead of indexing outside the
    // table.
    return FormatHeaders[static_cast<std::size_t>(IsValidFormatCode(code) ? code : 0)];
}

std::string_view FormatName(int code) {
    return FormatNames[static_cast<std::size_t>(IsValidFormatCode(code) ? code : 0)];
}

int FormatRegisterCount(int code) {
    if (code >= 1 && code <= 4) {
        return 1;
    }
    if (code >= 5 && code <= 16) {
        return 2;
    }
    if (code >= 17 && code <= 20) {
        return 4;
    }
    // 0 marks a code without a value, such as code 0 or a number outside 1 to 21; RowRule turns it
    // into empty cells.
    return code == 21 ? 1 : 0;
}

namespace {

ColTypeArray DefaultColTypes() {
    ColTypeArray a;
    for (int k = 0; k < kColTypeCount; ++k) {
        a[static_cast<std::size_t>(k)].id = kDefaultColTypeIds[static_cast<std::size_t>(k)];
        a[static_cast<std::size_t>(k)].ColWidths = k == 0 ? 0 : kFormatColumnWidth;
    }
    return a;
}

// Byte i of the string, 0 past its end.
std::uint64_t At(std::string_view b, std::size_t i) {
    // The cast to unsigned char matters where char is signed: a byte FF would otherwise widen to
    // ones in the upper bits and overwrite the bytes already assembled.
    return i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
}

// The value whose bytes, most significant first, are b[order[0]], b[order[1]], ...
template <std::size_t N>
std::uint64_t Assemble(std::string_view b, const std::array<std::uint8_t, N>& order) {
    // For bytes 12 34 and the order {1, 0} this takes 34 first, then (0x34 << 8) | 0x12 = 0x3412.
    // A string shorter than the order reads as if filled up with zero bytes.
    std::uint64_t v = 0;
    for (std::uint8_t i : order) {
        v = (v << 8) | At(b, i);
    }
    return v;
}

// Register bytes: out[pos[k]] = value byte k (k = 0 most significant).
template <std::size_t N>
std::string Scatter(std::uint64_t v, const std::array<std::uint8_t, N>& pos) {
    std::string out(N, '\0');
    for (std::size_t k = 0; k < N; ++k) {
        // 0x11223344 with positions {2, 3, 0, 1} puts 11 at byte 2, 22 at 3, 33 at 0 and 44 at 1,
        // so the register bytes are 33 44 11 22.
        out[pos[k]] = static_cast<char>((v >> (8 * (N - 1 - k))) & 0xFF);
    }
    return out;
}

// Where value bytes V1.. land in register order, per order name. "AB" is V1 at A (byte 0),
// "CD AB" puts V1 at C (byte 2), and so on.
constexpr std::array<std::uint8_t, 2> kAB = {0, 1};
constexpr std::array<std::uint8_t, 2> kBA = {1, 0};
// The orders in this group are their own inverse (in {2, 3, 0, 1}, 0 goes to 2 and 2 back to 0).
// That is why one table can serve Assemble for reading and Scatter for writing; an order without
// this property would need two.
constexpr std::array<std::uint8_t, 4> kABCD = {0, 1, 2, 3};
constexpr std::array<std::uint8_t, 4> kCDAB = {2, 3, 0, 1};
constexpr std::array<std::uint8_t, 4> kBADC = {1, 0, 3, 2};
constexpr std::array<std::uint8_t, 4> kDCBA = {3, 2, 1, 0};
constexpr std::array<std::uint8_t, 8> kABCDEFGH = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr std::array<std::uint8_t, 8> kGHEFCDAB = {6, 7, 4, 5, 2, 3, 0, 1};
constexpr std::array<std::uint8_t, 8> kBADCFEHG = {1, 0, 3, 2, 5, 4, 7, 6};
constexpr std::array<std::uint8_t, 8> kHGFEDCBA = {7, 6, 5, 4, 3, 2, 1, 0};

} // namespace

ColTypeArray DefaultHoldingColTypes() {
    return DefaultColTypes();
}
ColTypeArray DefaultInputColTypes() {
    return DefaultColTypes();
}

// ---- Decoders -----------------------------------------------------------------------------

std::int16_t BytesToSmallIntAB(std::string_view b) {
    // The cast keeps the low 16 bits as two's complement: bytes FF FE give -2 here and 65534 in
    // BytesToWordAB.
    return static_cast<std::int16_t>(Assemble(b, kAB));
}
std::int16_t BytesToSmallIntBA(std::string_view b) {
    return static_cast<std::int16_t>(Assemble(b, kBA));
}
std::uint16_t BytesToWordAB(std::string_view b) {
    return static_cast<std::uint16_t>(Assemble(b, kAB));
}
std::uint16_t BytesToWordBA(std::string_view b) {
    return static_cast<std::uint16_t>(Assemble(b, kBA));
}
std::uint32_t BytesToLongWordABCD(std::string_view b) {
    // Decoding knows just the orders ABCD and BADC. For CD AB and DC BA the registers have to be
    // swapped beforehand, as RegisterBytes does.
    return static_cast<std::uint32_t>(Assemble(b, kABCD));
}
std::uint32_t BytesToLongWordBADC(std::string_view b) {
    return static_cast<std::uint32_t>(Assemble(b, kBADC));
}
std::int32_t BytesToLongIntABCD(std::string_view b) {
    return static_cast<std::int32_t>(BytesToLongWordABCD(b));
}
std::int32_t BytesToLongIntBADC(std::string_view b) {
    return static_cast<std::int32_t>(BytesToLongWordBADC(b));
}
float BytesToFloatABCD(std::string_view b) {
    // Reinterprets the bits instead of converting the number: 3F 80 00 00 gives 1.0, not
    // 1065353216.
    return std::bit_cast<float>(BytesToLongWordABCD(b));
}
float BytesToFloatBADC(std::string_view b) {
    return std::bit_cast<float>(BytesToLongWordBADC(b));
}
double BytesToDoubleABCDEFGH(std::string_view b) {
    return std::bit_cast<double>(Assemble(b, kABCDEFGH));
}
double BytesToDoubleBADCFEHG(std::string_view b) {
    return std::bit_cast<double>(Assemble(b, kBADCFEHG));
}

// ---- Encoders -----------------------------------------------------------------------------

namespace {
std::uint64_t Low16(std::int32_t v) {
    // Keeps the value modulo 65536, so -2 and 65534 both become FF FE, and the signed and unsigned
    // 16-bit encoders produce the same bytes.
    return static_cast<std::uint16_t>(v);
}
std::uint64_t Bits32(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}
std::uint64_t Bits32(float v) {
    // Takes the bit pattern unchanged; a conversion to an integer would lose the fraction.
    return std::bit_cast<std::uint32_t>(v);
}
std::uint64_t Bits64(double v) {
    return std::bit_cast<std::uint64_t>(v);
}
} // namespace

std::string SmallIntToBytesAB(std::int32_t v) {
    return Scatter(Low16(v), kAB);
}
std::string SmallIntToBytesBA(std::int32_t v) {
    return Scatter(Low16(v), kBA);
}
std::string WordToBytesAB(std::int32_t v) {
    return Scatter(Low16(v), kAB);
}
std::string WordToBytesBA(std::int32_t v) {
    return Scatter(Low16(v), kBA);
}
std::string LongWordToBytesABCD(std::uint32_t v) {
    return Scatter(v, kABCD);
}
std::string LongWordToBytesCDAB(std::uint32_t v) {
    return Scatter(v, kCDAB);
}
std::string LongWordToBytesBADC(std::uint32_t v) {
    return Scatter(v, kBADC);
}
std::string LongWordToBytesDCBA(std::uint32_t v) {
    return Scatter(v, kDCBA);
}
std::string LongIntToBytesABCD(std::int32_t v) {
    return Scatter(Bits32(v), kABCD);
}
std::string LongIntToBytesCDAB(std::int32_t v) {
    return Scatter(Bits32(v), kCDAB);
}
std::string LongIntToBytesBADC(std::int32_t v) {
    return Scatter(Bits32(v), kBADC);
}
std::string LongIntToBytesDCBA(std::int32_t v) {
    return Scatter(Bits32(v), kDCBA);
}
std::string FloatToBytesABCD(float v) {
    return Scatter(Bits32(v), kABCD);
}
std::string FloatToBytesCDAB(float v) {
    return Scatter(Bits32(v), kCDAB);
}
std::string FloatToBytesBADC(float v) {
    return Scatter(Bits32(v), kBADC);
}
std::string FloatToBytesDCBA(float v) {
    return Scatter(Bits32(v), kDCBA);
}
std::string DoubleToBytesABCDEFGH(double v) {
    return Scatter(Bits64(v), kABCDEFGH);
}
std::string DoubleToBytesGHEFCDAB(double v) {
    return Scatter(Bits64(v), kGHEFCDAB);
}
std::string DoubleToBytesBADCFEHG(double v) {
    return Scatter(Bits64(v), kBADCFEHG);
}
std::string DoubleToBytesHGFEDCBA(double v) {
    return Scatter(Bits64(v), kHGFEDCBA);
}

// ---- Register bytes and value texts -------------------------------------------------------

RegisterOrder RegisterOrderOf(int code) {
    // offset[i] is the distance from the first register to the one read in place i, and count is
    // how many are read. {1, 0} reads the second register first, which turns CD AB into AB CD and
    // DC BA into BA DC.
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 21:
        return {{0, 0, 0, 0}, 1};
    case 5:
    case 7:
    case 9:
    case 11:
    case 13:
    case 15:
        return {{0, 1, 0, 0}, 2};
    case 6:
    case 8:
    case 10:
    case 12:
    case 14:
    case 16:
        return {{1, 0, 0, 0}, 2};
    case 17:
    case 19:
        return {{0, 1, 2, 3}, 4};
    case 18:
    case 20:
        return {{3, 2, 1, 0}, 4};
    default:
        return {};
    }
}

namespace {

// Upper-case hex digits of the value taken as unsigned 64-bit, at least four of them.
std::string RegisterHex(std::int32_t value) {
    char buf[24];
    // Widening through int64_t keeps the sign, so -1 prints as 16 digits F, while 10 prints as
    // "000A". The buffer has room for those 16 digits and the ending zero.
    std::snprintf(buf, sizeof buf, "%04llX",
                  static_cast<unsigned long long>(static_cast<std::int64_t>(value)));
    return buf;
}

} // namespace

std::optional<std::string> RegisterBytes(const THashTable& table, std::int64_t number, int code) {
    const RegisterOrder order = RegisterOrderOf(code);
    std::array<std::int32_t, 4> values{};
    bool allWords = true;
    for (int i = 0; i < order.count; ++i) {
        const TVariant v =
            table.Get(std::to_string(number + order.offset[static_cast<std::size_t>(i)]));
        // One missing register makes the whole value missing, so no number is built from partial
        // data.
        if (v.IsMissing()) {
            return std::nullopt;
        }
        values[static_cast<std::size_t>(i)] = v.ToInt();
        allWords = allWords && v.ToInt() >= 0 && v.ToInt() <= 0xFFFF;
    }
    std::string bytes;
    if (allWords) {
        // Four hex digits per register scan to exactly its high and low byte.
        for (int i = 0; i < order.count; ++i) {
            const auto w = static_cast<std::uint16_t>(values[static_cast<std::size_t>(i)]);
            // High byte first. With code 6 and registers 0x1234 and 0x5678 in the table, the
            // result is 56 78 12 34, which decodes to 0x56781234.
            bytes += static_cast<char>(w >> 8);
            bytes += static_cast<char>(w & 0xFF);
        }
        return bytes;
    }
    // A value outside 0..65535 (not one a slave reports) widens its register's hex text and
    // shifts the following registers' bytes, exactly as the joined text scans.
    std::string hex;
    for (int i = 0; i < order.count; ++i) {
        // A register of 70000 gives "11170". With a following register of 1 the joined text is
        // "111700001", where the second register no longer starts on a byte boundary.
        hex += RegisterHex(values[static_cast<std::size_t>(i)]);
    }
    return HexStrToBytes(hex);
}

std::string ValueText(int code, std::string_view b, int dotLen, std::string_view sep) {
    // Expects the bytes RegisterBytes returned for the same code; that is why two codes share a
    // decoder. Code 21 ends in the default, as GridCellText handles it earlier.
    switch (code) {
    case 1:
        return std::to_string(BytesToSmallIntAB(b));
    case 2:
        return std::to_string(BytesToSmallIntBA(b));
    case 3:
        return std::to_string(BytesToWordAB(b));
    case 4:
        return std::to_string(BytesToWordBA(b));
    case 5:
    case 6:
        return std::to_string(BytesToLongWordABCD(b));
    case 7:
    case 8:
        return std::to_string(BytesToLongWordBADC(b));
    case 9:
    case 10:
        return std::to_string(BytesToLongIntABCD(b));
    case 11:
    case 12:
        return std::to_string(BytesToLongIntBADC(b));
    case 13:
    case 14:
        return FloatCellText(BytesToFloatABCD(b), dotLen, sep);
    case 15:
    case 16:
        return FloatCellText(BytesToFloatBADC(b), dotLen, sep);
    case 17:
    case 18:
        return DoubleCellText(BytesToDoubleABCDEFGH(b), dotLen, sep);
    case 19:
    case 20:
        return DoubleCellText(BytesToDoubleBADCFEHG(b), dotLen, sep);
    default:
        return {};
    }
}

std::string RegisterCharsText(std::int32_t registerValue) {
    if (registerValue >= 0 && registerValue <= 0xFFFF) {
        const char pair[2] = {static_cast<char>(registerValue >> 8),
                              static_cast<char>(registerValue & 0xFF)};
        // The length is passed explicitly, so a zero byte does not end the pair early.
        return AnsiBytesToText(std::string_view(pair, 2));
    }
    // Wider values give longer hex text; its strict pair conversion may refuse an odd
    // length, and a cell then stays empty rather than breaking the whole grid's redraw.
    try {
        return AnsiBytesToText(WideHexToBytes(RegisterHex(registerValue)));
    } catch (const EConvertError&) {
        return {};
    }
}

// ---- Cell texts ---------------------------------------------------------------------------

RowShow RowRule(int code, int row, int rowCount) {
    const int regs = FormatRegisterCount(code);
    if (regs == 0) {
        return RowShow::Empty;
    }
    // A single register needs no rows beyond its own, so rowCount plays no part.
    if (regs == 1) {
        return RowShow::Value;
    }
    // Rows 1, 1+regs, 1+2*regs, ... start a group; the group needs rows row..row+regs-1.
    const std::int64_t r = row;
    if ((r - 1) % regs != 0) {
        return RowShow::Empty;
    }
    // The last usable row is rowCount - 1. With rowCount 11 and four registers, the group at row 5
    // ends at 8 and shows its value, while the group at row 9 would end at 12 and is invalid.
    return r + regs - 1 >= rowCount ? RowShow::Invalid : RowShow::Value;
}

RegisterRowTexts RegisterFixedTexts(const THashTable& table, std::int64_t number) {
    const TVariant v = table.Get(std::to_string(number));
    if (v.IsMissing()) {
        return {};
    }
    const std::int32_t value = v.ToInt();
    // These texts do not depend on a format code. The hex text has at least four digits, so 10
    // gives "0x000A".
    return {std::to_string(value), "0x" + RegisterHex(value), IntToBinStr(value, 16)};
}

std::string GridCellText(const THashTable& table, std::int64_t number, int row, int rowCount,
                         int code, int dotLen, std::string_view decimalSep) {
    // Decided before the table is read, so the continuation rows of a wide value and the columns
    // without a format need no lookup.
    switch (RowRule(code, row, rowCount)) {
    case RowShow::Empty:
        return {};
    case RowShow::Invalid:
        return std::string(kInvalidCellText);
    case RowShow::Value:
        break;
    }
    // Characters bypass RegisterBytes because RegisterCharsText needs the register value itself to
    // tell values beyond 16 bits apart.
    if (code == 21) {
        const TVariant v = table.Get(std::to_string(number));
        return v.IsMissing() ? std::string() : RegisterCharsText(v.ToInt());
    }
    const std::optional<std::string> bytes = RegisterBytes(table, number, code);
    return bytes ? ValueText(code, *bytes, dotLen, decimalSep) : std::string();
}

// ---- Address texts ------------------------------------------------------------------------

std::string inttolenstr(std::int64_t value, int len) {
    std::string s = std::to_string(value);
    // The comparison has to come first: for a text longer than len the unsigned subtraction would
    // wrap. Such a text is returned uncut.
    if (static_cast<int>(s.size()) < len) {
        s.insert(0, static_cast<std::size_t>(len) - s.size(), '0');
    }
    return s;
}

std::string CalcShowAddrTxt(std::int64_t start, int dataType) {
    // From 10000 on, the short form would lose its leading digit: 40000 + 10000 is 50000. The
    // larger base gives 410000 instead. Type 0 has no base and grows by one zero: 1 shows as
    // "00001", 10000 as "010000".
    const bool wide = start >= 10000;
    switch (dataType) {
    case 0:
        return inttolenstr(start, wide ? 6 : 5);
    case 1:
        return std::to_string((wide ? 100000 : 10000) + start);
    case 3:
        return std::to_string((wide ? 300000 : 30000) + start);
    case 4:
        return std::to_string((wide ? 400000 : 40000) + start);
    default:
        return {};
    }
}

} // namespace orvane
