/*
 * Converts between raw bytes and hex text, and checks Modbus frames given as hex text. Hex is read
 * in two ways: LenientScan steps over whatever is not a digit, while PairVal and ForEachStrictPair
 * work on fixed pairs and report a bad one. HexCRC16 and HexLRC feed strict pairs into their
 * checksums, and MdCRC and MdLRC compare those results with the digits a frame carries. No state
 * is kept between calls.
 */
#include "core/hex.h"

#include <cstddef>

namespace orvane {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, unsigned value) {
    out += kDigits[(value >> 4) & 0x0F];
    out += kDigits[value & 0x0F];
}

// Value of a two-character pair that must be exactly two hex digits (no blank, no sign);
// -1 otherwise.
int PairVal(char hi, char lo) {
    const int h = HexDigitValue(hi);
    const int l = HexDigitValue(lo);
    if (h < 0 || l < 0) {
        return -1;
    }
    return h * 16 + l;
}

[[noreturn]] void ThrowBadPair(std::string_view pair, std::string_view text) {
    throw EConvertError("'" + std::string(pair) + "' is not a valid hex byte (in '" +
                        std::string(text) + "')");
}

// Length / 2 rounded half to even: odd lengths 1, 5, 9 ... round down, 3, 7, 11 ... round up.
std::size_t HalfRoundedToEven(std::size_t len) {
    // Length 5 has half 2, which is even and stays 2; length 7 has half 3 and becomes 4, so the
    // last pair starts at index 6 and holds a single character.
    const std::size_t half = len / 2;
    if (len % 2 == 1 && half % 2 == 1) {
        return half + 1;
    }
    return half;
}

// Shared by the byte and wide forms of the lenient scan.
template <typename Out> Out LenientScan(std::string_view hex) {
    Out out;
    out.reserve(hex.size() / 2);
    std::size_t pos = 0;
    while (pos < hex.size()) {
        while (pos < hex.size() && HexDigitValue(hex[pos]) < 0) {
            ++pos;
        }
        if (pos >= hex.size()) {
            break;
        }
        int value = HexDigitValue(hex[pos]);
        if (pos + 1 < hex.size() && HexDigitValue(hex[pos + 1]) >= 0) {
            value = value * 16 + HexDigitValue(hex[pos + 1]);
        }
        out.push_back(static_cast<typename Out::value_type>(value));
        // Also right after a lone digit: the character stepped over is then the non-digit that
        // ended it, or lies past the end, where the loop condition stops.
        pos += 2;
    }
    return out;
}

// Bytes of contiguous hex text for the checksums: length / 2 pairs, a trailing odd digit
// ignored. Calls `bad` with the offending pair when a pair is not two hex digits; the sink
// receives every byte value.
template <typename Sink, typename Bad>
bool ForEachStrictPair(std::string_view hex, Sink&& sink, Bad&& bad) {
    const std::size_t n = hex.size() / 2;
    for (std::size_t k = 0; k < n; ++k) {
        const int v = PairVal(hex[2 * k], hex[2 * k + 1]);
        if (v < 0) {
            // Earlier pairs have already reached the sink, so a caller whose `bad` returns must
            // discard what it gathered when the result is false.
            bad(hex.substr(2 * k, 2));
            return false;
        }
        sink(static_cast<unsigned>(v));
    }
    return true;
}

bool IsTrimmed(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as blanks.
    return static_cast<unsigned char>(c) <= 0x20;
}

} // namespace

std::string HexStrToBytes(std::string_view hex) {
    return LenientScan<std::string>(hex);
}

std::u16string HexStrToWideBytes(std::string_view hex) {
    return LenientScan<std::u16string>(hex);
}

std::string BytesToHex(std::string_view bytes) {
    return BytesToHexSep(bytes, {});
}

std::string BytesToHexSep(std::string_view bytes, std::string_view sep) {
    std::string out;
    if (bytes.empty()) {
        return out;
    }
    out.reserve(bytes.size() * (2 + sep.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out += sep;
        }
        AppendHexByte(out, static_cast<unsigned char>(bytes[i]));
    }
    return out;
}

std::string WideToHexSep(std::u16string_view wide, std::string_view sep) {
    std::string out;
    out.reserve(wide.size() * (2 + sep.size()));
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (i > 0) {
            out += sep;
        }
        unsigned code = wide[i];
        if (code > 0xFF) {
            // As many digits as the code needs (3 or 4), most significant first.
            int shift = code > 0xFFF ? 12 : 8;
            for (; shift >= 0; shift -= 4) {
                out += kDigits[(code >> shift) & 0x0F];
            }
        } else {
            AppendHexByte(out, code);
        }
    }
    return out;
}

std::string HexCRC16(std::string_view hex) {
    unsigned crc = 0xFFFF;
    // The result can be ignored because ThrowBadPair does not return. Text without a full pair
    // leaves the start value and gives "FFFF".
    ForEachStrictPair(
        hex,
        [&crc](unsigned byte) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & 1U) ? (crc >> 1) ^ 0xA001U : crc >> 1;
            }
        },
        [hex](std::string_view pair) { ThrowBadPair(pair, hex); });
    std::string out;
    // Low byte first, the order in which RTU frames carry it: a crc of 0x0A84 becomes "840A".
    AppendHexByte(out, crc & 0xFF);
    AppendHexByte(out, (crc >> 8) & 0xFF);
    return out;
}

std::string HexLRC(std::string_view hex) {
    unsigned sum = 0;
    const bool ok = ForEachStrictPair(
        hex, [&sum](unsigned byte) { sum += byte; }, [](std::string_view) {});
    if (!ok) {
        return {};
    }
    std::string out;
    // Two's complement of the sum, cut to one byte: a sum of 0x05 gives "FB", and 0x05 + 0xFB is 0
    // modulo 256.
    AppendHexByte(out, (~sum + 1U) & 0xFF);
    return out;
}

std::string HexToChars(std::string_view hex) {
    const std::size_t n = hex.size() / 2;
    std::string out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::string_view pair = hex.substr(2 * k, 2);
        // Trimming lets a padded digit count: " A" and "A " both become 0AH, while two blanks
        // leave an empty pair, which gives a space below.
        while (!pair.empty() && IsTrimmed(pair.front())) {
            pair.remove_prefix(1);
        }
        while (!pair.empty() && IsTrimmed(pair.back())) {
            pair.remove_suffix(1);
        }
        int value = -1;
        if (pair.size() == 1) {
            value = HexDigitValue(pair[0]);
        } else if (pair.size() == 2) {
            value = PairVal(pair[0], pair[1]);
        }
        out += value < 0 ? '\x20' : static_cast<char>(value);
    }
    return out;
}

std::string WideHexToBytes(std::string_view hex) {
    std::string out;
    if (hex.size() < 2) {
        return out;
    }
    const std::size_t n = HalfRoundedToEven(hex.size());
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view pair = hex.substr(2 * k, 2);
        // An odd length whose half rounds up leaves a last pair of one character.
        const int value = pair.size() == 2 ? PairVal(pair[0], pair[1]) : -1;
        if (value < 0) {
            ThrowBadPair(pair, hex);
        }
        out += static_cast<char>(value);
    }
    return out;
}

bool MdCRC(std::string_view data) {
    if (data.size() < 5) {
        return false;
    }
    const std::string_view body = data.substr(0, data.size() - 4);
    return HexCRC16(body) == data.substr(data.size() - 4);
}

bool MdLRC(std::string_view data) {
    // 11 characters: the shortest exception reply ":AAFFEELL\r\n" seen as hex of its characters.
    if (data.size() < 22) {
        return false;
    }
    const std::size_t p = data.find("3A");
    const std::size_t q = data.find("0D0A");
    if (p == std::string_view::npos || q == std::string_view::npos) {
        return false;
    }
    // Between the colon and the two LRC characters; the searches are not aligned to pairs,
    // so the markers may be found anywhere and these spans may be empty.
    std::string_view body;
    // The 6 is the two digits of "3A" plus the four that encode the LRC characters. For
    // ":010300000001FB\r\n", p is 0 and q is 30, so the body is the 24 digits from index 2 and the
    // LRC starts at 26. The test also keeps the unsigned subtraction from wrapping when the end
    // marker comes first.
    if (q >= p + 6) {
        body = data.substr(p + 2, q - p - 6);
    }
    const std::size_t lrcStart = q >= 4 ? q - 4 : 0;
    const std::string_view lrc = data.substr(lrcStart, 4);
    // HexToChars first turns the digits back into the frame's characters, which are hex text
    // themselves. A body HexLRC cannot read gives "", which cannot equal the two characters on the
    // right, so the result is false.
    return HexLRC(HexToChars(body)) == HexToChars(lrc);
}

std::string GroupHexPairs(std::string_view text, std::string_view sep) {
    const std::size_t groups = HalfRoundedToEven(text.size());
    std::string out;
    out.reserve(text.size() + groups * sep.size());
    for (std::size_t i = 0; i < groups; ++i) {
        if (i > 0) {
            out += sep;
        }
        out += text.substr(2 * i, 2);
    }
    return out;
}

std::string BoolToText(bool value) {
    return value ? "True" : "False";
}

std::string BoolTextToBit(std::string_view text) {
    return (text == "True" || text == "1") ? "1" : "0";
}

std::int32_t BinStrToInt(std::string_view text) {
    std::uint32_t value = 0;
    for (const char c : text) {
        // Unsigned arithmetic makes overflow wrap: 32 ones give -1 after the final cast.
        value = value * 2U + static_cast<std::uint32_t>(static_cast<unsigned char>(c) - 48U);
    }
    return static_cast<std::int32_t>(value);
}

std::string IntToBinStr(std::int64_t value, int digits) {
    if (digits <= 0) {
        return {};
    }
    std::string bits;
    // Negative values are treated as 0, so they come out as all zeros.
    for (auto v = static_cast<std::uint64_t>(value > 0 ? value : 0); v != 0; v >>= 1) {
        bits.insert(bits.begin(), static_cast<char>('0' + (v & 1U)));
    }
    const auto width = static_cast<std::size_t>(digits);
    if (bits.size() < width) {
        bits.insert(0, width - bits.size(), '0');
    }
    // Cutting keeps the leading bits: 22 is 10110, and with 3 digits it becomes "101".
    bits.resize(width);

    std::string out;
    out.reserve(width + width / 4);
    std::size_t taken = 0;
    for (auto it = bits.rbegin(); it != bits.rend(); ++it) {
        out.insert(out.begin(), *it);
        // The blank follows each full group, the leftmost included, so a width divisible by four
        // starts with one: 5 in 8 digits is " 0000 0101".
        if (++taken % 4 == 0) {
            out.insert(out.begin(), ' ');
        }
    }
    return out;
}

} // namespace orvane
