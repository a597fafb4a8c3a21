/*
 * Merges several series into one time-ordered table and writes it in large chunks. WriteSeriesCsv
 * keeps one cursor per series and takes the earliest pending time as the next row, which relies on
 * the times within a series never going backwards.
 */
#include "history/series_export.h"

#include "history/csv.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

namespace orvane::history {

std::string LocalTimeTextOf(std::int64_t ms) {
    std::int64_t secs = ms / 1000;
    int milli = static_cast<int>(ms % 1000);
    // Division truncates toward zero, so a moment before the epoch borrows a second: -1 ms splits
    // into 0 and -1, which becomes second -1 and 999 ms.
    if (milli < 0) {
        milli += 1000;
        --secs;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, milli);
    return buf;
}

std::string NumberText(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool WriteSeriesCsv(const std::filesystem::path& path, const std::vector<std::string>& titles,
                    const std::vector<const TrendSeries*>& series, std::string* error) {
    auto fail = [&](int err) {
        if (error != nullptr) {
            *error = path.string() + ": " + std::strerror(err);
        }
        return false;
    };
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return fail(errno != 0 ? errno : EIO);
    }
    std::vector<std::string> header = {"时间", "秒"};
    header.insert(header.end(), titles.begin(), titles.end());
    std::string out(kUtf8Bom);
    out += CsvRecord(header);
    bool ok = true;
    // Writes the buffer once it passes 1 MiB, or whatever is left when forced. After a failed
    // write ok stays false and the row loop ends.
    auto flush = [&](bool force) {
        if (ok && (force || out.size() > (1u << 20))) {
            ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
            out.clear();
        }
    };
    std::vector<std::size_t> next(series.size(), 0);
    std::int64_t first = std::numeric_limits<std::int64_t>::min();
    // The width comes from the titles, so row[s + 2] needs at least one title per series.
    std::vector<std::string> row(header.size());
    while (ok) {
        std::int64_t t = std::numeric_limits<std::int64_t>::max();
        for (std::size_t s = 0; s < series.size(); ++s) {
            if (next[s] < series[s]->Size()) {
                t = std::min(t, series[s]->TimeAt(next[s]));
            }
        }
        if (t == std::numeric_limits<std::int64_t>::max()) {
            break;
        }
        if (first == std::numeric_limits<std::int64_t>::min()) {
            first = t;
        }
        row[0] = LocalTimeTextOf(t);
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.3f", static_cast<double>(t - first) / 1000.0);
        row[1] = secs;
        for (std::size_t s = 0; s < series.size(); ++s) {
            std::string& cell = row[s + 2];
            cell.clear();
            // Only a series whose pending point is at t moves on, and by one point: two points at
            // time 5000 fill two rows. A gap is used up too, leaving its cell empty.
            if (next[s] < series[s]->Size() && series[s]->TimeAt(next[s]) == t) {
                const double v = series[s]->ValueAt(next[s]);
                if (!TrendSeries::IsGap(v)) {
                    cell = NumberText(v);
                }
                ++next[s];
            }
        }
        out += CsvRecord(row);
        flush(false);
    }
    flush(true);
    // Runs after a failed write as well, to release the handle. It also writes out what stdio
    // still buffers, so a full disk may show only here.
    if (std::fclose(f) != 0) {
        ok = false;
    }
    return ok ? true : fail(errno != 0 ? errno : EIO);
}

} // namespace orvane::history
