/*
 * Converts a tag's registers to an engineering value and back, and engineering values to and from
 * text. Reading goes from TagWords, which fetches the registers, through TagRawValue, which
 * decodes them, to RawToEngineering, which scales. Writing goes from ParseEngineeringText through
 * EngineeringToRaw, which unscales and checks the range, to the encoders in TagRegisters.
 * TagFormatCode picks the decoder and the encoder alike, so its numbers and both switches have to
 * change together. The functions keep no state, and a value that cannot be converted comes back as
 * nullopt.
 */
#include "core/tag_convert.h"

#include "core/formats.h"
#include "core/hash_table.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvane {

namespace {

std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    const std::size_t a = s.find_first_not_of(blanks);
    if (a == std::string_view::npos) {
        return {};
    }
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// Folds the case of `a` only, so `b` has to be given in lower case.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

// Format code of the first order of each type; the four orders follow in TagOrder's order.
int FirstCode(TagType type) {
    switch (type) {
    case TagType::U32:
        return 5;
    case TagType::I32:
        return 9;
    case TagType::F32:
        return 13;
    case TagType::F64:
        return 17;
    // Bool and the 16-bit types do not get here, as TagFormatCode answers for them itself.
    default:
        return 0;
    }
}

// Both ends belong to the range.
struct Range {
    double Lo;
    double Hi;
};

Range IntegerRange(TagType type) {
    switch (type) {
    case TagType::Bool:
        return {0, 1};
    case TagType::U16:
        return {0, 65535};
    case TagType::I16:
        return {-32768, 32767};
    case TagType::U32:
        return {0, 4294967295.0};
    case TagType::I32:
        return {-2147483648.0, 2147483647.0};
    // Float types have no entry; EngineeringToRaw has returned for them before it asks for a
    // range.
    default:
        return {0, 0};
    }
}

bool IsFloatType(TagType type) {
    return type == TagType::F32 || type == TagType::F64;
}

// Digits after the point in the shortest fixed text that reads back as the number.
int Decimals(double v) {
    // Fixed notation can be long: the largest double has 309 digits before the point and the
    // smallest over 300 after it. Examples: 0.025 gives 3, 10 gives 0.
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc()) {
        return 0;
    }
    const std::string_view s(buf, static_cast<std::size_t>(end - buf));
    const std::size_t dot = s.find('.');
    return dot == std::string_view::npos ? 0 : static_cast<int>(s.size() - dot - 1);
}

// The type matters: 0.1 as a float prints "0.1", while the same float widened to double prints
// 0.10000000149011612.
template <typename T> std::string Shortest(T v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

} // namespace

// A single register has no word order, so for 16-bit types the four orders come down to whether
// the two bytes are swapped. For wider types the number of the order is added to the type's first
// code: F32 with BADC gives 15, which is FloatToBytesBADC in TagRegisters.
int TagFormatCode(const Tag& tag) {
    const bool swapped = tag.Order == TagOrder::BADC || tag.Order == TagOrder::DCBA;
    switch (tag.Type) {
    case TagType::Bool:
        return 0;
    case TagType::I16:
        return swapped ? 2 : 1;
    case TagType::U16:
        return swapped ? 4 : 3;
    default:
        return FirstCode(tag.Type) + static_cast<int>(tag.Order);
    }
}

// Too few words give nullopt; words beyond the tag's count are ignored.
std::optional<double> TagRawValue(const Tag& tag, std::span<const std::uint16_t> words) {
    if (words.size() < static_cast<std::size_t>(tag.Count())) {
        return std::nullopt;
    }
    if (tag.Type == TagType::Bool) {
        return words[0] != 0 ? 1.0 : 0.0;
    }
    // The registers joined in the format's order, high byte of each first, as the grid
    // joins them, then decoded by the grid's decoder of the code.
    const int code = TagFormatCode(tag);
    const RegisterOrder order = RegisterOrderOf(code);
    std::string b;
    for (int i = 0; i < order.count; ++i) {
        // `offset[i]` tells which register comes i-th in the joined bytes, so the words are
        // already in place before a decoder sees them.
        const std::uint16_t w = words[order.offset[static_cast<std::size_t>(i)]];
        b += static_cast<char>(w >> 8);
        b += static_cast<char>(w & 0xFF);
    }
    switch (code) {
    case 1:
        return BytesToSmallIntAB(b);
    case 2:
        return BytesToSmallIntBA(b);
    case 3:
        return BytesToWordAB(b);
    case 4:
        return BytesToWordBA(b);
    // Two codes share each decoder because the word order was settled while joining. What is left
    // to tell apart is whether the bytes within each word are swapped.
    case 5:
    case 6:
        return BytesToLongWordABCD(b);
    case 7:
    case 8:
        return BytesToLongWordBADC(b);
    case 9:
    case 10:
        return BytesToLongIntABCD(b);
    case 11:
    case 12:
        return BytesToLongIntBADC(b);
    case 13:
    case 14:
        return BytesToFloatABCD(b);
    case 15:
    case 16:
        return BytesToFloatBADC(b);
    case 17:
    case 18:
        return BytesToDoubleABCDEFGH(b);
    case 19:
    case 20:
        return BytesToDoubleBADCFEHG(b);
    default:
        return std::nullopt;
    }
}

// Example: raw 215 with scale 0.1 and offset -5 is 16.5. Scale and offset do not apply to a Bool,
// and EngineeringToRaw skips them in the same way.
double RawToEngineering(const Tag& tag, double raw) {
    if (tag.Type == TagType::Bool) {
        return raw;
    }
    return raw * tag.Scale + tag.Offset;
}

// The table is keyed by the number in decimal text, and a tag takes consecutive numbers from
// `firstNumber` on. One missing register refuses the whole tag, so a wide value is not put
// together from half its words.
std::optional<std::vector<std::uint16_t>> TagWords(const THashTable& table, const Tag& tag,
                                                   std::int64_t firstNumber) {
    std::vector<std::uint16_t> words;
    for (int i = 0; i < tag.Count(); ++i) {
        const TVariant v = table.Get(std::to_string(firstNumber + i));
        if (v.IsMissing()) {
            return std::nullopt;
        }
        // A coil is stored as a boolean, a register as its 16-bit value.
        words.push_back(static_cast<std::uint16_t>(v.ToInt()));
    }
    return words;
}

std::optional<double> TagEngineeringValue(const Tag& tag, std::span<const std::uint16_t> words) {
    const std::optional<double> raw = TagRawValue(tag, words);
    if (!raw) {
        return std::nullopt;
    }
    return RawToEngineering(tag, *raw);
}

// The inverse of RawToEngineering, returning the number the registers will really hold, after
// rounding. If `why` is given, it is set to None first and to the reason on refusal, so an old
// reason does not linger.
std::optional<double> EngineeringToRaw(const Tag& tag, double engineering, TagEncodeError* why) {
    auto refuse = [&](TagEncodeError e) -> std::optional<double> {
        if (why != nullptr) {
            *why = e;
        }
        return std::nullopt;
    };
    if (why != nullptr) {
        *why = TagEncodeError::None;
    }
    if (!std::isfinite(engineering)) {
        return refuse(TagEncodeError::NotFinite);
    }
    const double raw =
        tag.Type == TagType::Bool ? engineering : (engineering - tag.Offset) / tag.Scale;
    // A division that overflows, or one by a scale of 0, ends here as out of range.
    if (!std::isfinite(raw)) {
        return refuse(TagEncodeError::OutOfRange);
    }
    if (tag.Type == TagType::F64) {
        return raw;
    }
    if (tag.Type == TagType::F32) {
        // Rounding to the nearest float takes everything below FLT_MAX + half its last
        // place to FLT_MAX; from there on it would be infinite.
        constexpr double kFloatEdge = static_cast<double>(FLT_MAX) + 0x1p103;
        if (std::fabs(raw) >= kFloatEdge) {
            return refuse(TagEncodeError::OutOfRange);
        }
        // Values between FLT_MAX and the edge are set to FLT_MAX here, with their sign, instead of
        // being left to the cast.
        if (std::fabs(raw) > FLT_MAX) {
            return std::copysign(static_cast<double>(FLT_MAX), raw);
        }
        // Through float and back, so the caller sees the stored precision: 0.1 returns as about
        // 0.1000000015.
        return static_cast<double>(static_cast<float>(raw));
    }
    // Tested before rounding, which would otherwise turn 0.6 into 1.
    if (tag.Type == TagType::Bool && raw != 0 && raw != 1) {
        return refuse(TagEncodeError::OutOfRange);
    }
    // Rounding takes up the small error of the division by the scale. The range is checked
    // afterwards, so a U16 accepts 65535.4 as 65535 but refuses 65535.5, which rounds to 65536.
    const double whole = std::round(raw);
    const Range r = IntegerRange(tag.Type);
    if (whole < r.Lo || whole > r.Hi) {
        return refuse(TagEncodeError::OutOfRange);
    }
    return whole == 0 ? 0.0 : whole; // no negative zero
}

// The range checks all lie in EngineeringToRaw, and the conversions below depend on them. A
// refusal leaves its reason in `why`.
std::optional<std::vector<std::uint16_t>> TagRegisters(const Tag& tag, double engineering,
                                                       TagEncodeError* why) {
    const std::optional<double> raw = EngineeringToRaw(tag, engineering, why);
    if (!raw) {
        return std::nullopt;
    }
    if (tag.Type == TagType::Bool) {
        return std::vector<std::uint16_t>{static_cast<std::uint16_t>(*raw != 0 ? 1 : 0)};
    }
    const double v = *raw;
    // Float types pass 0 here, because converting a double too large for the integer is undefined.
    // `f32` below is guarded likewise for the other types.
    const auto whole = static_cast<std::int64_t>(IsFloatType(tag.Type) ? 0 : v);
    // All forms are prepared at once and each case takes the one that fits its type. For a U32
    // above 2147483647 this one does not hold the value, but those cases use `u32`.
    const auto i32 = static_cast<std::int32_t>(whole);
    const auto u32 = static_cast<std::uint32_t>(whole);
    const auto f32 = static_cast<float>(tag.Type == TagType::F32 ? v : 0);
    // The grid's encoders of the code: bytes in register order, high byte first.
    std::string b;
    // Each order has its own encoder here, unlike in TagRawValue, since the encoders arrange the
    // words as well as the bytes.
    switch (TagFormatCode(tag)) {
    case 1:
        b = SmallIntToBytesAB(i32);
        break;
    case 2:
        b = SmallIntToBytesBA(i32);
        break;
    case 3:
        b = WordToBytesAB(i32);
        break;
    case 4:
        b = WordToBytesBA(i32);
        break;
    case 5:
        b = LongWordToBytesABCD(u32);
        break;
    case 6:
        b = LongWordToBytesCDAB(u32);
        break;
    case 7:
        b = LongWordToBytesBADC(u32);
        break;
    case 8:
        b = LongWordToBytesDCBA(u32);
        break;
    case 9:
        b = LongIntToBytesABCD(i32);
        break;
    case 10:
        b = LongIntToBytesCDAB(i32);
        break;
    case 11:
        b = LongIntToBytesBADC(i32);
        break;
    case 12:
        b = LongIntToBytesDCBA(i32);
        break;
    case 13:
        b = FloatToBytesABCD(f32);
        break;
    case 14:
        b = FloatToBytesCDAB(f32);
        break;
    case 15:
        b = FloatToBytesBADC(f32);
        break;
    case 16:
        b = FloatToBytesDCBA(f32);
        break;
    case 17:
        b = DoubleToBytesABCDEFGH(v);
        break;
    case 18:
        b = DoubleToBytesGHEFCDAB(v);
        break;
    case 19:
        b = DoubleToBytesBADCFEHG(v);
        break;
    case 20:
        b = DoubleToBytesHGFEDCBA(v);
        break;
    default:
        return std::nullopt;
    }
    std::vector<std::uint16_t> words;
    // Example: a U32 of 1 gives 0000H 0001H in ABCD and 0001H 0000H in CDAB.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        words.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(b[i]) * 256U +
                                                   static_cast<unsigned char>(b[i + 1])));
    }
    return words;
}

// Reads a number without judging whether it fits the tag; EngineeringToRaw does that. A Bool may
// thus be given as 1 or 0 besides true and false, and a 2 is refused only there.
std::optional<double> ParseEngineeringText(const Tag& tag, std::string_view text) {
    std::string_view s = Trim(text);
    if (tag.Type == TagType::Bool) {
        if (EqualsNoCase(s, "true")) {
            return 1.0;
        }
        if (EqualsNoCase(s, "false")) {
            return 0.0;
        }
    }
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts no plus, and so that "-0x10" reads
    // as -16.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // A second sign has to be refused here: from_chars would take the minus left over from "--5".
    if (s.empty() || s[0] == '+' || s[0] == '-') {
        return std::nullopt;
    }
    double v = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        std::uint64_t n = 0;
        const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n, 16);
        // The whole text must be used up, and a hex number beyond 64 bits is refused.
        if (ec != std::errc() || ptr != s.data() + s.size()) {
            return std::nullopt;
        }
        v = static_cast<double>(n);
    } else {
        // from_chars reads a decimal point whatever the locale. It also reads "inf" and "nan",
        // hence the isfinite test.
        const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) {
            return std::nullopt;
        }
    }
    return negative ? -v : v;
}

std::string EngineeringText(const Tag& tag, double v) {
    if (!std::isfinite(v)) {
        return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
    }
    if (tag.Type == TagType::Bool) {
        return v != 0 ? "1" : "0";
    }
    if (tag.Type == TagType::F64) {
        // The comparison also replaces a negative zero, which would print as "-0".
        return Shortest(v == 0 ? 0.0 : v);
    }
    if (tag.Type == TagType::F32) {
        // A float's worth of digits: the engineering value of a float read is no finer.
        if (std::fabs(v) <= FLT_MAX) {
            const auto f = static_cast<float>(v);
            return Shortest(f == 0 ? 0.0f : f);
        }
        // Scaling can carry the value of a float tag beyond the float range; it is then printed as
        // a double.
        return Shortest(v);
    }
    // A whole raw number times the scale, plus the offset, needs no more decimals than the longer
    // of the two: scale 0.1 and offset 0.25 give 2 places, so raw 3 prints "0.55". This hides the
    // noise of binary fractions.
    const int places = std::min(17, std::max(Decimals(tag.Scale), Decimals(tag.Offset)));
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", places, v);
    std::string s = buf;
    // -0.0 after rounding reads as 0.0.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) {
        s.erase(0, 1);
    }
    return s;
}

} // namespace orvane
