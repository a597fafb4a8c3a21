// Frame codec: hex text, byte strings, wide byte text, CRC-16 and LRC.
//
// Hex text is ASCII, two upper-case digits per byte, high nibble first. A byte string is a
// std::string of 8-bit values. Wide byte text is a std::u16string whose code units carry
// byte values 0..255 (what the network links send, one byte per unit).
// All functions are pure; the ones documented to raise throw EConvertError.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane {

// A text that should have been hexadecimal was not. what() names the text that failed.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Value of one hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char c);

// Lenient scan: non-hex characters between pairs are skipped; a lone digit before a
// separator or the end is a byte of its own ("A B" -> 0A 0B, "ABC" -> AB 0C).
std::string HexStrToBytes(std::string_view hex);
std::u16string HexStrToWideBytes(std::string_view hex);

std::string BytesToHex(std::string_view bytes);
std::string BytesToHexSep(std::string_view bytes, std::string_view sep);
// Two digits per code unit (more for a unit above FFH), separator between units.
std::string WideToHexSep(std::u16string_view wide, std::string_view sep);

// CRC-16/MODBUS of the bytes of contiguous hex text, as 4 digits, low byte first.
// Throws EConvertError on a pair that is not hex. No length limit.
std::string HexCRC16(std::string_view hex);
// Modbus LRC as 2 digits, or "" when a pair is not hex. Never throws.
std::string HexLRC(std::string_view hex);

// Strict pairs from the start; a pair that cannot be read gives 20H.
std::string HexToChars(std::string_view hex);
// Strict pairs; a bad pair (or a half pair at the end of an odd text whose half rounds
// up to even) throws EConvertError. Texts shorter than 2 give "".
std::string WideHexToBytes(std::string_view hex);

// Frame checks over hex text of a whole RTU frame / of every character of an ASCII frame.
// Both compare checksum digits exactly, so a check sent in lower case never matches.
// MdCRC: false below 5 characters; a body pair that is not hex throws EConvertError (text
// built by BytesToHex never does). MdLRC never throws: false below 22 characters or
// without the "3A" / "0D0A" markers.
bool MdCRC(std::string_view data);
bool MdLRC(std::string_view data);

// Log display: groups of two characters joined by sep (count rounded half to even).
std::string GroupHexPairs(std::string_view text, std::string_view sep);

std::string BoolToText(bool value);               // "True" / "False"
std::string BoolTextToBit(std::string_view text); // "1" for "True" or "1", else "0"
std::int32_t BinStrToInt(std::string_view text);  // wraps in 32-bit two's complement
// Binary digits, most significant first, padded/cut to `digits`, a blank before every
// group of four counted from the right.
std::string IntToBinStr(std::int64_t value, int digits);

} // namespace orvane
