/*
 * Turns the results of reads into strings in three shapes: tab-separated text, CSV and JSON with
 * one object per line. One group of functions takes a ReadRecord, walks its addresses from Start,
 * fetches cells from its table and sets matching tags beside them; the other takes TagReading
 * lists whose values are already worked out. Nothing is printed and no state is kept between
 * calls, so headers and records agree only if the caller passes the same area, formats and tag
 * choice to both. A record whose Status is not "ok" still gives a well-formed line.
 */
#include "cli/cli_output.h"

#include "core/formats.h"
#include "core/hash_table.h"
#include "core/hex.h"
#include "core/tag_convert.h"
#include "history/csv.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace orvane::cli {

namespace {

// Areas 0 and 1 hold single bits, 2 and 3 hold registers; the layout of a row depends on this
// split.
bool IsBits(int area) {
    return area <= 1;
}

// A CSV cell: quoted when it must be, and never a formula a spreadsheet would run (the
// value history's writer).
std::string Csv(const std::string& s) {
    return history::CsvField(history::CsvText(s));
}

// The table's key for row i, counted from 1 where addresses count from 0: Start 100 and i 2 give
// 103. Start is widened first so the sum is done in 64 bits.
std::int64_t Number(const ReadRecord& r, int i) {
    return static_cast<std::int64_t>(r.Start) + 1 + i;
}

// The rows shown: every coil asked for; the registers the answer carried.
int Rows(const ReadRecord& r) {
    return IsBits(r.Area) ? r.Count : r.Answered;
}

// A coil or input as a script reads it: "1", "0", or empty when the answer did not carry it
// (no text made per coil).
const std::string& BitText(const ReadRecord& r, int i) {
    // The function returns a reference, so the three texts must be static to outlive the call.
    static const std::string on = "1";
    static const std::string off = "0";
    static const std::string none;
    const TVariant v = r.Table->GetNum(Number(r, i));
    return v.IsMissing() ? none : v.ToBool() ? on : off;
}

// The row goes over counted from 1 and the total is one more than Rows: the first of 10 registers
// is row 1 of 11. Callers keep i below Rows.
std::string Cell(const ReadRecord& r, int i, int code) {
    return GridCellText(*r.Table, Number(r, i), i + 1, Rows(r) + 1, code, r.Dot);
}

// Text and CSV keep one value per field and one address per line: the control characters a
// two-character cell may hold (a register 0000H gives two NUL characters, which the grid
// shows as nothing) are left out there. JSON escapes them and keeps them.
std::string Printable(std::string s) {
    std::erase_if(s, [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The comparison is on the unsigned byte: where char is signed, bytes from 0x80 up would
        // be negative and count as below 0x20, which would strip UTF-8 letters. Tabs and newlines
        // go too, so a name cannot split a row.
        return u < 0x20 || u == 0x7F;
    });
    return s;
}

std::string Trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(' ');
    const std::size_t b = s.find_last_not_of(' ');
    // Text of nothing but spaces has no first character to find and gives an empty string; without
    // the check substr would throw.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

RegisterRowTexts Fixed(const ReadRecord& r, int i) {
    RegisterRowTexts t = RegisterFixedTexts(*r.Table, Number(r, i));
    t.Bin = Trimmed(t.Bin);
    return t;
}

std::string Address(const ReadRecord& r, int i) {
    // The plain form is the address as sent, counted from 0, and so one less than the table key
    // from Number.
    return r.Reference ? ReferenceLabel(r.Area, r.Start + i) : std::to_string(r.Start + i);
}

// The tag that starts at the address, or null.
const Tag* TagAt(const ReadRecord& r, int i) {
    if (r.Tags == nullptr) {
        return nullptr;
    }
    for (const Tag& t : *r.Tags) {
        // The tag's area is compared by its number, so the enum must keep the order of
        // ReadRecord's Area. With two tags at one address the first in the list wins, and a tag
        // that starts before Start is not found even if its registers reach into the range.
        if (static_cast<int>(t.Area) == r.Area && t.Address == r.Start + i) {
            return &t;
        }
    }
    return nullptr;
}

// The tag's engineering value from the answer, when the answer carried all its registers.
std::optional<double> TagValueAt(const ReadRecord& r, const Tag& t) {
    // The end is exclusive: with Start 0 and 10 registers answered, a two-register tag at 8 ends
    // at 10 and is read, while one at 9 ends at 11 and has no value.
    if (!IsBits(r.Area) && t.Address + TagTypeCount(t.Type) > r.Start + r.Answered) {
        return std::nullopt;
    }
    const auto words = TagWords(*r.Table, t, static_cast<std::int64_t>(t.Address) + 1);
    return words ? TagEngineeringValue(t, *words) : std::nullopt;
}

std::string ValueText(const Tag& t, const std::optional<double>& v) {
    return v ? EngineeringText(t, *v) : std::string();
}

std::string JsonNumber(const Tag& t, const std::optional<double>& v) {
    // JSON has no NaN or infinity, so these become null just as a missing value does. The text
    // goes in unquoted.
    return v && std::isfinite(*v) ? EngineeringText(t, *v) : std::string("null");
}

std::string TagColumn(const Tag& t) {
    return t.Unit.empty() ? t.Name : t.Name + " [" + t.Unit + "]";
}

std::string TagAddress(const Tag& t, bool reference) {
    return reference ? ReferenceLabel(static_cast<int>(t.Area), t.Address)
                     : std::to_string(t.Address);
}

} // namespace

int AreaCode(int area) {
    // The leading digit of the reference labels, not a function code: holding registers (area 2)
    // give 4 and input registers (area 3) give 3. An area out of range counts as holding.
    static const int codes[] = {0, 1, 4, 3};
    return area >= 0 && area <= 3 ? codes[area] : 4;
}

const char* AreaName(int area) {
    static const char* const names[] = {"coils", "discrete", "holding", "input"};
    return area >= 0 && area <= 3 ? names[area] : "holding";
}

std::string FormatColumnName(int code) {
    // The empty entry at 0 lets the code be the index directly. A new format needs its name at the
    // matching position and a higher limit in the range check below.
    static const std::array<const char*, 22> names = {
        "",
        "Signed (AB)",
        "Signed (BA)",
        "Unsigned (AB)",
        "Unsigned (BA)",
        "LongWord (AB CD)",
        "LongWord (CD AB)",
        "LongWord (BA DC)",
        "LongWord (DC BA)",
        "LongInt (AB CD)",
        "LongInt (CD AB)",
        "LongInt (BA DC)",
        "LongInt (DC BA)",
        "Float (AB CD)",
        "Float (CD AB)",
        "Float (BA DC)",
        "Float (DC BA)",
        "Double (AB CD EF GH)",
        "Double (GH EF CD AB)",
        "Double (BA DC FE HG)",
        "Double (HG FE DC BA)",
        "Chars (AB)",
    };
    return code >= 1 && code <= 21 ? names[static_cast<std::size_t>(code)] : "";
}

std::string ReferenceLabel(int area, int address) {
    // Labels count from 1, so address 0 of the holding registers is 40001.
    return CalcShowAddrTxt(static_cast<std::int64_t>(address) + 1, AreaCode(area));
}

// The columns must stay in the order TextRows writes them, and tags must be true exactly when the
// record's Tags is not null.
std::string TextHeader(int area, const std::vector<int>& formats, bool tags) {
    std::string line = "Address";
    if (IsBits(area)) {
        line += "\tValue";
    } else {
        line += "\tUnsigned\tHex\tBinary";
        for (int code : formats) {
            line += "\t" + FormatColumnName(code);
        }
    }
    if (tags) {
        line += "\tName\tEngineering value\tUnit";
    }
    return line + "\n";
}

std::string TextRows(const ReadRecord& r) {
    // A failed read is one line of time, status and reason in place of the address rows.
    if (r.Status != "ok") {
        return r.Time + "\t" + r.Status + "\t" + r.Reason + "\n";
    }
    std::string out;
    if (IsBits(r.Area)) {
        out.reserve(static_cast<std::size_t>(Rows(r)) * 13); // "00001\tFalse\n" and a spare
    }
    for (int i = 0; i < Rows(r); ++i) {
        out += Address(r, i);
        if (IsBits(r.Area)) {
            out += '\t';
            out += BitText(r, i);
        } else {
            const RegisterRowTexts fixed = Fixed(r, i);
            out += "\t" + fixed.Dec + "\t" + fixed.Hex + "\t" + fixed.Bin;
            for (int code : r.Formats) {
                out += "\t" + Printable(Cell(r, i, code));
            }
        }
        if (r.Tags != nullptr) {
            const Tag* t = TagAt(r, i);
            // Three empty fields stand in for name, value and unit, so rows without a tag keep the
            // column count.
            out += t == nullptr ? std::string("\t\t\t")
                                : "\t" + Printable(t->Name) + "\t" +
                                      ValueText(*t, TagValueAt(r, *t)) + "\t" + Printable(t->Unit);
        }
        out += "\n";
    }
    return out;
}

std::string CsvHeader(const ReadRecord& r) {
    std::string line = "time,status,reason";
    // Columns follow Count, the number asked for, not Answered, so a short answer cannot change
    // the layout. Two registers with one format and one tag give 3 + 2 * 2 + 1 = 8 columns.
    for (int i = 0; i < r.Count; ++i) {
        const std::string a = Address(r, i);
        line += "," + a;
        if (!IsBits(r.Area)) {
            for (int code : r.Formats) {
                line += "," + Csv(a + " " + FormatColumnName(code));
            }
        }
    }
    // Tag columns come after all address columns, in address order; CsvRecord repeats this second
    // pass.
    for (int i = 0; i < r.Count; ++i) {
        if (const Tag* t = TagAt(r, i)) {
            line += "," + Csv(TagColumn(*t));
        }
    }
    return line + "\n";
}

// Walks the same loops as CsvHeader and writes an empty field wherever a value is lacking, so a
// failed read has as many columns as a good one.
std::string CsvRecord(const ReadRecord& r) {
    const bool ok = r.Status == "ok";
    std::string line = Csv(r.Time) + "," + Csv(r.Status) + "," + Csv(Printable(r.Reason));
    for (int i = 0; i < r.Count; ++i) {
        if (IsBits(r.Area)) {
            if (ok) {
                const TVariant v = r.Table->GetNum(Number(r, i));
                line += v.IsMissing() ? "," : v.ToBool() ? ",1" : ",0";
            } else {
                line += ",";
            }
        } else {
            line += "," + (ok ? Fixed(r, i).Dec : std::string());
            for (int code : r.Formats) {
                // Rows from Answered on lie outside the row count that Cell passes, so they are
                // left empty without asking for the cell.
                line +=
                    "," + Csv(ok && i < r.Answered ? Printable(Cell(r, i, code)) : std::string());
            }
        }
    }
    for (int i = 0; i < r.Count; ++i) {
        if (const Tag* t = TagAt(r, i)) {
            line += "," + (ok ? ValueText(*t, TagValueAt(r, *t)) : std::string());
        }
    }
    return line + "\n";
}

std::string JsonRecord(const ReadRecord& r, const LinkOptions& link) {
    std::string out = "{\"time\":" + JsonText(r.Time) + ",\"slave\":" + std::to_string(link.Slave) +
                      ",\"area\":\"" + AreaName(r.Area) +
                      "\",\"start\":" + std::to_string(r.Start) +
                      ",\"count\":" + std::to_string(r.Count) + ",\"status\":" + JsonText(r.Status);
    if (r.Status != "ok") {
        // A failure keeps the leading fields and an empty values array, so a reader can loop over
        // values without testing the status first.
        return out + ",\"reason\":" + JsonText(r.Reason) + ",\"values\":[]}\n";
    }
    out += ",\"values\":[";
    // Coils run to Count with null for those not carried, while registers stop at Answered.
    for (int i = 0; i < Rows(r); ++i) {
        out += i == 0 ? "{" : ",{";
        out += "\"address\":" + std::to_string(r.Start + i);
        if (r.Reference) {
            out += ",\"reference\":" + JsonText(ReferenceLabel(r.Area, r.Start + i));
        }
        if (IsBits(r.Area)) {
            const TVariant v = r.Table->GetNum(Number(r, i));
            out += v.IsMissing() ? ",\"value\":null" : v.ToBool() ? ",\"value\":1" : ",\"value\":0";
        } else {
            const RegisterRowTexts fixed = Fixed(r, i);
            // The decimal text goes in bare as a JSON number; an empty one would break the syntax,
            // hence null.
            out += ",\"value\":" + (fixed.Dec.empty() ? std::string("null") : fixed.Dec) +
                   ",\"hex\":" + JsonText(fixed.Hex) + ",\"bin\":" + JsonText(fixed.Bin);
            if (!r.Formats.empty()) {
                out += ",\"formats\":{";
                for (std::size_t k = 0; k < r.Formats.size(); ++k) {
                    // Keyed by the code, as --format takes it.
                    out += (k == 0 ? "\"" : ",\"") + std::to_string(r.Formats[k]) +
                           "\":" + JsonText(Cell(r, i, r.Formats[k]));
                }
                out += "}";
            }
        }
        if (const Tag* t = TagAt(r, i)) {
            out += ",\"tag\":{\"name\":" + JsonText(t->Name) +
                   ",\"value\":" + JsonNumber(*t, TagValueAt(r, *t)) +
                   ",\"unit\":" + JsonText(t->Unit) + "}";
        }
        out += "}";
    }
    return out + "]}\n";
}

std::string TagTextRows(const std::vector<TagReading>& readings, bool reference) {
    std::string out;
    for (const TagReading& g : readings) {
        // TagOf is followed without a check, so a reading must point to a tag that outlives this
        // call.
        const Tag& t = *g.TagOf;
        out += Printable(t.Name) + "\t" + std::string(TagAreaName(t.Area)) + "\t" +
               TagAddress(t, reference) + "\t" +
               (g.HasValue ? EngineeringText(t, g.Value) : g.Status + ": " + g.Reason) + "\t" +
               Printable(t.Unit) + "\n";
    }
    return out;
}

std::string TagCsvHeader() {
    return "time,name,area,address,value,unit,status,reason\n";
}

std::string TagCsvRecords(const std::string& time, const std::vector<TagReading>& readings,
                          bool reference) {
    std::string out;
    for (const TagReading& g : readings) {
        const Tag& t = *g.TagOf;
        // One record per tag in the order of TagCsvHeader, with the time repeated so that a row
        // can stand alone.
        out += Csv(time) + "," + Csv(t.Name) + "," + std::string(TagAreaName(t.Area)) + "," +
               Csv(TagAddress(t, reference)) + "," +
               (g.HasValue ? EngineeringText(t, g.Value) : std::string()) + "," + Csv(t.Unit) +
               "," + Csv(g.Status) + "," + Csv(Printable(g.Reason)) + "\n";
    }
    return out;
}

std::string TagJsonRecord(const std::string& time, const std::vector<TagReading>& readings,
                          const LinkOptions& link, bool reference) {
    std::string out =
        "{\"time\":" + JsonText(time) + ",\"slave\":" + std::to_string(link.Slave) + ",\"tags\":[";
    bool first = true;
    for (const TagReading& g : readings) {
        const Tag& t = *g.TagOf;
        out += first ? "{" : ",{";
        first = false;
        out += "\"name\":" + JsonText(t.Name) + ",\"area\":\"" + std::string(TagAreaName(t.Area)) +
               "\",\"address\":" + std::to_string(t.Address);
        if (reference) {
            out += ",\"reference\":" + JsonText(TagAddress(t, true));
        }
        out += ",\"value\":" +
               (g.HasValue && std::isfinite(g.Value) ? EngineeringText(t, g.Value)
                                                     : std::string("null")) +
               ",\"unit\":" + JsonText(t.Unit) + ",\"status\":" + JsonText(g.Status);
        if (!g.Reason.empty()) {
            out += ",\"reason\":" + JsonText(g.Reason);
        }
        out += "}";
    }
    return out + "]}\n";
}

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Unsigned for the same reason as in Printable: bytes from 0x80 up pass through unchanged,
        // so the output is valid UTF-8 only if the input was.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string NowText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Milliseconds come from the same clock reading as the seconds, so the two belong together;
    // the remainder keeps the part within the second, 1234567 giving 567.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    // Fills the caller's own struct, where localtime would use a shared static one.
    localtime_r(&t, &local);
    char date[32];
    char zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    char out[64];
    // Zero-padded to three digits, since 42 ms must read .042 and not .42. The zone follows as an
    // offset without a colon, such as +0200.
    std::snprintf(out, sizeof out, "%s.%03d%s", date, static_cast<int>(ms), zone);
    return out;
}

} // namespace orvane::cli
