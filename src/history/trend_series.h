// One series of the trend chart: the time (milliseconds since the epoch) and value of each
// accepted read of the followed value, a gap (NaN) where a read did not report it.
//
// Storage: chunks of up to 4096 points, each point a 32-bit time offset from its chunk's first
// time and a double (12 bytes a point). A chunk ends early when a time would not fit its
// offsets (about 49 days after its first point). It keeps at least `capacity` points; when
// more arrive, the oldest chunk goes as a whole (it is used again for the next points), so
// appending is O(1) and the memory stays bounded. Times never go backwards: a time before the
// last one (the wall clock was set back) is taken as the last time. Gaps in a row are kept as
// one.
//
// Summary levels: every chunk keeps a summary of each 64 points, of each 512 and of all its
// points. A summary holds its first and last point and, apart by the gaps inside, the lowest
// and highest value (with their times and positions) before the first gap, between the first
// and the last gap, and after the last gap.
//
// Drawing decimates to the screen: Decimate gives, per pixel column, the first, the lowest,
// the highest and the last value of the points in it (in time order), so a line drawn through
// them covers the pixels the full line would. Gaps are kept: a column holding a gap breaks the
// line there; values between the first and the last gap of one column become a bar of their
// own. A summary whose points all lie in one column is taken whole, any other is opened, so a
// column costs its two edges (at most 64 points and a few summaries each) however many points
// it holds: a redraw costs what the screen's width costs, not what the history holds. Every
// point drawn is a point of the series. Each column's extremes are exact, but for one rule
// that keeps dense columns cheap: 64 points without gap spanning less than 1/8 of a column
// that straddle its edge count to the column of their first point (they are still drawn at
// their own times, less than 1/8 pixel away).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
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
    static constexpr std::size_t kLeaf = 64;   // points of the finest summary
    static constexpr std::size_t kGroup = 512; // points of the middle summary
    static constexpr std::size_t kChunk = 4096;

    explicit TrendSeries(std::size_t capacity = kDefaultSeriesCapacity);
    ~TrendSeries();
    TrendSeries(TrendSeries&&);
    TrendSeries& operator=(TrendSeries&&);

    // A value (a NaN counts as a gap).
    void Append(std::int64_t tMs, double value);
    // A read that did not report the value; several gaps in a row are kept as one.
    void AppendGap(std::int64_t tMs);
    // Drops every point and gives the memory back.
    void Clear();

    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    std::size_t Capacity() const { return capacity_; }
    std::int64_t TimeAt(std::size_t i) const;
    double ValueAt(std::size_t i) const;
    static bool IsGap(double v) { return std::isnan(v); }
    std::int64_t FirstTime() const { return size_ == 0 ? 0 : TimeAt(0); }
    std::int64_t LastTime() const { return size_ == 0 ? 0 : lastT_; }
    // Bytes held by the points and their summaries.
    std::size_t MemoryBytes() const;

    // The points of [tFrom, tTo] (milliseconds) decimated to `columns` pixel columns, plus
    // the neighbours just outside, so lines run to the edges.
    DecimatedPath Decimate(double tFrom, double tTo, int columns) const;

private:
    template <class T, class I> struct Ext;
    struct Node;
    struct Leaf;
    struct Chunk;
    struct Walk;

    void Push(std::int64_t tMs, double value);
    // The chunk holding point i, and i's offset in it.
    const Chunk& ChunkOf(std::size_t i, std::size_t* offset) const;
    std::size_t ChunkIndexOf(std::size_t i) const;
    std::size_t LowerBound(double t) const;
    std::size_t StartOf(const Chunk& c) const;

    std::size_t capacity_;
    std::size_t size_ = 0;
    std::uint64_t head_ = 0; // sequence number of the first point kept
    std::int64_t lastT_ = 0;
    bool lastIsGap_ = false;
    std::size_t shortChunks_ = 0; // chunks before the last that hold fewer than kChunk points
    std::deque<std::unique_ptr<Chunk>> chunks_;
    std::unique_ptr<Chunk> spare_; // the last chunk dropped, for the next points
};

} // namespace orvane::history
