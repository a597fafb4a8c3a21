#include "cli/cli_output.h"

#include "core/formats.h"
#include "core/hash_table.h"
#include "core/hex.h"
#include "history/csv.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace orvane::cli {

namespace {

bool IsBits(int area) {
    return area <= 1;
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

// A CSV cell: quoted when it must be, and never a formula a spreadsheet would run (the
// value history's writer).
std::string Csv(const std::string& s) {
    return history::CsvField(history::CsvText(s));
}

std::string Json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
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

std::int64_t Number(const ReadRecord& r, int i) {
    return static_cast<std::int64_t>(r.Start) + 1 + i;
}

// The rows shown: every coil asked for; the registers the answer carried.
int Rows(const ReadRecord& r) {
    return IsBits(r.Area) ? r.Count : r.Answered;
}

// A coil's value: the grid's text of it, or empty when the slave did not report it; the
// texts are made once.
const std::string& BitText(const ReadRecord& r, int i) {
    static const std::string on = BoolToText(true);
    static const std::string off = BoolToText(false);
    static const std::string none;
    const TVariant v = r.Table->GetNum(Number(r, i));
    return v.IsMissing() ? none : v.ToBool() ? on : off;
}

std::string Cell(const ReadRecord& r, int i, int code) {
    return GridCellText(*r.Table, Number(r, i), i + 1, Rows(r) + 1, code, r.Dot);
}

// Text and CSV keep one value per field and one address per line: the control characters a
// two-character cell may hold (a register 0000H gives two NUL characters, which the grid
// shows as nothing) are left out there. JSON escapes them and keeps them.
std::string Printable(std::string s) {
    std::erase_if(s, [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
    return s;
}

std::string Address(const ReadRecord& r, int i) {
    return CalcShowAddrTxt(Number(r, i), AreaCode(r.Area));
}

} // namespace

int AreaCode(int area) {
    static const int codes[] = {0, 1, 4, 3};
    return area >= 0 && area <= 3 ? codes[area] : 4;
}

const char* AreaName(int area) {
    static const char* const names[] = {"coils", "discrete", "holding", "input"};
    return area >= 0 && area <= 3 ? names[area] : "holding";
}

std::string TextHeader(int area, const std::vector<int>& formats) {
    static const char* const first[] = {"Output Coil", "Input Relay", "Holding Register",
                                        "Input Register"};
    std::string line = first[area >= 0 && area <= 3 ? area : 2];
    if (IsBits(area)) {
        return line + "\tValue\n";
    }
    line += "\tWord(2) 无符号整数\tHex(2)\tBin(2Byte)";
    for (int code : formats) {
        line += "\t" + OneLine(FormatHeader(code));
    }
    return line + "\n";
}

std::string TextRows(const ReadRecord& r) {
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
            const RegisterRowTexts fixed = RegisterFixedTexts(*r.Table, Number(r, i));
            out += "\t" + fixed.Dec + "\t" + fixed.Hex + "\t" + fixed.Bin;
            for (int code : r.Formats) {
                out += "\t" + Printable(Cell(r, i, code));
            }
        }
        out += "\n";
    }
    return out;
}

std::string CsvHeader(const ReadRecord& r) {
    std::string line = "time";
    for (int i = 0; i < r.Count; ++i) {
        const std::string a = Address(r, i);
        line += "," + a;
        if (!IsBits(r.Area)) {
            for (int code : r.Formats) {
                line += "," + a + ":" + std::to_string(code);
            }
        }
    }
    return line + "\n";
}

std::string CsvRecord(const ReadRecord& r) {
    std::string line = Csv(r.Time);
    for (int i = 0; i < r.Count; ++i) {
        if (IsBits(r.Area)) {
            const TVariant v = r.Table->GetNum(Number(r, i));
            line += v.IsMissing() ? "," : v.ToBool() ? ",1" : ",0";
        } else {
            line += "," + RegisterFixedTexts(*r.Table, Number(r, i)).Dec;
            for (int code : r.Formats) {
                line += "," + Csv(i < r.Answered ? Printable(Cell(r, i, code)) : std::string());
            }
        }
    }
    return line + "\n";
}

std::string JsonRecord(const ReadRecord& r, const LinkOptions& link) {
    std::string out = "{\"time\":" + Json(r.Time) + ",\"slave\":" + std::to_string(link.Slave) +
                      ",\"area\":\"" + AreaName(r.Area) +
                      "\",\"start\":" + std::to_string(r.Start) +
                      ",\"count\":" + std::to_string(r.Count) + ",\"values\":[";
    for (int i = 0; i < Rows(r); ++i) {
        out += i == 0 ? "{" : ",{";
        out += "\"address\":" + Json(Address(r, i));
        if (IsBits(r.Area)) {
            const TVariant v = r.Table->GetNum(Number(r, i));
            out += v.IsMissing() ? ",\"value\":null"
                   : v.ToBool()  ? ",\"value\":true"
                                 : ",\"value\":false";
        } else {
            const RegisterRowTexts fixed = RegisterFixedTexts(*r.Table, Number(r, i));
            out += ",\"value\":" + (fixed.Dec.empty() ? std::string("null") : fixed.Dec) +
                   ",\"hex\":" + Json(fixed.Hex) + ",\"bin\":" + Json(fixed.Bin);
            if (!r.Formats.empty()) {
                out += ",\"formats\":{";
                for (std::size_t k = 0; k < r.Formats.size(); ++k) {
                    out += (k == 0 ? "\"" : ",\"") + std::to_string(r.Formats[k]) +
                           "\":" + Json(Cell(r, i, r.Formats[k]));
                }
                out += "}";
            }
        }
        out += "}";
    }
    return out + "]}\n";
}

std::string NowText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&t, &local);
    char date[32];
    char zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    char out[64];
    std::snprintf(out, sizeof out, "%s.%03d%s", date, static_cast<int>(ms), zone);
    return out;
}

} // namespace orvane::cli
