// Tag files: a device's register list with names, types, units and scaling, in CSV.
//
// The file is RFC 4180 CSV in UTF-8 (a byte order mark is skipped), comma separated, records
// ending in CRLF or LF. A quoted field may hold commas, doubled quotes and line breaks. The
// first record names the columns (any case, any order; unknown columns are ignored):
//   area        required: coils, discrete, holding, input, or 1, 2, 3, 4 as the read
//               functions number them (1 coils, 2 discrete inputs, 3 holding, 4 input)
//   address     required: the protocol address, counted from 0 (decimal or 0x hex)
//   name        required: unique in the file (without regard to ASCII case)
//   type        u16 (default), i16, u32, i32, f32, f64 for registers; bool for coils and
//               discrete inputs (their default). u32, i32 and f32 span two registers, f64 four
//   order       the word and byte order of the value, named as the grid's formats name them:
//               AB CD (default, high word first), CD AB, BA DC, DC BA. A 16-bit type takes AB
//               or BA (the four-letter names count by their byte order: CD AB is AB); f64 also
//               takes AB CD EF GH, GH EF CD AB, BA DC FE HG, HG FE DC BA (AB CD means the
//               first, CD AB the second, and so on). Blanks and case do not matter
//   scale       default 1, offset default 0: engineering value = raw × scale + offset;
//               scale is a finite number other than 0; bool tags take neither
//   unit, description   free text
//   value       the engineering value a simulator starts with (bool: 0, 1, true, false)
// Blanks around a field are dropped. Records whose fields are all empty are skipped, so a
// spreadsheet's trailing ",,," lines do no harm. A record with more non-empty fields than the
// header has columns is an error; missing trailing fields are empty.
//
// A file with any error is not used: parsing answers the errors (each with the line its
// record starts on) and no tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

// Areas in the order the slave's data numbers them (0 coils ... 3 input registers).
enum class TagArea { Coils = 0, Discrete = 1, Holding = 2, Input = 3 };
enum class TagType { Bool, U16, I16, U32, I32, F32, F64 };
// Byte order names of the grid's formats; a 16-bit value keeps ABCD (AB) or BADC (BA), an f64
// tag's ABCD stands for AB CD EF GH, CDAB for GH EF CD AB, BADC for BA DC FE HG and DCBA for
// HG FE DC BA.
enum class TagOrder { ABCD, CDAB, BADC, DCBA };

inline constexpr int kTagAddressCount = 65536;

struct Tag {
    TagArea Area = TagArea::Holding;
    int Address = 0;
    std::string Name;
    TagType Type = TagType::U16;
    TagOrder Order = TagOrder::ABCD;
    double Scale = 1;
    double Offset = 0;
    std::string Unit;
    std::string Description;
    std::optional<double> Value; // engineering start value, as written in the file
    int Line = 0;                // line of the file the tag's record starts on

    // Registers (or bits) the tag spans: 1, 2 or 4.
    int Count() const;
    int End() const { return Address + Count(); } // one past the last address
    bool IsBit() const { return Type == TagType::Bool; }
};

// The read function of an area: 1 coils, 2 discrete inputs, 3 holding, 4 input registers.
int TagReadFunction(TagArea area);
std::string_view TagAreaName(TagArea area); // "coils", "discrete", "holding", "input"
std::string_view TagTypeName(TagType type); // "bool", "u16", ...
// Registers of a type: 1 for bool and the 16-bit types, 2 for the 32-bit ones, 4 for f64.
int TagTypeCount(TagType type);
// The order as the grid's format names it: "" for bool, "AB"/"BA" for 16-bit types,
// "AB CD EF GH"... for f64, "AB CD"... otherwise.
std::string OrderName(TagType type, TagOrder order);

enum class TagErrorKind {
    UnclosedQuote,   // broken CSV: a quoted field still open at the end (Line: where it opens)
    StrayQuote,      // broken CSV: a quote inside an unquoted field
    TextAfterQuote,  // broken CSV: more than blanks between a closing quote and the comma
    NotUtf8,         // a field is not UTF-8
    MissingColumn,   // the header lacks a required column (Text names it)
    DuplicateColumn, // the header names a column twice (Text)
    ExtraFields,     // more fields than the header has columns
    MissingField,    // a required field is empty (Text names the column)
    UnknownArea,     // Text: the area as written
    BadAddress,      // not a number, or outside 0-65535 (Text)
    AddressRange,    // the tag runs past the area's last address 65535 (Text: the address)
    UnknownType,     // Text: the type as written
    TypeForArea,     // bool on registers or a register type on bits (Text: the type)
    UnknownOrder,    // Text: the order as written, or one the type does not take
    BadScale,        // not a finite number other than 0 (Text)
    BadOffset,       // not a finite number (Text)
    ScaleOnBool,     // a bool tag with a scale other than 1 or an offset other than 0
    DuplicateName,   // Text: the name; OtherLine: where it was first used
    Overlap,         // Text: the other tag's name; OtherLine: its line
    BadValue,        // the value is not a number (Text)
    ValueRange,      // the value does not fit the type after scale and offset (Text)
};

struct TagError {
    int Line = 0;
    TagErrorKind Kind = TagErrorKind::UnclosedQuote;
    std::string Text;
    int OtherLine = 0;
};

// "line 7: unknown type u61" and so on, in English (the command-line programs' words).
std::string TagErrorMessage(const TagError& error);

class TagFile {
public:
    TagFile() = default;
    explicit TagFile(std::vector<Tag> tags); // the tags must not overlap

    const std::vector<Tag>& Tags() const { return tags_; }
    bool Empty() const { return tags_.empty(); }
    // The tag of the name (without regard to ASCII case), or nullptr.
    const Tag* Find(std::string_view name) const;
    // The tag that starts at the address, or nullptr.
    const Tag* StartingAt(TagArea area, int address) const;
    // The tag that spans the address, or nullptr.
    const Tag* Covering(TagArea area, int address) const;

private:
    std::vector<Tag> tags_;
    std::vector<std::size_t> byAddress_; // tag indices sorted by area, then address
    std::unordered_map<std::string, std::size_t> byName_; // lower-case name -> index
};

// Parses a tag file. On any error: nullopt, and `errors` holds up to kMaxTagErrors of them in
// the order of the file (parsing stops at broken CSV, since what follows cannot be trusted).
inline constexpr std::size_t kMaxTagErrors = 20;
std::optional<TagFile> ParseTagFile(std::string_view text, std::vector<TagError>& errors);

} // namespace orvane
