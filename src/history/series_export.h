// The chart's series as one CSV table (UTF-8 with BOM, RFC 4180): "时间" (local date-time with
// milliseconds), "秒" (seconds since the first row), then one column per series named by its
// title. Each row takes at most one point of each series, the points of one read sharing their
// time; a gap or a series without a point at that time leaves its cell empty.
#pragma once

#include "history/trend_series.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::history {

// Local time of a moment (milliseconds since the epoch) as "YYYY-MM-DD HH:NN:SS.ZZZ".
std::string LocalTimeTextOf(std::int64_t msSinceEpoch);
// Shortest decimal text that reads back as the same double.
std::string NumberText(double v);

// False with a reason in *error when the file cannot be written whole.
bool WriteSeriesCsv(const std::filesystem::path& path, const std::vector<std::string>& titles,
                    const std::vector<const TrendSeries*>& series, std::string* error);

} // namespace orvane::history
