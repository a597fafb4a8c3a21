// The chart's series: gaps, capacity, and decimation checked against the full line.
#include "history/trend_series.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace orvane::history;

namespace {

// Feeds points and gaps into a series and checks what Decimate returns for a time window and a
// number of pixel columns. A gap is stored as a NaN value with a time, but the path holds no NaN:
// the break appears as MoveTo on the next point. The small tests trace a few points by hand, and
// the large ones compare the path with a plain scan of the data or with the stored points. Those
// index the series by position, so they rely on nothing having been dropped.
TEST(TrendSeries, GapsBreakTheLineAndCollapse) {
    TrendSeries s;
    s.AppendGap(0); // nothing to break yet
    s.Append(1000, 1);
    s.Append(2000, 2);
    s.AppendGap(3000);
    s.AppendGap(4000);
    s.Append(5000, 5);
    // The leading gap adds nothing and the two neighbouring ones become one, which leaves 1, 2,
    // gap, 5.
    ASSERT_EQ(s.Size(), 4u);
    EXPECT_TRUE(TrendSeries::IsGap(s.ValueAt(2)));
    // With a column per point the path is the full line: a move after the gap.
    const DecimatedPath p = s.Decimate(0, 6000, 600);
    ASSERT_GE(p.Points.size(), 3u);
    EXPECT_TRUE(p.Points[0].MoveTo);
    EXPECT_EQ(p.Points[0].V, 1);
    EXPECT_FALSE(p.Points[1].MoveTo);
    EXPECT_EQ(p.Points[1].V, 2);
    EXPECT_TRUE(p.Points[2].MoveTo);
    EXPECT_EQ(p.Points[2].V, 5);
    for (const PlotPoint& pt : p.Points) {
        EXPECT_FALSE(std::isnan(pt.V));
    }
    EXPECT_EQ(p.MinV, 1);
    EXPECT_EQ(p.MaxV, 5);
}

// A point with an earlier time is kept but moved up to the last time, so 4000 after 5000 reads
// back as 5000 and times never decrease with the index.
TEST(TrendSeries, TimeNeverGoesBack) {
    TrendSeries s;
    s.Append(5000, 1);
    s.Append(4000, 2);
    EXPECT_EQ(s.TimeAt(1), 5000);
}

TEST(TrendSeries, KeepsAtLeastItsCapacityAndDropsTheOldest) {
    TrendSeries s; // the default: more than a million points
    ASSERT_GE(s.Capacity(), 1000000u);
    const std::int64_t n = static_cast<std::int64_t>(s.Capacity()) * 3 / 2;
    for (std::int64_t i = 0; i < n; ++i) {
        s.Append(i, static_cast<double>(i % 1000));
    }
    EXPECT_GE(s.Size(), s.Capacity());
    // The slack of an eighth lets the series drop old points in batches instead of one per append.
    EXPECT_LE(s.Size(), s.Capacity() + s.Capacity() / 8);
    EXPECT_EQ(s.LastTime(), n - 1);
    // Times equal append numbers here, so the oldest time shows that only the front was dropped:
    // of 1,500,000 points with 1,100,000 kept, the first would be 400,000.
    EXPECT_EQ(s.TimeAt(0), n - static_cast<std::int64_t>(s.Size()));
}

// Brute force: per pixel column, the lowest and highest value of the points in it, and
// whether the column holds a gap.
struct ColumnTruth {
    // The zeros in lo and hi mean nothing until any is set. The first value in a column sets both,
    // otherwise 0 would count as an extreme.
    bool any = false, gap = false;
    double lo = 0, hi = 0;
};

TEST(TrendSeries, DecimationKeepsEveryColumnsExtremesAndItsGaps) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> val(-100, 100);
    std::uniform_int_distribution<int> coin(0, 199);
    // From fewer points than columns up to roughly 250 points per column, so both sparse and dense
    // paths are covered.
    for (std::size_t count : {std::size_t{50}, std::size_t{5000}, std::size_t{300000}}) {
        TrendSeries s;
        std::vector<std::int64_t> ts;
        std::vector<double> vs;
        std::int64_t t = 1'700'000'000'000;
        for (std::size_t i = 0; i < count; ++i) {
            t += 1 + coin(rng) % 7;
            const bool gap = coin(rng) < 3;
            if (gap) {
                s.AppendGap(t);
            } else {
                s.Append(t, val(rng));
            }
            // A leading or repeated gap does not grow the series. Copying back only what was
            // stored keeps ts and vs in step with its indexes; 300000 points stay below the
            // default capacity, so none are dropped.
            if (s.Size() > ts.size()) {
                ts.push_back(s.TimeAt(s.Size() - 1));
                vs.push_back(s.ValueAt(s.Size() - 1));
            }
        }
        const int columns = 700;
        // The window starts and ends inside the data, so there are points beyond both edges that
        // must not count towards a column.
        const double from = static_cast<double>(ts[ts.size() / 5]);
        const double to = static_cast<double>(ts[ts.size() * 4 / 5]);
        // The minimum of 1.0 avoids a division by zero if both ends have the same time.
        const double w = std::max(to - from, 1.0) / columns;
        std::vector<ColumnTruth> truth(columns);
        for (std::size_t i = 0; i < ts.size(); ++i) {
            const double x = static_cast<double>(ts[i]);
            if (x < from || x > to) {
                continue;
            }
            // A point exactly at the right edge computes to column 700 and is put in the last one,
            // 699.
            const int c = std::min(columns - 1, static_cast<int>((x - from) / w));
            ColumnTruth& ct = truth[static_cast<std::size_t>(c)];
            if (std::isnan(vs[i])) {
                ct.gap = true;
            } else if (!ct.any) {
                ct.any = true;
                ct.lo = ct.hi = vs[i];
            } else {
                ct.lo = std::min(ct.lo, vs[i]);
                ct.hi = std::max(ct.hi, vs[i]);
            }
        }
        const DecimatedPath p = s.Decimate(from, to, columns);
        std::vector<ColumnTruth> got(columns);
        for (const PlotPoint& pt : p.Points) {
            ASSERT_FALSE(std::isnan(pt.V));
            // The path may hold points outside the window; they belong to no column and are not
            // compared.
            if (pt.T < from || pt.T > to) {
                continue;
            }
            const int c = std::min(columns - 1, static_cast<int>((pt.T - from) / w));
            ColumnTruth& g = got[static_cast<std::size_t>(c)];
            if (!g.any) {
                g.any = true;
                g.lo = g.hi = pt.V;
            } else {
                g.lo = std::min(g.lo, pt.V);
                g.hi = std::max(g.hi, pt.V);
            }
        }
        std::size_t inRange = 0;
        for (int c = 0; c < columns; ++c) {
            const ColumnTruth& e = truth[static_cast<std::size_t>(c)];
            const ColumnTruth& g = got[static_cast<std::size_t>(c)];
            // Checked in both directions: no column with data may be missing, and no empty column
            // may get a point.
            ASSERT_EQ(g.any, e.any) << count << " column " << c;
            if (e.any) {
                // Exact equality is right because the path must reuse stored values, not averages
                // or interpolated ones.
                EXPECT_EQ(g.lo, e.lo) << count << " column " << c;
                EXPECT_EQ(g.hi, e.hi) << count << " column " << c;
                ++inRange;
            }
        }
        // Guards against a pass in which no column had any data to compare.
        EXPECT_GT(inRange, 0u);
        // Bounded by the screen, not by the points.
        EXPECT_LE(p.Points.size(), static_cast<std::size_t>(columns) * 12 + 16);
    }
}

// Many points per pixel column: whole blocks go to a column, and still every drawn point is a
// point of the series, the extremes are all there and no line crosses a gap.
TEST(TrendSeries, DenseDecimationDrawsOnlyRealPointsAndKeepsGaps) {
    TrendSeries s;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> val(-1000, 1000);
    const std::int64_t n = 1'000'000;
    std::vector<std::int64_t> gapsAt;
    double lo = 1e9, hi = -1e9;
    for (std::int64_t i = 0; i < n; ++i) {
        // Gaps are far apart and none comes first, so each is stored as its own entry and entry i
        // has time i * 3.
        if (i % 77'777 == 5) {
            s.AppendGap(i * 3);
            gapsAt.push_back(i * 3);
            continue;
        }
        const double v = val(rng);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        s.Append(i * 3, v);
    }
    // A column spans 6000 time units, which is 2000 entries.
    const DecimatedPath p = s.Decimate(0, double(n * 3), 500);
    ASSERT_TRUE(p.Any);
    EXPECT_EQ(p.MinV, lo);
    EXPECT_EQ(p.MaxV, hi);
    EXPECT_LE(p.Points.size(), 500u * 12 + 16);
    for (std::size_t k = 0; k < p.Points.size(); ++k) {
        const PlotPoint& pt = p.Points[k];
        // Turns a time back into an index, for example 300 into 100, so the point can be looked up
        // in the series.
        const auto i = static_cast<std::size_t>(pt.T / 3);
        ASSERT_LT(i, s.Size());
        EXPECT_EQ(double(s.TimeAt(i)), pt.T);
        EXPECT_EQ(s.ValueAt(i), pt.V) << k;
        // Only a point without MoveTo has a line leading to it from the one before, and that line
        // must not have a gap's time between its ends.
        if (k > 0 && !pt.MoveTo) {
            for (std::int64_t g : gapsAt) {
                EXPECT_FALSE(p.Points[k - 1].T < double(g) && pt.T > double(g)) << k;
            }
        }
    }
}

TEST(TrendSeries, NoLineCrossesAGap) {
    // Values 1, 2, gap, 3, 4 with one point per column: the segment 2 -> 3 is never drawn.
    TrendSeries s;
    s.Append(0, 1);
    s.Append(10, 2);
    s.AppendGap(20);
    s.Append(30, 3);
    s.Append(40, 4);
    // With one column the gap and the values on both sides share a pixel; with 5 or 50 each entry
    // has its own column.
    for (int columns : {1, 2, 3, 5, 50}) {
        const DecimatedPath p = s.Decimate(0, 40, columns);
        for (std::size_t i = 1; i < p.Points.size(); ++i) {
            if (p.Points[i].MoveTo) {
                continue;
            }
            // Times up to 10 lie before the gap at 20 and times from 30 after it, so a drawn
            // segment with an end on each side has crossed it.
            const bool crosses = p.Points[i - 1].T <= 10 && p.Points[i].T >= 30;
            EXPECT_FALSE(crosses) << columns << " columns, point " << i;
        }
    }
}

} // namespace
