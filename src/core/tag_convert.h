// Raw and engineering values of tags. The register bytes are decoded and encoded by the grid's
// own format codecs (core/formats.h), so a tag of type f32 and order CD AB shows the same
// number as the grid's "Float (CD AB)" column over the same registers.
//
// engineering = raw × scale + offset, and back: raw = (engineering − offset) ÷ scale, which
// the integer types round to the nearest whole number (halves away from zero) and f32 to the
// nearest float. A value that then does not fit the type is refused, never wrapped.
#pragma once

#include "core/tag_file.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class THashTable;

// The grid's format code (core/formats.h) that decodes the tag's registers: 1-4 for the 16-bit
// types, 5-20 for the others; 0 for bool.
int TagFormatCode(const Tag& tag);

// The raw value of the tag from its registers (or bit), first register first, as read from
// the tag's address on; Count() of them. Fewer than Count(): nullopt.
std::optional<double> TagRawValue(const Tag& tag, std::span<const std::uint16_t> words);
// The engineering value from the registers: raw × scale + offset (a bool's raw value as is).
std::optional<double> TagEngineeringValue(const Tag& tag, std::span<const std::uint16_t> words);
double RawToEngineering(const Tag& tag, double raw);
// The tag's registers (or bit) from a value table keyed by number, the tag's first one at
// `firstNumber` (the table's numbering, as the grids read it); nullopt when any is missing.
std::optional<std::vector<std::uint16_t>> TagWords(const THashTable& table, const Tag& tag,
                                                   std::int64_t firstNumber);

// Why an engineering value has no registers.
enum class TagEncodeError { None, NotFinite, OutOfRange };

// The registers (or the bit, 0 or 1) that hold an engineering value, first register first.
// nullopt with `why` when the value is not finite or its raw value does not fit the type.
std::optional<std::vector<std::uint16_t>> TagRegisters(const Tag& tag, double engineering,
                                                       TagEncodeError* why = nullptr);
// The raw value an engineering value is stored as (rounded for the integer types), or
// nullopt as above.
std::optional<double> EngineeringToRaw(const Tag& tag, double engineering,
                                       TagEncodeError* why = nullptr);

// An engineering value typed by a person or written in a file: a decimal number (with an
// optional sign and exponent), 0x hex for a whole number, or for bool tags also true/false
// (any case). Blanks around it are ignored. nullopt for anything else.
std::optional<double> ParseEngineeringText(const Tag& tag, std::string_view text);

// The engineering value as text: bool 0/1; an integer type with as many decimal places as its
// scale and offset have (scale 0.1: one place); f32 and f64 in the shortest text that reads
// back as the same value (f32 with scale 1 and offset 0: the float's own shortest text).
std::string EngineeringText(const Tag& tag, double engineering);

} // namespace orvane
