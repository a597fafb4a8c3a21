/*
 * Derives the CSV cells and chart values of one read from the value table, which is only read
 * here. BuildCsvRow takes the plain columns from RawValues and the format columns from the grid's
 * row rules and cell texts, while SeriesValue picks out a single followed value. A raw number
 * missing from the table becomes an empty cell or nullopt, not zero.
 */
#include "history/read_sample.h"

#include "core/formats.h"
#include "core/hash_table.h"
#include "core/work_mode.h"

#include <cmath>
#include <cstdlib>

namespace orvane::history {

// Holding registers (area 2) give 4 and input registers (area 3) give 3, so the codes do not rise
// with the area. An area outside 0..3 gives -1.
int AddressCodeOfArea(int area) {
    static constexpr int kCodes[kAreas] = {0, 1, 4, 3};
    return area >= 0 && area < kAreas ? kCodes[area] : -1;
}

std::vector<std::optional<std::int32_t>> RawValues(const THashTable& table,
                                                   const ReadRange& range) {
    std::vector<std::optional<std::int32_t>> out;
    // A negative length cast to size_t would make reserve ask for a huge block.
    if (range.Length <= 0) {
        return out;
    }
    out.reserve(static_cast<std::size_t>(range.Length));
    for (int i = 0; i < range.Length; ++i) {
        const TVariant v = table.GetNum(static_cast<std::uint32_t>(range.Begin + i));
        if (v.IsMissing()) {
            out.emplace_back();
        } else if (IsCoilArea(range.Area)) {
            out.emplace_back(v.ToBool() ? 1 : 0);
        } else {
            // Keeps the low 16 bits, so a word held as -1 comes out as 65535.
            out.emplace_back(v.ToInt() & 0xFFFF);
        }
    }
    return out;
}

namespace {

std::string FunctionText(int area) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Area 2 gives f = 3, whose two hex digits make "03H".
    const int f = area + 1;
    return std::string{kDigits[(f >> 4) & 0xF], kDigits[f & 0xF], 'H'};
}

std::string OneLine(std::string_view header) {
    std::string s(header);
    for (char& c : s) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return s;
}

} // namespace

CsvRow BuildCsvRow(const THashTable& table, const ReadRange& range,
                   const std::vector<FormatColumn>& formats, const std::string& localTime) {
    CsvRow row;
    row.Header = {"时间", "工作模式", "从站地址", "功能码"};
    row.Fields = {localTime, std::string(ModeName(WorkModeFromInt(range.Mode))),
                  std::to_string(range.Slave), FunctionText(range.Area)};
    const int code = AddressCodeOfArea(range.Area);
    const auto raw = RawValues(table, range);
    for (int i = 0; i < range.Length; ++i) {
        row.Header.push_back(CalcShowAddrTxt(range.Begin + i, code));
        const auto& v = raw[static_cast<std::size_t>(i)];
        row.Fields.push_back(v ? std::to_string(*v) : std::string());
    }
    if (IsCoilArea(range.Area)) {
        return row;
    }
    const int rowCount = range.Length + 1; // the grid's header row included
    for (const FormatColumn& f : formats) {
        if (f.Code <= 0 || !IsValidFormatCode(f.Code)) {
            continue;
        }
        // Grid row r stands for number Begin + r - 1: with Begin 100, row 3 is 102. RowRule is
        // given the code and position but no values, and header and field are added together, so
        // the columns stay aligned.
        for (int r = 1; r <= range.Length; ++r) {
            if (RowRule(f.Code, r, rowCount) != RowShow::Value) {
                continue;
            }
            const std::int64_t number = range.Begin + r - 1;
            row.Header.push_back(CalcShowAddrTxt(number, code) + " " +
                                 std::string(FormatName(f.Code)));
            row.Fields.push_back(GridCellText(table, number, r, rowCount, f.Code, f.DotLen, "."));
        }
    }
    return row;
}

std::string SeriesTitle(const SeriesKey& key) {
    std::string title = CalcShowAddrTxt(key.Number, AddressCodeOfArea(key.Area));
    if (IsCoilArea(key.Area)) {
        return title + " (0/1)";
    }
    if (key.Code == 0) {
        return title + " Word";
    }
    return title + " " + OneLine(FormatHeader(key.Code));
}

std::optional<double> SeriesValue(const THashTable& table, const ReadRange& range,
                                  const SeriesKey& key, int dotLen) {
    if (range.Area != key.Area) {
        return std::nullopt;
    }
    const int regs = IsCoilArea(key.Area) || key.Code == 0 ? 1 : FormatRegisterCount(key.Code);
    // Every register of the value must lie in the read. With Begin 1 and Length 10, a two-register
    // value at 9 ends at the limit 11 and passes; at 10 it reaches 12 and is a gap. The sums are
    // 64-bit so they cannot overflow int.
    if (regs <= 0 || key.Number < range.Begin ||
        static_cast<std::int64_t>(key.Number) + regs >
            static_cast<std::int64_t>(range.Begin) + range.Length) {
        return std::nullopt;
    }
    if (IsCoilArea(key.Area) || key.Code == 0) {
        const TVariant v = table.GetNum(static_cast<std::uint32_t>(key.Number));
        if (v.IsMissing()) {
            return std::nullopt;
        }
        return IsCoilArea(key.Area) ? (v.ToBool() ? 1.0 : 0.0) : double(v.ToInt() & 0xFFFF);
    }
    if (!IsChartableCode(key.Code)) {
        return std::nullopt;
    }
    const auto bytes = RegisterBytes(table, key.Number, key.Code);
    if (!bytes) {
        return std::nullopt;
    }
    const std::string text = ValueText(key.Code, *bytes, dotLen, ".");
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use and also accepts "nan" and "inf", so both
    // the end position and the result are checked.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

} // namespace orvane::history
