// orvane-cli's output of a read: the grid's texts (address texts, the fixed register columns
// and the display-format cells of core/formats.h) as text, CSV or JSON lines.
#pragma once

#include "cli/cli_options.h"

#include <string>
#include <vector>

namespace orvane {
class THashTable;
}

namespace orvane::cli {

struct ReadRecord {
    std::string Time; // local time of the answer, ISO 8601 with milliseconds
    int Area = 2;
    int Start = 0;    // protocol address of the first value
    int Count = 0;    // values asked for
    int Answered = 0; // registers the answer carried (the grid's row count less its header)
    const THashTable* Table = nullptr; // keyed by number (address + 1), as the value store
    std::vector<int> Formats;
    int Dot = 1;
};

// Area code of the address texts: 0 coils, 1 discrete inputs, 4 holding, 3 input registers.
int AreaCode(int area);
const char* AreaName(int area); // "coils", "discrete", "holding", "input"

// Text: the header line of the grid, then one line per address, cells separated by tabs.
std::string TextHeader(int area, const std::vector<int>& formats);
std::string TextRows(const ReadRecord& r);
// CSV: a header (time and one column per address and cell), then one record per read.
std::string CsvHeader(const ReadRecord& r);
std::string CsvRecord(const ReadRecord& r);
// JSON: one object per read on one line.
std::string JsonRecord(const ReadRecord& r, const LinkOptions& link);

std::string NowText();

} // namespace orvane::cli
