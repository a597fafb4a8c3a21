// The chart's series: gaps, capacity, storage against a plain model, and decimation checked
// against brute force over every point, at the edges of the summary levels and chunks.
#include "history/trend_series.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <utility>
#include <vector>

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

// A plain model of what the series keeps: gaps in a row collapse, nothing before the first
// value, times clamped to never go back.
struct Model {
    std::vector<std::int64_t> t;
    std::vector<double> v;
    void Add(std::int64_t time, double value) {
        const bool gap = std::isnan(value);
        if (gap && (v.empty() || std::isnan(v.back()))) {
            return;
        }
        if (!t.empty() && time < t.back()) {
            time = t.back();
        }
        t.push_back(time);
        v.push_back(value);
    }
};

void ExpectSameStorage(const TrendSeries& s, const Model& m, const char* what) {
    ASSERT_LE(s.Size(), m.t.size()) << what;
    const std::size_t skip = m.t.size() - s.Size(); // the oldest, dropped
    for (std::size_t i = 0; i < s.Size(); ++i) {
        ASSERT_EQ(s.TimeAt(i), m.t[skip + i]) << what << " point " << i;
        const double want = m.v[skip + i];
        if (std::isnan(want)) {
            ASSERT_TRUE(TrendSeries::IsGap(s.ValueAt(i))) << what << " point " << i;
        } else {
            ASSERT_EQ(s.ValueAt(i), want) << what << " point " << i;
        }
    }
    if (s.Size() > 0) {
        EXPECT_EQ(s.FirstTime(), m.t[skip]);
        EXPECT_EQ(s.LastTime(), m.t.back());
    }
}

// Per pixel column, brute force over every point of the series, against the decimated path:
// the same columns hold values, with the same lowest and highest value; every point drawn is a
// point of the series; no segment drawn runs across a gap. `slack` (milliseconds) allows a
// point that close to a column's edge to count to the neighbouring column, as the decimation
// does for leaves far narrower than a column.
void ExpectExactColumns(const TrendSeries& s, double from, double to, int columns, const char* what,
                        double slack = 0) {
    const DecimatedPath p = s.Decimate(from, to, columns);
    const double w = std::max(to - from, 1.0) / columns;
    auto columnOf = [&](double x) {
        return std::min(columns - 1, static_cast<int>((x - from) / w));
    };
    std::vector<ColumnTruth> truth(static_cast<std::size_t>(columns));
    std::vector<ColumnTruth> wide(static_cast<std::size_t>(columns));   // with the slack
    std::vector<ColumnTruth> narrow(static_cast<std::size_t>(columns)); // the slack from edges
    std::vector<double> gapTimes;
    bool anyValue = false;
    for (std::size_t i = 0; i < s.Size(); ++i) {
        const double x = static_cast<double>(s.TimeAt(i));
        const double v = s.ValueAt(i);
        if (std::isnan(v)) {
            gapTimes.push_back(x);
            continue;
        }
        auto put = [&](ColumnTruth& ct) {
            if (!ct.any) {
                ct.any = true;
                ct.lo = ct.hi = v;
            } else {
                ct.lo = std::min(ct.lo, v);
                ct.hi = std::max(ct.hi, v);
            }
        };
        if (x >= from && x <= to) {
            anyValue = true;
            put(truth[static_cast<std::size_t>(columnOf(x))]);
        }
        for (double dx : {-slack, slack}) {
            if (x + dx >= from && x + dx <= to) {
                put(wide[static_cast<std::size_t>(columnOf(x + dx))]);
            }
        }
        if (slack > 0 && x - slack >= from && x + slack <= to &&
            columnOf(x - slack) == columnOf(x + slack)) {
            put(narrow[static_cast<std::size_t>(columnOf(x))]);
        }
    }
    ASSERT_EQ(p.Any, anyValue || !p.Points.empty()) << what;
    std::vector<ColumnTruth> got(static_cast<std::size_t>(columns));
    std::vector<ColumnTruth> gotWide(static_cast<std::size_t>(columns)); // with the slack
    std::size_t next = 0; // the points drawn come in time order
    for (std::size_t k = 0; k < p.Points.size(); ++k) {
        const PlotPoint& pt = p.Points[k];
        ASSERT_FALSE(std::isnan(pt.V)) << what;
        // A point of the series, found from where the last one was.
        while (next < s.Size() && static_cast<double>(s.TimeAt(next)) < pt.T) {
            ++next;
        }
        std::size_t j = next;
        while (j < s.Size() && static_cast<double>(s.TimeAt(j)) == pt.T && s.ValueAt(j) != pt.V) {
            ++j;
        }
        ASSERT_TRUE(j < s.Size() && static_cast<double>(s.TimeAt(j)) == pt.T)
            << what << ": drawn point " << k << " is not in the series";
        // Inside one pixel column a gap has no room: the values between the first and the
        // last gap of a column are one bar there. Any other segment stops at a gap.
        const double a = k > 0 ? p.Points[k - 1].T : 0;
        const bool oneColumn = k > 0 && a >= from && pt.T <= to && columnOf(a) == columnOf(pt.T);
        if (k > 0 && !pt.MoveTo && !oneColumn) {
            for (double g : gapTimes) {
                ASSERT_FALSE(a < g && g < pt.T) << what << ": segment " << k << " crosses a gap";
            }
        }
        auto put = [&](ColumnTruth& g) {
            if (!g.any) {
                g.any = true;
                g.lo = g.hi = pt.V;
            } else {
                g.lo = std::min(g.lo, pt.V);
                g.hi = std::max(g.hi, pt.V);
            }
        };
        for (double dx : {-slack, 0.0, slack}) {
            if (pt.T + dx >= from && pt.T + dx <= to) {
                put(gotWide[static_cast<std::size_t>(columnOf(pt.T + dx))]);
            }
        }
        if (pt.T >= from && pt.T <= to) {
            put(got[static_cast<std::size_t>(columnOf(pt.T))]);
        }
    }
    for (int c = 0; c < columns; ++c) {
        const ColumnTruth& e = truth[static_cast<std::size_t>(c)];
        const ColumnTruth& g = got[static_cast<std::size_t>(c)];
        if (slack == 0) {
            ASSERT_EQ(g.any, e.any) << what << " column " << c;
            if (e.any) {
                ASSERT_EQ(g.lo, e.lo) << what << " column " << c;
                ASSERT_EQ(g.hi, e.hi) << what << " column " << c;
            }
        } else if (e.any) {
            // What the column shows lies within its points widened by the slack.
            const ColumnTruth& wc = wide[static_cast<std::size_t>(c)];
            ASSERT_TRUE(g.any || c == 0 || c == columns - 1) << what << " column " << c;
            if (g.any) {
                ASSERT_GE(g.lo, wc.lo) << what << " column " << c;
                ASSERT_LE(g.hi, wc.hi) << what << " column " << c;
            }
            // Every value well inside the column is covered by what is drawn in it or within
            // the slack of its edges.
            const ColumnTruth& nc = narrow[static_cast<std::size_t>(c)];
            const ColumnTruth& gw = gotWide[static_cast<std::size_t>(c)];
            if (nc.any) {
                ASSERT_TRUE(gw.any) << what << " column " << c;
                ASSERT_LE(gw.lo, nc.lo) << what << " column " << c;
                ASSERT_GE(gw.hi, nc.hi) << what << " column " << c;
            }
        }
    }
    if (slack == 0 && anyValue) {
        double lo = 0, hi = 0;
        bool any = false;
        for (const ColumnTruth& e : truth) {
            if (e.any) {
                lo = any ? std::min(lo, e.lo) : e.lo;
                hi = any ? std::max(hi, e.hi) : e.hi;
                any = true;
            }
        }
        // The fitted axis covers every value in view (and the neighbours just outside).
        EXPECT_LE(p.MinV, lo) << what;
        EXPECT_GE(p.MaxV, hi) << what;
    }
    EXPECT_LE(p.Points.size(), static_cast<std::size_t>(columns) * 12 + 16) << what;
}

struct Pattern {
    const char* name;
    std::size_t count;
    int maxStep;     // milliseconds between reads: 0 .. maxStep
    int gapPerMille; // reads without the value
    int columns;
};

// Random series over the sizes where summaries and chunks begin and end (32, 512, 4096
// points), with runs of equal times, gaps alone and in runs, viewed whole and in parts.
TEST(TrendSeries, EveryColumnMatchesBruteForce) {
    const Pattern patterns[] = {
        {"one point", 1, 3, 0, 50},
        {"a leaf less one", 31, 3, 100, 7},
        {"a leaf", 32, 3, 100, 7},
        {"a leaf and one", 33, 3, 100, 300},
        {"a group", 512, 5, 30, 40},
        {"a group and one", 513, 5, 30, 777},
        {"a chunk", 4096, 5, 20, 100},
        {"a chunk and one", 4097, 5, 20, 100},
        {"chunks, many gaps", 3 * 4096 + 17, 4, 300, 250},
        {"chunks, equal times", 5 * 4096 + 3, 1, 10, 333},
        {"dense, no gap", 200'000, 2, 0, 700},
        {"dense, gaps", 200'000, 2, 5, 611},
    };
    std::mt19937 rng(29);
    for (const Pattern& pat : patterns) {
        std::uniform_real_distribution<double> val(-100, 100);
        std::uniform_int_distribution<int> step(0, pat.maxStep);
        std::uniform_int_distribution<int> mille(0, 999);
        TrendSeries s;
        Model m;
        std::int64_t t = 1'700'000'000'000;
        for (std::size_t i = 0; i < pat.count; ++i) {
            t += step(rng);
            if (mille(rng) < pat.gapPerMille) {
                s.AppendGap(t);
                m.Add(t, std::numeric_limits<double>::quiet_NaN());
            } else {
                // Whole numbers repeat, so ties between extremes happen.
                const double v = std::round(val(rng));
                s.Append(t, v);
                m.Add(t, v);
            }
        }
        ExpectSameStorage(s, m, pat.name);
        if (s.Empty()) {
            continue;
        }
        const double first = static_cast<double>(s.FirstTime());
        const double last = static_cast<double>(s.LastTime());
        const double span = last - first;
        const std::pair<double, double> views[] = {
            {first, last},
            {first + span / 3, first + span * 2 / 3},
            {first - 50, last + 50},
            {first + span / 7 + 0.5, last - span / 11}, // edges between whole milliseconds
        };
        for (const auto& [from, to] : views) {
            if (!(to >= from)) {
                continue;
            }
            ExpectExactColumns(s, from, to, pat.columns, pat.name);
            ExpectExactColumns(s, from, to, 1, pat.name);
        }
    }
}

// Many points per column: leaves far narrower than a column go whole to the column of their
// first point, so a column may show points up to a leaf's span beyond its edge, never more.
TEST(TrendSeries, DenseColumnsStayWithinALeafOfTheirEdges) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> val(-1000, 1000);
    TrendSeries s;
    std::int64_t t = 0;
    for (int i = 0; i < 600'000; ++i) {
        t += 1;
        if (i % 50'000 == 7) {
            s.AppendGap(t);
        } else {
            s.Append(t, val(rng));
        }
    }
    // 600,000 ms over 150 columns: 4000 points a column, a leaf of 64 under 1/8 of it.
    ExpectExactColumns(s, 0, double(t), 150, "dense", double(TrendSeries::kLeaf));

    // Gaps in every column, so whole summaries with gaps inside meet columns that already
    // hold one.
    TrendSeries g;
    std::uniform_int_distribution<int> mille(0, 999);
    t = 0;
    for (int i = 0; i < 600'000; ++i) {
        t += 1;
        if (mille(rng) < 2) {
            g.AppendGap(t);
        } else {
            g.Append(t, val(rng));
        }
    }
    ExpectExactColumns(g, 0, double(t), 150, "dense with gaps", double(TrendSeries::kLeaf));
    ExpectExactColumns(g, 0, double(t), 40, "dense with gaps", double(TrendSeries::kLeaf));
}

// Times far apart (more than the 32-bit offsets of a chunk hold) start new chunks early; the
// points and their decimation stay right.
TEST(TrendSeries, TimesFarApartStartNewChunks) {
    TrendSeries s;
    Model m;
    std::int64_t t = 1'700'000'000'000;
    for (int i = 0; i < 9000; ++i) {
        t += (i % 1000 == 999) ? std::int64_t{60} * 24 * 3600 * 1000 : 7; // now and then 60 days
        const double v = i % 5 == 4 ? std::numeric_limits<double>::quiet_NaN() : double(i % 97);
        s.Append(t, v);
        m.Add(t, v);
    }
    ExpectSameStorage(s, m, "far apart");
    ExpectExactColumns(s, double(s.FirstTime()), double(s.LastTime()), 400, "far apart");
    const double a = double(s.TimeAt(2500)), b = double(s.TimeAt(2900));
    ExpectExactColumns(s, a, b, 100, "far apart, one stretch");
}

// The oldest points go a chunk at a time; what stays is the newest, at least the capacity,
// and decimates as any series does. After a clear the series starts afresh.
TEST(TrendSeries, RingBoundAndClear) {
    TrendSeries s(600);
    Model m;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> val(0, 1000);
    std::int64_t t = 0;
    for (int i = 0; i < 30'000; ++i) {
        t += 3;
        const double v = i % 13 == 0 ? std::numeric_limits<double>::quiet_NaN() : val(rng);
        s.Append(t, v);
        m.Add(t, v);
        ASSERT_LT(s.Size(), s.Capacity() + TrendSeries::kChunk);
        if (m.t.size() >= s.Capacity()) {
            ASSERT_GE(s.Size(), s.Capacity());
        }
    }
    ExpectSameStorage(s, m, "ring");
    ExpectExactColumns(s, double(s.FirstTime()), double(s.LastTime()), 90, "ring");
    const std::size_t held = s.MemoryBytes();
    EXPECT_LE(held, 3 * 80 * 1024u); // the chunks in use and one spare, not the history

    s.Clear();
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(s.Size(), 0u);
    EXPECT_EQ(s.MemoryBytes(), 0u);
    EXPECT_TRUE(s.Decimate(0, 1e12, 100).Points.empty());
    s.AppendGap(5); // nothing to break yet
    EXPECT_TRUE(s.Empty());
    Model fresh;
    for (int i = 0; i < 700; ++i) {
        const double v = i % 9 == 0 ? std::numeric_limits<double>::quiet_NaN() : double(i);
        s.Append(100 + i, v);
        fresh.Add(100 + i, v);
    }
    ExpectSameStorage(s, fresh, "after clear");
    ExpectExactColumns(s, 100, 799, 60, "after clear");
}

// Bytes per point with a full series: the points (12 bytes) and their summaries (about 2).
TEST(TrendSeries, MemoryPerPointStaysSmall) {
    TrendSeries s;
    for (std::int64_t i = 0; i < 1'000'000; ++i) {
        s.Append(i, double(i % 1000));
    }
    const double perPoint = double(s.MemoryBytes()) / double(s.Size());
    EXPECT_LT(perPoint, 15.0);
}

} // namespace
