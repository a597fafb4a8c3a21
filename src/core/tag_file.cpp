/*
 * Turns CSV text into a checked tag list and answers lookups on it by name or address.
 * ParseTagFile drives the work: it splits the text into records, maps the header to columns, then
 * checks the records one by one with the small field parsers. Names and address ranges accepted so
 * far are remembered, so that a later record can be tested against them. Errors are collected with
 * their lines, and a single one means no list is returned. An accepted list goes to TagFile, whose
 * lookups rely on the uniqueness and non-overlap established during parsing.
 */
#include "core/tag_file.h"

#include "core/tag_convert.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>

namespace orvane {

namespace {

// Changes only A to Z, whatever the locale. The bytes of multi-byte UTF-8 characters pass through
// untouched, so names that differ in the case of a non-ASCII letter stay different.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
    return out;
}

// The result is a view into the caller's text, valid only as long as that text is. Text made up of
// blanks alone gives an empty view.
std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    const std::size_t a = s.find_first_not_of(blanks);
    if (a == std::string_view::npos) {
        return {};
    }
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int more = 0;
        // lo and hi bound the first continuation byte only; the later ones may be anything from 80
        // to BF. Narrowing that first byte is enough to shut out the forms named above.
        unsigned lo = 0x80;
        unsigned hi = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // Lead bytes C0 and C1 could only start overlong forms, so the range begins at C2.
            // They end in the final else, together with stray continuation bytes and F5 and above.
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            // After E0 a byte below A0 would be an overlong form, and after ED a byte above 9F
            // would be a surrogate: ED A0 80 would stand for U+D800.
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            // After F0 a byte below 90 would be overlong. After F4 a byte above 8F would pass
            // U+10FFFF: F4 90 80 80 would be U+110000.
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // i + more is the index of the character's last byte, so a character cut off at the end of
        // the text is refused before the loop below reads past it.
        if (i + static_cast<std::size_t>(more) >= s.size()) {
            return false;
        }
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) {
                return false;
            }
        }
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// ---- RFC 4180 records ---------------------------------------------------------------------

struct Record {
    // Differs from the record's index as soon as a quoted field spans several lines, so error
    // messages take their line from here.
    int Line = 0; // line the record starts on
    // Quotes are already removed and doubled quotes reduced to one. Blanks in the content are
    // kept; the readers of the fields trim them.
    std::vector<std::string> Fields;
};

// Splits the text into records. False with `error` on a stray quote in an unquoted field,
// text after a closing quote, or a quote left open at the end.
bool SplitRecords(std::string_view text, std::vector<Record>& out, TagError& error) {
    int line = 1;
    std::size_t i = 0;
    const std::size_t n = text.size();
    // A line break at the very end of the text leaves i at n, so it adds no empty record. A blank
    // line in between does give a record, with one empty field.
    while (i < n) {
        Record rec;
        rec.Line = line;
        std::string field;
        bool endOfRecord = false;
        while (!endOfRecord) {
            field.clear();
            if (i < n && text[i] == '"') {
                // An unclosed quote is only noticed at the end of the text, perhaps many lines
                // further down, so the error names the line where the quote was opened.
                const int opened = line;
                ++i;
                bool closed = false;
                while (i < n) {
                    const char c = text[i];
                    if (c == '"') {
                        // A doubled quote stands for one quote in the content: "a""b" in the text
                        // becomes a"b. This must be tested before the quote is taken as the
                        // closing one.
                        if (i + 1 < n && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    // CRLF, LF or a lone CR inside the field: one line more.
                    if (c == '\n' || (c == '\r' && (i + 1 >= n || text[i + 1] != '\n'))) {
                        ++line;
                    }
                    field += c;
                    ++i;
                }
                if (!closed) {
                    error = {opened, TagErrorKind::UnclosedQuote, {}, 0};
                    return false;
                }
                // Only blanks may follow the closing quote before the separator.
                while (i < n && (text[i] == ' ' || text[i] == '\t')) {
                    ++i;
                }
                if (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                    error = {line, TagErrorKind::TextAfterQuote, {}, 0};
                    return false;
                }
            } else {
                while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    if (text[i] == '"') {
                        // Blanks before an opening quote: the field is quoted after all.
                        if (Trim(field).empty()) {
                            field.clear();
                            break;
                        }
                        error = {line, TagErrorKind::StrayQuote, {}, 0};
                        return false;
                    }
                    field += text[i];
                    ++i;
                }
                if (i < n && text[i] == '"') {
                    // No separator has been consumed, so i still stands on the quote and the next
                    // pass takes the quoted branch. The pass starts by clearing the field, which
                    // drops the blanks before the quote.
                    continue; // read the field again as a quoted one
                }
            }
            rec.Fields.push_back(field);
            // Reached at the end of the text also after a trailing comma: "a," gives two fields,
            // the second one empty, because the comma only moves i on and the loop runs once more.
            if (i >= n) {
                endOfRecord = true;
            } else if (text[i] == ',') {
                ++i;
            } else {
                // CRLF, LF or a lone CR ends the record.
                if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') {
                    ++i;
                }
                ++i;
                ++line;
                endOfRecord = true;
            }
        }
        out.push_back(std::move(rec));
    }
    return true;
}

// ---- Fields -------------------------------------------------------------------------------

enum Column { kArea, kAddress, kName, kType, kOrder, kScale, kOffset, kUnit, kDesc, kValue };
constexpr std::array<std::string_view, 10> kColumnNames = {
    "area", "address", "name", "type", "order", "scale", "offset", "unit", "description", "value"};

bool ParseArea(std::string_view s, TagArea& out) {
    static const std::array<std::pair<std::string_view, TagArea>, 8> names = {{
        {"coils", TagArea::Coils},
        {"1", TagArea::Coils},
        {"discrete", TagArea::Discrete},
        {"2", TagArea::Discrete},
        {"holding", TagArea::Holding},
        {"3", TagArea::Holding},
        {"input", TagArea::Input},
        {"4", TagArea::Input},
    }};
    // The numbers accepted beside the names are the ones TagReadFunction returns for the same
    // areas, so both lists have to change together.
    const std::string l = Lower(s);
    for (const auto& [name, area] : names) {
        if (l == name) {
            out = area;
            return true;
        }
    }
    return false;
}

bool ParseAddress(std::string_view s, int& out) {
    int base = 10;
    // from_chars does not take a 0x prefix itself, so it is cut off and the base switched: 0x10 is
    // address 16. A bare "0x" is too short for this branch and is refused as decimal, because
    // parsing stops at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The end pointer must reach the end of the text, or "12abc" would pass as 12. from_chars
    // accepts a minus sign, hence the test for negative values; numbers too long for v come back
    // in ec.
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || v < 0 ||
        v >= kTagAddressCount) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

bool ParseType(std::string_view s, TagType& out) {
    static const std::array<std::pair<std::string_view, TagType>, 7> names = {{
        {"bool", TagType::Bool},
        {"u16", TagType::U16},
        {"i16", TagType::I16},
        {"u32", TagType::U32},
        {"i32", TagType::I32},
        {"f32", TagType::F32},
        {"f64", TagType::F64},
    }};
    const std::string l = Lower(s);
    for (const auto& [name, type] : names) {
        if (l == name) {
            out = type;
            return true;
        }
    }
    return false;
}

// The order for the type; false for a name the type does not take.
bool ParseOrder(std::string_view s, TagType type, TagOrder& out) {
    // Blanks are dropped and letters raised, so "cd ab", "CDAB" and "CD AB" are the same key, and
    // the spaced names from OrderName can be read back.
    std::string key;
    for (char c : s) {
        if (c != ' ' && c != '\t') {
            key += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
    }
    static const std::array<std::pair<std::string_view, TagOrder>, 4> four = {{
        {"ABCD", TagOrder::ABCD},
        {"CDAB", TagOrder::CDAB},
        {"BADC", TagOrder::BADC},
        {"DCBA", TagOrder::DCBA},
    }};
    static const std::array<std::pair<std::string_view, TagOrder>, 4> eight = {{
        {"ABCDEFGH", TagOrder::ABCD},
        {"GHEFCDAB", TagOrder::CDAB},
        {"BADCFEHG", TagOrder::BADC},
        {"HGFEDCBA", TagOrder::DCBA},
    }};
    // The type decides which names are valid, so the caller has to settle the type first.
    const int count = TagTypeCount(type);
    if (count == 1) {
        // One register has only its byte order: AB or BA.
        if (key == "AB" || key == "ABCD" || key == "CDAB") {
            out = TagOrder::ABCD;
            return true;
        }
        if (key == "BA" || key == "BADC" || key == "DCBA") {
            out = TagOrder::BADC;
            return true;
        }
        return false;
    }
    for (const auto& [name, order] : four) {
        if (key == name) {
            out = order;
            return true;
        }
    }
    // Four-register types take the short names as well as the long ones, so CDAB and GHEFCDAB give
    // an f64 the same order. Two-register types take only the short names.
    if (count == 4) {
        for (const auto& [name, order] : eight) {
            if (key == name) {
                out = order;
                return true;
            }
        }
    }
    return false;
}

bool ParseFinite(std::string_view s, double& out) {
    // from_chars accepts a leading minus but no plus, so the plus is removed here.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
    }
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars also reads "inf" and "nan", which isfinite turns away. When the result is false,
    // out may already have been changed, as with "1x", so a caller must not go on using it.
    return !s.empty() && ec == std::errc() && ptr == s.data() + s.size() && std::isfinite(out);
}

} // namespace

// ---- Names --------------------------------------------------------------------------------

int TagTypeCount(TagType type) {
    switch (type) {
    case TagType::U32:
    case TagType::I32:
    case TagType::F32:
        return 2;
    case TagType::F64:
        return 4;
    default:
        return 1;
    }
}

int Tag::Count() const {
    return TagTypeCount(Type);
}

int TagReadFunction(TagArea area) {
    switch (area) {
    case TagArea::Coils:
        return 1;
    case TagArea::Discrete:
        return 2;
    case TagArea::Holding:
        return 3;
    case TagArea::Input:
        return 4;
    }
    // Reached only with a value outside the enumerators; it is then treated like holding
    // registers.
    return 3;
}

std::string_view TagAreaName(TagArea area) {
    switch (area) {
    case TagArea::Coils:
        return "coils";
    case TagArea::Discrete:
        return "discrete";
    case TagArea::Holding:
        return "holding";
    case TagArea::Input:
        return "input";
    }
    return "";
}

std::string_view TagTypeName(TagType type) {
    switch (type) {
    case TagType::Bool:
        return "bool";
    case TagType::U16:
        return "u16";
    case TagType::I16:
        return "i16";
    case TagType::U32:
        return "u32";
    case TagType::I32:
        return "i32";
    case TagType::F32:
        return "f32";
    case TagType::F64:
        return "f64";
    }
    return "";
}

std::string OrderName(TagType type, TagOrder order) {
    static const std::array<std::string_view, 4> four = {"AB CD", "CD AB", "BA DC", "DC BA"};
    static const std::array<std::string_view, 4> eight = {"AB CD EF GH", "GH EF CD AB",
                                                          "BA DC FE HG", "HG FE DC BA"};
    // The order's numeric value picks the row, so both tables must stay in the sequence of the
    // TagOrder enumerators.
    const auto k = static_cast<std::size_t>(order);
    switch (TagTypeCount(type)) {
    case 1:
        if (type == TagType::Bool) {
            return {};
        }
        // With one register only the byte order shows, so the two orders that swap bytes both read
        // BA. This matches how ParseOrder folds the names for such types.
        return order == TagOrder::BADC || order == TagOrder::DCBA ? "BA" : "AB";
    case 4:
        return std::string(eight[k]);
    default:
        return std::string(four[k]);
    }
}

std::string TagErrorMessage(const TagError& e) {
    std::string why;
    // Text holds whatever the kind needs: mostly the refused field, but a column name for header
    // errors, the start address for AddressRange and the other tag's name for Overlap.
    const std::string q = "\"" + e.Text + "\"";
    switch (e.Kind) {
    case TagErrorKind::UnclosedQuote:
        why = "a quoted field is not closed";
        break;
    case TagErrorKind::StrayQuote:
        why = "a quote inside an unquoted field";
        break;
    case TagErrorKind::TextAfterQuote:
        why = "text after a closing quote";
        break;
    case TagErrorKind::NotUtf8:
        why = "the text is not UTF-8";
        break;
    case TagErrorKind::MissingColumn:
        why = "the header has no column " + q;
        break;
    case TagErrorKind::DuplicateColumn:
        why = "the header names the column " + q + " twice";
        break;
    case TagErrorKind::ExtraFields:
        why = "more fields than the header has columns";
        break;
    case TagErrorKind::MissingField:
        why = "the " + e.Text + " is empty";
        break;
    case TagErrorKind::UnknownArea:
        why = "unknown area " + q + " (coils, discrete, holding, input or 1-4)";
        break;
    case TagErrorKind::BadAddress:
        why = "the address " + q + " is not a number from 0 to 65535";
        break;
    case TagErrorKind::AddressRange:
        why = "the tag at " + e.Text + " runs past the area's last address 65535";
        break;
    case TagErrorKind::UnknownType:
        why = "unknown type " + q + " (bool, u16, i16, u32, i32, f32, f64)";
        break;
    case TagErrorKind::TypeForArea:
        why = "the type " + q +
              " does not belong in this area (bool for coils and discrete "
              "inputs, u16 i16 u32 i32 f32 f64 for registers)";
        break;
    case TagErrorKind::UnknownOrder:
        why = "unknown order " + q + " for this type (AB CD, CD AB, BA DC, DC BA)";
        break;
    case TagErrorKind::BadScale:
        why = "the scale " + q + " is not a number other than 0";
        break;
    case TagErrorKind::BadOffset:
        why = "the offset " + q + " is not a number";
        break;
    case TagErrorKind::ScaleOnBool:
        why = "a bool tag takes no scale or offset";
        break;
    case TagErrorKind::DuplicateName:
        why = "the name " + q + " is already used on line " + std::to_string(e.OtherLine);
        break;
    case TagErrorKind::Overlap:
        why = "the tag overlaps " + q + " of line " + std::to_string(e.OtherLine);
        break;
    case TagErrorKind::BadValue:
        why = "the value " + q + " is not a number";
        break;
    case TagErrorKind::ValueRange:
        why = "the value " + q + " does not fit the type";
        break;
    }
    return "line " + std::to_string(e.Line) + ": " + why;
}

// ---- The tag list -------------------------------------------------------------------------

TagFile::TagFile(std::vector<Tag> tags) : tags_(std::move(tags)) {
    // The indexes hold positions in tags_ rather than pointers, so tags_ keeps the file's order
    // while byAddress_ gives a second order, by area and then by address. Both lookups depend on
    // tags_ not being reordered afterwards.
    byAddress_.resize(tags_.size());
    for (std::size_t i = 0; i < tags_.size(); ++i) {
        byAddress_[i] = i;
    }
    std::sort(byAddress_.begin(), byAddress_.end(), [&](std::size_t a, std::size_t b) {
        const Tag& x = tags_[a];
        const Tag& y = tags_[b];
        return x.Area != y.Area ? x.Area < y.Area : x.Address < y.Address;
    });
    for (std::size_t i = 0; i < tags_.size(); ++i) {
        // Keys are lowercased here and in Find, which makes lookups ignore ASCII case.
        // ParseTagFile compares names the same way, so two tags in a parsed list cannot share a
        // key.
        byName_.emplace(Lower(tags_[i].Name), i);
    }
}

// The pointer returned refers to an element of tags_, so it must not be used after the list is
// gone.
const Tag* TagFile::Find(std::string_view name) const {
    const auto it = byName_.find(Lower(name));
    return it == byName_.end() ? nullptr : &tags_[it->second];
}

const Tag* TagFile::Covering(TagArea area, int address) const {
    // The last tag of the area that starts at or before the address.
    auto it = std::upper_bound(byAddress_.begin(), byAddress_.end(), std::pair(area, address),
                               [&](const std::pair<TagArea, int>& key, std::size_t i) {
                                   const Tag& t = tags_[i];
                                   return key.first != t.Area ? key.first < t.Area
                                                              : key.second < t.Address;
                               });
    if (it == byAddress_.begin()) {
        return nullptr;
    }
    const Tag& t = tags_[*std::prev(it)];
    // The candidate may belong to an earlier area, or end before the address. End() is exclusive:
    // a tag from 10 with End() 12 covers 10 and 11, and address 12 gives nullptr.
    return t.Area == area && address < t.End() ? &t : nullptr;
}

const Tag* TagFile::StartingAt(TagArea area, int address) const {
    // An address inside a longer tag, such as the second register of an f32, is covered but is no
    // start, so it gives nullptr.
    const Tag* t = Covering(area, address);
    return t != nullptr && t->Address == address ? t : nullptr;
}

// ---- Parsing ------------------------------------------------------------------------------

std::optional<TagFile> ParseTagFile(std::string_view text, std::vector<TagError>& errors) {
    errors.clear();
    // A UTF-8 byte order mark would otherwise stick to the first header name, which Trim would not
    // remove, and that column would not be recognised.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::vector<Record> records;
    TagError syntax;
    // After a quoting error the record boundaries can no longer be relied on, so this one error is
    // reported alone.
    if (!SplitRecords(text, records, syntax)) {
        errors.push_back(syntax);
        return std::nullopt;
    }
    // A row of nothing but commas, as spreadsheets leave behind, counts as blank too. Such rows
    // are skipped before the header and between tags, without disturbing the line numbers.
    auto blank = [](const Record& r) {
        return std::all_of(r.Fields.begin(), r.Fields.end(),
                           [](const std::string& f) { return Trim(f).empty(); });
    };
    auto at = records.begin();
    while (at != records.end() && blank(*at)) {
        ++at;
    }
    if (at == records.end()) {
        errors.push_back({1, TagErrorKind::MissingColumn, "area", 0});
        return std::nullopt;
    }

    // The header: column index per known column, -1 where absent.
    const Record& header = *at++;
    std::array<int, kColumnNames.size()> col;
    col.fill(-1);
    // Columns may come in any order. A name that is not known is passed over without an error, and
    // its fields are not read into the tag, though it still counts towards the header's width.
    for (std::size_t f = 0; f < header.Fields.size(); ++f) {
        const std::string name = Lower(Trim(header.Fields[f]));
        for (std::size_t c = 0; c < kColumnNames.size(); ++c) {
            if (name == kColumnNames[c]) {
                if (col[c] >= 0) {
                    errors.push_back({header.Line, TagErrorKind::DuplicateColumn,
                                      std::string(kColumnNames[c]), 0});
                    return std::nullopt;
                }
                col[c] = static_cast<int>(f);
            }
        }
    }
    // The other columns may be absent: their fields then read as empty, and the defaults apply
    // just as for a blank field.
    for (int c : {kArea, kAddress, kName}) {
        if (col[static_cast<std::size_t>(c)] < 0) {
            errors.push_back({header.Line, TagErrorKind::MissingColumn,
                              std::string(kColumnNames[static_cast<std::size_t>(c)]), 0});
            return std::nullopt;
        }
    }

    // names and placed store indexes into tags, since push_back may move the elements and leave
    // pointers dangling.
    std::vector<Tag> tags;
    std::unordered_map<std::string, std::size_t> names;
    std::array<std::map<int, std::size_t>, 4> placed; // per area: start address -> tag

    // Each record adds at most one error, because a failed check goes straight to the next record.
    // A refused record is not entered in names or placed, so it cannot cause duplicate or overlap
    // errors in later ones.
    for (; at != records.end() && errors.size() < kMaxTagErrors; ++at) {
        const Record& r = *at;
        if (blank(r)) {
            continue;
        }
        auto fail = [&](TagErrorKind kind, std::string_view what = {}, int other = 0) {
            errors.push_back({r.Line, kind, std::string(what), other});
        };
        // Tested before the other checks because they copy field text into the errors.
        if (!std::all_of(r.Fields.begin(), r.Fields.end(),
                         [](const std::string& f) { return IsUtf8(f); })) {
            fail(TagErrorKind::NotUtf8);
            continue;
        }
        // Surplus fields are tolerated when blank, so trailing commas do no harm; any content
        // beyond the header's columns is refused, since no column says what it is.
        bool extra = false;
        for (std::size_t f = header.Fields.size(); f < r.Fields.size(); ++f) {
            extra = extra || !Trim(r.Fields[f]).empty();
        }
        if (extra) {
            fail(TagErrorKind::ExtraFields);
            continue;
        }
        // A missing column, a record with too few fields and a blank field all give the same empty
        // view. Otherwise the view points into the record's own strings.
        auto field = [&](int c) -> std::string_view {
            const int i = col[static_cast<std::size_t>(c)];
            return i >= 0 && static_cast<std::size_t>(i) < r.Fields.size()
                       ? Trim(r.Fields[static_cast<std::size_t>(i)])
                       : std::string_view();
        };

        Tag t;
        t.Line = r.Line;
        if (field(kArea).empty()) {
            fail(TagErrorKind::MissingField, "area");
            continue;
        }
        if (!ParseArea(field(kArea), t.Area)) {
            fail(TagErrorKind::UnknownArea, field(kArea));
            continue;
        }
        if (field(kAddress).empty()) {
            fail(TagErrorKind::MissingField, "address");
            continue;
        }
        if (!ParseAddress(field(kAddress), t.Address)) {
            fail(TagErrorKind::BadAddress, field(kAddress));
            continue;
        }
        t.Name = std::string(field(kName));
        if (t.Name.empty()) {
            fail(TagErrorKind::MissingField, "name");
            continue;
        }
        // Without a type, coils and discrete inputs become bool and registers u16. The comparison
        // further down holds in both directions: bool is refused for registers, and a register
        // type for bits.
        const bool bits = t.Area == TagArea::Coils || t.Area == TagArea::Discrete;
        t.Type = bits ? TagType::Bool : TagType::U16;
        if (!field(kType).empty()) {
            if (!ParseType(field(kType), t.Type)) {
                fail(TagErrorKind::UnknownType, field(kType));
                continue;
            }
            if (bits != (t.Type == TagType::Bool)) {
                fail(TagErrorKind::TypeForArea, field(kType));
                continue;
            }
        }
        if (!field(kOrder).empty()) {
            bool known = ParseOrder(field(kOrder), t.Type, t.Order);
            if (!known && t.Type == TagType::Bool) {
                // A bool has no order; a column filled in on every row does no harm as long
                // as it names an order at all.
                TagOrder ignored{};
                // A bool takes the one-register names at the first attempt. The f64 attempt adds
                // the long ones, so AB CD EF GH passes on a bool row while XY is still refused.
                known = ParseOrder(field(kOrder), TagType::U16, ignored) ||
                        ParseOrder(field(kOrder), TagType::F64, ignored);
            }
            if (!known) {
                fail(TagErrorKind::UnknownOrder, field(kOrder));
                continue;
            }
            if (t.Type == TagType::Bool) {
                // Whatever order the row named, a bool is stored with the same one, so a "BA"
                // leaves no trace in the tag.
                t.Order = TagOrder::ABCD;
            }
        }
        // A blank field leaves the tag's default scale in place. Zero is refused because going
        // back from an engineering value to the raw one divides by the scale.
        if (!field(kScale).empty() && (!ParseFinite(field(kScale), t.Scale) || t.Scale == 0)) {
            fail(TagErrorKind::BadScale, field(kScale));
            continue;
        }
        if (!field(kOffset).empty() && !ParseFinite(field(kOffset), t.Offset)) {
            fail(TagErrorKind::BadOffset, field(kOffset));
            continue;
        }
        // The values are compared, not the presence of a field, so a bool row that spells out
        // scale 1 and offset 0 is accepted.
        if (t.Type == TagType::Bool && (t.Scale != 1 || t.Offset != 0)) {
            fail(TagErrorKind::ScaleOnBool);
            continue;
        }
        t.Unit = std::string(field(kUnit));
        t.Description = std::string(field(kDesc));
        // A u32 at 65534 takes the last two addresses and fits; at 65535 it would need one address
        // more and is refused.
        if (t.Address + t.Count() > kTagAddressCount) {
            fail(TagErrorKind::AddressRange, std::to_string(t.Address));
            continue;
        }
        // Comes after type, order, scale and offset, because reading and encoding the value depend
        // on them. The registers are built only to see whether it fits: for a u16 with scale 0.1,
        // 6553.5 is raw 65535 and passes, while 6553.6 would need 65536.
        if (!field(kValue).empty()) {
            t.Value = ParseEngineeringText(t, field(kValue));
            if (!t.Value) {
                fail(TagErrorKind::BadValue, field(kValue));
                continue;
            }
            if (!TagRegisters(t, *t.Value)) {
                fail(TagErrorKind::ValueRange, field(kValue));
                continue;
            }
        }

        const std::string key = Lower(t.Name);
        if (const auto seen = names.find(key); seen != names.end()) {
            fail(TagErrorKind::DuplicateName, t.Name, tags[seen->second].Line);
            continue;
        }
        // Overlap: the nearest tag starting at or before this one, and the next one after.
        auto& area = placed[static_cast<std::size_t>(t.Area)];
        const Tag* other = nullptr;
        // Tags already placed do not overlap each other, so the two neighbours are enough. With an
        // f32 at 10 to 11, a new f64 at 8 reaches 11 and hits the next start, a u16 at 11 hits the
        // previous tag's end, and a u16 at 12 is free.
        auto next = area.lower_bound(t.Address);
        if (next != area.end() && next->first < t.End()) {
            other = &tags[next->second];
        } else if (next != area.begin() && tags[std::prev(next)->second].End() > t.Address) {
            other = &tags[std::prev(next)->second];
        }
        if (other != nullptr) {
            fail(TagErrorKind::Overlap, other->Name, other->Line);
            continue;
        }
        // tags.size() is the index the tag is about to get, so both entries must be made before
        // the push_back, which also moves t away.
        names.emplace(key, tags.size());
        area.emplace(t.Address, tags.size());
        tags.push_back(std::move(t));
    }
    // One refused record discards the whole list, so a caller gets either the complete file or
    // only the errors. A header without any tags below it is no error and gives an empty list.
    if (!errors.empty()) {
        return std::nullopt;
    }
    return TagFile(std::move(tags));
}

} // namespace orvane
