// What one read tells the value history: the read's range and the values the slave reported,
// taken from the value table right after the answer was interpreted, and the texts and
// numbers derived from them for the CSV rows and the chart series.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
class THashTable;
}

namespace orvane::history {

// Area as the area selector counts it: 0 coils, 1 discrete inputs, 2 holding, 3 input
// registers; the read function code is the area plus one.
inline constexpr int kAreas = 4;
constexpr bool IsCoilArea(int area) {
    return area == 0 || area == 1;
}
// Area code of the address texts (0, 1, 4, 3).
int AddressCodeOfArea(int area);

struct ReadRange {
    int Mode = 0;  // work mode 0..7
    int Slave = 1; // slave address of the request
    int Area = 2;
    int Begin = 1; // first number, counted from 1
    int Length = 0;
    friend bool operator==(const ReadRange&, const ReadRange&) = default;
};

// One value per number of the read: registers 0..65535, coils 0 or 1; nullopt where the
// table lacks the number (the slave did not report it).
std::vector<std::optional<std::int32_t>> RawValues(const THashTable& table, const ReadRange& range);

// A format column of a register grid as the recording takes it.
struct FormatColumn {
    int Code = 0;   // 0..21; 0 adds nothing
    int DotLen = 1; // decimal places of the grid
    friend bool operator==(const FormatColumn&, const FormatColumn&) = default;
};

// The header and the row of one read. The header: "时间", "工作模式", "从站地址", "功能码",
// one address text per number of the read, then for each format column and each row where
// that column shows a value the address text and the format's long name. The row holds the
// local date-time with milliseconds, the mode name, the slave address, the function code as
// "03H", the raw values (empty where not reported) and the format texts as the grid shows
// them (empty where a register is missing).
struct CsvRow {
    std::vector<std::string> Header;
    std::vector<std::string> Fields;
};
CsvRow BuildCsvRow(const THashTable& table, const ReadRange& range,
                   const std::vector<FormatColumn>& formats, const std::string& localTime);

// What a chart series follows: a coil or discrete input (0/1), or a register value in a
// display format (codes 1..20) whose first register is Number; code 0 on a register area
// plots the raw register.
struct SeriesKey {
    int Area = 2;
    int Number = 1; // counted from 1
    int Code = 0;
    friend bool operator==(const SeriesKey&, const SeriesKey&) = default;
};
// Format codes a chart can follow: 0 (raw) and 1..20; 21 is text.
constexpr bool IsChartableCode(int code) {
    return code >= 0 && code <= 20;
}
// Legend text: address text, then the format header on one line ("40001 Float (AB CD)"),
// "(0/1)" for coils, "Word" for a raw register.
std::string SeriesTitle(const SeriesKey& key);

// The series' value in this read as its column shows it (the decimal places round as the
// grid rounds), or nullopt for a gap: the read is of another area, does not cover every
// register of the value, the slave did not report one of them, or the value is no finite
// number (NAN, INF).
std::optional<double> SeriesValue(const THashTable& table, const ReadRange& range,
                                  const SeriesKey& key, int dotLen);

} // namespace orvane::history
