/*
 * Turns map text and option text into a SlaveMap, then writes that map into SlaveData.
 * ParseSlaveMap cuts the text into lines and hands each to ParseRange or ParseValues;
 * ParseAreaOption goes to ParseValues directly, so both sources take the same values. Parsing
 * appends to the map and touches no slave data. ApplySlaveMap then writes ranges, start values and
 * changing values, in that order, and ApplyChanges recomputes the changing ones from their base
 * and the seconds given, so nothing is remembered between calls. Reasons for a refusal come back
 * as text in the error argument.
 */
#include "core/slave_map.h"

#include "core/formats.h"
#include "core/slave_data.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvane {

namespace {

constexpr int kBitAreas = 2; // areas 0 and 1 hold bits

// Folds A-Z and leaves other bytes as they are, so the result does not depend on the locale.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The result is a view into the caller's text. Carriage return counts as a blank, which lets files
// with CR LF line ends work although lines are split at LF.
std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    const std::size_t a = s.find_first_not_of(blanks);
    if (a == std::string_view::npos) {
        return {};
    }
    const std::size_t b = s.find_last_not_of(blanks);
    return s.substr(a, b - a + 1);
}

// A run of blanks and commas is one separator: "1, 2,,3" gives three tokens. The tokens are views
// into `s` and live no longer than its text.
std::vector<std::string_view> Tokens(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::strchr(" \t,", s[i]) != nullptr) {
            ++i;
        }
        std::size_t j = i;
        while (j < s.size() && std::strchr(" \t,", s[j]) == nullptr) {
            ++j;
        }
        // False when the text ends in separators, which would otherwise add an empty token.
        if (j > i) {
            out.push_back(s.substr(i, j - i));
        }
        i = j;
    }
    return out;
}

// The whole text must be a number: trailing characters or an overflow give false. `out` may have
// been written even then, so use it only after true.
bool ParseInt(std::string_view text, long long& out) {
    const std::string s(text);
    if (s.empty()) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // The base is given outright: with base 0 a leading zero would mean octal, and "010" would
    // read as 8 instead of 10. "0x" alone is read as decimal, stops at the x and is refused.
    out = std::strtoll(s.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

// Whole numbers go through ParseInt first; what it refuses, such as "21.5", "1e3" or an integer
// too long for it, is tried as floating point. strtod also reads "inf" and "nan", which the final
// isfinite check turns away.
bool ParseDouble(std::string_view text, double& out) {
    long long i = 0;
    if (ParseInt(text, i)) {
        out = static_cast<double>(i);
        return true;
    }
    const std::string s(text);
    if (s.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(out);
}

// A value prefix with the range it admits, both ends included. Prefixes are lower case and four
// characters long, because ParseValue compares exactly the first four characters of a token.
struct TypeName {
    const char* Prefix;
    MapType Type;
    double Min;
    double Max;
};
// The f32 limits are the largest finite float written as a double, so a start value that passes
// stays finite when EncodeMapValue narrows it.
constexpr TypeName kTypes[] = {
    {"u16:", MapType::U16, 0, 65535},
    {"i16:", MapType::I16, -32768, 32767},
    {"u32:", MapType::U32, 0, 4294967295.0},
    {"i32:", MapType::I32, -2147483648.0, 2147483647.0},
    {"f32:", MapType::F32, -3.4028234663852886e38, 3.4028234663852886e38},
    {"f64:", MapType::F64, -1.7976931348623157e308, 1.7976931348623157e308},
};

// These types take whole numbers and whole steps. ApplyChanges also uses this to decide what wraps
// around, after it has dealt with Bit separately.
bool IsInteger(MapType t) {
    return t == MapType::U16 || t == MapType::I16 || t == MapType::U32 || t == MapType::I32 ||
           t == MapType::Bit;
}

// One value token: its type and number. A plain number is one register (or one bit).
bool ParseValue(int area, std::string_view token, MapType& type, double& value,
                std::string& error) {
    const bool bits = area < kBitAreas;
    for (const TypeName& t : kTypes) {
        if (Lower(token.substr(0, 4)) == t.Prefix) {
            if (bits) {
                error = "typed values belong to registers: " + std::string(token);
                return false;
            }
            // The floor test refuses "u16:1.5" but lets "u16:1e3" pass as 1000. Checking the range
            // here keeps the integer conversions in EncodeMapValue within their registers.
            if (!ParseDouble(token.substr(4), value) || value < t.Min || value > t.Max ||
                (IsInteger(t.Type) && value != std::floor(value))) {
                error = "not a value of its type: " + std::string(token);
                return false;
            }
            type = t.Type;
            return true;
        }
    }
    long long n = 0;
    if (!ParseInt(token, n)) {
        error = "not a number: " + std::string(token);
        return false;
    }
    if (bits) {
        if (n != 0 && n != 1) {
            error = "a coil or input is 0 or 1: " + std::string(token);
            return false;
        }
        type = MapType::Bit;
    } else {
        // Signed and unsigned readings share one register: -1 is stored as FFFFH, the same bits as
        // 65535. The sign merely picks the type.
        if (n < -32768 || n > 65535) {
            error = "a register holds -32768..65535: " + std::string(token);
            return false;
        }
        type = n < 0 ? MapType::I16 : MapType::U16;
    }
    value = static_cast<double>(n);
    return true;
}

// The sum is made in long long so that a large count cannot overflow int. Address 65535 has room
// for one value (65536 is not above the limit) but not for two.
bool CheckRoom(int address, std::size_t count, std::string& error) {
    if (address < 0 || address + static_cast<long long>(count) > kSlaveAddressCount) {
        error = "addresses run past 65535";
        return false;
    }
    return true;
}

// The values of one line (or option) from `address` on.
bool ParseValues(int area, int address, std::string_view text, SlaveMap& map, std::string& error) {
    text = Trim(text);
    if (text.empty()) {
        error = "no value";
        return false;
    }
    // Text is taken before the split into tokens, since it may hold blanks, commas or the word
    // "step" as plain characters.
    if (Lower(text.substr(0, 4)) == "str:") {
        if (area < kBitAreas) {
            error = "text belongs to registers";
            return false;
        }
        // Blanks around the text are dropped here, before the quotes are removed, so quotes are
        // the way to keep leading or trailing blanks.
        std::string_view s = Trim(text.substr(4));
        if (!s.empty() && s.front() == '"') {
            if (s.size() < 2 || s.back() != '"') {
                error = "a quoted text ends with a quote";
                return false;
            }
            s = s.substr(1, s.size() - 2);
        }
        SlaveMapEntry e{area, address, {}};
        // Two characters fill a register, the first in the high byte; an odd last one is paired
        // with 0. "abc" becomes 6162H 6300H. An empty text gives an entry without values, which
        // defines no address.
        for (std::size_t i = 0; i < s.size(); i += 2) {
            const unsigned hi = static_cast<unsigned char>(s[i]);
            const unsigned lo = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
            e.Values.push_back(static_cast<std::uint16_t>(hi * 256 + lo));
        }
        if (!CheckRoom(address, e.Values.size(), error)) {
            return false;
        }
        map.Entries.push_back(std::move(e));
        return true;
    }
    if (Lower(text) == "clock") {
        // Counts on `error` arriving empty: CheckRoom fills it when the room is short, so an empty
        // one below means the area was wrong.
        if (area < kBitAreas || !CheckRoom(address, 4, error)) {
            error = error.empty() ? "the clock belongs to registers" : error;
            return false;
        }
        // No entry is added for a clock. Its four registers come into being when ApplyChanges
        // writes them, which ApplySlaveMap does once at start.
        map.Changes.push_back({area, address, MapType::Clock, 0, 0});
        return true;
    }
    std::vector<std::string_view> tokens = Tokens(text);
    double step = 0;
    bool stepped = false;
    // A step is recognised by the last token but one. With "step 5" alone no value is left, and
    // with "1 2 step 5" two are; both are refused below.
    if (tokens.size() >= 2 && Lower(tokens[tokens.size() - 2]) == "step") {
        if (!ParseDouble(tokens.back(), step)) {
            error = "not a step: " + std::string(tokens.back());
            return false;
        }
        stepped = true;
        tokens.resize(tokens.size() - 2);
        if (tokens.size() != 1) {
            error = "a step goes with exactly one value";
            return false;
        }
    }
    SlaveMapEntry e{area, address, {}};
    for (std::string_view token : tokens) {
        MapType type = MapType::U16;
        double value = 0;
        if (!ParseValue(area, token, type, value, error)) {
            return false;
        }
        if (stepped) {
            if (IsInteger(type) && step != std::floor(step)) {
                error = "an integer steps by whole numbers";
                return false;
            }
            // The value is kept twice, as the base of the change here and as a start value in the
            // entry below. At 0 seconds both give the same registers.
            map.Changes.push_back({area, address, type, value, step});
        }
        // A token may take one, two or four registers, so "1 f32:1.5 2" at address 0 fills 0, 1-2
        // and 3. The room can therefore be checked only after all tokens are encoded.
        const std::vector<std::uint16_t> regs = EncodeMapValue(type, value);
        e.Values.insert(e.Values.end(), regs.begin(), regs.end());
    }
    if (!CheckRoom(address, e.Values.size(), error)) {
        return false;
    }
    map.Entries.push_back(std::move(e));
    return true;
}

// `out` is written on success only. A negative number is refused by the range test, not by the
// parse.
bool ParseAddress(std::string_view text, int& out) {
    long long n = 0;
    if (!ParseInt(Trim(text), n) || n < 0 || n >= kSlaveAddressCount) {
        return false;
    }
    out = static_cast<int>(n);
    return true;
}

bool ParseRange(int area, std::string_view text, SlaveMap& map, std::string& error) {
    text = Trim(text);
    const std::size_t dash = text.find('-');
    int first = 0;
    int last = 0;
    // The order of the tests matters: without a dash, `dash + 1` would wrap to 0. A leading minus
    // is taken as the dash, leaves an empty first address and is refused.
    if (dash == std::string_view::npos || !ParseAddress(text.substr(0, dash), first) ||
        !ParseAddress(text.substr(dash + 1), last) || last < first) {
        error = "a range is FIRST-LAST within 0-65535: " + std::string(text);
        return false;
    }
    // Both ends belong to the range: "0-99" gives a count of 100. Each end has passed
    // ParseAddress, so CheckRoom is not needed.
    map.Ranges.push_back({area, first, last - first + 1});
    return true;
}

// `i` counts registers, not bytes. The casts to unsigned char keep bytes from 80H up from being
// sign-extended where char is signed.
std::uint16_t Reg(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) * 256U +
                                      static_cast<unsigned char>(bytes[2 * i + 1]));
}

std::vector<std::uint16_t> Registers(const std::string& bytes) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(Reg(bytes, i / 2));
    }
    return out;
}

// Set also puts each address into the map, which is how a value outside every range comes to
// exist.
void PutValues(SlaveData& data, int area, int address, const std::vector<std::uint16_t>& v) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        data.Set(area, address + static_cast<int>(i), v[i]);
    }
}

} // namespace

// Expects a value already within its type's range, or wrapped into its registers by ApplyChanges.
std::vector<std::uint16_t> EncodeMapValue(MapType type, double value) {
    switch (type) {
    case MapType::U16:
    case MapType::I16:
    case MapType::Bit:
        // The way through long long matters: converting a negative double straight to an unsigned
        // type is undefined. -1 becomes FFFFH.
        return {static_cast<std::uint16_t>(static_cast<long long>(value) & 0xFFFF)};
    case MapType::U32:
    case MapType::I32:
        return Registers(
            LongWordToBytesABCD(static_cast<std::uint32_t>(static_cast<long long>(value))));
    case MapType::F32:
        // Example: 21.5 is 41AC0000H, stored as 41ACH then 0000H.
        return Registers(FloatToBytesABCD(static_cast<float>(value)));
    case MapType::F64:
        return Registers(DoubleToBytesABCDEFGH(value));
    // A clock has no number to encode; ApplyChanges writes its characters itself.
    case MapType::Clock:
        break;
    }
    return {};
}

// The numbers are the area indexes of SlaveData. Blanks around the name are allowed, so "[ holding
// ]" works too.
std::optional<int> SlaveAreaByName(std::string_view name) {
    const std::string n = Lower(Trim(name));
    if (n == "coils") {
        return 0;
    }
    if (n == "discrete") {
        return 1;
    }
    if (n == "holding") {
        return 2;
    }
    if (n == "input") {
        return 3;
    }
    return std::nullopt;
}

// The current section carries over from line to line. Good lines are added to `map` even when
// others fail, so after false the map is partly filled. `error` is written on failure only.
bool ParseSlaveMap(std::string_view text, SlaveMap& map, std::string& error) {
    // Every line at fault is told, one per line of `error`, so a file is mended in one go.
    // Lines under an unknown section are passed over: their area is not known.
    constexpr int kNoSection = -1;
    // Kept apart from kNoSection so that one misspelt section is reported once, not again for each
    // value below it.
    constexpr int kUnknownSection = -2;
    int area = kNoSection;
    int lineNo = 0;
    std::size_t pos = 0;
    std::string errors;
    auto fault = [&](const std::string& why) {
        errors += (errors.empty() ? "" : "\n") + std::string("line ") + std::to_string(lineNo) +
                  ": " + why;
    };
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        pos = 3; // a UTF-8 byte order mark, as some editors write
    }
    // The test is <= so that the last line is read without a line feed after it: `pos` then ends
    // at size + 1. A text that does end in one gets an extra empty line, which is skipped.
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) {
            eol = text.size();
        }
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        // A comment runs to the end of the line, except inside a quoted text value.
        const std::size_t quote = line.find('"');
        const std::size_t c = line.find_first_of(";#");
        if (c != std::string_view::npos && (quote == std::string_view::npos || c < quote)) {
            line = line.substr(0, c);
        } else if (quote != std::string_view::npos) {
            // In `24 = str:"a; b" ; note` the first semicolon stays and the line is cut at the
            // second. Without a closing quote nothing is cut.
            const std::size_t close = line.find('"', quote + 1);
            const std::size_t after =
                close == std::string_view::npos ? close : line.find_first_of(";#", close + 1);
            if (after != std::string_view::npos) {
                line = line.substr(0, after);
            }
        }
        line = Trim(line);
        const std::size_t eq = line.find('=');
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') {
                fault("a section is written [name]");
                area = kUnknownSection;
                continue;
            }
            const std::optional<int> a = SlaveAreaByName(line.substr(1, line.size() - 2));
            if (!a) {
                fault("unknown section " + std::string(line) +
                      " (coils, discrete, holding, input)");
                area = kUnknownSection;
                continue;
            }
            area = *a;
            continue;
        }
        if (eq == std::string_view::npos) {
            fault("expected KEY = VALUE");
            continue;
        }
        if (area == kNoSection) {
            fault("a value before the first section");
            continue;
        }
        if (area == kUnknownSection) {
            continue;
        }
        // Split at the first equals sign, so a text value may contain others.
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value = line.substr(eq + 1);
        std::string why;
        int address = 0;
        if (Lower(key) == "range") {
            if (!ParseRange(area, value, map, why)) {
                fault(why);
            }
        } else if (!ParseAddress(key, address)) {
            fault("not an address 0-65535: " + std::string(key));
        } else if (!ParseValues(area, address, value, map, why)) {
            fault(why);
        }
    }
    if (!errors.empty()) {
        error = errors;
        return false;
    }
    return true;
}

// Unlike a map file, an option stops at its first fault. As there, a false return may leave a
// change already added to `map`.
bool ParseAreaOption(int area, std::string_view text, SlaveMap& map, std::string& error) {
    const std::size_t eq = text.find('=');
    int address = 0;
    if (eq == std::string_view::npos || !ParseAddress(text.substr(0, eq), address)) {
        error = "expected START=VALUE,VALUE,...: " + std::string(text);
        return false;
    }
    return ParseValues(area, address, text.substr(eq + 1), map, error);
}

// Later writes win: an entry replaces an earlier one at the same address.
void ApplySlaveMap(const SlaveMap& map, SlaveData& data) {
    for (const SlaveMapRange& r : map.Ranges) {
        data.Define(r.Area, r.Start, r.Count);
    }
    for (const SlaveMapEntry& e : map.Entries) {
        PutValues(data, e.Area, e.Address, e.Values);
    }
    // Until the caller passes the real time to ApplyChanges, a clock shows 00:00:00.
    ApplyChanges(map, data, 0, 0, 0, 0);
}

// Each value is worked out anew from its base, so skipped or repeated seconds add no error.
// Whatever was written to these addresses in the meantime is overwritten.
void ApplyChanges(const SlaveMap& map, SlaveData& data, std::int64_t seconds, int hour, int minute,
                  int second) {
    for (const SlaveMapChange& c : map.Changes) {
        if (c.Type == MapType::Clock) {
            char text[16];
            // The remainders keep each field at two digits for times from 0 up, so the eight
            // characters read below stay in place.
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour % 100, minute % 100,
                          second % 100);
            std::vector<std::uint16_t> regs;
            for (int i = 0; i < 8; i += 2) {
                // "12:34:56" becomes 3132H 3A33H 343AH 3536H.
                regs.push_back(
                    static_cast<std::uint16_t>(static_cast<unsigned char>(text[i]) * 256U +
                                               static_cast<unsigned char>(text[i + 1])));
            }
            PutValues(data, c.Area, c.Address, regs);
            continue;
        }
        double v = c.Base + c.Step * static_cast<double>(seconds);
        if (c.Type == MapType::Bit) {
            const long long flips = static_cast<long long>(c.Step) * seconds;
            // Only the parity of the flips counts, and an even step leaves the bit alone. Adding 2
            // handles negative steps: -3 % 2 is -1, which becomes 1, so base 1 ends at 0.
            v = static_cast<double>((static_cast<long long>(c.Base) + (flips % 2 + 2) % 2) % 2);
        } else if (IsInteger(c.Type)) {
            // Integers wrap around within their registers, as a counter does.
            const double span =
                c.Type == MapType::U16 || c.Type == MapType::I16 ? 65536.0 : 4294967296.0;
            // A u16 at 65530 with step 10 is 65540 after one second and wraps to 4. fmod keeps the
            // sign, so -5 is lifted to 65531 below, whose bits FFFBH read as -5 in an i16.
            v = std::fmod(v, span);
            if (v < 0) {
                v += span;
            }
        }
        PutValues(data, c.Area, c.Address, EncodeMapValue(c.Type, v));
    }
}

} // namespace orvane
