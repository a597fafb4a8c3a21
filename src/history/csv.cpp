/*
 * Builds CSV records from cell texts. A caller passes texts that might run as formulas through
 * CsvText first and then hands all fields to CsvRecord, which quotes each one itself; a field
 * quoted beforehand would be quoted twice.
 */
#include "history/csv.h"

#include <cctype>

namespace orvane::history {

namespace {

// A decimal number as number texts write it: sign, digits, one decimal point, exponent.
bool IsPlainNumber(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    bool digits = false;
    // The cast is needed because isdigit is undefined for negative char values, which UTF-8 bytes
    // can be.
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) != 0) {
        ++i;
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) != 0) {
            ++i;
            digits = true;
        }
    }
    if (!digits) {
        return false;
    }
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        bool exp = false;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) != 0) {
            ++i;
            exp = true;
        }
        if (!exp) {
            return false;
        }
    }
    // The whole text must be used up, so "-1+2" is no plain number.
    return i == s.size();
}

} // namespace

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        // Doubles an inner quote: a"b is written as "a""b".
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string CsvText(std::string_view text) {
    // "-12.5" passes unchanged, while "-A1" becomes "'-A1". Quoting is left to CsvField.
    if (!text.empty() &&
        (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' ||
         text[0] == '\r') &&
        !IsPlainNumber(text)) {
        std::string out = "'";
        out += text;
        return out;
    }
    return std::string(text);
}

std::string CsvRecord(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += CsvField(fields[i]);
    }
    out += kCsvRecordEnd;
    return out;
}

} // namespace orvane::history
