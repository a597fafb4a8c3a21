/*
 * Validates text entered for coils and registers and converts it to the bytes or bits to write.
 * The integer and float parsers report failure and overflow in flags, and the Check functions turn
 * those into accepted, refused with a message, or unparsed. FlatIntBytes parses the text again
 * under the same format code and puts zero for a number it cannot read, so the check has to come
 * first. The pack functions collect a stored address range and stop at the first missing address,
 * while the filter functions screen single characters according to the format code.
 */
#include "core/value_edit.h"

#include "core/codepage.h"
#include "core/formats.h"
#include "core/hash_table.h"
#include "core/hex.h"
#include "core/limits.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace orvane {

namespace {

// Both limits lie a little below the largest finite value of their type, so 3.402E38 is refused
// although a float can hold it.
constexpr double kFloatLimit = 3.4E38;
constexpr double kDoubleLimit = 1.79E308;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal integer with an optional sign. `overflow` reports a magnitude beyond 64 bits;
// the value is then saturated.
struct IntText {
    bool ok = false;
    // Also set when the magnitude fits 64 unsigned bits but the signed value does not. It can be
    // set while `ok` is false, so test `ok` first.
    bool overflow = false;
    std::int64_t value = 0;
};

IntText ParseInt(std::string_view text) {
    IntText r;
    std::string_view s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return r;
    }
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (const char c : s) {
        if (!IsDigit(c)) {
            return r;
        }
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because unsigned arithmetic would wrap silently. For
        // 18446744073709551616 the last step compares 1844674407370955161 with (kMax - 6) / 10 =
        // 1844674407370955160 and reports overflow. The loop then goes on, so that a later
        // non-digit still makes the text invalid rather than merely too large.
        if (magnitude > (kMax - d) / 10) {
            r.overflow = true;
            magnitude = kMax;
        } else if (!r.overflow) {
            magnitude = magnitude * 10 + d;
        }
    }
    r.ok = true;
    constexpr auto kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > kLimit + 1) {
            r.overflow = true;
            r.value = std::numeric_limits<std::int64_t>::min();
        } else {
            // The magnitude 2^63 is valid only with a minus sign and has no positive int64
            // counterpart to negate, so the minimum is returned directly.
            r.value = magnitude == kLimit + 1 ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(magnitude);
        }
    } else if (magnitude > kLimit) {
        r.overflow = true;
        r.value = std::numeric_limits<std::int64_t>::max();
    } else {
        r.value = static_cast<std::int64_t>(magnitude);
    }
    return r;
}

// A saturated value is not the number that was entered, so overflow fails the test even if the
// bounds would admit it.
bool InRange(const IntText& t, std::int64_t lo, std::int64_t hi) {
    return t.ok && !t.overflow && t.value >= lo && t.value <= hi;
}

// Floating-point text: [sign] digits [separator digits] [E|e [sign] digits], at least one
// mantissa digit; the separator is decimalSep or ".". `overflow` reports a magnitude beyond
// the double range (the value is then an infinity); a magnitude below it reads as zero.
struct FloatText {
    bool ok = false;
    bool overflow = false;
    double value = 0.0;
};

// Checks the syntax itself while building `norm`, then leaves the conversion to from_chars, which
// takes neither a leading plus sign nor a local decimal separator. An overflow still returns `ok`
// as true with an infinity, so callers must test both flags.
FloatText ParseFloat(std::string_view text, std::string_view decimalSep) {
    FloatText r;
    std::string_view s = Trim(text);
    std::string norm; // the text for from_chars: sign dropped, "." as separator
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::size_t i = 0;
    int mantissaDigits = 0;
    // Decimal exponent of the first significant digit, for telling overflow from underflow.
    std::int64_t leadExp = 0;
    bool seenSignificant = false;
    int intDigits = 0;
    int fracZeros = 0;
    while (i < s.size() && IsDigit(s[i])) {
        // Leading zeros are not counted: 007 has one significant integer digit, which keeps the
        // later estimate of the exponent right.
        if (s[i] != '0' || seenSignificant) {
            seenSignificant = true;
            ++intDigits;
        }
        norm += s[i];
        ++mantissaDigits;
        ++i;
    }
    auto atSeparator = [&](std::size_t at) -> std::size_t {
        // The caller's separator is tried first and may be longer than one byte. Just one
        // separator is consumed: in 1,234.5 with a comma as separator, the dot is left over and
        // the text is rejected.
        if (!decimalSep.empty() && s.substr(at).starts_with(decimalSep)) {
            return decimalSep.size();
        }
        if (at < s.size() && s[at] == '.') {
            return 1;
        }
        return 0;
    };
    if (const std::size_t sep = atSeparator(i); sep > 0) {
        i += sep;
        norm += '.';
        while (i < s.size() && IsDigit(s[i])) {
            if (!seenSignificant) {
                if (s[i] == '0') {
                    ++fracZeros;
                } else {
                    seenSignificant = true;
                }
            }
            norm += s[i];
            ++mantissaDigits;
            ++i;
        }
    }
    // Rejects empty text, a lone sign and a lone separator, while .5 and 5. both pass.
    if (mantissaDigits == 0) {
        return r;
    }
    std::int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
            expNegative = s[i] == '-';
            ++i;
        }
        // An exponent mark needs digits after it, so 1E and 1E- fail here. In 1E-x the x is left
        // over and fails the check for unread text.
        if (i >= s.size()) {
            return r;
        }
        norm += 'e';
        if (expNegative) {
            norm += '-';
        }
        while (i < s.size() && IsDigit(s[i])) {
            norm += s[i];
            // Capping the growth keeps the counter within 64 bits however many digits follow;
            // `norm` still receives them all.
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (s[i] - '0');
            }
            ++i;
        }
        if (expNegative) {
            exponent = -exponent;
        }
    }
    if (i != s.size()) {
        return r;
    }
    r.ok = true;
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(norm.data(), norm.data() + norm.size(), v);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // from_chars gives the same error for too large and too small, so the decimal exponent of
        // the first significant digit decides. 1E400 gives 0 + 400, an overflow; 0.001E-400 has
        // two zeros after the separator and gives -3 - 400 = -403, which reads as zero.
        leadExp = (intDigits > 0 ? intDigits - 1 : -(fracZeros + 1)) + exponent;
        if (seenSignificant && leadExp > 0) {
            r.overflow = true;
            v = std::numeric_limits<double>::infinity();
        } else {
            v = 0.0;
        }
    } else if (ec != std::errc{}) {
        r.ok = false;
        return r;
    }
    r.value = negative ? -v : v;
    return r;
}

// Narrowing to single precision; values beyond the float range become infinities.
float NarrowToFloat(double d) {
    // The range is tested first because casting a double beyond the float range is undefined
    // behaviour.
    if (std::isinf(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        return d < 0 ? -std::numeric_limits<float>::infinity()
                     : std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(d);
}

EntryResult Accepted(std::int32_t value, std::string text = {}) {
    EntryResult r;
    r.outcome = EntryOutcome::Accepted;
    r.value = value;
    r.text = std::move(text);
    return r;
}

EntryResult Refused(std::string_view message) {
    EntryResult r;
    r.outcome = EntryOutcome::Refused;
    r.message = message;
    return r;
}

// Relies on the default outcome of EntryResult, so changing that default changes what the Check
// functions report for unreadable text.
EntryResult Unparsed() {
    return EntryResult{};
}

// Pads on the left, so 101 keeps its value as 0000000000000101. Longer text is returned as it is.
std::string PadBits(std::string_view bits) {
    std::string s(bits);
    if (s.size() < 16) {
        s.insert(0, 16 - s.size(), '0');
    }
    return s;
}

} // namespace

// Text that is no integer, such as 12a, is unparsed, while a readable number outside 0 to 65535,
// such as 70000, is refused with a message.
EntryResult CheckDecEntry(std::string_view text) {
    const IntText t = ParseInt(text);
    if (!t.ok) {
        return Unparsed();
    }
    if (!InRange(t, 0, 65535)) {
        return Refused(kMsgWordRange);
    }
    return Accepted(static_cast<std::int32_t>(t.value));
}

EntryResult CheckHexEntry(std::string_view text) {
    const std::string_view s = Trim(text);
    // Eight hex digits fill 32 bits exactly, so from_chars cannot run out of range below.
    if (s.empty() || s.size() > 8) {
        return Unparsed();
    }
    std::uint32_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    // from_chars stops at the first character it cannot use, so the end pointer must be compared
    // to reject 12G. A sign or a 0x prefix fails as well.
    if (ec != std::errc{} || ptr != s.data() + s.size()) {
        return Unparsed();
    }
    // The bits are kept and the sign may change: FFFFFFFF is returned as -1.
    return Accepted(static_cast<std::int32_t>(v));
}

// Length is measured after trimming. Empty text is accepted and is converted as sixteen zeros.
EntryResult CheckBinEntry(std::string_view text, int maxDigits) {
    const std::string_view s = Trim(text);
    if (static_cast<int>(s.size()) > maxDigits) {
        return Refused(kMsgBinWrong);
    }
    for (const char c : s) {
        if (c != '0' && c != '1') {
            return Refused(kMsgBinWrong);
        }
    }
    return Accepted(BinStrToInt(PadBits(s)), std::string(s));
}

// Counts from `addr` to the end of the range: with startAddr 100, len 10 and addr 107, three
// registers are left. An address past the end gives 0, not a negative number.
std::int64_t FlatIntRange::RegistersLeft() const {
    const std::int64_t left = len + startAddr - addr;
    return left > 0 ? left : 0;
}

// Codes select the format: 0 binary, 1-2 signed and 3-4 unsigned 16-bit, 5-8 unsigned and 9-12
// signed 32-bit, 13-16 float, 17-20 double, 21 text. FlatIntBytes and FlatIntFilter use the same
// numbering, so a change here must be made in all three.
EntryResult CheckFlatIntEntry(int code, std::string_view text, const FlatIntRange& range,
                              std::string_view decimalSep) {
    switch (code) {
    case 0:
        return CheckBinEntry(text);
    case 1:
    case 2: {
        const IntText t = ParseInt(text);
        if (!t.ok) {
            return Refused(kMsgSmallIntWrong);
        }
        if (!InRange(t, -32768, 32767)) {
            return Refused(kMsgSmallIntRange);
        }
        return Accepted(static_cast<std::int32_t>(t.value), std::string(text));
    }
    case 3:
    case 4: {
        const IntText t = ParseInt(text);
        if (!t.ok) {
            return Refused(kMsgUnSignedWrong);
        }
        if (!InRange(t, 0, 65535)) {
            return Refused(kMsgUnSignedRange);
        }
        return Accepted(static_cast<std::int32_t>(t.value), std::string(text));
    }
    case 5:
    case 6:
    case 7:
    case 8: {
        const IntText t = ParseInt(text);
        // InRange is false for unreadable text too, so one message covers both cases.
        if (!InRange(t, 0, 4294967295LL)) {
            return Refused(kMsgLongWordWrong);
        }
        // The result holds a signed 32-bit value, so 4294967295 is stored as -1 with the same
        // bits.
        return Accepted(static_cast<std::int32_t>(static_cast<std::uint32_t>(t.value)),
                        std::string(text));
    }
    case 9:
    case 10:
    case 11:
    case 12: {
        const IntText t = ParseInt(text);
        if (!InRange(t, std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max())) {
            return Refused(kMsgLongIntWrong);
        }
        return Accepted(static_cast<std::int32_t>(t.value), std::string(text));
    }
    case 13:
    case 14:
    case 15:
    case 16: {
        const FloatText f = ParseFloat(text, decimalSep);
        if (!f.ok) {
            return Refused(kMsgFloatWrong);
        }
        const double narrowed = static_cast<double>(NarrowToFloat(f.value));
        // The narrowed value is compared, so a number that is finite as a double but becomes an
        // infinity as a float, such as 1E39, is refused.
        if (f.overflow || !(narrowed >= -kFloatLimit && narrowed <= kFloatLimit)) {
            return Refused(kMsgFloatRange);
        }
        // The value 0 is only a filler for floats, doubles and text; the number itself travels in
        // the returned text.
        return Accepted(0, std::string(text));
    }
    case 17:
    case 18:
    case 19:
    case 20: {
        const FloatText f = ParseFloat(text, decimalSep);
        if (!f.ok) {
            return Refused(kMsgDoubleWrong);
        }
        if (f.overflow || !(f.value >= -kDoubleLimit && f.value <= kDoubleLimit)) {
            return Refused(kMsgDoubleRange);
        }
        return Accepted(0, std::string(text));
    }
    case 21: {
        const std::string bytes = TextToAnsiBytes(text).bytes;
        // This amounts to two bytes per register: with three registers left, six bytes fit and
        // seven are refused. The length is taken after conversion to ANSI, not from the UTF-8
        // text.
        if (static_cast<std::int64_t>(bytes.size()) * 2 > range.RegistersLeft() * 4) {
            return Refused(kMsgStringTooLong);
        }
        std::string accepted(text);
        // Registers hold whole byte pairs, so an odd length gets a trailing space. It cannot
        // exceed the room just checked, because that room is an even number of bytes.
        if (bytes.size() % 2 != 0) {
            accepted += ' ';
        }
        return Accepted(0, std::move(accepted));
    }
    default:
        return Unparsed();
    }
}

// Expects text that CheckFlatIntEntry accepted under the same code. Unreadable numbers become 0
// here without any error, and integers too large for the format lose their upper bits in the
// casts.
std::string FlatIntBytes(int code, std::string_view text, std::string_view decimalSep) {
    auto integer = [&]() -> std::int64_t {
        const IntText t = ParseInt(text);
        return t.ok ? t.value : 0;
    };
    auto real = [&]() -> double {
        const FloatText f = ParseFloat(text, decimalSep);
        return f.ok ? f.value : 0.0;
    };
    switch (code) {
    case 0: {
        // Binary digits, four hex digits, two bytes.
        const std::int32_t v = BinStrToInt(PadBits(Trim(text)));
        return SmallIntToBytesAB(v);
    }
    case 1:
        return SmallIntToBytesAB(static_cast<std::int32_t>(integer()));
    case 2:
        return SmallIntToBytesBA(static_cast<std::int32_t>(integer()));
    case 3:
        return WordToBytesAB(static_cast<std::int32_t>(integer()));
    case 4:
        return WordToBytesBA(static_cast<std::int32_t>(integer()));
    case 5:
        return LongWordToBytesABCD(static_cast<std::uint32_t>(integer()));
    case 6:
        return LongWordToBytesCDAB(static_cast<std::uint32_t>(integer()));
    case 7:
        return LongWordToBytesBADC(static_cast<std::uint32_t>(integer()));
    case 8:
        return LongWordToBytesDCBA(static_cast<std::uint32_t>(integer()));
    case 9:
        return LongIntToBytesABCD(static_cast<std::int32_t>(integer()));
    case 10:
        return LongIntToBytesCDAB(static_cast<std::int32_t>(integer()));
    case 11:
        return LongIntToBytesBADC(static_cast<std::int32_t>(integer()));
    case 12:
        return LongIntToBytesDCBA(static_cast<std::int32_t>(integer()));
    case 13:
        return FloatToBytesABCD(NarrowToFloat(real()));
    case 14:
        return FloatToBytesCDAB(NarrowToFloat(real()));
    case 15:
        return FloatToBytesBADC(NarrowToFloat(real()));
    case 16:
        return FloatToBytesDCBA(NarrowToFloat(real()));
    case 17:
        return DoubleToBytesABCDEFGH(real());
    case 18:
        return DoubleToBytesGHEFCDAB(real());
    case 19:
        return DoubleToBytesBADCFEHG(real());
    case 20:
        return DoubleToBytesHGFEDCBA(real());
    case 21:
        // No padding happens here, so whole registers depend on passing the text returned by the
        // check rather than the text first entered.
        return TextToAnsiBytes(text).bytes;
    default:
        return {};
    }
}

std::int32_t RegisterValueAt(std::string_view bytes, std::size_t i) {
    // A lone last byte does not make a register, so it reads as 0 just like an index past the end.
    if (2 * i + 1 >= bytes.size()) {
        return 0;
    }
    // The casts through unsigned char prevent sign extension where char is signed. Bytes 12 and 34
    // in hex give 18 * 256 + 52 = 4660.
    const auto hi = static_cast<unsigned char>(bytes[2 * i]);
    const auto lo = static_cast<unsigned char>(bytes[2 * i + 1]);
    return static_cast<std::int32_t>(hi) * 256 + lo;
}

CoilRowWrite CoilRowBits(std::int64_t boolFirstAddr, std::int64_t start, std::int64_t len,
                         std::int32_t value) {
    CoilRowWrite w;
    // A row covers eight coils and may reach past the end of the range. With start 0, len 10 and a
    // row at 8, six coils lie outside, so the quantity is 2 and the mask is 0xFF >> 6 = 3. A row
    // wholly past the end gives quantity 0 and no bits.
    if (start + len < boolFirstAddr + 8) {
        const std::int64_t outside = boolFirstAddr - start - len + 8;
        w.outside = static_cast<int>(outside > 8 ? 8 : outside);
    }
    w.quantity = 8 - w.outside;
    w.bits = static_cast<std::uint8_t>(static_cast<unsigned>(value) & (0xFFU >> w.outside));
    return w;
}

// Looks up each coil under its decimal address as key. On a gap it returns before packing, so no
// bytes are filled and `missing` names the address.
WriteAllData PackCoils(const THashTable& coils, std::int64_t start, std::int64_t len) {
    WriteAllData d;
    std::vector<bool> on;
    for (std::int64_t i = 0; i < len; ++i) {
        const TVariant v = coils.Get(std::to_string(start + i));
        if (v.IsMissing()) {
            d.missing = start + i;
            return d;
        }
        // Values not stored as booleans count as on only when they equal 1; other numbers are off.
        on.push_back(v.IsBool() ? v.ToBool() : v.ToInt() == 1);
    }
    d.bytes = PackBits(on.size(), [&](std::size_t i) { return on[i]; });
    return d;
}

WriteAllData PackRegisters(const THashTable& registers, std::int64_t start, std::int64_t len) {
    WriteAllData d;
    for (std::int64_t i = 0; i < len; ++i) {
        const TVariant v = registers.Get(std::to_string(start + i));
        if (v.IsMissing()) {
            // Earlier registers were already appended, so they are dropped to keep a failed result
            // from looking like a shorter valid one.
            d.bytes.clear();
            d.missing = start + i;
            return d;
        }
        d.bytes += SmallIntToBytesAB(v.ToInt());
    }
    return d;
}

EditFilter FlatIntFilter(int code) {
    if (code == 0) {
        return EditFilter::Bits;
    }
    if (code == 1 || code == 2 || (code >= 9 && code <= 12)) {
        return EditFilter::SignedDigits;
    }
    if (code >= 3 && code <= 8) {
        return EditFilter::Digits;
    }
    if (code >= 13 && code <= 20) {
        return EditFilter::FloatChars;
    }
    // Text (code 21) and unknown codes are not filtered.
    return EditFilter::Everything;
}

// Judges one character without its position, so 1-2 passes as SignedDigits and is left for
// ParseInt to reject.
bool FilterAccepts(EditFilter filter, char32_t ch) {
    // Character 8 is backspace, which has to pass under every filter so that entries can be
    // corrected.
    if (ch == 8) {
        return true;
    }
    const bool digit = ch >= U'0' && ch <= U'9';
    switch (filter) {
    case EditFilter::Everything:
        return true;
    case EditFilter::Digits:
        return digit;
    case EditFilter::Bits:
        return ch == U'0' || ch == U'1';
    case EditFilter::SignedDigits:
        return digit || ch == U'-';
    case EditFilter::FloatChars:
        return digit || ch == U'.' || ch == U'-' || ch == U'E';
    }
    return false;
}

} // namespace orvane
