// CSV text as RFC 4180 writes it: fields separated by commas, records ended by CR LF, a field
// that holds a comma, a double quote, CR or LF enclosed in double quotes with every double
// quote inside doubled.
//
// Spreadsheets run a cell that starts with "=", "+", "-" or "@" as a formula. Texts that come
// from a slave (characters of registers) or from the grid could then run as formulas when the
// file is opened; CsvText puts an apostrophe in front of such a text unless it is a plain
// number ("-12.5", "+1E3" stay as they are).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::history {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
inline constexpr std::string_view kCsvRecordEnd = "\r\n";

// The field as it is written: quoted when it must be.
std::string CsvField(std::string_view text);
// A text cell that must not run as a formula, then quoted as a field.
std::string CsvText(std::string_view text);
// Fields joined with commas and ended by CR LF; each field quoted by CsvField.
std::string CsvRecord(const std::vector<std::string>& fields);

} // namespace orvane::history
