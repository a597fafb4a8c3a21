// One series of the trend chart: the time (milliseconds since the epoch) and value of each
// accepted read of the followed value, a gap (NaN) where a read did not report it.
//
// It keeps at least `capacity` points; when more arrive, the oldest go in steps of an eighth
// of the capacity, so appending stays O(1) amortised. Times never go backwards: a time before
// the last one (the wall clock was set back) is taken as the last time.
//
// Drawing decimates to the screen: Decimate gives, per pixel column, the first, the lowest,
// the highest and the last value of the points in it (in time order), so a line drawn through
// them covers exactly the pixels the full line would. Gaps are kept: a column holding a gap
// breaks the line there; values between two gaps of one column become a bar of their own.
// Summaries of blocks of 64 points (first, last, lowest, highest point) make a column of many
// points cost little more than its two edge blocks, and one pass forward through them reads
// memory in order. With 512 points or more per column, a whole block goes to the column of
// its first point (its points lie within a small part of that pixel), so the pass reads only
// summaries; every point drawn is still a point of the series.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace orvane::history {

inline constexpr std::size_t kDefaultSeriesCapacity = std::size_t{1} << 20; // 1,048,576

struct PlotPoint {
    double T = 0; // milliseconds since the epoch
    double V = 0;
    // Starts a new line (after a gap, or an isolated bar). A point that starts a line and is
    // followed by another start (or the end) stands alone: the painter marks it as a dot.
    bool MoveTo = false;
};

struct DecimatedPath {
    std::vector<PlotPoint> Points;
    bool Any = false; // at least one value
    double MinV = 0;
    double MaxV = 0;
};

class TrendSeries {
public:
    static constexpr std::size_t kBlock = 64;

    explicit TrendSeries(std::size_t capacity = kDefaultSeriesCapacity);

    // A value (a NaN counts as a gap).
    void Append(std::int64_t tMs, double value);
    // A read that did not report the value; several gaps in a row are kept as one.
    void AppendGap(std::int64_t tMs);
    void Clear();

    std::size_t Size() const { return t_.size(); }
    bool Empty() const { return t_.empty(); }
    std::size_t Capacity() const { return capacity_; }
    std::int64_t TimeAt(std::size_t i) const { return t_[i]; }
    double ValueAt(std::size_t i) const { return v_[i]; }
    static bool IsGap(double v) { return std::isnan(v); }
    std::int64_t FirstTime() const { return t_.empty() ? 0 : t_.front(); }
    std::int64_t LastTime() const { return t_.empty() ? 0 : t_.back(); }

    // The points of [tFrom, tTo] (milliseconds) decimated to `columns` pixel columns, plus
    // the neighbours just outside, so lines run to the edges.
    DecimatedPath Decimate(double tFrom, double tTo, int columns) const;

private:
    struct Block {
        struct P {
            double t = 0, v = 0;
        };
        // First and last point, lowest and highest value with their times, so a pass over
        // the blocks reads only them.
        P first, last;
        P min{0, std::numeric_limits<double>::infinity()};
        P max{0, -std::numeric_limits<double>::infinity()};
        std::uint32_t gaps = 0;
        std::uint32_t count = 0;
    };
    struct Run; // a stretch of values without gap inside one column

    void Push(std::int64_t tMs, double value);
    void Drop();
    std::size_t LowerBound(double t) const;

    std::size_t capacity_;
    std::size_t dropStep_;
    std::vector<std::int64_t> t_;
    std::vector<double> v_;
    std::vector<Block> blocks_;
};

} // namespace orvane::history
