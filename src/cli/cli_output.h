// orvane-cli's output of a read as text, CSV or JSON lines, for scripts: addresses as the
// protocol's numbers counting from 0 (or, asked for, the window's reference labels), English
// headers, coils and inputs as 0 and 1, and a row or object for every read, a failed one too.
// The register cells are the window's own cell texts (core/formats.h).
#pragma once

#include "cli/cli_options.h"
#include "core/tag_file.h"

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
    bool Reference = false; // addresses as reference labels (40001...)
    // How the read ended: "ok", or the failure's status word (StatusWord) and its reason.
    std::string Status = "ok";
    std::string Reason;
    const std::vector<Tag>* Tags = nullptr; // --tags: the tag starting at an address is shown
};

// Area code of the address texts: 0 coils, 1 discrete inputs, 4 holding, 3 input registers.
int AreaCode(int area);
const char* AreaName(int area); // "coils", "discrete", "holding", "input"
// English column name of a display-format code 1-21 ("Float (CD AB)", "Chars (AB)").
std::string FormatColumnName(int code);
// The reference label of an address of an area (holding 0: "40001").
std::string ReferenceLabel(int area, int address);

// Text: the header line, then one line per address, cells separated by tabs; a failed read
// is one line: time, status and reason.
std::string TextHeader(int area, const std::vector<int>& formats, bool tags = false);
std::string TextRows(const ReadRecord& r);
// CSV: a header (time, status, reason, then one column per address and cell, and one per
// tag that starts in the range), then one record per read (a failed one has empty values).
std::string CsvHeader(const ReadRecord& r);
std::string CsvRecord(const ReadRecord& r);
// JSON: one object per read on one line; a failed read has "status", "reason" and no values.
std::string JsonRecord(const ReadRecord& r, const LinkOptions& link);

// Outputs of `read tags`: one row per tag (name, area, address, engineering value, unit), in
// text and CSV; one object per round of reads in JSON.
struct TagReading {
    const Tag* TagOf = nullptr;
    bool HasValue = false;
    double Value = 0;
    std::string Status = "ok";
    std::string Reason;
};
std::string TagTextRows(const std::vector<TagReading>& readings, bool reference);
std::string TagCsvHeader();
std::string TagCsvRecords(const std::string& time, const std::vector<TagReading>& readings,
                          bool reference);
std::string TagJsonRecord(const std::string& time, const std::vector<TagReading>& readings,
                          const LinkOptions& link, bool reference);

std::string JsonText(const std::string& s); // a JSON string literal
std::string NowText();

} // namespace orvane::cli
